#include "core/data/ClientDataFile.h"

#include "core/text/TextRoutines.h"

#include <QFileInfo>
#include <QHash>

const QString ClientData::CreateServers = QStringLiteral(
    "create table Servers( ID varchar (255), HostName Memo, IP varchar (255), Port integer, Account Memo, "
    "EndDate varchar (255), Descr Memo, PWD Text, Ping integer, SortID integer, GroupID varchar (255), "
    "GroupName Memo);");
const QString ClientData::CreateGrouping =
    QStringLiteral("create table Grouping(  id varchar (255),  GroupName Memo);");
const QString ClientData::CreateGlobal =
    QStringLiteral("create table Global(  id integer PRIMARY KEY autoincrement,  isAdmin integer,  LocalDisk integer,  "
                   "ShowWallpaper integer,  FullScreen integer,  PPI integer,  LoginMode integer,  SoftPwd Memo,  "
                   "Waring integer);");
const QString ClientData::InsertDefaultSettings = QStringLiteral(
    "insert into Global (isAdmin,LocalDisk,ShowWallpaper,FullScreen,PPI,LoginMode,Waring)values (0,0,0,0,8,0,2);");
const QString ClientData::DefaultGroupName = QStringLiteral("默认分组");
const QString ClientData::CreateFieldKey = QStringLiteral(
    "create table FieldKey( Scheme text, Source text, KeyId text, Salt text, OpsLimit integer, MemLimit integer);");

QString ServerLabel(const ServerRecord& server)
{
    const QString address = server.IP.contains(u':') ? u'[' + server.IP + u']' : server.IP;
    return QStringLiteral("%1（%2:%3）").arg(server.HostName, address, server.Port);
}

bool ClientData::NeedsCreation(const QString& path)
{
    const QFileInfo file(path);
    return !file.exists() || (file.isFile() && file.size() == 0);
}

void ClientData::Open(const QString& path)
{
    db_.open(path);
}

void ClientData::CreateTables(const QString& defaultGroupId, const std::optional<FieldKeyRecord>& key)
{
    db_.transaction([&] {
        db_.executeScript(CreateServers + CreateGrouping + CreateGlobal);
        db_.execute(QStringLiteral("INSERT INTO Grouping (ID, GroupName) VALUES (?, ?);"), defaultGroupId,
                    DefaultGroupName);
        db_.executeScript(InsertDefaultSettings);
        if (key)
            WriteFieldKey(*key);
    });
}

void ClientData::ReadSettings(TSetup& setup)
{
    Statement query = db_.prepare(QStringLiteral("SELECT * FROM Global"));
    const bool found = query.next();
    const auto number = [&](const char16_t* name) -> qint64 {
        const int column = query.requireColumn(QString::fromUtf16(name));
        return found ? query.integer(column) : 0;
    };
    setup.Admin = number(u"isAdmin") != 0;
    setup.LocalDisk = number(u"LocalDisk") != 0;
    setup.ShowWallpaper = number(u"ShowWallpaper") != 0;
    setup.FullScreen = number(u"FullScreen") != 0;
    setup.PPI = int(number(u"PPI"));
    setup.LoginMode = int(number(u"LoginMode"));
    const int softPwd = query.requireColumn(QStringLiteral("SoftPwd"));
    setup.SoftPwd = found ? query.text(softPwd) : QString();
    setup.Waring = int(number(u"Waring"));
}

void ClientData::WriteGroupA(const QString& FieldName, int Values)
{
    static const QStringList optionColumns = {QStringLiteral("LocalDisk"),  QStringLiteral("ShowWallpaper"),
                                              QStringLiteral("FullScreen"), QStringLiteral("PPI"),
                                              QStringLiteral("LoginMode"),  QStringLiteral("Waring")};
    const qsizetype index = optionColumns.indexOf(FieldName);
    if (index < 0)
        throw DatabaseError(QStringLiteral("not a setting: %1").arg(FieldName));
    db_.execute(QStringLiteral("UPDATE Global SET %1 =? WHERE ID=1").arg(optionColumns[index]), Values);
}

void ClientData::ClearData(const std::optional<FieldKeyRecord>& key)
{
    db_.transaction([&] {
        db_.execute(QStringLiteral("DELETE FROM Servers"));
        WriteSoftPwd(QString());
        if (key)
            WriteFieldKey(*key);
    });
}

void ClientData::WriteSoftPwd(const QString& cipherText)
{
    db_.execute(QStringLiteral("UPDATE Global Set SoftPwd=? Where ID=1"), cipherText);
}

QList<GroupRecord> ClientData::ReadGroups()
{
    QList<GroupRecord> groups;
    Statement query = db_.prepare(QStringLiteral("SELECT * FROM Grouping"));
    const int id = query.requireColumn(QStringLiteral("ID"));
    const int name = query.requireColumn(QStringLiteral("GroupName"));
    while (query.next())
        groups.append({query.text(id), query.text(name)});
    return groups;
}

ServerLoad ClientData::ReadServers(const QString& groupName)
{
    ServerLoad load;
    Statement query = db_.prepare(QStringLiteral("SELECT * FROM Servers Where GroupName=? ORDER BY SortID asc"));
    query.bindAll(groupName);
    static const char16_t* const names[] = {u"ID",      u"HostName", u"IP",    u"Port",    u"Account",  u"PWD",
                                            u"EndDate", u"Ping",     u"Descr", u"GroupID", u"GroupName"};
    int columns[std::size(names)];
    for (size_t i = 0; i < std::size(names); ++i)
        columns[i] = query.requireColumn(QString::fromUtf16(names[i]));
    bool more = query.next();  // an error here means nothing could be read at all
    while (more) {
        ServerRecord row;
        QString* fields[] = {&row.ID,      &row.HostName, &row.IP,    &row.Port,    &row.Account,  &row.PWD,
                             &row.EndDate, &row.Ping,     &row.Descr, &row.GroupID, &row.GroupName};
        for (size_t i = 0; i < std::size(fields); ++i)
            *fields[i] = query.text(columns[i]);
        const std::optional<qint64> endDate = ParseInt64(row.EndDate);
        row.EndDateReadable = endDate.has_value();
        row.EndDateValue = endDate.value_or(0);
        row.PortReadable = ParseInt32(row.Port).has_value();
        load.Unreadable += row.Readable() ? 0 : 1;
        load.Rows.append(std::move(row));
        try {
            more = query.next();
        } catch (const DatabaseError&) {
            load.Complete = false;
            return load;
        }
    }
    return load;
}

std::optional<FieldKeyRecord> ClientData::ReadFieldKey()
{
    Statement table = db_.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='FieldKey'"));
    if (!table.next())
        return std::nullopt;
    Statement query =
        db_.prepare(QStringLiteral("SELECT Scheme, Source, KeyId, Salt, OpsLimit, MemLimit FROM FieldKey LIMIT 1"));
    FieldKeyRecord record;
    if (query.next())
        record = {query.text(0), query.text(1), query.text(2), query.text(3), query.integer(4), query.integer(5)};
    return record;
}

void ClientData::WriteFieldKey(const FieldKeyRecord& record)
{
    Statement table = db_.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='FieldKey'"));
    if (!table.next())
        db_.executeScript(CreateFieldKey);
    db_.execute(QStringLiteral("DELETE FROM FieldKey"));
    db_.execute(QStringLiteral("INSERT INTO FieldKey (Scheme, Source, KeyId, Salt, OpsLimit, MemLimit) "
                               "VALUES (?, ?, ?, ?, ?, ?)"),
                record.Scheme, record.Source, record.KeyId, record.Salt, record.OpsLimit, record.MemLimit);
}

QList<StoredPassword> ClientData::ReadStoredPasswords(const QString& currentMark)
{
    QList<StoredPassword> passwords;
    Statement query =
        db_.prepare(QStringLiteral("SELECT rowid, PWD, ID FROM Servers WHERE PWD IS NOT NULL AND PWD <> ''"));
    while (query.next()) {
        StoredPassword stored{query.integer(0), query.text(1), query.text(2)};
        if (currentMark.isEmpty() || !stored.PWD.startsWith(currentMark))
            passwords.append(std::move(stored));
    }
    return passwords;
}

void ClientData::WriteStoredPasswords(const QList<StoredPassword>& passwords)
{
    // By row: the table has no index on ID.
    Statement update = db_.prepare(QStringLiteral("UPDATE Servers SET PWD=? WHERE rowid=?"));
    for (const StoredPassword& stored : passwords) {
        update.bindAll(stored.PWD, stored.RowId);
        update.execute();
        update.reset();
    }
}

QList<SweepTarget> ClientData::ReadSweepTargets(const QString& groupName)
{
    QList<SweepTarget> targets;
    Statement query =
        db_.prepare(QStringLiteral("SELECT ID, IP, Port FROM Servers Where GroupName=? ORDER BY SortID asc"));
    query.bindAll(groupName);
    while (query.next())
        targets.append({query.text(0), query.text(1), query.text(2)});
    return targets;
}

int ClientData::CountServers(const QString& groupName)
{
    Statement query = db_.prepare(QStringLiteral("SELECT count(*) FROM Servers Where GroupName=?"));
    query.bindAll(groupName);
    return query.next() ? int(query.integer(0)) : 0;
}

std::optional<QString> ClientData::FindServer(const QString& groupName, const QString& ip, int port)
{
    Statement query = db_.prepare(
        QStringLiteral("SELECT HostName FROM Servers Where GroupName=? AND lower(IP)=lower(?) AND Port=? LIMIT 1"));
    query.bindAll(groupName, ip, port);
    if (!query.next())
        return std::nullopt;
    return query.text(0);
}

const QString ClientData::InsertServerStatement =
    QStringLiteral("INSERT INTO Servers (ID, HostName,IP,Port,Account,EndDate,Descr,PWD,Ping,GroupID,"
                   "GroupName,SortID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");

namespace {
void bindInsert(Statement& insert, const TUserData& server, const QString& cipherPwd, int sortId)
{
    // The port goes in as text like every other field; the column's integer affinity stores a
    // number, as an unquoted literal would.
    insert.bindAll(server.ID, server.HostName, server.IP, server.Port, server.Account, server.EndDate, server.Descr,
                   cipherPwd, QString(), server.GroupID, server.GroupName, sortId);
}

ServerRecord readRecord(const Statement& query, const int (&columns)[11])
{
    ServerRecord row;
    QString* fields[] = {&row.ID,      &row.HostName, &row.IP,    &row.Port,    &row.Account,  &row.PWD,
                         &row.EndDate, &row.Ping,     &row.Descr, &row.GroupID, &row.GroupName};
    for (size_t i = 0; i < std::size(fields); ++i)
        *fields[i] = query.text(columns[i]);
    row.EndDateValue = ParseInt64(row.EndDate).value_or(0);
    return row;
}

QList<ServerRecord> readRecords(Statement& query)
{
    static const char16_t* const names[] = {u"ID",      u"HostName", u"IP",    u"Port",    u"Account",  u"PWD",
                                            u"EndDate", u"Ping",     u"Descr", u"GroupID", u"GroupName"};
    int columns[std::size(names)];
    for (size_t i = 0; i < std::size(names); ++i)
        columns[i] = query.requireColumn(QString::fromUtf16(names[i]));
    QList<ServerRecord> rows;
    while (query.next())
        rows.append(readRecord(query, columns));
    return rows;
}
}  // namespace

void ClientData::InsertServer(const TUserData& server, const QString& cipherPwd, int sortId)
{
    Statement insert = db_.prepare(InsertServerStatement);
    bindInsert(insert, server, cipherPwd, sortId);
    insert.execute();
}

QList<ServerKey> ClientData::ReadServerKeys()
{
    QList<ServerKey> keys;
    Statement query = db_.prepare(QStringLiteral("SELECT GroupName, IP, Port FROM Servers"));
    while (query.next())
        keys.append({query.text(0), query.text(1), query.text(2)});
    return keys;
}

void ClientData::InsertImport(const QList<GroupRecord>& newGroups, const std::vector<ServerInsert>& servers,
                              const std::function<void(int)>& progress)
{
    db_.transaction([&] {
        for (const GroupRecord& group : newGroups)
            InsertGroup(group.ID, group.GroupName);
        QHash<QString, int> next;  // the next SortID of each group, by its exact name
        Statement last = db_.prepare(QStringLiteral("SELECT count(*), max(SortID) FROM Servers WHERE GroupName=?"));
        Statement insert = db_.prepare(InsertServerStatement);
        int stored = 0;
        for (const ServerInsert& row : servers) {
            auto sortId = next.find(row.Server.GroupName);
            if (sortId == next.end()) {
                last.bindAll(row.Server.GroupName);
                last.next();
                const qint64 count = last.integer(0);
                const qint64 largest = last.isNull(1) ? -1 : last.integer(1);
                last.reset();
                sortId = next.insert(row.Server.GroupName, int(std::max(count, largest + 1)));
            }
            bindInsert(insert, row.Server, row.CipherPwd, (*sortId)++);
            insert.execute();
            insert.reset();
            if (progress && ++stored % 1000 == 0)
                progress(stored);
        }
    });
}

std::optional<ServerRecord> ClientData::ReadServer(qint64 rowId)
{
    Statement query = db_.prepare(QStringLiteral("SELECT * FROM Servers WHERE rowid=?"));
    query.bindAll(rowId);
    const QList<ServerRecord> rows = readRecords(query);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.front();
}

QList<ServerRecord> ClientData::ReadGroupServers(const QString& groupName)
{
    Statement query = db_.prepare(QStringLiteral("SELECT * FROM Servers Where GroupName=? ORDER BY SortID asc"));
    query.bindAll(groupName);
    return readRecords(query);
}

QList<ServerRecord> ClientData::ReadServersWithoutGroup()
{
    Statement query = db_.prepare(QStringLiteral("SELECT * FROM Servers WHERE GroupName IS NULL OR GroupName NOT IN "
                                                 "(SELECT GroupName FROM Grouping WHERE GroupName IS NOT NULL) "
                                                 "ORDER BY GroupName, SortID"));
    return readRecords(query);
}

int ClientData::UpdateServer(const TUserData& server, const QString& cipherPwd)
{
    Statement update =
        db_.prepare(QStringLiteral("UPDATE  Servers Set HostName=? , IP=? , Port=? , Account=? , PWD=? , "
                                   "EndDate=? , Descr=? , GroupID=? , GroupName=? Where ID=?"));
    update.bindAll(server.HostName, server.IP, server.Port, server.Account, cipherPwd, server.EndDate, server.Descr,
                   server.GroupID, server.GroupName, server.ID);
    return update.executeCounting();
}

int ClientData::DeleteServer(const QString& id)
{
    Statement remove = db_.prepare(QStringLiteral("DELETE FROM Servers  Where ID=?"));
    remove.bindAll(id);
    return remove.executeCounting();
}

QList<ServerOrderRecord> ClientData::ReadServerOrder(const QString& groupName)
{
    QList<ServerOrderRecord> servers;
    Statement query = db_.prepare(QStringLiteral("SELECT * FROM Servers Where GroupName=? ORDER BY SortID asc"));
    query.bindAll(groupName);
    const int id = query.requireColumn(QStringLiteral("ID"));
    const int hostName = query.requireColumn(QStringLiteral("HostName"));
    const int ip = query.requireColumn(QStringLiteral("IP"));
    const int port = query.requireColumn(QStringLiteral("Port"));
    const int account = query.requireColumn(QStringLiteral("Account"));
    const int sortId = query.requireColumn(QStringLiteral("SortID"));
    while (query.next()) {
        servers.append({query.text(id), query.text(hostName), query.text(ip), query.text(port), query.text(account),
                        query.text(sortId)});
    }
    return servers;
}

void ClientData::WriteServerOrder(const QStringList& ids, int& failedAt)
{
    failedAt = 0;
    db_.transaction([&] {
        Statement update = db_.prepare(QStringLiteral("UPDATE Servers SET  SortID=? WHERE ID=?"));
        for (failedAt = 0; failedAt < ids.size(); ++failedAt) {
            update.bindAll(failedAt, ids[failedAt]);
            update.execute();
            update.reset();
        }
    });
}

bool ClientData::GroupHasServers(const QString& name)
{
    Statement query = db_.prepare(QStringLiteral("SELECT * FROM Servers WHERE GroupName=?"));
    query.bindAll(name);
    return query.next();
}

void ClientData::InsertGroup(const QString& id, const QString& name)
{
    db_.execute(QStringLiteral("INSERT INTO Grouping (ID, GroupName) VALUES (?, ?);"), id, name);
}

void ClientData::RenameGroup(const QString& id, const QString& newName, const QString& oldName)
{
    db_.transaction([&] {
        db_.execute(QStringLiteral("UPDATE Grouping SET GroupName = ? Where ID =?"), newName, id);
        db_.execute(QStringLiteral("UPDATE Servers SET GroupName = ? Where GroupName =?"), newName, oldName);
    });
}

void ClientData::DeleteGroup(const QString& name)
{
    db_.execute(QStringLiteral("DELETE FROM Grouping WHERE GroupName=?"), name);
}
