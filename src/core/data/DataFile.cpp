#include "core/data/DataFile.h"

#include "core/Logging.h"
#include "core/data/DataFileBackup.h"
#include "core/data/DataFileLocation.h"
#include "core/data/IdGenerator.h"
#include "platform/Platform.h"

#include <QFileInfo>

#include <openssl/crypto.h>

DataFile::DataFile()
{
    connect(&instance_, &InstanceLock::AnotherStart, this, &DataFile::AnotherStart);
    try {
        const QByteArray setting = qgetenv(PasswordCipher::KeySetting);
        if (!setting.isEmpty()) {
            settingKey_ = PasswordCipher::ParseKey(setting);
            legacyCipher_ = PasswordCipher(*settingKey_);
        }
    } catch (const KeySettingError&) {
        cipherKeyError_ = QStringLiteral("环境变量 %1 的值无效：它必须是 64 位十六进制数字（256 位密钥）。\n"
                                         "请改正或删除这个设置后再启动程序。")
                              .arg(QLatin1StringView(PasswordCipher::KeySetting));
    }
}

DataFile::~DataFile() = default;

QString DataFile::EncryptPassword(const QString& plain, const QString& id) const
{
    return vault_.Encrypt(plain, id);
}

QString DataFile::DecryptPassword(const QString& stored, const QString& id) const
{
    return vault_.Decrypt(stored, id);
}

void DataFile::Open(const QString& programPath, bool wakeOther)
{
    path_ = ResolveDatabasePath(programPath);
    readOnly_ = false;
    // A folder others may write in, or a file beside the data file that someone else owns, could hand
    // the servers to them: refused before anything is made, opened or tightened.
    RefuseUntrustedDataPlace(path_);
    // The file and its folder are the user's alone: made so, and tightened when others may read them.
    Platform::MakePrivate(QFileInfo(path_).absolutePath(), true);
    // One program per file: two would overwrite each other's rows and could make the same identifiers.
    switch (instance_.Acquire(path_, wakeOther)) {
    case InstanceLock::Acquired:
        break;
    case InstanceLock::Woken:
        throw AnotherInstanceRunning(QString());
    case InstanceLock::HeldElsewhere:
        throw AnotherInstanceRunning(
            QStringLiteral("另一个岚舟服务器管理正在使用数据文件“%1”，请先关闭它。").arg(path_));
    }
    const bool create = ClientData::NeedsCreation(path_);
    std::optional<PasswordCipher::Key> newKey;
    QString source;
    if (create) {
        newKey = installationKey(source);  // before anything is made: a refused key file makes nothing
        Platform::CreatePrivateFile(path_);
    }
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        Platform::MakePrivate(path_ + QLatin1StringView(suffix), false);
    data_.Open(path_);
    if (create) {
        data_.CreateTables(NewID(), FieldKeyRecord{QString::fromLatin1(PasswordVault::Scheme), source,
                                                   PasswordVault::KeyId(*newKey), QString(), 0, 0});
        OPENSSL_cleanse(newKey->data(), newKey->size());
    }
    data_.ReadSettings(settings_);
    openKeys();
}

void DataFile::OpenReadOnly(const QString& programPath)
{
    path_ = ResolveDatabasePath(programPath);
    RefuseUntrustedDataPlace(path_);
    if (ClientData::NeedsCreation(path_))
        throw std::runtime_error(QStringLiteral("数据文件“%1”不存在。").arg(path_).toStdString());
    readOnly_ = true;
    data_.db().openReadOnly(path_);
    data_.ReadSettings(settings_);
    openKeys();
}

void DataFile::BackupToFile(const QString& path)
{
    BackupDatabase(data_.db(), path_, path);
}

void DataFile::WriteSetting(ConnectionSettings::Column column, int value)
{
    data_.WriteSetting(column, value);
    settings_.Set(column, value);
}
