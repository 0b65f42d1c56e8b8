#pragma once
#include "core/data/Database.h"
#include "core/data/ProcessState.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

struct GroupRecord
{
    QString ID;
    QString GroupName;
};

// One row of Servers, every field as text, with the two numbers the loader checks.
struct ServerRecord
{
    QString ID, HostName, IP, Port, Account, PWD, EndDate, Ping, Descr, GroupID, GroupName;
    qint64 EndDateValue = 0;      // 0 when EndDate is not a whole number
    bool PortReadable = true;     // Port is a whole number
    bool EndDateReadable = true;  // EndDate is a whole number
    bool Readable() const { return PortReadable && EndDateReadable; }
};

// How messages name a server: its host name and its address with the port, "web（10.0.0.1:3389）".
QString ServerLabel(const ServerRecord& server);

// A server as the reorder dialog lists it.
struct ServerOrderRecord
{
    QString ID, HostName, IP, Port, Account, SortID;
};

// A server as a probe sweep needs it.
struct SweepTarget
{
    QString ID, IP, Port;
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

// A stored password and the row of the server it belongs to.
struct StoredPassword
{
    qint64 RowId = 0;
    QString PWD;
    QString ID;  // the server's; its password is bound to it
};

// Where a stored server is, as an import compares it.
struct ServerKey
{
    QString GroupName, IP, Port;
};

// A server an import stores: its fields as the editor's INSERT takes them, the password already
// enciphered.
struct ServerInsert
{
    TUserData Server;
    QString CipherPwd;
};

struct ServerLoad
{
    QList<ServerRecord> Rows;  // every row; those with a Port or EndDate that is no whole number are marked
    bool Complete = true;      // false when reading failed part-way: Rows holds what was read
    int Unreadable = 0;        // rows with a Port or EndDate that is no whole number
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

    // The settings row into a TSetup; a missing row or NULL columns read as 0 and empty text.
    void ReadSettings(TSetup& setup);
    // Stores one integer option; FieldName must be one of the option columns of Global.
    void WriteGroupA(const QString& FieldName, int Values);
    // Deletes every server and removes the startup password, and records the passwords' key when one is
    // given: all or nothing.
    void ClearData(const std::optional<FieldKeyRecord>& key = std::nullopt);
    // Stores the startup password's cipher text; the empty text removes the password.
    void WriteSoftPwd(const QString& cipherText);

    QList<GroupRecord> ReadGroups();
    // The servers of a group by SortID, all of them, a row whose Port or EndDate is no whole number
    // (only outside edits make one) marked as such. Throws when the query cannot run at all.
    ServerLoad ReadServers(const QString& groupName);

    // The key record; none when the file has no FieldKey table (a file of an earlier version).
    std::optional<FieldKeyRecord> ReadFieldKey();
    // Makes the table when it is missing and puts the record in as its one row.
    void WriteFieldKey(const FieldKeyRecord& record);
    // Every server's stored password that is not empty, with the server's ID; given a mark, only those
    // that do not start with it.
    QList<StoredPassword> ReadStoredPasswords(const QString& currentMark = {});
    // Stores the servers' passwords as they stand (cipher text).
    void WriteStoredPasswords(const QList<StoredPassword>& passwords);

    // The servers of a group in SortID order, for a probe sweep; read whole at once.
    QList<SweepTarget> ReadSweepTargets(const QString& groupName);

    // Server records. The password arrives as its stored cipher text.
    int CountServers(const QString& groupName);
    // The host name of a server of the group with this address (letter case aside) and port; none
    // when the group has no such server.
    std::optional<QString> FindServer(const QString& groupName, const QString& ip, int port);
    void InsertServer(const TUserData& server, const QString& cipherPwd, int sortId);
    // Returns the number of rows changed: 0 when no server has that identifier.
    int UpdateServer(const TUserData& server, const QString& cipherPwd);
    int DeleteServer(const QString& id);

    // Import and export.
    QList<ServerKey> ReadServerKeys();
    // Stores the groups and servers of an import in one transaction, all or none. Each server comes
    // after the last of its group (the SortID after the largest in use, and never below the count);
    // rows go in with the statement InsertServer uses. progress, when set, gets the number stored so
    // far now and then.
    void InsertImport(const QList<GroupRecord>& newGroups, const std::vector<ServerInsert>& servers,
                      const std::function<void(int)>& progress = {});
    // The server in the row, every field as it is stored; none when there is no such row.
    std::optional<ServerRecord> ReadServer(qint64 rowId);
    // Every server of a group in SortID order, every field as it is stored, none left out.
    QList<ServerRecord> ReadGroupServers(const QString& groupName);
    // The servers whose group name no group has.
    QList<ServerRecord> ReadServersWithoutGroup();

    // The servers of a group in their present order, for reordering.
    QList<ServerOrderRecord> ReadServerOrder(const QString& groupName);
    // Gives the servers the positions 0 .. n-1 in the order of ids, all or none. When it throws,
    // failedAt is the index whose update failed (ids.size() when the commit failed).
    void WriteServerOrder(const QStringList& ids, int& failedAt);

    // Groups. A name is compared exactly here; the group list decides about letter case.
    bool GroupHasServers(const QString& name);
    void InsertGroup(const QString& id, const QString& name);
    // Renames the group and carries the new name into its servers, both or neither.
    void RenameGroup(const QString& id, const QString& newName, const QString& oldName);
    void DeleteGroup(const QString& name);

private:
    static const QString InsertServerStatement;
    Database db_;
};
