#pragma once
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

// A group as stored: its identifier and its name.
struct GroupRecord
{
    QString ID;
    QString GroupName;
};

// A server as the stores keep it, without its password: the one shape of a server that the lists,
// the launcher, the sweep, the reorder dialog, the import and the export share. Port and EndDate
// hold the stored text: outside edits can leave something there that is no whole number, which is
// shown as it is and marked until the server is mended.
struct ServerRecord
{
    QString ID;
    QString HostName;
    QString Address;  // an IPv4 address, an IPv6 address in brackets or a host name
    QString Port;
    QString Account;
    QString EndDate;  // seconds since 1970-01-01 00:00:00 UTC
    QString Remark;
    QString GroupID;
    QString GroupName;
    qint64 Version = 0;  // the team store's row version; always 0 in the data file

    // Port and EndDate as whole numbers; none when the stored text is not one. Kept up to date by
    // SetPort and SetEndDate, which stores use for every record they read.
    std::optional<int> PortNumber;
    std::optional<qint64> Expiry;

    void SetPort(const QString& text);
    void SetEndDate(const QString& text);
    bool Readable() const { return PortNumber.has_value() && Expiry.has_value(); }
};

// How messages name a server: its host name and its address with the port, "web（10.0.0.1:3389）".
QString ServerLabel(const ServerRecord& server);

// The servers of a list as read: every row, those whose port or expiry is no whole number marked.
struct ServerLoad
{
    QList<ServerRecord> Rows;
    bool Complete = true;  // false when reading failed part-way: Rows holds what was read
    int Unreadable = 0;    // rows whose Port or EndDate is no whole number
};

// A server to be stored: the record (its ID is made by the store) and its password in clear.
struct NewServer
{
    ServerRecord Server;
    QString Password;
};

// A change to one stored server: only the fields given are written. A new group puts the server
// after the last one of that group. The password is given in clear and enciphered by the store.
struct ServerPatch
{
    QString ID;
    std::optional<qint64> Version;  // the version read; a server changed since is refused (team store)
    std::optional<QString> HostName;
    std::optional<QString> Address;
    std::optional<int> Port;
    std::optional<QString> Account;
    std::optional<qint64> EndDate;
    std::optional<QString> Remark;
    std::optional<QString> GroupName;
    std::optional<QString> Password;

    bool Empty() const;
};

// Everything one command stores, in one transaction: groups it needs, servers it adds, changes
// and removes.
struct ServerBatch
{
    QStringList NewGroups;  // names of groups to make before the servers are stored
    QList<NewServer> Add;   // each after the last server of its group, in this order
    QList<ServerPatch> Change;
    QStringList Remove;  // identifiers
};

// What a command (or another program on the same team list) changed, announced once per command.
struct ServerChanges
{
    QStringList Added;  // identifiers, in the order they were stored
    QStringList Changed;
    QStringList Removed;
    QStringList Reordered;  // names of groups whose servers have a new order
    // Anything may have changed (a team list whose connection was lost and is back, or a group this
    // user was added to or removed from): every view reads its rows anew.
    bool Everything = false;

    bool Empty() const
    {
        return !Everything && Added.isEmpty() && Changed.isEmpty() && Removed.isEmpty() && Reordered.isEmpty();
    }
};

Q_DECLARE_METATYPE(ServerChanges)
