#pragma once
#include "core/servers/ServerRecord.h"

#include <QObject>

#include <functional>
#include <optional>
#include <stdexcept>

// A command the store refused, with the reason in the user's words.
class ServiceError : public std::runtime_error
{
public:
    enum Kind
    {
        Invalid,   // a field breaks a rule (length, address, port, group name)
        NotFound,  // the server or group is no longer stored
        Taken,     // a group of that name exists
        InUse,     // the group still has servers
        Stale,     // someone else changed the server since it was read (team store)
        Failed,    // the store could not do it (the file is busy, the disk is full, the connection broke)
    };
    ServiceError(Kind kind, const QString& message, int index = -1);
    Kind kind() const { return kind_; }
    QString message() const { return QString::fromUtf8(what()); }
    // The item of the command that failed (the position in a new order); -1 when no one item did.
    int index() const { return index_; }

private:
    Kind kind_;
    int index_;
};

// The only way servers and groups are read and changed. Every command is checked here (field
// lengths, address and port, group names), stored by the store in one transaction and then
// announced once, with the identifiers it touched, so that every view updates from the same notice.
// A server that enters a group, by any command, goes after the last one of that group; lists are
// read in stored order (SortID, then the order the rows were made).
//
// Two stores implement it: the data file, and a team's database.
class ServerService : public QObject
{
    Q_OBJECT
public:
    using Progress = std::function<void(int stored)>;

    explicit ServerService(QObject* parent = nullptr);
    ~ServerService() override;

    // What the list is kept in, for the window's title and messages: "本地数据文件" or the team's database.
    virtual QString storeName() const = 0;

    // Reads. They throw ServiceError (Failed) when the store cannot be read.
    virtual QList<GroupRecord> groups() = 0;
    // The servers of a group, in stored order.
    virtual ServerLoad servers(const QString& groupName) = 0;
    // Every server: group by group in the groups' order, each in stored order, then those whose group
    // is gone.
    virtual ServerLoad allServers() = 0;
    // The servers with these identifiers that are still stored, in no particular order.
    virtual QList<ServerRecord> serversById(const QStringList& ids) = 0;
    // The servers of a group with this address (letter case and brackets aside) and port.
    virtual QList<ServerRecord> serversAt(const QString& groupName, const QString& address, int port) = 0;
    // A server's password in clear. Throws PasswordReadError when it cannot be read, ServiceError
    // (NotFound) when the server is gone.
    virtual QString password(const QString& id) = 0;

    // The first group with this name, letter case aside.
    std::optional<GroupRecord> findGroup(const QString& name);

    // Commands. Each is one transaction and one announcement; they throw ServiceError and then have
    // stored nothing.
    ServerChanges apply(const ServerBatch& batch, const Progress& progress = {});
    QString addServer(const NewServer& server);  // returns the new server's identifier
    void changeServer(const ServerPatch& patch);
    void deleteServers(const QStringList& ids);
    void moveServers(const QStringList& ids, const QString& groupName);
    void setEndDate(const QStringList& ids, qint64 endDate);
    // Adds the months to each server's own expiry in local time; a server that has expired at `now`,
    // or whose expiry cannot be read, is renewed from `now`.
    void renew(const QStringList& ids, int months, qint64 now);
    void setPassword(const QStringList& ids, const QString& password);
    // The group's servers in this order, numbered 0, 1, 2, ... from the first.
    void reorder(const QString& groupName, const QStringList& ids);

    GroupRecord addGroup(const QString& name);
    // Renames a group and carries the new name into its servers.
    void renameGroup(const QString& id, const QString& newName);
    // Deletes a group that has no server.
    void deleteGroup(const QString& id);

    // The expiry after `months` more months, in local time, counted from `endDate`, or from `now` when
    // that has passed or is unknown.
    static qint64 renewedEndDate(std::optional<qint64> endDate, int months, qint64 now);
    // Why a group name cannot be used (blank, "=", control characters); empty when it can.
    static QString groupNameProblem(const QString& name);
    // Why the fields of a server cannot be stored; empty when they can.
    static QString serverProblem(const ServerRecord& server, const QString& password);

signals:
    // Servers were added, changed, removed or reordered: by this program or, on a team's list, by
    // another one. Sent once per command, on the main thread.
    void serversChanged(const ServerChanges& changes);
    // Groups were added, renamed or deleted.
    void groupsChanged();

protected:
    friend class ServerServiceSwitch;  // stands in front of a store and passes commands on to it

    // Store the batch in one transaction, after the checks, and say what was stored. A server's
    // patch that changes its group puts it after the last one of the new group.
    virtual ServerChanges storeBatch(const ServerBatch& batch, const Progress& progress) = 0;
    virtual void storeOrder(const QString& groupName, const QStringList& ids) = 0;
    virtual GroupRecord storeNewGroup(const QString& name) = 0;
    virtual void storeGroupName(const GroupRecord& group, const QString& newName) = 0;
    virtual void storeGroupRemoval(const GroupRecord& group) = 0;
    virtual bool groupHasServers(const QString& groupName) = 0;

    // Announcements of changes that others made (the team store's notifications).
    void announce(const ServerChanges& changes);

private:
    void check(const ServerBatch& batch);
    // The servers of serversById in the order of ids; those no longer stored left out.
    QList<ServerRecord> serversInOrder(const QStringList& ids);
};
