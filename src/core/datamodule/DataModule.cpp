/*
 * Opens, reads and writes the server database behind the main window. The constructor wires the
 * timers and the lock's wake signal, and it loads an optional key from the environment. CreateDB
 * runs OpenDB, which takes the instance lock before the data file is created, and then ReadGroup,
 * which lists the groups and, unless a startup password comes first, the servers of the group on
 * show and a probe sweep. Import, export and backup share the connection, and every password
 * passes EncryptPWD or DecryptPWD under its server's ID.
 */
#include "core/datamodule/DataModule.h"

#include "core/Logging.h"
#include "core/data/DataFileBackup.h"
#include "core/data/DataFileLocation.h"
#include "platform/Platform.h"
#include "core/data/IdGenerator.h"
#include "core/text/TextRoutines.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTimer>

#include <openssl/crypto.h>

TDataModule2::TDataModule2(TDataModuleView& view)
    : Timer1(new QTimer(this)), ShowTimer1(new QTimer(this)), Now(UnixNow), view_(view)
{
    YUMQThreadPool = std::make_unique<TYUMQThreadPool<QString>>(20);
    TimerThreadPool = std::make_unique<TYUMQThreadPool<QString>>(2);
    Timer1->setInterval(3000);
    ShowTimer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TDataModule2::Timer1Timer);
    connect(ShowTimer1, &QTimer::timeout, this, &TDataModule2::ShowTimer1Timer);
    connect(&instance_, &TInstanceLock::AnotherStart, this, [this] { view_.BringToFront(); });
    // When the variable is set but ParseKey refuses it, the built-in key stays and only
    // CipherKeyError is recorded, so the constructor does not throw for it. An unset or empty
    // variable is not an error.
    try {
        const QByteArray setting = qgetenv(PasswordCipher::KeySetting);
        if (!setting.isEmpty()) {
            settingKey_ = PasswordCipher::ParseKey(setting);
            kbmMWCipherAES1 = PasswordCipher(*settingKey_);
        }
    } catch (const KeySettingError&) {
        CipherKeyError = QStringLiteral("环境变量 %1 的值无效：它必须是 64 位十六进制数字（256 位密钥）。\n"
                                        "请改正或删除这个设置后再启动程序。")
                             .arg(QLatin1StringView(PasswordCipher::KeySetting));
    }
}

QString TDataModule2::EncryptPWD(const QString& S, const QString& ID) const
{
    // Both forward to vault_, which holds whatever key openKeys or rekey last gave it.
    return vault_.Encrypt(S, ID);
}

QString TDataModule2::DecryptPWD(const QString& S, const QString& ID) const
{
    return vault_.Decrypt(S, ID);
}

// The server's label goes into the message here, so what() already holds the full text shown to
// the user.
ServerPasswordUnreadable::ServerPasswordUnreadable(const ServerRecord& server)
    : std::runtime_error(QStringLiteral("服务器 %1保存的密码无法读取（它被改动过、属于另一台服务器，"
                                        "或是用另一个密钥保存的），所以没有导出任何内容。\n"
                                        "请在“修改(F3)”里重新输入这台服务器的密码，或导出时不包含密码。")
                             .arg(ServerLabel(server))
                             .toStdString())
{}

TDataModule2::~TDataModule2()
{
    ClearDestroy();  // the workers are gone before the grid and the connection they use
}

void TDataModule2::CreateDB(const QString& AppName, bool wakeOther)
{
    // OpenDB comes first because ReadGroup shows Setup as OpenDB read it and checks the key state
    // that openKeys set.
    OpenDB(AppName, wakeOther);
    ReadGroup();
}

void TDataModule2::OpenDB(const QString& AppName, bool wakeOther)
{
    Setup.Path = ResolveDatabasePath(AppName);
    readOnly_ = false;
    // A folder others may write in, or a file beside the data file that someone else owns, could hand
    // the servers to them: refused before anything is made, opened or tightened.
    RefuseUntrustedDataPlace(Setup.Path);
    // The file and its folder are the user's alone: made so, and tightened when others may read them.
    Platform::MakePrivate(QFileInfo(Setup.Path).absolutePath(), true);
    // One program per file: two would overwrite each other's rows and could make the same identifiers.
    switch (instance_.Acquire(Setup.Path, wakeOther)) {
    case TInstanceLock::Acquired:
        break;
    case TInstanceLock::Woken:
        // The empty message marks that the running program was woken, so the caller can end
        // silently.
        throw AnotherInstanceRunning(QString());
    case TInstanceLock::HeldElsewhere:
        throw AnotherInstanceRunning(
            QStringLiteral("另一个岚舟服务器管理正在使用数据文件“%1”，请先关闭它。").arg(Setup.Path));
    }
    // This is decided before the file is created below, so after Open, create still tells that the
    // tables must be made.
    const bool create = ClientData::NeedsCreation(Setup.Path);
    std::optional<PasswordCipher::Key> newKey;
    QString source;
    if (create) {
        newKey = installationKey(source);  // before anything is made: a refused key file makes nothing
        Platform::CreatePrivateFile(Setup.Path);
    }
    // The data file and each SQLite side file that may sit beside it (rollback journal,
    // write-ahead log, shared-memory index) are made private.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        Platform::MakePrivate(Setup.Path + QLatin1StringView(suffix), false);
    UniConnection1.Open(Setup.Path);
    if (create) {
        // A new file gets its first row: a fresh identifier and a key record naming the scheme,
        // the key's source and TPasswordVault::KeyId of the key.
        UniConnection1.CreateTables(NewID(), FieldKeyRecord{QString::fromLatin1(TPasswordVault::Scheme), source,
                                                            TPasswordVault::KeyId(*newKey), QString(), 0, 0});
        // OPENSSL_cleanse wipes the key bytes in a way that is not removed as a dead store.
        OPENSSL_cleanse(newKey->data(), newKey->size());
    }
    UniConnection1.ReadSettings(Setup);
    openKeys();
}

void TDataModule2::OpenReadOnly(const QString& AppName)
{
    Setup.Path = ResolveDatabasePath(AppName);
    RefuseUntrustedDataPlace(Setup.Path);
    // Unlike OpenDB, a missing file is an error here, since a read-only open never creates one and
    // never takes the instance lock.
    if (ClientData::NeedsCreation(Setup.Path))
        throw std::runtime_error(QStringLiteral("数据文件“%1”不存在。").arg(Setup.Path).toStdString());
    readOnly_ = true;
    UniConnection1.db().openReadOnly(Setup.Path);
    UniConnection1.ReadSettings(Setup);
    openKeys();
}

ExistingServers TDataModule2::ReadExistingServers()
{
    ExistingServers existing;
    existing.Groups = UniConnection1.ReadGroups();
    for (const ServerKey& key : UniConnection1.ReadServerKeys())
        existing.Add(key.GroupName, key.IP, key.Port);
    return existing;
}

TDataModule2::ImportOutcome TDataModule2::ImportServers(const std::vector<ImportedServer>& servers,
                                                        const ImportPlan& plan, const ImportOptions& options,
                                                        const std::function<void(int)>& progress)
{
    ImportOutcome outcome;
    // The groups as stored now, each under its name without letter case as the group list compares
    // names: a group of the plan that none matches is made.
    QHash<QString, GroupRecord> groups;
    const auto key = [](const QString& name) { return name.toCaseFolded(); };
    for (const GroupRecord& group : UniConnection1.ReadGroups()) {
        // The first stored group with a given folded name wins, so "Web" followed by "WEB" both
        // map to "Web".
        if (!groups.contains(key(group.GroupName)))
            groups.insert(key(group.GroupName), group);
    }
    // One batch covers every new row, so a large import does not wait for the clock. ids is
    // indexed by next, so plan.New must count at least the rows whose Fate is New.
    const QStringList ids = NewIDs(plan.New);
    std::vector<ServerInsert> rows;
    rows.reserve(size_t(plan.New));
    qsizetype next = 0;
    for (size_t i = 0; i < servers.size() && i < plan.Rows.size(); ++i) {
        const ImportRowPlan& row = plan.Rows[i];
        if (row.Fate != ImportFate::New)
            continue;
        auto group = groups.find(key(row.GroupName));
        if (group == groups.end()) {
            // A missing group gets its own NewID and joins NewGroups, and later rows with the same
            // folded name reuse it.
            group = groups.insert(key(row.GroupName), GroupRecord{NewID(), row.GroupName});
            outcome.NewGroups.append(*group);
        }
        const ImportedServer& server = servers[i];
        ServerInsert insert;
        insert.Server.ID = ids[next++];
        insert.Server.HostName = server.HostName;
        insert.Server.IP = server.Address;
        // An unset port falls back to DefaultServerPort and an unset expiry to
        // options.DefaultExpiry.
        insert.Server.Port = QString::number(server.Port.value_or(DefaultServerPort));
        insert.Server.Account = server.Account;
        insert.Server.EndDate = QString::number(server.Expiry.value_or(options.DefaultExpiry));
        insert.Server.Descr = server.Remark;
        insert.Server.GroupID = group->ID;
        insert.Server.GroupName = group->GroupName;
        // The password is encrypted under the server's new ID, because each stored value is bound
        // to its ID.
        insert.CipherPwd = EncryptPWD(server.Password, insert.Server.ID);
        rows.push_back(std::move(insert));
    }
    // Nothing is written before this one call, which receives the new groups and the rows
    // together.
    UniConnection1.InsertImport(outcome.NewGroups, rows, progress);
    outcome.Stored = int(rows.size());
    return outcome;
}

QList<ExportedServer> TDataModule2::ExportServers(const QString& GroupName, bool withPasswords)
{
    QList<ServerRecord> records;
    if (!GroupName.isEmpty()) {
        records = UniConnection1.ReadGroupServers(GroupName);
    } else {
        QSet<QString> done;
        for (const GroupRecord& group : UniConnection1.ReadGroups()) {
            // Each group name is read once, since ReadGroupServers selects by name, so two groups
            // that share a name are not listed twice.
            if (done.contains(group.GroupName))
                continue;
            done.insert(group.GroupName);
            records += UniConnection1.ReadGroupServers(group.GroupName);
        }
        records += UniConnection1.ReadServersWithoutGroup();
    }
    QList<ExportedServer> servers;
    servers.reserve(records.size());
    for (const ServerRecord& record : records) {
        QString password;
        if (withPasswords) {
            try {
                password = DecryptPWD(record.PWD, record.ID);
            } catch (const PasswordReadError&) {
                // The clear passwords gathered so far are overwritten with spaces before the throw
                // discards the list.
                for (ExportedServer& server : servers)
                    server.Password.fill(u' ');
                throw ServerPasswordUnreadable(record);
            }
        }
        servers.append({record.GroupName, record.HostName, record.IP, record.Port, record.Account, password,
                        record.EndDate, record.Descr});
    }
    return servers;
}

int TDataModule2::ExportServersToFile(const QString& path, const QString& GroupName, bool withPasswords)
{
    // The export takes the place of the file it is given: never one of the program's own files, a
    // folder or a device.
    CheckWriteTarget(path, Setup.Path);
    QList<ExportedServer> servers = ExportServers(GroupName, withPasswords);
    QByteArray bytes = ServersCsv(servers);
    // wipe runs on both paths, after a failed write before rethrowing and after success, and it
    // covers the passwords and the CSV bytes alike.
    const auto wipe = [&] {
        for (ExportedServer& server : servers)
            server.Password.fill(u' ');
        std::fill(bytes.begin(), bytes.end(), ' ');
    };
    try {
        Platform::WritePrivateFile(path, bytes);
    } catch (...) {
        wipe();
        throw;
    }
    wipe();
    return int(servers.size());
}

void TDataModule2::BackupToFile(const QString& path)
{
    BackupDatabase(UniConnection1.db(), Setup.Path, path);
}

void TDataModule2::ReadGroup()
{
    view_.ShowSettings(Setup);  // as OpenDB read them
    readGroups();
}

void TDataModule2::readGroups()
{
    const QList<GroupRecord> groups = UniConnection1.ReadGroups();
    for (const GroupRecord& group : groups)
        GroupList.Append(group.GroupName, group.ID);
    view_.ShowGroups(groups);
    // With no groups, Timer1 is left as it was and no servers are listed.
    if (groups.isEmpty())
        return;
    // Timer1 stops before the first load; the sweep that StartRun queues starts it again when it
    // ends.
    Timer1->stop();
    if (!NeedsStartupPassword())
        GetGroupData(view_.GroupOnShow(), 0);
}

void TDataModule2::GetGroupData(const QString& GroupName, int Mode)
{
    // Only mode 0 lists anything; every other value returns at once.
    if (Mode != 0)
        return;
    try {
        const ServerLoad load = UniConnection1.ReadServers(GroupName);
        // The rows are shown before the completeness check, so the rows read so far stay on screen
        // when the read broke off.
        view_.ShowServers(load.Rows, Now());
        if (!load.Complete) {
            qCWarning(lcDb) << "the list of group" << GroupName << "ends at row" << load.Rows.size()
                            << ": reading the file failed";
            return;
        }
        // Unreadable rows only produce a warning; the sweep still starts.
        if (load.Unreadable > 0)
            qCWarning(lcDb) << load.Unreadable << "servers of group" << GroupName
                            << "have a port or expiry that is no whole number";
        StartRun(GroupName);
    } catch (const std::exception& e) {
        // The load ends; the rows read so far stay listed.
        qCWarning(lcDb) << "listing group" << GroupName << "failed:" << e.what();
    }
}

void TDataModule2::WriteGroupA(const QString& FieldName, int Values)
{
    UniConnection1.WriteGroupA(FieldName, Values);
}

void TDataModule2::showClock()
{
    view_.ShowClock(ClockText(QDateTime::currentDateTime()));
}
