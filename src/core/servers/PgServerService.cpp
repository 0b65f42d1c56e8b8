/*
 * Serves the shared server list from a PostgreSQL team database. Each group's passwords are
 * enciphered under a group key, and that key is sealed to each member's public key. open connects
 * and checks the stored schema version; it then LISTENs and watches the socket, so other clients'
 * notifications become groupsChanged and announce. A lost connection closes the link, clears the
 * cached keys, and starts a single-shot timer that retries with a doubling delay up to
 * MaxReconnectSeconds. Reads and writes run through guarded, and keys_ caches unsealed group keys
 * by group id, each valid only for its key version. grant seals a group key to another member;
 * revoke replaces the key and enciphers every password of the group anew.
 */
#include "core/servers/PgServerService.h"

#include "core/Logging.h"
#include "core/team/PgConnection.h"
#include "core/team/TeamSchema.h"
#include "core/team/TeamSettings.h"
#include "core/text/TextRoutines.h"

#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// One text for a lost connection, used by guarded, failed and ConnectionLostText alike.
QString lostMessage()
{
    return QStringLiteral("团队数据库连接中断，正在重连…");
}

// A server row: the columns of serverColumns, in that order.
constexpr char ServerColumns[] =
    "s.id, s.host_name, s.address, s.port, s.account, s.end_date, s.remark, s.group_id, g.name, s.version";

// Columns are read by position 0 to 9, in the order LANZHOU_SERVERS_OF_MINE selects them.
// Reordering that select breaks this mapping.
ServerRecord serverAt(const PgResult& result, int row)
{
    ServerRecord server;
    server.ID = result.text(row, 0);
    server.HostName = result.text(row, 1);
    server.Address = result.text(row, 2);
    server.SetPort(result.text(row, 3));
    server.Account = result.text(row, 4);
    server.SetEndDate(result.text(row, 5));
    server.Remark = result.text(row, 6);
    server.GroupID = result.text(row, 7);
    server.GroupName = result.text(row, 8);
    server.Version = result.number(row, 9);
    return server;
}

// A change to a row that someone else changed since it was read.
struct StaleRow
{
    // Thrown by storeOnce as a plain value, not a std::exception, and caught only in storeBatch.
    QString ID;
    // The changed_by column of the row as it was read.
    QString ChangedBy;
};

// Used for unique violations on a group name; the text asks for another name without saying why.
QString neutralNameRefusal()
{
    return QStringLiteral("这个分组名称不能使用，请换一个名称");
}

// Used both for SQLSTATE 42501 and for an update or delete that matched no row.
QString adminOnly()
{
    return QStringLiteral("只有团队管理员才能添加、修改或删除分组，以及管理分组成员");
}

}  // namespace

// db_ is created closed; nothing is connected until open or connectNow runs.
PgServerService::PgServerService(const QString& connection, const MemberKey& key, QObject* parent)
    : ServerService(parent), connection_(connection), key_(key), db_(std::make_unique<PgConnection>()),
      reconnect_(new QTimer(this))
{
    // Single-shot because tryReconnect restarts the timer itself after each failed attempt.
    reconnect_->setSingleShot(true);
    connect(reconnect_, &QTimer::timeout, this, &PgServerService::tryReconnect);
}

PgServerService::~PgServerService()
{
    // Runs before the members are destroyed, so the notifier is gone before db_ closes its socket.
    delete notifier_;
}

template <typename Fn>
auto PgServerService::guarded(Fn&& work) -> decltype(work())
{
    // Once open has succeeded, a dropped connection refuses at once with the lost text, without
    // touching the database.
    if (wanted_ && !connected())
        throw ServiceError(ServiceError::Failed, lostMessage());
    try {
        return work();
    } catch (const PgError& e) {
        // failed throws in every branch, so control never leaves this catch normally.
        failed(e);
    } catch (const TeamKeyError& e) {
        throw ServiceError(ServiceError::Failed, e.message());
    }
}

// A Lost error is logged with its detail. After open it also starts reconnection through lost and
// reports the lost text; before open it reports the error's own message.
void PgServerService::failed(const PgError& error)
{
    if (error.kind() == PgError::Lost) {
        qCWarning(lcDb) << "team database connection lost:" << error.detail();
        if (wanted_) {
            lost();
            throw ServiceError(ServiceError::Failed, lostMessage());
        }
        throw ServiceError(ServiceError::Failed, error.message());
    }
    throw ServiceError(ServiceError::Failed, error.message());
}

void PgServerService::connectNow()
{
    QString effective;
    try {
        // The connection is resolved from connection_ on every call, including every reconnection
        // attempt.
        effective = TeamSettings::EffectiveConnection(connection_);
    } catch (const TeamSettingsError& e) {
        throw ServiceError(ServiceError::Failed, e.message());
    }
    try {
        db_->open(effective);
    } catch (const PgError& e) {
        throw ServiceError(ServiceError::Failed, e.message());
    }
    // Overwritten once the connection is open.
    effective.fill(u' ');  // it may hold a password
}

// With needSchema false this only connects: no LISTEN, and wanted_ stays false, so a later loss
// starts no reconnection. Otherwise the stored version must equal TeamSchema::Version. For
// example, a stored version of 3 against 4 reports an old structure, 0 reports a database that is
// not set up, and 5 asks for a newer program.
void PgServerService::open(bool needSchema)
{
    connectNow();
    if (!needSchema)
        return;
    int version = 0;
    try {
        version = TeamSchema::StoredVersion(*db_);
    } catch (const PgError& e) {
        throw ServiceError(ServiceError::Failed, e.message());
    }
    if (version == 0)
        throw ServiceError(
            ServiceError::Failed,
            QStringLiteral("团队数据库 %1 还没有设置：请管理员先运行 lanzhou --team-init").arg(db_->where()));
    if (version < TeamSchema::Version)
        throw ServiceError(ServiceError::Failed,
                           QStringLiteral("团队数据库 %1 的结构是旧版本（%2）：请管理员运行 lanzhou --team-init 升级")
                               .arg(db_->where())
                               .arg(version));
    if (version > TeamSchema::Version)
        throw ServiceError(
            ServiceError::Failed,
            QStringLiteral("团队数据库 %1 的结构版本（%2）比这个程序新，请先升级程序").arg(db_->where()).arg(version));
    // Listening starts only after the version checks pass, and wanted_ is set last, so a failed
    // open leaves no reconnection behaviour.
    listen();
    wanted_ = true;
    online_ = true;
}

bool PgServerService::connected() const
{
    return db_->isOpen();
}

QString PgServerService::connectionSummary()
{
    // The count comes from groups(), so it covers only groups this role is a member of.
    const qsizetype visible = groups().size();
    return QStringLiteral("连接成功：服务器 %1，%2 个分组可见").arg(db_->serverVersion()).arg(visible);
}

void PgServerService::listen()
{
    try {
        // Notifications arrive on this connection only after LISTEN, so it is sent again after
        // every reconnect.
        db_->exec("LISTEN lanzhou");
    } catch (const PgError& e) {
        throw ServiceError(ServiceError::Failed, e.message());
    }
    // Any earlier notifier watched the socket of an earlier connection; it is disabled and deleted
    // later, then replaced by one for the current socket.
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_->deleteLater();
    }
    notifier_ = new QSocketNotifier(qintptr(db_->socket()), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &PgServerService::readNotifications);
}

void PgServerService::readNotifications()
{
    // A failed read of input is treated as a lost connection, but only once open has succeeded.
    if (!db_->consumeInput()) {
        if (wanted_)
            lost();
        return;
    }
    // The backend pid of this connection identifies notifications caused by this program's own
    // statements.
    const int own = db_->backendPid();
    ServerChanges changes;
    bool groupsTouched = false;
    QStringList orderedGroups;
    for (const PgNotification& notification : db_->takeNotifications()) {
        if (notification.SenderPid == own)
            continue;  // this program's own change: announced when it was made
        // A payload must have exactly three space-separated parts: table, kind and comma-separated
        // ids. "servers update a,b" adds a and b to Changed; any other shape is ignored.
        const QStringList parts = notification.Payload.split(u' ');
        if (parts.size() != 3)
            continue;
        const QStringList ids = parts[2].split(u',', Qt::SkipEmptyParts);
        const QString& table = parts[0];
        const QString& kind = parts[1];
        if (table == u"servers") {
            if (kind == u"insert")
                changes.Added += ids;
            else if (kind == u"update")
                changes.Changed += ids;
            else if (kind == u"delete")
                changes.Removed += ids;
            else if (kind == u"order")
                orderedGroups += ids;
        } else if (table == u"groups") {
            groupsTouched = true;
            // A deleted group's cached key is dropped.
            if (kind == u"delete") {
                for (const QString& id : ids)
                    keys_.remove(id);
            }
        } else if (table == u"group_members") {
            // Someone was added to or removed from a group: perhaps this user, whose list then changes.
            groupsTouched = true;
            changes.Everything = true;
            // keys_ is keyed by group id, so each id listed here drops that group's cached key,
            // and the key is read again on next use.
            for (const QString& id : ids)
                keys_.remove(id);
        }
    }
    if (!orderedGroups.isEmpty()) {
        try {
            // Only groups this role belongs to are reported as reordered, by name.
            for (const GroupRow& group : memberGroups()) {
                if (orderedGroups.contains(group.ID))
                    changes.Reordered.append(group.Name);
            }
        } catch (const PgError& e) {
            qCWarning(lcDb) << "team database: reading the groups of a new order failed:" << e.detail();
            // A read failure on a broken connection starts reconnection and announces nothing. Any
            // other failure is only logged, and the remaining changes are still announced.
            if (db_->broken() && wanted_) {
                lost();
                return;
            }
        }
    }
    if (groupsTouched)
        emit groupsChanged();
    announce(changes);
}

// Callable from several places. The timer is started at 1 s only when it is not already running,
// so a repeated loss does not reset the backoff.
void PgServerService::lost()
{
    if (notifier_) {
        // Perhaps inside its own signal: gone once that has returned.
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    db_->close();
    // Cached keys are dropped, because group keys may be replaced while this client is offline.
    keys_.clear();
    if (!reconnect_->isActive()) {
        reconnectDelay_ = 1;
        reconnect_->start(reconnectDelay_ * 1000);
    }
    // connectionChanged(false) is emitted only on the change from online to offline.
    if (std::exchange(online_, false))
        emit connectionChanged(false);
}

// Reconnects without the schema check. After a failure the delay doubles, 1, 2, 4 seconds and so
// on, capped at MaxReconnectSeconds. Success resets it to 1.
void PgServerService::tryReconnect()
{
    try {
        connectNow();
        listen();
    } catch (const ServiceError& e) {
        db_->close();
        qCWarning(lcDb) << "team database: connecting again failed, next try in" << reconnectDelay_ * 2 << "s";
        reconnectDelay_ = std::min(reconnectDelay_ * 2, MaxReconnectSeconds);
        reconnect_->start(reconnectDelay_ * 1000);
        return;
    }
    reconnectDelay_ = 1;
    online_ = true;
    emit connectionChanged(true);
    // What changed meanwhile was not heard: every view reads its rows anew.
    emit groupsChanged();
    ServerChanges everything;
    everything.Everything = true;
    announce(everything);
}

// Not guarded: runs TeamSchema::Upgrade with this member's public key in one transaction and
// returns the number it yields. A PgError message names the database.
int PgServerService::initialise()
{
    int found = 0;
    try {
        db_->transaction([&] { found = TeamSchema::Upgrade(*db_, key_.PublicKey()); });
    } catch (const PgError& e) {
        throw ServiceError(
            ServiceError::Failed,
            QStringLiteral("团队数据库 %1 没有设置成功，什么都没有改动：%2").arg(db_->where(), e.message()));
    } catch (const std::runtime_error& e) {
        throw ServiceError(ServiceError::Failed, QString::fromUtf8(e.what()));
    }
    return found;
}

QString PgServerService::join()
{
    return guarded([&] {
        try {
            // An upsert keyed by the current role. The public key is rewritten only when it
            // differs from the stored one.
            db_->exec("INSERT INTO lanzhou.members AS m (role, public_key) VALUES (current_user, $1) "
                      "ON CONFLICT (role) DO UPDATE SET public_key = EXCLUDED.public_key "
                      "WHERE m.public_key <> EXCLUDED.public_key",
                      {PgValue::Bytes(key_.PublicKey())});
        } catch (const PgError& e) {
            // SQLSTATE LZ002 is shown as the message about a different public key already
            // published for this role.
            if (e.sqlState() == u"LZ002")
                throw ServiceError(ServiceError::Failed,
                                   QStringLiteral("你（%1）在团队数据库里发布的是另一个公钥，分组密钥是为它加密的。"
                                                  "请管理员先把你从各个分组移除，再重新加入。")
                                       .arg(db_->user()));
            throw;
        }
        return fingerprint();
    });
}

QString PgServerService::fingerprint() const
{
    // The fingerprint of this member's own public key.
    return MemberKey::Fingerprint(key_.PublicKey());
}

QString PgServerService::role() const
{
    return db_->user();
}

QString PgServerService::database() const
{
    return db_->database();
}

QString PgServerService::ConnectionLostText()
{
    return lostMessage();
}

bool PgServerService::isAdministrator()
{
    // The answer comes from the database function for the current role.
    return guarded([&] { return db_->exec("SELECT lanzhou.is_admin(current_user)").boolean(0, 0); });
}

QList<TeamMember> PgServerService::members(const QString& groupName)
{
    return guarded([&] {
        QList<TeamMember> found;
        // An empty group name lists every member of the team, ordered by role.
        if (groupName.isEmpty()) {
            const PgResult rows = db_->exec("SELECT role, public_key, admin FROM lanzhou.members ORDER BY role");
            for (int row = 0; row < rows.rows(); ++row)
                found.append({rows.text(row, 0), MemberKey::Fingerprint(rows.bytes(row, 1)), rows.boolean(row, 2)});
            return found;
        }
        // Otherwise the group must be one of this role's groups, matched with SameText, or
        // NotFound is thrown.
        const QList<GroupRow> mine = memberGroups();
        const auto group =
            std::find_if(mine.begin(), mine.end(), [&](const GroupRow& g) { return SameText(g.Name, groupName); });
        if (group == mine.end())
            throw ServiceError(ServiceError::NotFound,
                               QStringLiteral("分组“%1”不存在，或者你不是它的成员").arg(groupName));
        const PgResult rows = db_->exec("SELECT gm.role, m.public_key, m.admin FROM lanzhou.group_members gm "
                                        "JOIN lanzhou.members m ON m.role = gm.role WHERE gm.group_id = $1 "
                                        "ORDER BY gm.role",
                                        {group->ID});
        for (int row = 0; row < rows.rows(); ++row)
            found.append({rows.text(row, 0), MemberKey::Fingerprint(rows.bytes(row, 1)), rows.boolean(row, 2)});
        return found;
    });
}

// Ordering by length(id) and then id puts "9" before "10", so numeric ids sort as numbers.
QList<PgServerService::GroupRow> PgServerService::memberGroups()
{
    // The membership test in the statement as well: a role that row-level security does not hold
    // (a superuser) still lists only the groups whose key it has.
    const PgResult rows = db_->exec("SELECT id, name, key_version FROM lanzhou.groups "
                                    "WHERE id = ANY (lanzhou.my_groups(current_user)) ORDER BY length(id), id");
    QList<GroupRow> groups;
    for (int row = 0; row < rows.rows(); ++row)
        groups.append({rows.text(row, 0), rows.text(row, 1), int(rows.number(row, 2))});
    return groups;
}

// A cached key is used only when its version equals the group's KeyVersion. Otherwise this role's
// sealed key is read, its version is checked, and the key is unsealed and cached, replacing any
// older version. The result is a reference into keys_, so hold it only while keys_ is not changed.
const GroupKey& PgServerService::groupKey(const GroupRow& group)
{
    const auto cached = keys_.constFind(group.ID);
    if (cached != keys_.constEnd() && cached->Version() == group.KeyVersion)
        return *cached;
    const PgResult sealed = db_->exec(
        "SELECT sealed_key, key_version FROM lanzhou.group_members WHERE group_id = $1 AND role = current_user",
        {group.ID});
    if (sealed.rows() == 0)
        throw TeamKeyError(QStringLiteral("你没有分组“%1”的密钥：请管理员授权").arg(group.Name));
    if (int(sealed.number(0, 1)) != group.KeyVersion)
        throw TeamKeyError(
            QStringLiteral("分组“%1”的密钥已更换，但还没有为你重新加密：请管理员重新授权").arg(group.Name));
    return *keys_.insert(group.ID, GroupKey::Unseal(key_, sealed.bytes(0, 0), group.ID, group.KeyVersion));
}

GroupRecord PgServerService::insertGroup(const QString& name)
{
    // The id comes from the database's new_id function.
    const QString id = db_->exec("SELECT lanzhou.new_id()").text(0, 0);
    try {
        db_->exec("INSERT INTO lanzhou.groups (id, name) VALUES ($1, $2)", {id, name});
    } catch (const PgError& e) {
        // SQLSTATE 23505 is a unique violation and becomes Taken; 42501 is insufficient privilege.
        if (e.sqlState() == u"23505")
            throw ServiceError(ServiceError::Taken, neutralNameRefusal());
        if (e.sqlState() == u"42501")
            throw ServiceError(ServiceError::Failed, adminOnly());
        throw;
    }
    // Each new group starts at key version 1, with a random key sealed to this member's own public
    // key.
    const GroupKey key = GroupKey::Random(id, 1);
    try {
        db_->exec("INSERT INTO lanzhou.group_members (group_id, role, sealed_key, key_version) "
                  "VALUES ($1, current_user, $2, 1)",
                  {id, PgValue::Bytes(key.SealTo(key_.PublicKey()))});
    } catch (const PgError& e) {
        // SQLSTATE 23503 is a foreign key violation: the current role has no row in members.
        if (e.sqlState() == u"23503")
            throw ServiceError(ServiceError::Failed, QStringLiteral("你还没有加入团队：请先运行 lanzhou --team-join"));
        throw;
    }
    // The key is cached before the caller's transaction commits; callers remove it again on
    // failure.
    keys_.insert(id, key);
    return {id, name};
}

GroupRecord PgServerService::storeNewGroup(const QString& name)
{
    return guarded([&] {
        GroupRecord group;
        try {
            db_->transaction([&] { group = insertGroup(name); });
        } catch (...) {
            // If the transaction fails after insertGroup returned, group.ID names the key cached
            // too early, so that key is dropped.
            keys_.remove(group.ID);
            throw;
        }
        return group;
    });
}

void PgServerService::storeGroupName(const GroupRecord& group, const QString& newName)
{
    guarded([&] {
        int affected = 0;
        try {
            affected = db_->exec("UPDATE lanzhou.groups SET name = $2 WHERE id = $1", {group.ID, newName}).affected();
        } catch (const PgError& e) {
            if (e.sqlState() == u"23505")
                throw ServiceError(ServiceError::Taken, neutralNameRefusal());
            throw;
        }
        // No matching row is read as missing rights.
        if (affected == 0)
            throw ServiceError(ServiceError::Failed, adminOnly());
    });
}

void PgServerService::storeGroupRemoval(const GroupRecord& group)
{
    guarded([&] {
        int affected = 0;
        try {
            affected = db_->exec("DELETE FROM lanzhou.groups WHERE id = $1", {group.ID}).affected();
        } catch (const PgError& e) {
            // A foreign key violation means rows still refer to the group, reported as InUse.
            if (e.sqlState() == u"23503")
                throw ServiceError(ServiceError::InUse, QStringLiteral("该分组已被使用"));
            throw;
        }
        if (affected == 0)
            throw ServiceError(ServiceError::Failed, adminOnly());
        // The cached key is dropped only after the delete succeeded.
        keys_.remove(group.ID);
    });
}

bool PgServerService::groupHasServers(const QString& groupName)
{
    return guarded([&] {
        // The group is matched by exact name with =, and the query does not pass through
        // my_groups.
        return db_
            ->exec("SELECT EXISTS (SELECT 1 FROM lanzhou.servers s JOIN lanzhou.groups g ON g.id = s.group_id "
                   "WHERE g.name = $1)",
                   {groupName})
            .boolean(0, 0);
    });
}

QString PgServerService::storeName() const
{
    // The label includes the database location from db_->where().
    return QStringLiteral("团队数据库 %1").arg(db_->where());
}

QList<GroupRecord> PgServerService::groups()
{
    // The groups are memberGroups in the same order, reduced to id and name.
    return guarded([&] {
        QList<GroupRecord> groups;
        for (const GroupRow& group : memberGroups())
            groups.append({group.ID, group.Name});
        return groups;
    });
}

QList<ServerRecord> PgServerService::readServers(const char* sql, const QList<PgValue>& values)
{
    // Every row is mapped by serverAt, so the statement must select columns in the macro's order.
    const PgResult rows = db_->exec(sql, values);
    QList<ServerRecord> servers;
    servers.reserve(rows.rows());
    for (int row = 0; row < rows.rows(); ++row)
        servers.append(serverAt(rows, row));
    return servers;
}

// The text ends inside a WHERE clause with a trailing space, so callers append "AND ..." or "ORDER
// BY ...".
#define LANZHOU_SERVERS_OF_MINE                                                                                        \
    "SELECT s.id, s.host_name, s.address, s.port, s.account, s.end_date, s.remark, s.group_id, g.name, "               \
    "s.version FROM lanzhou.servers s JOIN lanzhou.groups g ON g.id = s.group_id "                                     \
    "WHERE g.id = ANY (lanzhou.my_groups(current_user)) "

ServerLoad PgServerService::servers(const QString& groupName)
{
    return guarded([&] {
        ServerLoad load;
        load.Rows =
            readServers(LANZHOU_SERVERS_OF_MINE "AND g.name = $1 ORDER BY s.sort_id, length(s.id), s.id", {groupName});
        return load;
    });
}

ServerLoad PgServerService::allServers()
{
    return guarded([&] {
        ServerLoad load;
        load.Rows =
            readServers(LANZHOU_SERVERS_OF_MINE "ORDER BY length(g.id), g.id, s.sort_id, length(s.id), s.id", {});
        return load;
    });
}

QList<ServerRecord> PgServerService::serversById(const QStringList& ids)
{
    // An empty list returns at once, without a query and without guarded's connection check.
    if (ids.isEmpty())
        return {};
    return guarded(
        [&] { return readServers(LANZHOU_SERVERS_OF_MINE "AND s.id = ANY ($1::text[])", {PgValue::TextArray(ids)}); });
}

QList<ServerRecord> PgServerService::serversAt(const QString& groupName, const QString& address, int port)
{
    return guarded([&] {
        // Brackets at either end and letter case are ignored in the address, so "[FE80::1]"
        // matches "fe80::1". The group name and port must match exactly.
        return readServers(LANZHOU_SERVERS_OF_MINE
                           "AND g.name = $1 AND lower(btrim(s.address, '[]')) = lower(btrim($2, '[]')) "
                           "AND s.port = $3 ORDER BY s.sort_id, length(s.id), s.id",
                           {groupName, address, port});
    });
}

QString PgServerService::password(const QString& id)
{
    return guarded([&] {
        const PgResult row = db_->exec("SELECT s.password, g.id, g.name, g.key_version FROM lanzhou.servers s "
                                       "JOIN lanzhou.groups g ON g.id = s.group_id WHERE s.id = $1 AND g.id = ANY "
                                       "(lanzhou.my_groups(current_user))",
                                       {id});
        // A server outside this role's groups is reported as gone, the same as a deleted one.
        if (row.rows() == 0)
            throw ServiceError(ServiceError::NotFound, QStringLiteral("这台服务器已不在列表中"));
        const QString stored = row.text(0, 0);
        // An empty stored password is returned as empty without reading the group key.
        if (stored.isEmpty())
            return QString();
        const GroupRow group{row.text(0, 1), row.text(0, 2), int(row.number(0, 3))};
        // groupKey may throw TeamKeyError, which guarded turns into Failed.
        return groupKey(group).Decrypt(stored, id);
    });
}

void PgServerService::storeOrder(const QString& groupName, const QStringList& ids)
{
    guarded([&] {
        // sort_id is the position minus one, so ids [x, y, z] get 0, 1 and 2. Only servers of the
        // named group are touched; other ids are left alone.
        db_->exec("UPDATE lanzhou.servers s SET sort_id = o.n - 1 "
                  "FROM unnest($1::text[]) WITH ORDINALITY AS o(id, n), lanzhou.groups g "
                  "WHERE s.id = o.id AND g.id = s.group_id AND g.name = $2",
                  {PgValue::TextArray(ids), groupName});
    });
}

ServerChanges PgServerService::storeBatch(const ServerBatch& batch, const Progress& progress)
{
    return guarded([&] {
        try {
            try {
                // storeOnce runs at most twice. A second LZ001 propagates to guarded and then to
                // failed.
                return storeOnce(batch, progress);
            } catch (const PgError& e) {
                if (e.sqlState() != u"LZ001")
                    throw;
                // A group's key was replaced meanwhile: once more with the new key.
                keys_.clear();
                return storeOnce(batch, progress);
            }
        } catch (const StaleRow& stale) {
            // Shown anew wherever it is listed, then refused.
            ServerChanges fresh;
            // Only the stale server's id is announced.
            fresh.Changed.append(stale.ID);
            announce(fresh);
            throw ServiceError(ServiceError::Stale,
                               QStringLiteral("这台服务器刚被 %1 修改过，已显示最新内容").arg(stale.ChangedBy));
        }
    });
}

// Runs in one transaction and in a fixed order: member groups, new groups, shared key locks,
// additions, changes, removals. Additions and changes encipher through groupKey.
ServerChanges PgServerService::storeOnce(const ServerBatch& batch, const Progress& progress)
{
    ServerChanges changes;
    // Ids of groups made in this transaction; their keys were cached by insertGroup and are
    // removed if anything fails.
    QStringList madeGroups;
    try {
        db_->transaction([&] {
            QList<GroupRow> groups = memberGroups();
            const auto groupNamed = [&](const QString& name) -> const GroupRow& {
                const auto group = std::find_if(groups.cbegin(), groups.cend(),
                                                [&](const GroupRow& g) { return SameText(g.Name, name); });
                if (group == groups.cend())
                    throw ServiceError(ServiceError::NotFound, QStringLiteral("分组“%1”不存在").arg(name));
                return *group;
            };
            const auto groupWithId = [&](const QString& id) -> const GroupRow* {
                const auto group =
                    std::find_if(groups.cbegin(), groups.cend(), [&](const GroupRow& g) { return g.ID == id; });
                return group == groups.cend() ? nullptr : &*group;
            };
            // A name already present by SameText is skipped. A new group is appended with key
            // version 1, so groupNamed finds it later in this transaction.
            for (const QString& name : batch.NewGroups) {
                const bool known = std::any_of(groups.cbegin(), groups.cend(),
                                               [&](const GroupRow& g) { return SameText(g.Name, name); });
                if (!known) {
                    const GroupRecord made = insertGroup(name);
                    madeGroups.append(made.ID);
                    groups.append({made.ID, made.GroupName, 1});
                }
            }

            // The servers a patch touches, as stored now, and every group whose passwords are written:
            // their key locks are taken shared, in one order, before any row is.
            QHash<QString, QString> currentGroup;  // server id -> group id
            QStringList patched;
            for (const ServerPatch& patch : batch.Change)
                patched.append(patch.ID);
            // Each patched server's current group is read so that group's key lock is also taken.
            if (!patched.isEmpty()) {
                const PgResult rows = db_->exec("SELECT id, group_id FROM lanzhou.servers WHERE id = ANY ($1::text[])",
                                                {PgValue::TextArray(patched)});
                for (int row = 0; row < rows.rows(); ++row)
                    currentGroup.insert(rows.text(row, 0), rows.text(row, 1));
            }
            QSet<QString> locked;
            for (const NewServer& server : batch.Add)
                locked.insert(groupNamed(server.Server.GroupName).ID);
            for (const ServerPatch& patch : batch.Change) {
                if (patch.GroupName)
                    locked.insert(groupNamed(*patch.GroupName).ID);
                if (currentGroup.contains(patch.ID))
                    locked.insert(currentGroup.value(patch.ID));
            }
            QStringList lockOrder(locked.begin(), locked.end());
            lockOrder.sort();
            // Each lock is shared and keyed by TeamSchema::GroupKeyLockClass and the hashed group
            // id; revoke takes the exclusive lock on the same pair. Transaction-level advisory
            // locks are released at commit or rollback.
            for (const QString& id : lockOrder)
                db_->exec("SELECT pg_advisory_xact_lock_shared($1, hashtext($2))", {TeamSchema::GroupKeyLockClass, id});

            QHash<QString, int> next;  // the next sort_id of each group, by id
            // The first call for a group reads max(sort_id) + 1, or 0 for an empty group; later
            // calls count up. With a max of 7 the next rows get 8, 9 and so on.
            const auto sortIdIn = [&](const QString& groupId) {
                auto sortId = next.find(groupId);
                if (sortId == next.end()) {
                    const PgResult max = db_->exec(
                        "SELECT coalesce(max(sort_id) + 1, 0) FROM lanzhou.servers WHERE group_id = $1", {groupId});
                    sortId = next.insert(groupId, int(max.number(0, 0)));
                }
                return (*sortId)++;
            };

            // New servers: identifiers from the database, then one statement per thousand rows.
            if (!batch.Add.isEmpty()) {
                const PgResult made =
                    db_->exec("SELECT lanzhou.new_id() FROM generate_series(1, $1)", {int(batch.Add.size())});
                constexpr qsizetype Chunk = 1000;
                // 2500 additions make three statements of 1000, 1000 and 500 rows, reporting
                // progress at 1000, 2000 and 2500.
                for (qsizetype start = 0; start < batch.Add.size(); start += Chunk) {
                    QStringList ids, groupIds, hosts, addresses, ports, accounts, passwords, keyVersions, ends, remarks,
                        sortIds;
                    for (qsizetype i = start; i < std::min(start + Chunk, batch.Add.size()); ++i) {
                        const NewServer& server = batch.Add[i];
                        const GroupRow& group = groupNamed(server.Server.GroupName);
                        const QString id = made.text(int(i), 0);
                        ids.append(id);
                        groupIds.append(group.ID);
                        hosts.append(server.Server.HostName);
                        addresses.append(server.Server.Address);
                        // An absent port or expiry is stored as 0.
                        ports.append(QString::number(server.Server.PortNumber.value_or(0)));
                        accounts.append(server.Server.Account);
                        // Enciphered under the group's key and bound to the new id. The matching
                        // key version is stored beside it.
                        passwords.append(groupKey(group).Encrypt(server.Password, id));
                        keyVersions.append(QString::number(group.KeyVersion));
                        ends.append(QString::number(server.Server.Expiry.value_or(0)));
                        remarks.append(server.Server.Remark);
                        sortIds.append(QString::number(sortIdIn(group.ID)));
                    }
                    db_->exec("INSERT INTO lanzhou.servers (id, group_id, host_name, address, port, account, password, "
                              "key_version, end_date, remark, sort_id) "
                              "SELECT * FROM unnest($1::text[], $2::text[], $3::text[], $4::text[], $5::int[], "
                              "$6::text[], $7::text[], $8::int[], $9::bigint[], $10::text[], $11::int[])",
                              {PgValue::TextArray(ids), PgValue::TextArray(groupIds), PgValue::TextArray(hosts),
                               PgValue::TextArray(addresses), PgValue::TextArray(ports), PgValue::TextArray(accounts),
                               PgValue::TextArray(passwords), PgValue::TextArray(keyVersions), PgValue::TextArray(ends),
                               PgValue::TextArray(remarks), PgValue::TextArray(sortIds)});
                    // The cipher texts are cleared once the statement has run.
                    passwords.fill(QString());
                    changes.Added += ids;
                    if (progress)
                        progress(int(changes.Added.size()));
                }
            }

            if (!batch.Change.isEmpty()) {
                // The rows of every patch, locked in one statement and in one order.
                const PgResult rows = db_->exec(
                    "SELECT id, group_id, host_name, address, port, account, end_date, remark, password, key_version, "
                    "sort_id, version, changed_by FROM lanzhou.servers WHERE id = ANY ($1::text[]) ORDER BY id "
                    "FOR UPDATE",
                    {PgValue::TextArray(patched)});
                // A row as this command leaves it; a server patched twice gets both patches.
                struct Written
                {
                    // One server row as it will be written, seeded from the stored columns and
                    // then patched.
                    QString GroupId, HostName, Address, Account, Remark, Password;
                    qint64 Port = 0, EndDate = 0;
                    // SortId keeps its stored value unless the server moves to another group.
                    int KeyVersion = 0, SortId = 0;
                };
                QHash<QString, int> found;  // id -> row of the result
                for (int row = 0; row < rows.rows(); ++row)
                    found.insert(rows.text(row, 0), row);
                QHash<QString, qsizetype> place;  // id -> index in written
                QList<QPair<QString, Written>> written;
                for (const ServerPatch& patch : batch.Change) {
                    const auto at = found.constFind(patch.ID);
                    if (at == found.constEnd())
                        continue;  // deleted meanwhile: nothing to change
                    const int row = *at;
                    // Checked only when the patch carries a version. It compares against the row
                    // as first read, so a second patch of the same id is checked against the same
                    // stored version.
                    if (patch.Version && *patch.Version != rows.number(row, 11))
                        throw StaleRow{patch.ID, rows.text(row, 12)};
                    auto slot = place.constFind(patch.ID);
                    if (slot == place.constEnd()) {
                        // A row whose current group is not among this role's groups is skipped and
                        // not listed in Changed.
                        if (!groupWithId(rows.text(row, 1)))
                            continue;
                        // The fields follow Written's declaration order. The columns are group 1,
                        // host 2, address 3, account 5, remark 7, password 8, port 4, end date 6,
                        // key version 9 and sort id 10.
                        Written fresh{rows.text(row, 1),        rows.text(row, 2),   rows.text(row, 3),
                                      rows.text(row, 5),        rows.text(row, 7),   rows.text(row, 8),
                                      rows.number(row, 4),      rows.number(row, 6), int(rows.number(row, 9)),
                                      int(rows.number(row, 10))};
                        slot = place.insert(patch.ID, written.size());
                        written.append({patch.ID, fresh});
                        changes.Changed.append(patch.ID);
                    }
                    Written& server = written[*slot].second;
                    const GroupRow* from = groupWithId(server.GroupId);
                    // groupNamed throws NotFound when the target group is not one of this role's
                    // groups.
                    const GroupRow* to = patch.GroupName ? &groupNamed(*patch.GroupName) : from;
                    // A new password is enciphered under the target group's key. A move keeps an
                    // existing password by deciphering it with the old group's key and enciphering
                    // it with the new one. An empty stored password stays empty.
                    if (patch.Password) {
                        server.Password = groupKey(*to).Encrypt(*patch.Password, patch.ID);
                        server.KeyVersion = to->KeyVersion;
                    } else if (to->ID != from->ID && !server.Password.isEmpty()) {
                        // Into another group: the password goes under that group's key.
                        QString plain = groupKey(*from).Decrypt(server.Password, patch.ID);
                        server.Password = groupKey(*to).Encrypt(plain, patch.ID);
                        plain.fill(u' ');
                        server.KeyVersion = to->KeyVersion;
                    }
                    // A moved server goes to the end of its new group; a server that stays keeps
                    // its place.
                    if (to->ID != from->ID)
                        server.SortId = sortIdIn(to->ID);
                    server.GroupId = to->ID;
                    server.HostName = patch.HostName.value_or(server.HostName);
                    server.Address = patch.Address.value_or(server.Address);
                    if (patch.Port)
                        server.Port = *patch.Port;
                    server.Account = patch.Account.value_or(server.Account);
                    server.EndDate = patch.EndDate.value_or(server.EndDate);
                    server.Remark = patch.Remark.value_or(server.Remark);
                }
                // Written by the thousand, each thousand in one statement.
                constexpr qsizetype Chunk = 1000;
                // Written in statements of 1000 rows each, in the order the servers were first
                // patched.
                for (qsizetype start = 0; start < written.size(); start += Chunk) {
                    QStringList ids, groupIds, hosts, addresses, ports, accounts, ends, remarks, passwords, keyVersions,
                        sortIds;
                    for (qsizetype i = start; i < std::min(start + Chunk, written.size()); ++i) {
                        const Written& server = written[i].second;
                        ids.append(written[i].first);
                        groupIds.append(server.GroupId);
                        hosts.append(server.HostName);
                        addresses.append(server.Address);
                        ports.append(QString::number(server.Port));
                        accounts.append(server.Account);
                        ends.append(QString::number(server.EndDate));
                        remarks.append(server.Remark);
                        passwords.append(server.Password);
                        keyVersions.append(QString::number(server.KeyVersion));
                        sortIds.append(QString::number(server.SortId));
                    }
                    db_->exec("UPDATE lanzhou.servers s SET group_id = u.group_id, host_name = u.host_name, "
                              "address = u.address, port = u.port, account = u.account, end_date = u.end_date, "
                              "remark = u.remark, password = u.password, key_version = u.key_version, "
                              "sort_id = u.sort_id "
                              "FROM unnest($1::text[], $2::text[], $3::text[], $4::text[], $5::int[], $6::text[], "
                              "$7::bigint[], $8::text[], $9::text[], $10::int[], $11::int[]) "
                              "AS u(id, group_id, host_name, address, port, account, end_date, remark, password, "
                              "key_version, sort_id) WHERE s.id = u.id",
                              {PgValue::TextArray(ids), PgValue::TextArray(groupIds), PgValue::TextArray(hosts),
                               PgValue::TextArray(addresses), PgValue::TextArray(ports), PgValue::TextArray(accounts),
                               PgValue::TextArray(ends), PgValue::TextArray(remarks), PgValue::TextArray(passwords),
                               PgValue::TextArray(keyVersions), PgValue::TextArray(sortIds)});
                    passwords.fill(QString());
                }
                // The cipher texts held in the list are overwritten before the list goes.
                for (auto& [id, server] : written)
                    server.Password.fill(u' ');
            }

            if (!batch.Remove.isEmpty()) {
                // The statement deletes by id alone, without the my_groups filter; RETURNING lists
                // which rows actually went.
                const PgResult removed =
                    db_->exec("DELETE FROM lanzhou.servers WHERE id = ANY ($1::text[]) RETURNING id",
                              {PgValue::TextArray(batch.Remove)});
                QSet<QString> gone;
                for (int row = 0; row < removed.rows(); ++row)
                    gone.insert(removed.text(row, 0));
                for (const QString& id : batch.Remove) {
                    // remove succeeds only once per id, so Remove [a, a] reports a single a, in
                    // batch order.
                    if (gone.remove(id))
                        changes.Removed.append(id);
                }
            }
        });
    } catch (...) {
        for (const QString& id : madeGroups)
            keys_.remove(id);
        throw;
    }
    // Runs on a later event loop pass to read pending notifications; this connection's own ones
    // are skipped there.
    QTimer::singleShot(0, this, &PgServerService::readNotifications);
    return changes;
}

void PgServerService::grant(const QString& role, const QString& groupName, const QString& typedFingerprint)
{
    guarded([&] {
        // All checks and the write happen in one transaction.
        db_->transaction([&] {
            const QList<GroupRow> mine = memberGroups();
            const auto group =
                std::find_if(mine.begin(), mine.end(), [&](const GroupRow& g) { return SameText(g.Name, groupName); });
            if (group == mine.end())
                throw ServiceError(ServiceError::NotFound,
                                   QStringLiteral("分组“%1”不存在，或者你不是它的成员").arg(groupName));
            const PgResult member = db_->exec("SELECT public_key FROM lanzhou.members WHERE role = $1", {role});
            if (member.rows() == 0)
                throw ServiceError(ServiceError::NotFound,
                                   QStringLiteral("角色 %1 还没有加入团队：请他先运行 lanzhou --team-join").arg(role));
            const QByteArray publicKey = member.bytes(0, 0);
            // An empty typed fingerprint skips the comparison.
            if (!typedFingerprint.isEmpty() && !MemberKey::FingerprintMatches(publicKey, typedFingerprint))
                throw ServiceError(ServiceError::Invalid,
                                   QStringLiteral("角色 %1 在团队数据库里的公钥指纹是 %2，与给出的 %3 不符，没有授权。"
                                                  "公钥可能被人换过：请与他当面或电话核对指纹。")
                                       .arg(role, MemberKey::Fingerprint(publicKey), typedFingerprint));
            // The group key this role holds is sealed to the other role's public key.
            const GroupKey& key = groupKey(*group);
            try {
                // An existing membership gets the new sealed key and the current key version.
                db_->exec("INSERT INTO lanzhou.group_members AS gm (group_id, role, sealed_key, key_version) "
                          "VALUES ($1, $2, $3, $4) ON CONFLICT (group_id, role) DO UPDATE "
                          "SET sealed_key = EXCLUDED.sealed_key, key_version = EXCLUDED.key_version",
                          {group->ID, role, PgValue::Bytes(key.SealTo(publicKey)), key.Version()});
            } catch (const PgError& e) {
                if (e.sqlState() == u"42501")
                    throw ServiceError(ServiceError::Failed, adminOnly());
                throw;
            }
        });
    });
}

TeamRevocation PgServerService::revoke(const QString& role, const QString& groupName)
{
    // The key is replaced inside the transaction. The new key is cached only after the transaction
    // returns, so a failed commit leaves no new key cached.
    return guarded([&] {
        TeamRevocation revocation;
        std::optional<GroupKey> replaced;
        db_->transaction([&] {
            const QList<GroupRow> mine = memberGroups();
            const auto found =
                std::find_if(mine.begin(), mine.end(), [&](const GroupRow& g) { return SameText(g.Name, groupName); });
            if (found == mine.end())
                throw ServiceError(ServiceError::NotFound,
                                   QStringLiteral("分组“%1”不存在，或者你不是它的成员").arg(groupName));
            // No password of the group is written under the old key from here on.
            db_->exec("SELECT pg_advisory_xact_lock($1, hashtext($2))", {TeamSchema::GroupKeyLockClass, found->ID});
            // key_version is read again under a row lock, and no row is read as missing rights.
            const PgResult locked =
                db_->exec("SELECT key_version FROM lanzhou.groups WHERE id = $1 FOR UPDATE", {found->ID});
            if (locked.rows() == 0)
                throw ServiceError(ServiceError::Failed, adminOnly());
            const GroupRow group{found->ID, found->Name, int(locked.number(0, 0))};
            revocation.Group = group.Name;
            // A copy of the old key, because later groupKey calls may change keys_.
            const GroupKey old = groupKey(group);
            const PgResult members = db_->exec(
                "SELECT gm.role, m.public_key FROM lanzhou.group_members gm JOIN lanzhou.members m ON m.role = gm.role "
                "WHERE gm.group_id = $1 ORDER BY gm.role",
                {group.ID});
            bool isMember = false;
            QList<QPair<QString, QByteArray>> staying;
            for (int row = 0; row < members.rows(); ++row) {
                if (members.text(row, 0) == role)
                    isMember = true;
                else
                    staying.append({members.text(row, 0), members.bytes(row, 1)});
            }
            if (!isMember)
                throw ServiceError(ServiceError::NotFound,
                                   QStringLiteral("角色 %1 不是分组“%2”的成员").arg(role, group.Name));
            // At least one other member must stay to receive the new key.
            if (staying.isEmpty())
                throw ServiceError(
                    ServiceError::Invalid,
                    QStringLiteral("不能移除分组“%1”的最后一个成员：没有人能再读取它的密码").arg(group.Name));

            // One version up from the locked one: version 3 becomes 4.
            const GroupKey fresh = GroupKey::Random(group.ID, group.KeyVersion + 1);
            const int changedGroup =
                db_->exec("UPDATE lanzhou.groups SET key_version = $2 WHERE id = $1", {group.ID, fresh.Version()})
                    .affected();
            if (changedGroup == 0)
                throw ServiceError(ServiceError::Failed, adminOnly());
            const QList<ServerRecord> servers =
                readServers(LANZHOU_SERVERS_OF_MINE "AND g.id = $1 ORDER BY s.sort_id, length(s.id), s.id", {group.ID});
            // Cipher texts are read under row locks, by id, for the servers listed above.
            const PgResult stored =
                db_->exec("SELECT id, password FROM lanzhou.servers WHERE group_id = $1 FOR UPDATE", {group.ID});
            QHash<QString, QString> passwords;
            for (int row = 0; row < stored.rows(); ++row)
                passwords.insert(stored.text(row, 0), stored.text(row, 1));
            QStringList ids, anew;
            for (const ServerRecord& server : servers) {
                const QString cipher = passwords.value(server.ID);
                QString plain = old.Decrypt(cipher, server.ID);
                ids.append(server.ID);
                anew.append(fresh.Encrypt(plain, server.ID));
                // Servers with a non-empty password are returned in KnownPasswords.
                if (!plain.isEmpty())
                    revocation.KnownPasswords.append(server);
                plain.fill(u' ');
            }
            db_->exec("UPDATE lanzhou.servers s SET password = u.password, key_version = $3 "
                      "FROM unnest($1::text[], $2::text[]) AS u(id, password) WHERE s.id = u.id",
                      {PgValue::TextArray(ids), PgValue::TextArray(anew), fresh.Version()});
            // The role's membership is deleted, and each remaining member receives the new key
            // sealed to its public key.
            db_->exec("DELETE FROM lanzhou.group_members WHERE group_id = $1 AND role = $2", {group.ID, role});
            for (const auto& [member, publicKey] : staying) {
                db_->exec("UPDATE lanzhou.group_members SET sealed_key = $3, key_version = $4 "
                          "WHERE group_id = $1 AND role = $2",
                          {group.ID, member, PgValue::Bytes(fresh.SealTo(publicKey)), fresh.Version()});
            }
            replaced = fresh;
        });
        if (replaced)
            keys_.insert(replaced->GroupId(), *replaced);
        return revocation;
    });
}
