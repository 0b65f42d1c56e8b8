// The key of the server passwords: this installation's key, or the startup password's, the record of
// which one a file needs, and moving every password from one key to another.
#include "core/datamodule/DataModule.h"

#include "core/Logging.h"
#include "platform/Platform.h"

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
    return std::pow(TPasswordVault::TypedShare(), double(typedCharacters)) > 1e-5;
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

PasswordCipher::Key TDataModule2::installationKey(QString& source) const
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

bool TDataModule2::NeedsStartupPassword() const
{
    return !vault_.Unlocked() && (!Setup.SoftPwd.isEmpty() || (fieldKey_ && fieldKey_->Source == FromPassword));
}

void TDataModule2::acceptFormsOfTheFile()
{
    // A file of an earlier version holds the oldest form until it is converted; a file whose values
    // are not yet bound to their servers holds the unbound form. A converted file holds neither: a
    // value of an earlier form in it was put there from outside and is refused.
    if (!fieldKey_)
        vault_.AcceptEarlierForms(TPasswordVault::OldestForm);
    else if (fieldKey_->Scheme == QLatin1StringView(TPasswordVault::UnboundScheme))
        vault_.AcceptEarlierForms(TPasswordVault::UnboundForm);
    else
        vault_.AcceptEarlierForms(TPasswordVault::NoEarlierForm);
}

void TDataModule2::openKeys()
{
    vault_.Lock();
    passwordGiven_ = false;
    olderKeyPending_ = false;
    fieldKey_ = UniConnection1.ReadFieldKey();
    if (fieldKey_ && fieldKey_->Scheme != QLatin1StringView(TPasswordVault::Scheme) &&
        fieldKey_->Scheme != QLatin1StringView(TPasswordVault::UnboundScheme))
        throw DataKeyError(QStringLiteral("数据文件“%1”中的密码使用了本程序不认识的加密方式“%2”（可能来自更新的版本），"
                                          "程序不会改动它。")
                               .arg(Setup.Path, fieldKey_->Scheme));
    acceptFormsOfTheFile();
    if (readOnly_ && !fieldKey_)
        throw DataKeyError(
            QStringLiteral("数据文件“%1”还是较早版本的格式，要由窗口启动时转换以后才能在窗口打开的同时读取。\n"
                           "请先在窗口中完成启动，或关闭窗口后再试。数据文件没有被改动。")
                .arg(Setup.Path));
    if (NeedsStartupPassword())
        return;  // the key comes with the password
    QString source;
    WipedKey key{installationKey(source)};
    if (!fieldKey_) {
        // A file of an earlier version: its passwords go under this installation's key now.
        rekey(key.Key, {QString::fromLatin1(TPasswordVault::Scheme), source, TPasswordVault::KeyId(key.Key), {}, 0, 0},
              QString(), false);
        opened();
        return;
    }
    if (TPasswordVault::KeyId(key.Key) != fieldKey_->KeyId) {
        const QString where =
            fieldKey_->Source == FromSetting
                ? QStringLiteral("这个文件的密码是在设置了 LANZHOU_CIPHER_KEY 时保存的，请用同一个设置启动。")
                : QStringLiteral("请把原来的密钥文件放回“%1”，或用原来的 LANZHOU_CIPHER_KEY 设置启动。")
                      .arg(Platform::InstallationKeyPath());
        throw DataKeyError(
            QStringLiteral("当前密钥与数据文件不符：“%1”中的服务器密码是用另一个密钥保存的"
                           "（例如这个文件是从另一台电脑或另一个用户那里复制来的）。\n%2\n数据文件没有被改动。")
                .arg(Setup.Path, where));
    }
    vault_.Unlock(key.Key);
    storeOlderValuesAnew();
    opened();
}

void TDataModule2::ConfirmOlderKey()
{
    if (!olderKeyPending_)
        throw DataKeyError(QStringLiteral("没有需要确认的密钥。"));
    olderKeyPending_ = false;
    QString source;
    WipedKey key{installationKey(source)};
    rekey(key.Key, {QString::fromLatin1(TPasswordVault::Scheme), source, TPasswordVault::KeyId(key.Key), {}, 0, 0},
          QString(), true);
    opened();
}

void TDataModule2::opened()
{
    if (readOnly_)
        return;
    // Only a file that is this user's to read is changed in any way: a refused one stays byte for byte.
    try {
        UniConnection1.db().useWriteAheadLog();
    } catch (const std::exception& e) {
        qCWarning(lcDb) << "the data file keeps its journal mode:" << e.what();
    }
}

bool TDataModule2::CheckStartupPassword(const QString& entry)
{
    if (entry.size() > StartupPasswordMaxLength)
        return false;
    const bool olderForm = !Setup.SoftPwd.isEmpty() && !Setup.SoftPwd.startsWith(TPasswordVault::VerifierMark);
    if (olderForm) {
        // Set by an earlier version: compared as it was stored, then moved under a key of its own. That
        // it reads right also shows that the key of the earlier version's passwords is the one at hand.
        if (kbmMWCipherAES1.Decrypt(Setup.SoftPwd) != entry)
            return false;
        if (fieldKey_) {
            QString source;
            WipedKey key{installationKey(source)};
            if (TPasswordVault::KeyId(key.Key) == fieldKey_->KeyId)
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
    const TPasswordVault::PasswordCost cost{quint64(fieldKey_->OpsLimit), quint64(fieldKey_->MemLimit)};
    WipedKey key{TPasswordVault::PasswordKey(entry, QByteArray::fromHex(fieldKey_->Salt.toLatin1()), cost)};
    if (TPasswordVault::KeyId(key.Key) != fieldKey_->KeyId)
        return false;
    const bool first = !vault_.Unlocked();
    vault_.Unlock(key.Key);
    passwordGiven_ = true;
    storeOlderValuesAnew();
    if (first)
        opened();
    return true;
}

void TDataModule2::SetStartupPassword(const QString& password)
{
    const bool passwordSet = !Setup.SoftPwd.isEmpty() || (fieldKey_ && fieldKey_->Source == FromPassword);
    if (!vault_.Unlocked() || (passwordSet && !passwordGiven_))
        throw DataKeyError(QStringLiteral("请先输入原来的启动密码。"));
    if (readOnly_)
        throw DataKeyError(QStringLiteral("数据文件是只读打开的，不能修改启动密码。"));
    setPasswordKey(password);
}

void TDataModule2::setPasswordKey(const QString& password)
{
    if (password.size() > StartupPasswordMaxLength)
        throw DataKeyError(QStringLiteral("启动密码不能超过 %1 个字符。").arg(StartupPasswordMaxLength));
    WipedKey key;
    FieldKeyRecord record{QString::fromLatin1(TPasswordVault::Scheme), {}, {}, {}, 0, 0};
    if (password.isEmpty()) {
        key.Key = installationKey(record.Source);
    } else {
        const TPasswordVault::PasswordCost cost = TPasswordVault::DefaultPasswordCost();
        const QByteArray salt = TPasswordVault::NewSalt();
        key.Key = TPasswordVault::PasswordKey(password, salt, cost);
        record.Source = FromPassword;
        record.Salt = QString::fromLatin1(salt.toHex());
        record.OpsLimit = qint64(cost.Ops);
        record.MemLimit = qint64(cost.MemBytes);
    }
    record.KeyId = TPasswordVault::KeyId(key.Key);
    // What stands in SoftPwd: nothing, or a verifier that only tells whether a password is right.
    const QString softPwd = password.isEmpty() ? QString() : TPasswordVault::VerifierMark.toString() + record.KeyId;
    // Values of an earlier version are moved only after the earlier startup password was given: that
    // it verified shows their key is the right one.
    rekey(key.Key, record, softPwd, true);
    passwordGiven_ = !password.isEmpty();
}

void TDataModule2::rekey(const PasswordCipher::Key& key, const FieldKeyRecord& record, const QString& softPwd,
                         bool olderKeyConfirmed)
{
    if (readOnly_)
        throw DataKeyError(QStringLiteral("数据文件是只读打开的，密码不能改存。"));
    TPasswordVault next(kbmMWCipherAES1);
    next.Unlock(key);
    QList<StoredPassword> passwords = UniConnection1.ReadStoredPasswords();
    qsizetype older = 0;
    qsizetype unreadable = 0;
    qsizetype typed = 0;  // characters of the oldest form's values that read as typed text
    QList<qint64> olderRows;
    for (StoredPassword& stored : passwords) {
        const bool oldest = TPasswordVault::IsOldestForm(stored.PWD);
        QString plain;
        try {
            plain = vault_.Decrypt(stored.PWD, stored.ID);  // a changed value stops it all: nothing is stored
        } catch (const PasswordReadError&) {
            throw DataKeyError(QStringLiteral("服务器 %1保存的密码无法读取（它被改动过，或是用另一个密钥保存的），"
                                              "所以不能把密码改存到新的密钥下。\n请先在“修改(F3)”里重新输入它的密码。"
                                              "数据文件没有被改动。")
                                   .arg(ServerLabel(UniConnection1.ReadServer(stored.RowId).value_or(ServerRecord{}))));
        }
        if (oldest) {
            ++older;
            olderRows.append(stored.RowId);
            if (TPasswordVault::LooksTyped(plain))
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
            servers << ServerLabel(UniConnection1.ReadServer(row).value_or(ServerRecord{}));
        olderKeyPending_ = true;
        throw OlderKeyUnconfirmed(Setup.Path, servers, settingKey_.has_value());
    }
    UniConnection1.db().transaction([&] {
        UniConnection1.WriteStoredPasswords(passwords);
        UniConnection1.WriteFieldKey(record);
        UniConnection1.WriteSoftPwd(softPwd);
    });
    vault_.Unlock(key);
    fieldKey_ = record;
    Setup.SoftPwd = softPwd;
    acceptFormsOfTheFile();
}

void TDataModule2::storeOlderValuesAnew()
{
    // Once per file: the values of the version before are bound to their servers, and the key record
    // says so; from then on no value of an earlier form is read from this file.
    if (readOnly_ || !fieldKey_ || fieldKey_->Scheme != QLatin1StringView(TPasswordVault::UnboundScheme))
        return;
    QList<StoredPassword> bound;
    for (const StoredPassword& stored : UniConnection1.ReadStoredPasswords()) {
        if (TPasswordVault::IsUnboundForm(stored.PWD)) {
            try {
                QString plain = vault_.DecryptEarlier(stored.PWD);
                bound.append({stored.RowId, vault_.Encrypt(plain, stored.ID), stored.ID});
                plain.fill(u'\0');
            } catch (const PasswordReadError&) {
                // Unreadable before, unreadable after: kept as it is.
                qCWarning(lcDb) << "a stored password does not read; it is kept as is";
            }
        } else if (TPasswordVault::IsOldestForm(stored.PWD)) {
            qCWarning(lcDb) << "a password in the oldest form in a converted file is refused; it is kept as is";
        }
    }
    FieldKeyRecord record = *fieldKey_;
    record.Scheme = QString::fromLatin1(TPasswordVault::Scheme);
    try {
        UniConnection1.db().transaction([&] {
            UniConnection1.WriteStoredPasswords(bound);
            UniConnection1.WriteFieldKey(record);
        });
    } catch (const std::exception& e) {
        // They stay readable in the earlier form in this run; the next start tries again.
        qCWarning(lcDb) << "passwords of an earlier version could not be stored anew:" << e.what();
        return;
    }
    fieldKey_ = record;
    acceptFormsOfTheFile();
}

void TDataModule2::ClearData()
{
    if (readOnly_)
        throw DataKeyError(QStringLiteral("数据文件是只读打开的，不能清空。"));
    QString source;
    WipedKey key{installationKey(source)};
    const FieldKeyRecord record{
        QString::fromLatin1(TPasswordVault::Scheme), source, TPasswordVault::KeyId(key.Key), {}, 0, 0};
    UniConnection1.ClearData(record);
    vault_.Unlock(key.Key);
    fieldKey_ = record;
    acceptFormsOfTheFile();
    passwordGiven_ = false;
    Setup.SoftPwd.clear();
}
