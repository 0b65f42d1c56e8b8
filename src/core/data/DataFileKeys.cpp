// The key of the server passwords: this installation's key, or the startup password's, the record of
// which one a file needs, and moving every password from one key to another.
#include "core/data/DataFile.h"

#include "core/Logging.h"
#include "core/data/IdGenerator.h"

#include <QSet>
#include "platform/Platform.h"

#include <openssl/crypto.h>

namespace {
const QString FromInstallation = QStringLiteral("installation");
const QString FromSetting = QStringLiteral("setting");
const QString FromPassword = QStringLiteral("password");

QString olderValuesUnreadable()
{
    return QStringLiteral("较早版本保存的服务器密码无法用当前的密钥读出：它们是在另一个 LANZHOU_CIPHER_KEY 设置下保存的"
                          "（或当时没有设置它）。请用保存它们时的设置启动。\n数据文件没有被改动。");
}

// Wipes a key copy when it goes out of scope.
struct WipedKey
{
    PasswordCipher::Key Key{};
    ~WipedKey() { OPENSSL_cleanse(Key.data(), Key.size()); }
};
}  // namespace

PasswordCipher::Key DataFile::installationKey(QString& source) const
{
    if (settingKey_) {
        source = FromSetting;
        return *settingKey_;
    }
    source = FromInstallation;
    try {
        return Platform::InstallationKey();
    } catch (const Platform::KeyFileError& e) {
        throw DataKeyError(e.message());
    }
}

bool DataFile::HasStartupPassword() const
{
    return !settings_.SoftPwd.isEmpty() || (fieldKey_ && fieldKey_->Source == FromPassword);
}

bool DataFile::NeedsStartupPassword() const
{
    return !vault_.Unlocked() && HasStartupPassword();
}

void DataFile::openKeys()
{
    vault_.Lock();
    passwordGiven_ = false;
    fieldKey_ = data_.ReadFieldKey();
    if (fieldKey_ && fieldKey_->Scheme != QLatin1StringView(PasswordVault::Scheme))
        throw DataKeyError(QStringLiteral("数据文件“%1”中的密码使用了本程序不认识的加密方式“%2”（可能来自更新的版本），"
                                          "程序不会改动它。")
                               .arg(path_, fieldKey_->Scheme));
    if (NeedsStartupPassword())
        return;  // the key comes with the password
    QString source;
    WipedKey key{installationKey(source)};
    if (!fieldKey_) {
        // A file of an earlier version: its passwords go under this installation's key now.
        rekey(key.Key, {QString::fromLatin1(PasswordVault::Scheme), source, PasswordVault::KeyId(key.Key), {}, 0, 0},
              QString());
        opened();
        return;
    }
    if (PasswordVault::KeyId(key.Key) != fieldKey_->KeyId) {
        const QString where =
            fieldKey_->Source == FromSetting
                ? QStringLiteral("这个文件的密码是在设置了 LANZHOU_CIPHER_KEY 时保存的，请用同一个设置启动。")
                : QStringLiteral("请把原来的密钥文件放回“%1”，或用原来的 LANZHOU_CIPHER_KEY 设置启动。")
                      .arg(Platform::InstallationKeyPath());
        throw DataKeyError(
            QStringLiteral("当前密钥与数据文件不符：“%1”中的服务器密码是用另一个密钥保存的"
                           "（例如这个文件是从另一台电脑或另一个用户那里复制来的）。\n%2\n数据文件没有被改动。")
                .arg(path_, where));
    }
    vault_.Unlock(key.Key);
    storeOlderValuesAnew();
    opened();
}

void DataFile::opened()
{
    // Only a file that is this user's to read is changed in any way: a refused one stays byte for byte.
    try {
        data_.db().useWriteAheadLog();
    } catch (const std::exception& e) {
        qCWarning(lcDb) << "the data file keeps its journal mode:" << e.what();
    }
    // Two servers under one identifier would be changed, deleted and read as one: earlier versions
    // could make such twins (two runs within the same second). Each later twin gets an identifier of
    // its own, once.
    try {
        const QList<qint64> twins = data_.ReadLaterTwins();
        if (!twins.isEmpty()) {
            QSet<QString> taken = data_.ReadServerIds();
            data_.db().transaction([&] {
                for (const qint64 row : twins)
                    data_.SetServerId(row, FreshId(taken));
            });
            qCWarning(lcDb) << twins.size() << "servers shared an identifier with another; each has one of its own now";
        }
    } catch (const std::exception& e) {
        qCWarning(lcDb) << "servers sharing an identifier could not be given their own:" << e.what();
    }
}

bool DataFile::CheckStartupPassword(const QString& entry)
{
    if (entry.size() > StartupPasswordMaxLength)
        return false;
    const bool olderForm = !settings_.SoftPwd.isEmpty() && !PasswordVault::IsCurrentForm(settings_.SoftPwd);
    if (olderForm) {
        // Set by an earlier version: compared as it was stored, then moved under a key of its own.
        if (legacyCipher_.Decrypt(settings_.SoftPwd) != entry)
            return false;
        if (fieldKey_) {
            QString source;
            WipedKey key{installationKey(source)};
            if (PasswordVault::KeyId(key.Key) == fieldKey_->KeyId)
                vault_.Unlock(key.Key);
        }
        passwordGiven_ = true;
        setPasswordKey(entry);
        opened();
        return true;
    }
    if (!fieldKey_ || fieldKey_->Source != FromPassword)
        return false;
    const PasswordVault::PasswordCost cost{quint64(fieldKey_->OpsLimit), quint64(fieldKey_->MemLimit)};
    WipedKey key{PasswordVault::PasswordKey(entry, QByteArray::fromHex(fieldKey_->Salt.toLatin1()), cost)};
    if (PasswordVault::KeyId(key.Key) != fieldKey_->KeyId)
        return false;
    const bool first = !vault_.Unlocked();
    vault_.Unlock(key.Key);
    passwordGiven_ = true;
    storeOlderValuesAnew();
    if (first)
        opened();
    return true;
}

void DataFile::SetStartupPassword(const QString& password)
{
    if (!vault_.Unlocked() || (HasStartupPassword() && !passwordGiven_))
        throw DataKeyError(QStringLiteral("请先输入原来的启动密码。"));
    setPasswordKey(password);
}

void DataFile::setPasswordKey(const QString& password)
{
    if (password.size() > StartupPasswordMaxLength)
        throw DataKeyError(QStringLiteral("启动密码不能超过 %1 个字符。").arg(StartupPasswordMaxLength));
    WipedKey key;
    FieldKeyRecord record{QString::fromLatin1(PasswordVault::Scheme), {}, {}, {}, 0, 0};
    if (password.isEmpty()) {
        key.Key = installationKey(record.Source);
    } else {
        const PasswordVault::PasswordCost cost = PasswordVault::DefaultPasswordCost();
        const QByteArray salt = PasswordVault::NewSalt();
        key.Key = PasswordVault::PasswordKey(password, salt, cost);
        record.Source = FromPassword;
        record.Salt = QString::fromLatin1(salt.toHex());
        record.OpsLimit = qint64(cost.Ops);
        record.MemLimit = qint64(cost.MemBytes);
    }
    record.KeyId = PasswordVault::KeyId(key.Key);
    // What stands in SoftPwd: nothing, or a verifier that only tells whether a password is right.
    const QString softPwd = password.isEmpty() ? QString() : PasswordVault::Mark.toString() + record.KeyId;
    rekey(key.Key, record, softPwd);
    passwordGiven_ = !password.isEmpty();
}

void DataFile::rekey(const PasswordCipher::Key& key, const FieldKeyRecord& record, const QString& softPwd)
{
    PasswordVault next(legacyCipher_);
    next.Unlock(key);
    QList<StoredPassword> passwords = data_.ReadStoredPasswords();
    qsizetype older = 0;
    qsizetype unreadable = 0;
    for (StoredPassword& stored : passwords) {
        const bool olderForm = !stored.PWD.isEmpty() && !PasswordVault::IsCurrentForm(stored.PWD);
        QString plain = vault_.Decrypt(stored.PWD);  // a changed value stops it all: nothing is stored
        if (olderForm) {
            ++older;
            unreadable += PasswordVault::LooksTyped(plain) ? 0 : 1;
        }
        stored.PWD = next.Encrypt(plain);
        plain.fill(u'\0');
    }
    // Values of an earlier version read under the wrong key would be stored as noise for good: refused
    // while more than a few of them do not read as typed text.
    if (unreadable > 0 && unreadable * 5 >= older)
        throw DataKeyError(olderValuesUnreadable());
    data_.db().transaction([&] {
        data_.WriteStoredPasswords(passwords);
        data_.WriteFieldKey(record);
        data_.WriteSoftPwd(softPwd);
    });
    vault_.Unlock(key);
    fieldKey_ = record;
    settings_.SoftPwd = softPwd;
}

void DataFile::storeOlderValuesAnew()
{
    QList<StoredPassword> older = data_.ReadStoredPasswords(PasswordVault::Mark.toString());
    if (older.isEmpty())
        return;
    QList<StoredPassword> readable;
    for (StoredPassword& stored : older) {
        QString plain = vault_.Decrypt(stored.PWD);
        if (PasswordVault::LooksTyped(plain)) {
            // One that does not read as typed text stays as it is, for the key it was written under.
            readable.append({stored.RowId, vault_.Encrypt(plain)});
        } else {
            qCWarning(lcDb) << "a password of an earlier version does not read under the current key; it is kept as is";
        }
        plain.fill(u'\0');
    }
    if (readable.isEmpty())
        return;
    try {
        data_.db().transaction([&] { data_.WriteStoredPasswords(readable); });
    } catch (const std::exception& e) {
        // They stay readable in the older form; the next start tries again.
        qCWarning(lcDb) << "passwords of an earlier version could not be stored anew:" << e.what();
    }
}

void DataFile::ForgetStartupPassword()
{
    QString source;
    WipedKey key{installationKey(source)};
    const FieldKeyRecord record{
        QString::fromLatin1(PasswordVault::Scheme), source, PasswordVault::KeyId(key.Key), {}, 0, 0};
    data_.EraseServersAndPassword(record);
    vault_.Unlock(key.Key);
    fieldKey_ = record;
    passwordGiven_ = false;
    settings_.SoftPwd.clear();
}
