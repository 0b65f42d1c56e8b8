#pragma once
#include "core/servers/ServerService.h"
#include "core/team/TeamKeys.h"

#include <QHash>
#include <QPointer>

#include <memory>

class PgConnection;
class PgError;
struct PgValue;
class QSocketNotifier;
class QTimer;

// A member of a team group (or of the team, for the list of members): the database role, its key's
// fingerprint, and whether it administers the team.
struct TeamMember
{
    QString Role;
    QString Fingerprint;  // empty for a role that has not joined
    bool Administrator = false;
};

// What a removal of a member did: the servers whose passwords that member could read until now
// (they should be changed on the servers themselves).
struct TeamRevocation
{
    QString Group;
    QList<ServerRecord> KnownPasswords;
};

// The server list of a team in a PostgreSQL database (libpq). Each member is a database role and sees
// only the groups they are a member of (row-level security, so psql sees no more); the database makes
// the identifiers; every change is a statement or a transaction on the rows it touches, with row
// versions, so a change to a row someone changed since it was read is refused and the row shown anew.
// Passwords are in the current "LZ3:" form (bound to their server) under their group's key, which the database only
// holds sealed to each member's public key: the server never sees a key or a password in clear.
//
// Changes of other clients arrive as notifications and are announced like this program's own; a lost
// connection is tried again with growing pauses (up to 30 s), and the list is read anew when it is back.
class PgServerService final : public ServerService
{
    Q_OBJECT
public:
    // The connection text (TeamSettings::EffectiveConnection is applied to it) and this member's key.
    PgServerService(const QString& connection, const MemberKey& key, QObject* parent = nullptr);
    ~PgServerService() override;

    // Connects; throws ServiceError (Failed) with the reason in plain words (host, login, TLS, no such
    // database). When the team's tables are missing or older than this program, so says the message
    // (unless only connecting for --team-init).
    void open(bool needSchema = true);
    bool connected() const;
    // "连接成功：服务器 15.4，N 个分组可见"
    QString connectionSummary();

    // --team-init: creates or upgrades the tables in one transaction; the role that creates them is the
    // first administrator and has joined. Returns the version found before (0: a new team).
    int initialise();
    // --team-join: publishes this member's public key (once). Returns its fingerprint.
    QString join();
    QString fingerprint() const;
    // The role this program is connected as, and the database's name; empty while not connected.
    QString role() const;
    QString database() const;
    // Whether this member administers the team (makes groups, grants and revokes). Throws ServiceError.
    bool isAdministrator();
    // The members of a group the caller is in (administrators may ask), or of the whole team when
    // `groupName` is empty.
    QList<TeamMember> members(const QString& groupName = {});
    // An administrator in the group seals its key for `role`; refused when `fingerprint` is given and
    // is not that of the role's published key.
    void grant(const QString& role, const QString& groupName, const QString& fingerprint = {});
    // Removes `role` from the group: a new group key, the group's passwords enciphered anew under it
    // and sealed to every remaining member, in one transaction.
    TeamRevocation revoke(const QString& role, const QString& groupName);

    QString storeName() const override;
    QList<GroupRecord> groups() override;
    ServerLoad servers(const QString& groupName) override;
    ServerLoad allServers() override;
    QList<ServerRecord> serversById(const QStringList& ids) override;
    QList<ServerRecord> serversAt(const QString& groupName, const QString& address, int port) override;
    QString password(const QString& id) override;

    // "团队数据库连接中断，正在重连…": what reads and changes are refused with while the connection is away.
    static QString ConnectionLostText();

    // The longest pause between two attempts to connect again.
    static constexpr int MaxReconnectSeconds = 30;

signals:
    // The connection broke off (false) or is back (true); while it is off, reads and changes are refused
    // with "团队数据库连接中断，正在重连…".
    void connectionChanged(bool connected);

protected:
    ServerChanges storeBatch(const ServerBatch& batch, const Progress& progress) override;
    void storeOrder(const QString& groupName, const QStringList& ids) override;
    GroupRecord storeNewGroup(const QString& name) override;
    void storeGroupName(const GroupRecord& group, const QString& newName) override;
    void storeGroupRemoval(const GroupRecord& group) override;
    bool groupHasServers(const QString& groupName) override;

private:
    struct GroupRow
    {
        QString ID;
        QString Name;
        int KeyVersion = 0;
    };

    template <typename Fn>
    auto guarded(Fn&& work) -> decltype(work());
    [[noreturn]] void failed(const PgError& error);
    void connectNow();
    void listen();
    void readNotifications();
    void lost();
    void tryReconnect();

    QList<GroupRow> memberGroups();
    // This member's key of a group at its current version (opened from the sealed copy, then kept).
    const GroupKey& groupKey(const GroupRow& group);
    GroupRecord insertGroup(const QString& name);
    ServerChanges storeOnce(const ServerBatch& batch, const Progress& progress);
    QList<ServerRecord> readServers(const char* sql, const QList<PgValue>& values);

    QString connection_;
    MemberKey key_;
    std::unique_ptr<PgConnection> db_;
    QHash<QString, GroupKey> keys_;  // by group identifier, at the version they were opened
    QPointer<QSocketNotifier> notifier_;
    QTimer* reconnect_;
    int reconnectDelay_ = 1;
    bool wanted_ = false;  // open() succeeded once: a lost connection is tried again
    bool online_ = false;  // connected, as last announced
};
