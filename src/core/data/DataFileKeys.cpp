// The key of the server passwords: this installation's key, or the startup password's, the record of
// which one a file needs, and moving every password from one key to another.
#include "core/data/DataFile.h"

#include "core/Logging.h"
#include "core/data/IdGenerator.h"
#include "platform/Platform.h"

#include <QSet>

#include <openssl/crypto.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {
const QString FromInstallation = QStringLiteral("installation");
const QString FromSetting = QStringLiteral("setting");
const QString FromPassword = QStringLiteral("password");

QString olderValuesUnreadable()
{
    return QStringLiteral("较早版本保存的服务器密码无法用当前的密钥读出：它们是在另一个 LANZHOU_CIPHER_KEY 设置下保存的"
                          "（或当时没有设置它）。请用保存它们时的设置启动。\n数据文件没有被改动。");
}

// Passwords of an earlier version that read as typed text under the key at hand, but are too short
// for that to mean anything: a wrong key gives text that looks typed this long more often than once
// in 100,000 tries.
bool tooShortToJudge(qsizetype typedCharacters)
{
    return std::pow(PasswordVault::TypedShare(), double(typedCharacters)) > 1e-5;
}

// Wipes a key copy when it goes out of scope.
struct WipedKey
{
    PasswordCipher::Key Key{};
    ~WipedKey() { OPENSSL_cleanse(Key.data(), Key.size()); }
};
}  // namespace

namespace {
QString olderKeyMessage(const QString& dataPath, const QStringList& servers, bool keySetting)
{
    const QString key = keySetting ? QStringLiteral("当前的 LANZHOU_CIPHER_KEY 设置")
                                   : QStringLiteral("当前的密钥（没有设置 LANZHOU_CIPHER_KEY）");
    return QStringLiteral(
               "数据文件“%1”里有 %2 台服务器的密码是较早版本保存的，它们太短，程序无法判断%3"
               "是不是保存它们时用的密钥；用错误的密钥转换后，这些密码将无法找回。\n"
               "如果保存它们时的 LANZHOU_CIPHER_KEY 设置与现在不同，请用那时的设置运行；如果相同，请先不带参数"
               "启动 lanzhou，在窗口中确认一次，再使用命令行。\n数据文件没有被改动。")
        .arg(dataPath)
        .arg(servers.size())
        .arg(key);
}

QString olderKeyQuestion(const QString& dataPath, const QStringList& servers, bool keySetting)
{
    constexpr qsizetype listed = 20;
    QString list = u"  "_s + servers.mid(0, listed).join(u"\n  "_s);
    if (servers.size() > listed)
        list += QStringLiteral("\n  ……另有 %1 台").arg(servers.size() - listed);
    const QString key = keySetting ? QStringLiteral("当前的 LANZHOU_CIPHER_KEY 设置")
                                   : QStringLiteral("当前的密钥（没有设置 LANZHOU_CIPHER_KEY）");
    return QStringLiteral(
               "数据文件“%1”里这些服务器的密码是较早版本保存的：\n%2\n\n"
               "它们太短，程序无法判断%3是不是保存它们时用的密钥。用错误的密钥转换后，这些密码将无法找回。\n"
               "如果保存它们时设置了另一个 LANZHOU_CIPHER_KEY（或没有设置），请选“取消”，再用那时的设置启动。\n\n"
               "确定用%3转换这些密码吗？")
        .arg(dataPath, list, key);
}
}  // namespace

OlderKeyUnconfirmed::OlderKeyUnconfirmed(const QString& dataPath, const QStringList& servers, bool keySetting)
    : DataKeyError(olderKeyMessage(dataPath, servers, keySetting)), Servers(servers),
      Question(olderKeyQuestion(dataPath, servers, keySetting))
{}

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

void DataFile::acceptFormsOfTheFile()
{
    // A file of an earlier version holds the oldest form until it is converted; a file whose values
    // are not yet bound to their servers holds the unbound form. A converted file holds neither: a
    // value of an earlier form in it was put there from outside and is refused.
    if (!fieldKey_)
        vault_.AcceptEarlierForms(PasswordVault::OldestForm);
    else if (fieldKey_->Scheme == QLatin1StringView(PasswordVault::UnboundScheme))
        vault_.AcceptEarlierForms(PasswordVault::UnboundForm);
    else
        vault_.AcceptEarlierForms(PasswordVault::NoEarlierForm);
}

void DataFile::openKeys()
{
    vault_.Lock();
    passwordGiven_ = false;
    olderKeyPending_ = false;
    fieldKey_ = data_.ReadFieldKey();
    if (fieldKey_ && fieldKey_->Scheme != QLatin1StringView(PasswordVault::Scheme) &&
        fieldKey_->Scheme != QLatin1StringView(PasswordVault::UnboundScheme))
        throw DataKeyError(QStringLiteral("数据文件“%1”中的密码使用了本程序不认识的加密方式“%2”（可能来自更新的版本），"
                                          "程序不会改动它。")
                               .arg(path_, fieldKey_->Scheme));
    acceptFormsOfTheFile();
    if (readOnly_ && !fieldKey_)
        throw DataKeyError(
            QStringLiteral("数据文件“%1”还是较早版本的格式，要由窗口启动时转换以后才能在窗口打开的同时读取。\n"
                           "请先在窗口中完成启动，或关闭窗口后再试。数据文件没有被改动。")
                .arg(path_));
    if (NeedsStartupPassword())
        return;  // the key comes with the password
    QString source;
    WipedKey key{installationKey(source)};
    if (!fieldKey_) {
        // A file of an earlier version: its passwords go under this installation's key now.
        rekey(key.Key, {QString::fromLatin1(PasswordVault::Scheme), source, PasswordVault::KeyId(key.Key), {}, 0, 0},
              QString(), false);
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

void DataFile::ConfirmOlderKey()
{
    if (!olderKeyPending_)
        throw DataKeyError(QStringLiteral("没有需要确认的密钥。"));
    olderKeyPending_ = false;
    QString source;
    WipedKey key{installationKey(source)};
    rekey(key.Key, {QString::fromLatin1(PasswordVault::Scheme), source, PasswordVault::KeyId(key.Key), {}, 0, 0},
          QString(), true);
    opened();
}

void DataFile::opened()
{
    if (readOnly_)
        return;
    // Only a file that is this user's to read is changed in any way: a refused one stays byte for byte.
    try {
        data_.db().useWriteAheadLog();
    } catch (const std::exception& e) {
        qCWarning(lcDb) << "the data file keeps its journal mode:" << e.what();
    }
    giveTwinsTheirOwnIds();
}

void DataFile::giveTwinsTheirOwnIds()
{
    // Two servers under one identifier would be changed, deleted and read as one: earlier versions
    // could make such twins (two runs within the same second). Each later twin gets an identifier of
    // its own, once, and its password is bound to that one.
    try {
        const QList<qint64> twins = data_.ReadLaterTwins();
        if (twins.isEmpty())
            return;
        QSet<QString> taken = data_.ReadServerIds();
        QHash<qint64, StoredPassword> passwords;
        for (StoredPassword& stored : data_.ReadStoredPasswords())
            passwords.insert(stored.RowId, std::move(stored));
        data_.db().transaction([&] {
            QList<StoredPassword> rebound;
            for (const qint64 row : twins) {
                const QString id = FreshId(taken);
                data_.SetServerId(row, id);
                const auto stored = passwords.constFind(row);
                if (stored == passwords.cend())
                    continue;
                try {
                    QString plain = vault_.Decrypt(stored->PWD, stored->ID);
                    rebound.append({row, vault_.Encrypt(plain, id), id});
                    plain.fill(u'\0');
                } catch (const PasswordReadError&) {
                    // Unreadable under the shared identifier already: it stays as it is.
                }
            }
            data_.WriteStoredPasswords(rebound);
        });
        qCWarning(lcDb) << twins.size() << "servers shared an identifier with another; each has one of its own now";
    } catch (const std::exception& e) {
        qCWarning(lcDb) << "servers sharing an identifier could not be given their own:" << e.what();
    }
}

bool DataFile::CheckStartupPassword(const QString& entry)
{
    if (entry.size() > StartupPasswordMaxLength)
        return false;
    const bool olderForm = !settings_.SoftPwd.isEmpty() && !settings_.SoftPwd.startsWith(PasswordVault::VerifierMark);
    if (olderForm) {
        // Set by an earlier version: compared as it was stored, then moved under a key of its own. That
        // it reads right also shows that the key of the earlier version's passwords is the one at hand.
        if (legacyCipher_.Decrypt(settings_.SoftPwd) != entry)
            return false;
        if (fieldKey_) {
            QString source;
            WipedKey key{installationKey(source)};
            if (PasswordVault::KeyId(key.Key) == fieldKey_->KeyId)
                vault_.Unlock(key.Key);
        }
        passwordGiven_ = true;
        if (readOnly_)
            return true;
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
    if (readOnly_)
        throw DataKeyError(QStringLiteral("数据文件是只读打开的，不能修改启动密码。"));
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
    const QString softPwd = password.isEmpty() ? QString() : PasswordVault::VerifierMark.toString() + record.KeyId;
    // Values of an earlier version are moved only after the earlier startup password was given: that
    // it verified shows their key is the right one.
    rekey(key.Key, record, softPwd, true);
    passwordGiven_ = !password.isEmpty();
}

void DataFile::rekey(const PasswordCipher::Key& key, const FieldKeyRecord& record, const QString& softPwd,
                     bool olderKeyConfirmed)
{
    if (readOnly_)
        throw DataKeyError(QStringLiteral("数据文件是只读打开的，密码不能改存。"));
    PasswordVault next(legacyCipher_);
    next.Unlock(key);
    QList<StoredPassword> passwords = data_.ReadStoredPasswords();
    qsizetype older = 0;
    qsizetype unreadable = 0;
    qsizetype typed = 0;  // characters of the oldest form's values that read as typed text
    QList<qint64> olderRows;
    for (StoredPassword& stored : passwords) {
        const bool oldest = PasswordVault::IsOldestForm(stored.PWD);
        QString plain;
        try {
            plain = vault_.Decrypt(stored.PWD, stored.ID);  // a changed value stops it all: nothing is stored
        } catch (const PasswordReadError&) {
            throw DataKeyError(QStringLiteral("服务器 %1保存的密码无法读取（它被改动过，或是用另一个密钥保存的），"
                                              "所以不能把密码改存到新的密钥下。\n请先在“修改(F3)”里重新输入它的密码。"
                                              "数据文件没有被改动。")
                                   .arg(ServerLabel(data_.ReadServer(stored.RowId).value_or(ServerRecord{}))));
        }
        if (oldest) {
            ++older;
            olderRows.append(stored.RowId);
            if (PasswordVault::LooksTyped(plain))
                typed += plain.size();
            else
                ++unreadable;
        }
        stored.PWD = next.Encrypt(plain, stored.ID);
        plain.fill(u'\0');
    }
    // Values of an earlier version read under the wrong key would be stored as noise for good: refused
    // while more than a few of them do not read as typed text.
    if (unreadable > 0 && unreadable * 5 >= older)
        throw DataKeyError(olderValuesUnreadable());
    // Too short to tell a right key from a wrong one: not without the user's word.
    if (older > 0 && !olderKeyConfirmed && tooShortToJudge(typed)) {
        QStringList servers;
        for (const qint64 row : std::as_const(olderRows))
            servers << ServerLabel(data_.ReadServer(row).value_or(ServerRecord{}));
        olderKeyPending_ = true;
        throw OlderKeyUnconfirmed(path_, servers, settingKey_.has_value());
    }
    data_.db().transaction([&] {
        data_.WriteStoredPasswords(passwords);
        data_.WriteFieldKey(record);
        data_.WriteSoftPwd(softPwd);
    });
    vault_.Unlock(key);
    fieldKey_ = record;
    settings_.SoftPwd = softPwd;
    acceptFormsOfTheFile();
}

void DataFile::storeOlderValuesAnew()
{
    // Once per file: the values of the version before are bound to their servers, and the key record
    // says so; from then on no value of an earlier form is read from this file.
    if (readOnly_ || !fieldKey_ || fieldKey_->Scheme != QLatin1StringView(PasswordVault::UnboundScheme))
        return;
    QList<StoredPassword> bound;
    for (const StoredPassword& stored : data_.ReadStoredPasswords()) {
        if (PasswordVault::IsUnboundForm(stored.PWD)) {
            try {
                QString plain = vault_.DecryptEarlier(stored.PWD);
                bound.append({stored.RowId, vault_.Encrypt(plain, stored.ID), stored.ID});
                plain.fill(u'\0');
            } catch (const PasswordReadError&) {
                // Unreadable before, unreadable after: kept as it is.
                qCWarning(lcDb) << "a stored password does not read; it is kept as is";
            }
        } else if (PasswordVault::IsOldestForm(stored.PWD)) {
            qCWarning(lcDb) << "a password in the oldest form in a converted file is refused; it is kept as is";
        }
    }
    FieldKeyRecord record = *fieldKey_;
    record.Scheme = QString::fromLatin1(PasswordVault::Scheme);
    try {
        data_.db().transaction([&] {
            data_.WriteStoredPasswords(bound);
            data_.WriteFieldKey(record);
        });
    } catch (const std::exception& e) {
        // They stay readable in the earlier form in this run; the next start tries again.
        qCWarning(lcDb) << "passwords of an earlier version could not be stored anew:" << e.what();
        return;
    }
    fieldKey_ = record;
    acceptFormsOfTheFile();
}

void DataFile::ForgetStartupPassword()
{
    if (readOnly_)
        throw DataKeyError(QStringLiteral("数据文件是只读打开的，不能清空。"));
    QString source;
    WipedKey key{installationKey(source)};
    const FieldKeyRecord record{
        QString::fromLatin1(PasswordVault::Scheme), source, PasswordVault::KeyId(key.Key), {}, 0, 0};
    data_.EraseServersAndPassword(record);
    vault_.Unlock(key.Key);
    fieldKey_ = record;
    acceptFormsOfTheFile();
    passwordGiven_ = false;
    settings_.SoftPwd.clear();
}
