/*
 * Checks each server and group command against the field rules before a store sees it, then lets
 * the store write it and sends one notice. Adding, changing, moving, deleting, re-dating, renewing
 * and password changes are each built as a ServerBatch and go through apply. apply runs check,
 * then storeBatch, then groupsChanged when the batch made groups, then serversChanged through
 * announce only when something changed. Group commands check the name themselves and call the
 * matching store hook before groupsChanged, while reorder skips the checks and only stores and
 * announces the order. The lookups the checks need (groups, serversById, groupHasServers) go
 * through the same virtual reads a store implements.
 */
#include "core/servers/ServerService.h"

#include "core/data/ServerFieldLimits.h"
#include "core/rdp/ConnectionFile.h"
#include "core/text/TextRoutines.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace {
bool hasControlCharacter(QStringView text)
{
    // Other_Control is the Unicode Cc category, so tab, line feed and carriage return are refused
    // along with the other C0 and C1 codes.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}
}  // namespace

QString ServerLabel(const ServerRecord& server)
{
    // The host name, then address and port in full-width parentheses, as JoinHostPort writes them.
    return QStringLiteral("%1（%2）").arg(server.HostName, JoinHostPort(server.Address, server.Port));
}

// Keeps the text and its parsed number side by side; serverProblem refuses the record when
// PortNumber holds no number, so a text such as "abc" is kept here but cannot be stored.
void ServerRecord::SetPort(const QString& text)
{
    Port = text;
    PortNumber = ParseInt32(text);
}

// The same pairing for the expiry: the text is kept, and serverProblem refuses the record when
// Expiry holds no value.
void ServerRecord::SetEndDate(const QString& text)
{
    EndDate = text;
    Expiry = ParseInt64(text);
}

bool ServerPatch::Empty() const
{
    // ID and Version are not counted, so a patch that only names a server and sets nothing is
    // empty.
    return !HostName && !Address && !Port && !Account && !EndDate && !Remark && !GroupName && !Password;
}

ServiceError::ServiceError(Kind kind, const QString& message, int index)
    : std::runtime_error(message.toStdString()), kind_(kind), index_(index)
{}

ServerService::ServerService(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<ServerChanges>();
}

ServerService::~ServerService() = default;

std::optional<GroupRecord> ServerService::findGroup(const QString& name)
{
    // Reads the whole group list from the store on each call and returns the first
    // case-insensitive match, so "Web" finds a group stored as "web".
    for (const GroupRecord& group : groups()) {
        if (SameText(group.GroupName, name))
            return group;
    }
    return std::nullopt;
}

QString ServerService::groupNameProblem(const QString& name)
{
    // The first rule broken decides the reason; a blank name is reported before any "=" it may
    // hold.
    if (IsBlankText(name))
        return QStringLiteral("分组名称不可为空");
    if (name.contains(u'='))
        return QStringLiteral("分组名称不可包含“=”，请重新输入！");
    if (hasControlCharacter(name))
        return QStringLiteral("分组名称不可包含控制字符，请重新输入！");
    return {};
}

QString ServerService::serverProblem(const ServerRecord& server, const QString& password)
{
    // The reasons name the field and never quote what it holds: a password may have landed anywhere.
    if (IsBlankText(server.HostName))
        return QStringLiteral("主机名称不可为空");
    // Lengths are counted in UTF-16 units of QString, not in bytes.
    if (server.HostName.size() > ServerFieldLimits::HostName)
        return QStringLiteral("主机名称太长：最多 %1 个字符。").arg(ServerFieldLimits::HostName);
    const QString address = UnbracketedAddress(server.Address);
    // A colon means an IPv6 address, which must come in brackets: for "::1" unbracketing changes
    // nothing, so Address equals the stripped text and it is refused, while "[::1]" reaches
    // IsServerAddress as "::1".
    if (!IsServerAddress(address) || (address.contains(u':') && server.Address == address))
        return QStringLiteral("IP地址格式不正确！");
    // An unparsed port and values such as 0 or 65536 all fail here.
    if (!server.PortNumber || *server.PortNumber < 1 || *server.PortNumber > 65535)
        return QStringLiteral("端口须在1到65535之间！");
    if (server.Account.size() > ServerFieldLimits::Account)
        return QStringLiteral("登录账号太长：最多 %1 个字符。").arg(ServerFieldLimits::Account);
    // The password is measured in UTF-8 bytes; a Chinese character takes three, hence the limit
    // divided by 3 in the message.
    if (password.toUtf8().size() > RdpFile::MaxClientPasswordBytes)
        return QStringLiteral("登录密码太长：远程桌面客户端最多接收 %1 字节（约 %2 个汉字）。")
            .arg(RdpFile::MaxClientPasswordBytes)
            .arg(RdpFile::MaxClientPasswordBytes / 3);
    if (server.Remark.size() > ServerFieldLimits::Remark)
        return QStringLiteral("备注太长：最多 %1 个字符。").arg(ServerFieldLimits::Remark);
    if (!server.Expiry)
        return QStringLiteral("到期时间无效");
    // The group name is checked last, by the same rules as addGroup; whether the group exists is
    // left to check.
    return groupNameProblem(server.GroupName);
}

void ServerService::check(const ServerBatch& batch)
{
    // Throws on the first non-empty reason, so a batch is refused whole before storeBatch runs and
    // nothing of it is stored.
    const auto refuse = [](const QString& problem) {
        if (!problem.isEmpty())
            throw ServiceError(ServiceError::Invalid, problem);
    };
    QSet<QString> known;  // group names, letter case aside
    for (const GroupRecord& group : groups())
        known.insert(group.GroupName.toCaseFolded());
    // Groups the batch itself creates count as existing, so a server added in the same batch may
    // already name one of them.
    for (const QString& name : batch.NewGroups) {
        refuse(groupNameProblem(name));
        known.insert(name.toCaseFolded());
    }
    const auto existingGroup = [&](const QString& name) {
        if (!known.contains(name.toCaseFolded()))
            throw ServiceError(ServiceError::NotFound, QStringLiteral("分组“%1”不存在").arg(name));
    };
    // Added servers are checked in full and must name a known group.
    for (const NewServer& server : batch.Add) {
        refuse(serverProblem(server.Server, server.Password));
        existingGroup(server.Server.GroupName);
    }
    for (const ServerPatch& patch : batch.Change) {
        // A stand-in with every field that the patch leaves alone set to a value that passes.
        ServerRecord fields;
        fields.HostName = patch.HostName.value_or(QStringLiteral("h"));
        fields.Address = patch.Address.value_or(QStringLiteral("127.0.0.1"));
        fields.SetPort(QString::number(patch.Port.value_or(3389)));
        fields.Account = patch.Account.value_or(QString());
        fields.SetEndDate(QString::number(patch.EndDate.value_or(0)));
        fields.Remark = patch.Remark.value_or(QString());
        fields.GroupName = patch.GroupName.value_or(QStringLiteral("g"));
        // A patch without a password is checked with an empty one, which is within the byte limit.
        refuse(serverProblem(fields, patch.Password.value_or(QString())));
        if (patch.GroupName)
            existingGroup(*patch.GroupName);
    }
}

ServerChanges ServerService::apply(const ServerBatch& batch, const Progress& progress)
{
    // check throws before storeBatch, so a refused batch leaves the store untouched and nothing is
    // announced.
    check(batch);
    ServerChanges changes = storeBatch(batch, progress);
    // groupsChanged goes out before serversChanged, and only when the batch created groups.
    if (!batch.NewGroups.isEmpty())
        emit groupsChanged();
    announce(changes);
    return changes;
}

void ServerService::announce(const ServerChanges& changes)
{
    if (!changes.Empty())
        emit serversChanged(changes);
}

QString ServerService::addServer(const NewServer& server)
{
    ServerBatch batch;
    batch.Add.append(server);
    const ServerChanges changes = apply(batch);
    // value(0) gives an empty identifier when the store reports no added server.
    return changes.Added.value(0);
}

void ServerService::changeServer(const ServerPatch& patch)
{
    ServerBatch batch;
    batch.Change.append(patch);
    // A store that matched no server reports no Changed identifier, so the server was gone; the
    // exception comes after apply has stored nothing for it.
    if (apply(batch).Changed.isEmpty())
        throw ServiceError(ServiceError::NotFound, QStringLiteral("这台服务器已不在列表中"));
}

void ServerService::deleteServers(const QStringList& ids)
{
    ServerBatch batch;
    batch.Remove = ids;
    apply(batch);
}

void ServerService::moveServers(const QStringList& ids, const QString& groupName)
{
    // The group is looked up case-insensitively and its stored spelling goes into each patch, so
    // moved servers carry the name exactly as stored.
    const std::optional<GroupRecord> group = findGroup(groupName);
    if (!group)
        throw ServiceError(ServiceError::NotFound, QStringLiteral("分组“%1”不存在").arg(groupName));
    ServerBatch batch;
    // In the order given, which is the order they take at the end of the group.
    for (const QString& id : ids) {
        ServerPatch patch;
        patch.ID = id;
        patch.GroupName = group->GroupName;
        // Unlike setEndDate and renew, the ids are not read first and no Version is set.
        batch.Change.append(patch);
    }
    apply(batch);
}

QList<ServerRecord> ServerService::serversInOrder(const QStringList& ids)
{
    // serversById returns no particular order, so the records are keyed by ID and then walked in
    // the caller's order: for ids [b, a, x] with x deleted the result is [b, a], and an id given
    // twice is listed twice.
    QHash<QString, ServerRecord> found;
    found.reserve(ids.size());
    for (ServerRecord& server : serversById(ids))
        found.insert(server.ID, std::move(server));
    QList<ServerRecord> ordered;
    ordered.reserve(found.size());
    for (const QString& id : ids) {
        const auto server = found.constFind(id);
        if (server != found.constEnd())
            ordered.append(*server);
    }
    return ordered;
}

void ServerService::setEndDate(const QStringList& ids, qint64 endDate)
{
    ServerBatch batch;
    for (const ServerRecord& server : serversInOrder(ids)) {
        ServerPatch patch;
        patch.ID = server.ID;
        // The Version just read goes with the patch, so a store can refuse it as Stale when
        // another client changed the server since.
        patch.Version = server.Version;
        patch.EndDate = endDate;
        batch.Change.append(patch);
    }
    apply(batch);
}

qint64 ServerService::renewedEndDate(std::optional<qint64> endDate, int months, qint64 now)
{
    const qint64 from = endDate && *endDate > now ? *endDate : now;
    // The months are added to the local date and time; QDateTime moves 31 January by one month to
    // the last day of February.
    return QDateTime::fromSecsSinceEpoch(from).toLocalTime().addMonths(months).toSecsSinceEpoch();
}

void ServerService::renew(const QStringList& ids, int months, qint64 now)
{
    ServerBatch batch;
    for (const ServerRecord& server : serversInOrder(ids)) {
        ServerPatch patch;
        patch.ID = server.ID;
        patch.Version = server.Version;
        // Each server's own expiry is the base, so servers with different expiries stay different
        // after the same renewal.
        patch.EndDate = renewedEndDate(server.Expiry, months, now);
        batch.Change.append(patch);
    }
    apply(batch);
}

void ServerService::setPassword(const QStringList& ids, const QString& password)
{
    ServerBatch batch;
    // The same password goes into every patch without reading the servers; check applies the byte
    // limit once per patch.
    for (const QString& id : ids) {
        ServerPatch patch;
        patch.ID = id;
        patch.Password = password;
        batch.Change.append(patch);
    }
    apply(batch);
}

void ServerService::reorder(const QString& groupName, const QStringList& ids)
{
    // Not a batch: no checks run, and the notice carries only the group name in Reordered, not
    // server identifiers.
    storeOrder(groupName, ids);
    ServerChanges changes;
    changes.Reordered.append(groupName);
    announce(changes);
}

GroupRecord ServerService::addGroup(const QString& name)
{
    // The name rules come first, then uniqueness, which ignores letter case through findGroup.
    if (const QString problem = groupNameProblem(name); !problem.isEmpty())
        throw ServiceError(ServiceError::Invalid, problem);
    if (findGroup(name))
        throw ServiceError(ServiceError::Taken, QStringLiteral("分组名称已存在"));
    const GroupRecord group = storeNewGroup(name);
    emit groupsChanged();
    return group;
}

void ServerService::renameGroup(const QString& id, const QString& newName)
{
    if (const QString problem = groupNameProblem(newName); !problem.isEmpty())
        throw ServiceError(ServiceError::Invalid, problem);
    const QList<GroupRecord> all = groups();
    // The group is found by ID in one read of the list, and the same list serves the name test
    // below.
    const auto group = std::find_if(all.begin(), all.end(), [&](const GroupRecord& g) { return g.ID == id; });
    if (group == all.end())
        throw ServiceError(ServiceError::NotFound, QStringLiteral("分组已不存在"));
    // The group's own ID is left out, so as far as this test goes a group may be renamed to
    // another letter case of its own name.
    const bool taken = std::any_of(all.begin(), all.end(),
                                   [&](const GroupRecord& g) { return g.ID != id && SameText(g.GroupName, newName); });
    // Servers that already carry the new name would join the renamed group unasked.
    if (taken || groupHasServers(newName))
        throw ServiceError(ServiceError::Taken, QStringLiteral("分组名称已存在"));
    storeGroupName(*group, newName);
    emit groupsChanged();
    // Its servers carry the new name now: shown anew wherever they are listed.
    ServerChanges changes;
    // Read after the rename and by the new name, so the list holds the servers that now carry it;
    // announce sends nothing when the group had none.
    for (const ServerRecord& server : servers(newName).Rows)
        changes.Changed.append(server.ID);
    announce(changes);
}

void ServerService::deleteGroup(const QString& id)
{
    const QList<GroupRecord> all = groups();
    const auto group = std::find_if(all.begin(), all.end(), [&](const GroupRecord& g) { return g.ID == id; });
    if (group == all.end())
        throw ServiceError(ServiceError::NotFound, QStringLiteral("分组已不存在"));
    // Only a group without servers is removed; the test goes by its stored name.
    if (groupHasServers(group->GroupName))
        throw ServiceError(ServiceError::InUse, QStringLiteral("该分组已被使用"));
    storeGroupRemoval(*group);
    emit groupsChanged();
}
