/*
 * Reads and writes the client's SQLite data file: the server list, its groups, one row of
 * connection settings holding the password verifier, and an optional key record for the enciphered
 * passwords. Each method prepares its statement through db_, binds values by position and steps
 * through the rows; only column names taken from fixed constants are spliced into SQL text.
 * Servers are found by ID or by rowid. The table has no key or index on ID, so queries over many
 * IDs pass a JSON array to json_each for a single scan, and rowid is used wherever one exact row
 * must be hit. Rows become records through readRecord, whose column indexes follow ServerColumns.
 */
#include "core/data/ClientDataFile.h"

#include "core/text/TextRoutines.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

// Servers has no primary key and no unique ID, so the same ID can appear on several rows. That is
// why exact updates go by rowid and why ReadLaterTwins exists.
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
// Global's id is autoincrement, so this first row gets id 1. WriteSetting and WriteSoftPwd address
// that row; SQLite matches their "ID" to this "id" because column names are case-insensitive.
// SoftPwd is left NULL here.
const QString ClientData::InsertDefaultSettings = QStringLiteral(
    "insert into Global (isAdmin,LocalDisk,ShowWallpaper,FullScreen,PPI,LoginMode,Waring)values (0,0,0,0,8,0,2);");
const QString ClientData::DefaultGroupName = QStringLiteral("默认分组");
// Holds at most one row, because WriteFieldKey deletes before it inserts: the key's scheme,
// source, identifier, salt and Argon2id costs.
const QString ClientData::CreateFieldKey = QStringLiteral(
    "create table FieldKey( Scheme text, Source text, KeyId text, Salt text, OpsLimit integer, MemLimit integer);");

// True for a missing path or an empty regular file. A directory at the path gives false, as does
// any non-empty file.
bool ClientData::NeedsCreation(const QString& path)
{
    const QFileInfo file(path);
    return !file.exists() || (file.isFile() && file.size() == 0);
}

void ClientData::Open(const QString& path)
{
    db_.open(path);
}

// The schema, the default group, the settings row and the optional key record are all written
// inside one db_.transaction call.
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

namespace {
// The columns of Global, in the order of ConnectionSettings::Column.
const char16_t* const SettingColumns[] = {u"LocalDisk", u"ShowWallpaper", u"FullScreen",
                                          u"PPI",       u"LoginMode",     u"Waring"};
}  // namespace

// Booleans read as 0 or 1. The trailing return covers a Column value outside the enum's cases.
int ConnectionSettings::Get(Column column) const
{
    switch (column) {
    case Column::LocalDisk:
        return LocalDisk ? 1 : 0;
    case Column::ShowWallpaper:
        return ShowWallpaper ? 1 : 0;
    case Column::FullScreen:
        return FullScreen ? 1 : 0;
    case Column::Resolution:
        return Resolution;
    case Column::LoginMode:
        return LoginMode;
    case Column::Warnings:
        return Warnings;
    }
    return 0;
}

// Any non-zero value turns a flag on; for example, 2 sets FullScreen to true.
void ConnectionSettings::Set(Column column, int value)
{
    switch (column) {
    case Column::LocalDisk:
        LocalDisk = value != 0;
        break;
    case Column::ShowWallpaper:
        ShowWallpaper = value != 0;
        break;
    case Column::FullScreen:
        FullScreen = value != 0;
        break;
    case Column::Resolution:
        Resolution = value;
        break;
    case Column::LoginMode:
        LoginMode = value;
        break;
    case Column::Warnings:
        Warnings = value;
        break;
    }
}

// With no row in Global, every setting is set to 0 and SoftPwd to empty. Columns are looked up by
// name, so their order in the table does not matter, but position i of SettingColumns is cast to
// Column, so that array must keep the enum's order.
void ClientData::ReadSettings(ConnectionSettings& settings)
{
    Statement query = db_.prepare(QStringLiteral("SELECT * FROM Global"));
    const bool found = query.next();
    for (int column = 0; column < int(std::size(SettingColumns)); ++column) {
        const int index = query.requireColumn(QString::fromUtf16(SettingColumns[column]));
        settings.Set(ConnectionSettings::Column(column), found ? int(query.integer(index)) : 0);
    }
    const int softPwd = query.requireColumn(QStringLiteral("SoftPwd"));
    settings.SoftPwd = found ? query.text(softPwd) : QString();
}

// Only the value is bound; the column name is spliced in as text, because SQL cannot bind an
// identifier.
void ClientData::WriteSetting(ConnectionSettings::Column column, int value)
{
    // The column's name comes from the fixed list alone.
    db_.execute(
        QStringLiteral("UPDATE Global SET %1 =? WHERE ID=1").arg(QString::fromUtf16(SettingColumns[int(column)])),
        value);
}

// Removes every server, clears the verifier and optionally replaces the key record, all in one
// transaction call.
void ClientData::EraseServersAndPassword(const std::optional<FieldKeyRecord>& key)
{
    db_.transaction([&] {
        db_.execute(QStringLiteral("DELETE FROM Servers"));
        WriteSoftPwd(QString());
        if (key)
            WriteFieldKey(*key);
    });
}

void ClientData::WriteSoftPwd(const QString& verifier)
{
    db_.execute(QStringLiteral("UPDATE Global Set SoftPwd=? Where ID=1"), verifier);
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

// Returns nullopt only when the FieldKey table is absent. If the table exists but has no row, a
// default-constructed record comes back instead.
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

// Creates the table on demand, since files made before it existed lack it, then replaces any rows
// so at most one remains.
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

// Returns every non-empty password that does not start with currentMark. An empty mark returns all
// of them. The rowid lets WriteStoredPasswords write each one back to exactly its row, even when
// IDs repeat.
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

// One prepared statement is reused: reset after each execute lets it be bound again for the next
// row.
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

namespace {
// The columns a server is read from, and the SELECT that lists them.
const QString ServerColumns = QStringLiteral("ID, HostName, IP, Port, Account, EndDate, Descr, GroupID, GroupName");

// The text of a column held once for a run of rows that carry the same: the servers of a group share
// its name and identifier, and most share a port and a remark. A large list keeps one copy of each
// instead of one per row.
class SharedText
{
public:
    // Compares the column's raw UTF-8 bytes with the previous row's and decodes a new QString only
    // when they differ. Returning the same text_ lets each assigned QString share one buffer
    // through implicit sharing. Example: GroupName values A, A, B decode twice, and the first two
    // rows share one string.
    explicit SharedText(int column) : column_(column) {}
    const QString& of(const Statement& query)
    {
        const QByteArrayView now = query.utf8(column_);
        if (!read_ || now != QByteArrayView(bytes_)) {
            // The bytes are copied because the view is only compared on the next call; the copy is
            // what the next row is checked against.
            bytes_ = now.toByteArray();
            text_ = QString::fromUtf8(now);
            read_ = true;
        }
        return text_;
    }

private:
    int column_;
    bool read_ = false;
    QByteArray bytes_;
    QString text_;
};

// Indexes match the positions in ServerColumns: Port 3, Descr 6, GroupID 7 and GroupName 8. A
// change to that list must change these too.
struct SharedColumns
{
    SharedText Port{3};
    SharedText Remark{6};
    SharedText GroupID{7};
    SharedText GroupName{8};
};

// Columns 0 to 8 in ServerColumns order. A later row reuses the shared texts of the row before it
// when its bytes are equal.
ServerRecord readRecord(const Statement& query, SharedColumns& shared)
{
    ServerRecord row;
    row.ID = query.text(0);
    row.HostName = query.text(1);
    row.Address = query.text(2);
    row.SetPort(shared.Port.of(query));
    row.Account = query.text(4);
    row.SetEndDate(query.text(5));
    row.Remark = shared.Remark.of(query);
    row.GroupID = shared.GroupID.of(query);
    row.GroupName = shared.GroupName.of(query);
    return row;
}

// For one-off reads, with no sharing across rows.
ServerRecord readRecord(const Statement& query)
{
    ServerRecord row;
    row.ID = query.text(0);
    row.HostName = query.text(1);
    row.Address = query.text(2);
    row.SetPort(query.text(3));
    row.Account = query.text(4);
    row.SetEndDate(query.text(5));
    row.Remark = query.text(6);
    row.GroupID = query.text(7);
    row.GroupName = query.text(8);
    return row;
}

// Every row the query gives; a failure after the first row ends the list there. `expected` rows
// are made room for at once: a list of a hundred thousand servers grown step by step would hold the
// old and the new array at the same time, half again the list's own size.
void readRecords(Statement& query, ServerLoad& load, qint64 expected)
{
    // Clamping keeps a negative or absurd count from turning into a huge or invalid reservation;
    // it is only a hint, and rows beyond it still append.
    load.Rows.reserve(qsizetype(std::clamp<qint64>(expected, 0, 10'000'000)));
    // This first step is outside the try, so its error reaches the caller and no partial list is
    // returned.
    bool more = query.next();  // an error here means nothing could be read at all
    SharedColumns shared;
    while (more) {
        ServerRecord row = readRecord(query, shared);
        // Unreadable rows are counted but still kept in the list.
        load.Unreadable += row.Readable() ? 0 : 1;
        load.Rows.append(std::move(row));
        // A failure on a later step keeps the rows read so far and marks the load incomplete
        // instead of throwing.
        try {
            more = query.next();
        } catch (const DatabaseError&) {
            load.Complete = false;
            return;
        }
    }
}
}  // namespace

// A separate statement from the read, so the count serves only as a size hint for readRecords.
qint64 ClientData::CountServers(const QString& groupName)
{
    Statement query = db_.prepare(QStringLiteral("SELECT count(*) FROM Servers WHERE GroupName=?"));
    query.bindAll(groupName);
    return query.next() ? query.integer(0) : 0;
}

qint64 ClientData::CountAllServers()
{
    Statement query = db_.prepare(QStringLiteral("SELECT count(*) FROM Servers"));
    return query.next() ? query.integer(0) : 0;
}

// Ordered by SortID, then rowid, so rows with equal SortID keep the order they were inserted in.
ServerLoad ClientData::ReadServers(const QString& groupName)
{
    ServerLoad load;
    Statement query = db_.prepare(
        QStringLiteral("SELECT %1 FROM Servers Where GroupName=? ORDER BY SortID, rowid").arg(ServerColumns));
    query.bindAll(groupName);
    readRecords(query, load, CountServers(groupName));
    return load;
}

ServerLoad ClientData::ReadAllServers()
{
    // Group by group in the groups' order (the first of equal names), then the servers of no group.
    ServerLoad load;
    // The subquery gives each group name the smallest Grouping rowid that carries it. Servers
    // whose name matches no group get a NULL place; since "IS NULL" sorts false before true, they
    // come last, held together by s.GroupName. Example: Grouping rows 1 "B" and 2 "A" put B's
    // servers before A's.
    Statement query =
        db_.prepare(QStringLiteral("SELECT %1 FROM Servers s LEFT JOIN (SELECT GroupName AS name, min(rowid) AS place "
                                   "FROM Grouping GROUP BY GroupName) g ON g.name = s.GroupName "
                                   "ORDER BY g.place IS NULL, g.place, s.GroupName, s.SortID, s.rowid")
                        .arg(ServerColumns));
    readRecords(query, load, CountAllServers());
    return load;
}

namespace {
// The identifiers as one JSON array: a statement takes any number of them as one bound value.
QString idArray(const QStringList& ids)
{
    // Example: ids a and b become ["a","b"], which json_each expands into two values for the IN
    // list.
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact));
}

// The fields an update writes, HostName to GroupName as the first nine values; without a new password
// the stored one stays (PWD=coalesce(?, PWD)).
void bindServerFields(Statement& update, const ServerRecord& server, const std::optional<QString>& cipherPwd)
{
    // Positions 1 to 4 are bound together and 5 to 9 one by one. Binding nullptr at 5 makes
    // coalesce keep the stored PWD; an empty string would overwrite it.
    update.bindAll(server.HostName, server.Address, server.Port, server.Account);
    if (cipherPwd)
        update.bindValue(5, *cipherPwd);
    else
        update.bindValue(5, nullptr);
    update.bindValue(6, server.EndDate);
    update.bindValue(7, server.Remark);
    update.bindValue(8, server.GroupID);
    update.bindValue(9, server.GroupName);
}
}  // namespace

// Rows come in table-scan order, not in the order of ids. IDs with no row are skipped, and an ID
// on two rows yields both.
QList<ServerRecord> ClientData::ReadServersById(const QStringList& ids)
{
    QList<ServerRecord> rows;
    for (ServerRow& row : ReadServerRows(ids))
        rows.append(std::move(row.Server));
    return rows;
}

QList<ServerRow> ClientData::ReadServerRows(const QStringList& ids)
{
    QList<ServerRow> rows;
    if (ids.isEmpty())
        return rows;
    // One pass over the table, whatever the number of identifiers: it has no index on ID.
    Statement query =
        db_.prepare(QStringLiteral("SELECT %1, rowid FROM Servers WHERE ID IN (SELECT value FROM json_each(?))")
                        .arg(ServerColumns));
    query.bindAll(idArray(ids));
    while (query.next())
        rows.append({query.integer(9), readRecord(query)});
    return rows;
}

// Rows are addressed by rowid, so twins with one ID are updated separately. A null SortId keeps
// the stored order through coalesce.
void ClientData::UpdateServerRows(const QList<ServerRowUpdate>& updates)
{
    if (updates.isEmpty())
        return;
    Statement update = db_.prepare(
        QStringLiteral("UPDATE Servers SET HostName=?, IP=?, Port=?, Account=?, PWD=coalesce(?, PWD), EndDate=?, "
                       "Descr=?, GroupID=?, GroupName=?, SortID=coalesce(?, SortID) WHERE rowid=?"));
    for (const ServerRowUpdate& row : updates) {
        bindServerFields(update, row.Server, row.CipherPwd);
        if (row.SortId)
            update.bindValue(10, *row.SortId);
        else
            update.bindValue(10, nullptr);
        update.bindValue(11, row.RowId);
        update.execute();
        update.reset();
    }
}

// RETURNING reports the IDs actually removed; collecting them in a set merges twins. An ID with no
// row is simply absent from the result.
QSet<QString> ClientData::DeleteServers(const QStringList& ids)
{
    QSet<QString> deleted;
    if (ids.isEmpty())
        return deleted;
    Statement remove =
        db_.prepare(QStringLiteral("DELETE FROM Servers WHERE ID IN (SELECT value FROM json_each(?)) RETURNING ID"));
    remove.bindAll(idArray(ids));
    while (remove.next())
        deleted.insert(remove.text(0));
    return deleted;
}

// Matches the address case-insensitively through lower(), which in SQLite folds ASCII letters
// only.
QList<ServerRecord> ClientData::ReadServersAt(const QString& groupName, const QString& address, int port)
{
    QList<ServerRecord> rows;
    Statement query = db_.prepare(
        QStringLiteral(
            "SELECT %1 FROM Servers Where GroupName=? AND lower(IP)=lower(?) AND Port=? ORDER BY SortID, rowid")
            .arg(ServerColumns));
    query.bindAll(groupName, address, port);
    while (query.next())
        rows.append(readRecord(query));
    return rows;
}

// nullopt when no row has that rowid.
std::optional<ServerRecord> ClientData::ReadServer(qint64 rowId)
{
    Statement query = db_.prepare(QStringLiteral("SELECT %1 FROM Servers WHERE rowid=?").arg(ServerColumns));
    query.bindAll(rowId);
    if (!query.next())
        return std::nullopt;
    return readRecord(query);
}

// LIMIT 1 reads one row only, so for an ID on several rows, which row's password is returned is
// not fixed by the query.
std::optional<QString> ClientData::ReadPassword(const QString& id)
{
    Statement query = db_.prepare(QStringLiteral("SELECT PWD FROM Servers WHERE ID=? LIMIT 1"));
    query.bindAll(id);
    if (!query.next())
        return std::nullopt;
    return query.text(0);
}

// One past the group's largest SortID; an empty group gives a NULL max and so 0. Example: SortIDs
// 0, 1 and 4 give 5.
int ClientData::NextSortId(const QString& groupName)
{
    Statement query = db_.prepare(QStringLiteral("SELECT max(SortID) FROM Servers WHERE GroupName=?"));
    query.bindAll(groupName);
    if (!query.next() || query.isNull(0))
        return 0;
    return int(query.integer(0) + 1);
}

// Twelve placeholders in column order; InsertServer fills Ping with an empty string.
const QString ClientData::InsertServerStatement =
    QStringLiteral("INSERT INTO Servers (ID, HostName,IP,Port,Account,EndDate,Descr,PWD,Ping,GroupID,"
                   "GroupName,SortID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");

void ClientData::InsertServer(const ServerRecord& server, const QString& cipherPwd, int sortId)
{
    // The port goes in as text like every other field; the column's integer affinity stores a
    // number, as an unquoted literal would.
    db_.prepare(InsertServerStatement)
        .bindAll(server.ID, server.HostName, server.Address, server.Port, server.Account, server.EndDate, server.Remark,
                 cipherPwd, QString(), server.GroupID, server.GroupName, sortId)
        .execute();
}

// Matches by ID, so every row carrying that ID is updated. The count returned is 0 when no row has
// it.
int ClientData::UpdateServer(const ServerRecord& server, const std::optional<QString>& cipherPwd)
{
    Statement update = db_.prepare(
        QStringLiteral("UPDATE  Servers Set HostName=? , IP=? , Port=? , Account=? , PWD=coalesce(?, PWD) , "
                       "EndDate=? , Descr=? , GroupID=? , GroupName=? Where ID=?"));
    bindServerFields(update, server, cipherPwd);
    update.bindValue(10, server.ID);
    return update.executeCounting();
}

// Returns the number of rows moved: 0 for an unknown ID, and more than 1 for twins.
int ClientData::MoveServer(const QString& id, const GroupRecord& group, int sortId)
{
    Statement update = db_.prepare(QStringLiteral("UPDATE Servers SET GroupID=?, GroupName=?, SortID=? WHERE ID=?"));
    update.bindAll(group.ID, group.GroupName, sortId, id);
    return update.executeCounting();
}

// Returns how many rows were removed, which counts twins too.
int ClientData::DeleteServer(const QString& id)
{
    Statement remove = db_.prepare(QStringLiteral("DELETE FROM Servers  Where ID=?"));
    remove.bindAll(id);
    return remove.executeCounting();
}

QSet<QString> ClientData::ReadServerIds()
{
    QSet<QString> ids;
    Statement query = db_.prepare(QStringLiteral("SELECT ID FROM Servers"));
    while (query.next())
        ids.insert(query.text(0));
    return ids;
}

// Returns every row of a repeated ID except the lowest rowid. Example: ID x on rows 3, 7 and 9
// gives 7 and 9.
QList<qint64> ClientData::ReadLaterTwins()
{
    QList<qint64> rows;
    // One pass over the table for the identifiers that are there twice (there is no index on ID: a
    // correlated look-up would read the table once per row), then their later rows.
    Statement query = db_.prepare(
        QStringLiteral("SELECT s.rowid FROM Servers s JOIN (SELECT ID, min(rowid) AS first FROM Servers GROUP BY ID "
                       "HAVING count(*) > 1) twin ON s.ID = twin.ID AND s.rowid > twin.first ORDER BY s.rowid"));
    while (query.next())
        rows.append(query.integer(0));
    return rows;
}

void ClientData::SetServerId(qint64 rowId, const QString& id)
{
    db_.execute(QStringLiteral("UPDATE Servers SET ID=? WHERE rowid=?"), id, rowId);
}

QSet<QString> ClientData::ReadGroupIds()
{
    QSet<QString> ids;
    Statement query = db_.prepare(QStringLiteral("SELECT ID FROM Grouping"));
    while (query.next())
        ids.insert(query.text(0));
    return ids;
}

// SortID becomes each ID's position in the list. failedAt is captured by reference: it is left at
// the index being written when execute throws and ends at ids.size() on success. Example: a
// failure on the second ID leaves 1.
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

// Stops at the first matching row instead of counting them all.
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

// Servers name their group by GroupName as well as by GroupID, so both tables change, in one
// transaction. Every server with the old name moves to the new one, even one whose GroupID
// differs.
void ClientData::RenameGroup(const QString& id, const QString& newName, const QString& oldName)
{
    db_.transaction([&] {
        db_.execute(QStringLiteral("UPDATE Grouping SET GroupName = ? Where ID =?"), newName, id);
        db_.execute(QStringLiteral("UPDATE Servers SET GroupName = ? Where GroupName =?"), newName, oldName);
    });
}

// Deletes only the Grouping row; servers with that group's name keep it.
void ClientData::DeleteGroup(const QString& id)
{
    db_.execute(QStringLiteral("DELETE FROM Grouping WHERE ID=?"), id);
}
