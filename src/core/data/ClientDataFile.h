#pragma once
#include "core/data/Database.h"
#include "core/servers/ServerRecord.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The connection options and the startup password's verifier: the one row of table Global.
struct ConnectionSettings
{
    // The options that are stored one at a time, each in its own column.
    enum class Column
    {
        LocalDisk,      // LocalDisk: local drives reach the server
        ShowWallpaper,  // ShowWallpaper
        FullScreen,     // FullScreen
        Resolution,     // PPI: an index into the list of window sizes
        LoginMode,      // LoginMode: 0 default, 1 and 2 the administrator's console session
        Warnings,       // Waring: 0 when the client's error warnings are ignored, 2 otherwise
    };

    bool LocalDisk = false;
    bool ShowWallpaper = false;
    bool FullScreen = false;
    int Resolution = 0;
    int LoginMode = 0;
    int Warnings = 0;
    QString SoftPwd;  // the startup password's verifier; empty when none is set

    int Get(Column column) const;
    void Set(Column column, int value);
};

// Which key the passwords of a file are under: the one row of table FieldKey. Files of earlier
// versions have no such table.
struct FieldKeyRecord
{
    QString Scheme;  // "aes-256-gcm"
    QString Source;  // "installation" (the key file), "setting" (LANZHOU_CIPHER_KEY) or "password"
    QString KeyId;   // identifies the key without revealing it
    QString Salt;    // hex; the startup password's Argon2id salt
    qint64 OpsLimit = 0;
    qint64 MemLimit = 0;
};

// A server as stored and the row it is stored in, for commands on many servers at once: the table has
// no index on ID, so they find their rows in one statement and then write each row by its rowid.
struct ServerRow
{
    qint64 RowId = 0;
    ServerRecord Server;
};

// A change to one row: its fields (all but SortID), the password when given, the place when given.
struct ServerRowUpdate
{
    qint64 RowId = 0;
    ServerRecord Server;
    std::optional<QString> CipherPwd;
    std::optional<int> SortId;
};

// A stored password and the row of the server it belongs to.
struct StoredPassword
{
    qint64 RowId = 0;
    QString PWD;
    QString ID;  // the server's; its password is bound to it
};

// The statements on ClientData.Dat. Every value is bound; column names come only from fixed lists.
class ClientData
{
public:
    // The creation statements. Their text is stored in every file (sqlite_master), so it stays as it is.
    static const QString CreateServers;
    static const QString CreateGrouping;
    static const QString CreateGlobal;
    static const QString InsertDefaultSettings;
    static const QString DefaultGroupName;
    static const QString CreateFieldKey;

    // A missing file and a zero-length file both need the creation script.
    static bool NeedsCreation(const QString& path);

    void Open(const QString& path);
    // Creates the three tables, the default group and the settings row in one transaction, and the
    // key record when one is given (a file without one is taken for a file of an earlier version).
    void CreateTables(const QString& defaultGroupId, const std::optional<FieldKeyRecord>& key = std::nullopt);
    Database& db() { return db_; }

    // The settings row; a missing row or NULL columns read as 0 and empty text.
    void ReadSettings(ConnectionSettings& settings);
    // Stores one connection option in its column.
    void WriteSetting(ConnectionSettings::Column column, int value);
    // Deletes every server and removes the startup password, and records the passwords' key when one
    // is given: all or nothing.
    void EraseServersAndPassword(const std::optional<FieldKeyRecord>& key = std::nullopt);
    // Stores the startup password's verifier; the empty text removes the password.
    void WriteSoftPwd(const QString& verifier);

    // The key record; none when the file has no FieldKey table (a file of an earlier version).
    std::optional<FieldKeyRecord> ReadFieldKey();
    // Makes the table when it is missing and puts the record in as its one row.
    void WriteFieldKey(const FieldKeyRecord& record);
    // Every server's stored password that is not empty, with the server's ID; given a mark, only those
    // that do not start with it.
    QList<StoredPassword> ReadStoredPasswords(const QString& currentMark = {});
    // Stores the servers' passwords as they stand (cipher text).
    void WriteStoredPasswords(const QList<StoredPassword>& passwords);

    // Groups in stored order. A name is compared exactly here; callers decide about letter case.
    QList<GroupRecord> ReadGroups();
    bool GroupHasServers(const QString& name);
    void InsertGroup(const QString& id, const QString& name);
    // Renames the group and carries the new name into its servers, both or neither.
    void RenameGroup(const QString& id, const QString& newName, const QString& oldName);
    void DeleteGroup(const QString& id);
    // How many servers a group has, and the file in all.
    qint64 CountServers(const QString& groupName);
    qint64 CountAllServers();

    // Servers. Lists come in stored order: by SortID, then in the order the rows were made. Every row
    // is listed; one whose Port or EndDate is no whole number (only outside edits make one) is counted
    // in Unreadable. Throw when the query cannot run at all; a failure part-way ends the list there.
    ServerLoad ReadServers(const QString& groupName);
    // Every server, group by group in the groups' stored order, then those whose group is gone.
    ServerLoad ReadAllServers();
    // The servers with these identifiers, in one statement whatever their number.
    QList<ServerRecord> ReadServersById(const QStringList& ids);
    // The same with the rows they are stored in.
    QList<ServerRow> ReadServerRows(const QStringList& ids);
    // Writes each row's fields by its rowid, with one prepared statement.
    void UpdateServerRows(const QList<ServerRowUpdate>& updates);
    // Deletes the servers with these identifiers in one statement; the identifiers it deleted.
    QSet<QString> DeleteServers(const QStringList& ids);
    // The servers of a group with this address (letter case aside) and port.
    QList<ServerRecord> ReadServersAt(const QString& groupName, const QString& address, int port);
    // The server in the row; none when there is no such row.
    std::optional<ServerRecord> ReadServer(qint64 rowId);
    // A server's stored password (cipher text); none when no server has that identifier.
    std::optional<QString> ReadPassword(const QString& id);

    // The SortID after the largest of the group's servers: where a server that enters it goes.
    int NextSortId(const QString& groupName);
    void InsertServer(const ServerRecord& server, const QString& cipherPwd, int sortId);
    // Writes the fields of the record (all but SortID) and, when given, the password; the number of
    // rows changed: 0 when no server has that identifier.
    int UpdateServer(const ServerRecord& server, const std::optional<QString>& cipherPwd);
    int MoveServer(const QString& id, const GroupRecord& group, int sortId);
    int DeleteServer(const QString& id);
    // The identifiers of every server, and the rows that repeat an identifier an earlier row has.
    QSet<QString> ReadServerIds();
    QList<qint64> ReadLaterTwins();
    void SetServerId(qint64 rowId, const QString& id);
    QSet<QString> ReadGroupIds();
    // Gives the servers the positions 0 .. n-1 in the order of ids, all or none. When it throws,
    // failedAt is the index whose update failed (ids.size() when the commit failed).
    void WriteServerOrder(const QStringList& ids, int& failedAt);

private:
    static const QString InsertServerStatement;
    Database db_;
};
