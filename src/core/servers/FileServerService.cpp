/*
 * Serves the server list and its groups from a local data file: each read is forwarded to the
 * file's ClientData, and passwords are enciphered and deciphered through the DataFile, each bound
 * to its server's identifier. Every database call runs through guarded, so callers see only
 * ServiceError or PasswordReadError. storeBatch runs inside a single database transaction: it
 * makes any missing groups, then adds, changes and removes servers in that order. It returns the
 * identifiers it touched, which ServerService announces.
 */
#include "core/servers/FileServerService.h"

#include "core/cipher/PasswordVault.h"
#include "core/data/DataFile.h"
#include "core/data/IdGenerator.h"
#include "core/text/TextRoutines.h"

#include <QHash>
#include <QSet>

// The service keeps a reference to the DataFile, so the file must outlive every call made on this
// service.
FileServerService::FileServerService(DataFile& file, QObject* parent) : ServerService(parent), file_(file)
{}

// Returns whatever work returns. ServiceError and PasswordReadError are rethrown unchanged so
// their kind reaches the caller. DatabaseError becomes ServiceError(Failed) with PlainWords text.
// Any other exception type passes through untouched.
template <typename Fn>
auto FileServerService::guarded(Fn&& work) -> decltype(work())
{
    try {
        return work();
    } catch (const ServiceError&) {
        throw;
    } catch (const PasswordReadError&) {
        throw;
    } catch (const DatabaseError& e) {
        throw ServiceError(ServiceError::Failed, PlainWords(e));
    }
}

// A fixed label for this store, shown wherever the active store is named.
QString FileServerService::storeName() const
{
    return QStringLiteral("本地数据文件");
}

QList<GroupRecord> FileServerService::groups()
{
    return guarded([&] { return file_.Data().ReadGroups(); });
}

ServerLoad FileServerService::servers(const QString& groupName)
{
    return guarded([&] { return file_.Data().ReadServers(groupName); });
}

ServerLoad FileServerService::allServers()
{
    return guarded([&] { return file_.Data().ReadAllServers(); });
}

QList<ServerRecord> FileServerService::serversById(const QStringList& ids)
{
    return guarded([&] { return file_.Data().ReadServersById(ids); });
}

QList<ServerRecord> FileServerService::serversAt(const QString& groupName, const QString& address, int port)
{
    return guarded([&] { return file_.Data().ReadServersAt(groupName, address, port); });
}

// Only the read is guarded. A missing row (nullopt) becomes NotFound, while an exception from
// DecryptPassword leaves this method as it was thrown.
QString FileServerService::password(const QString& id)
{
    const std::optional<QString> stored = guarded([&] { return file_.Data().ReadPassword(id); });
    if (!stored)
        throw ServiceError(ServiceError::NotFound, QStringLiteral("这台服务器已不在列表中"));
    // The id is passed along because the cipher text is bound to this server's identifier.
    return file_.DecryptPassword(*stored, id);
}

// The progress callback is called only for additions, once for every 1000 servers stored.
ServerChanges FileServerService::storeBatch(const ServerBatch& batch, const Progress& progress)
{
    ClientData& data = file_.Data();
    ServerChanges changes;
    guarded([&] {
        data.db().transaction([&] {
            // Identifiers that no server of the file has, read inside the transaction.
            QSet<QString> taken = batch.Add.isEmpty() ? QSet<QString>() : data.ReadServerIds();
            // ids[i] becomes the identifier of batch.Add[i]; all are drawn before any insert, so
            // none of them collides with another or with an existing server.
            const QStringList ids = FreshIds(batch.Add.size(), taken);
            // With groups "Web" and "web" both stored, the key "web" holds whichever of the two
            // ReadGroups returns first.
            QHash<QString, GroupRecord> groups;  // by name, letter case aside: the first of that name
            // Rebuilt after each insert, so both the NewGroups loop and groupNamed see groups made
            // earlier in this batch.
            const auto refresh = [&] {
                groups.clear();
                for (const GroupRecord& group : data.ReadGroups()) {
                    if (!groups.contains(group.GroupName.toCaseFolded()))
                        groups.insert(group.GroupName.toCaseFolded(), group);
                }
            };
            refresh();
            // A name that already exists in any letter case is skipped. A name listed twice makes
            // one group, because refresh has added it before the second occurrence is checked.
            for (const QString& name : batch.NewGroups) {
                if (!groups.contains(name.toCaseFolded())) {
                    // Group ids are read again on each pass so FreshId cannot hand out an id
                    // inserted on an earlier pass.
                    QSet<QString> groupIds = data.ReadGroupIds();
                    data.InsertGroup(FreshId(groupIds), name);
                    refresh();
                }
            }
            // An unknown group name throws NotFound from inside the transaction, which ends the
            // whole batch.
            const auto groupNamed = [&](const QString& name) {
                const auto group = groups.constFind(name.toCaseFolded());
                if (group == groups.constEnd())
                    throw ServiceError(ServiceError::NotFound, QStringLiteral("分组“%1”不存在").arg(name));
                return *group;
            };
            QHash<QString, int> next;  // the next SortID of each group, by its exact name
            // The first call for a group asks NextSortId; later calls count up locally. If
            // NextSortId returns 5, three additions to that group get 5, 6 and 7.
            const auto sortIdIn = [&](const QString& groupName) {
                auto sortId = next.find(groupName);
                if (sortId == next.end())
                    sortId = next.insert(groupName, data.NextSortId(groupName));
                return (*sortId)++;
            };

            // Applies the patch to the record; the group it enters, when it changes group.
            const auto patched = [&](ServerRecord& server, const ServerPatch& patch,
                                     std::optional<QString>& cipherPwd) -> std::optional<GroupRecord> {
                if (patch.HostName)
                    server.HostName = *patch.HostName;
                if (patch.Address)
                    server.Address = *patch.Address;
                if (patch.Port)
                    server.SetPort(QString::number(*patch.Port));
                if (patch.Account)
                    server.Account = *patch.Account;
                if (patch.EndDate)
                    server.SetEndDate(QString::number(*patch.EndDate));
                if (patch.Remark)
                    server.Remark = *patch.Remark;
                if (patch.Password)
                    cipherPwd = file_.EncryptPassword(*patch.Password, server.ID);
                // No move when the patch names no group, or when SameText finds the named group
                // equal to the current one.
                if (!patch.GroupName || SameText(*patch.GroupName, server.GroupName))
                    return std::nullopt;
                const GroupRecord group = groupNamed(*patch.GroupName);
                server.GroupID = group.ID;
                server.GroupName = group.GroupName;
                return group;
            };

            int stored = 0;
            for (qsizetype i = 0; i < batch.Add.size(); ++i) {
                // The submitted record is copied. Its ID, GroupID and GroupName are then replaced,
                // so GroupName takes the stored group's spelling.
                ServerRecord server = batch.Add[i].Server;
                const GroupRecord group = groupNamed(server.GroupName);
                server.ID = ids[i];
                server.GroupID = group.ID;
                server.GroupName = group.GroupName;
                // Bound to the identifier it gets: a value moved to another row does not read.
                data.InsertServer(server, file_.EncryptPassword(batch.Add[i].Password, server.ID),
                                  sortIdIn(group.GroupName));
                changes.Added.append(server.ID);
                // Reports at 1000, 2000 and so on. A batch of 2500 reports 1000 and 2000 only.
                if (progress && ++stored % 1000 == 0)
                    progress(stored);
            }
            if (batch.Change.size() == 1) {
                // One server, as the editor changes it.
                const ServerPatch& patch = batch.Change.front();
                // The full record is read so that fields the patch leaves out keep their stored
                // values.
                const QList<ServerRecord> found = data.ReadServersById({patch.ID});
                if (found.isEmpty())  // deleted meanwhile: the command is not what it was
                    throw ServiceError(ServiceError::NotFound, QStringLiteral("要修改的服务器已不存在"));
                ServerRecord server = found.front();
                std::optional<QString> cipherPwd;
                const std::optional<GroupRecord> into = patched(server, patch, cipherPwd);
                if (into) {
                    // Its place in the new group, before it belongs there.
                    const int sortId = sortIdIn(into->GroupName);
                    data.UpdateServer(server, cipherPwd);
                    data.MoveServer(server.ID, *into, sortId);
                } else {
                    data.UpdateServer(server, cipherPwd);
                }
                changes.Changed.append(server.ID);
            } else if (!batch.Change.isEmpty()) {
                // Many servers: found in one pass over the table, then written by row.
                QStringList patchedIds;
                patchedIds.reserve(batch.Change.size());
                for (const ServerPatch& patch : batch.Change)
                    patchedIds.append(patch.ID);
                QHash<QString, ServerRow> rows;
                rows.reserve(patchedIds.size());
                // If the read returns an id twice, only its first row is kept.
                for (ServerRow& row : data.ReadServerRows(patchedIds)) {
                    if (!rows.contains(row.Server.ID))
                        rows.insert(row.Server.ID, std::move(row));
                }
                QList<ServerRowUpdate> updates;
                updates.reserve(batch.Change.size());
                QHash<QString, qsizetype> written;  // a server patched twice: the later patch on the first
                for (const ServerPatch& patch : batch.Change) {
                    const auto row = rows.find(patch.ID);
                    // Any patched id that has no row ends the whole batch with NotFound.
                    if (row == rows.end())
                        throw ServiceError(ServiceError::NotFound, QStringLiteral("要修改的服务器已不存在"));
                    ServerRecord& server = row->Server;
                    std::optional<QString> cipherPwd;
                    const std::optional<GroupRecord> into = patched(server, patch, cipherPwd);
                    std::optional<int> sortId;
                    if (into)
                        sortId = sortIdIn(into->GroupName);
                    // server is a reference into rows, so a later patch of the same id already
                    // carries the earlier patch's fields. The stored update takes the combined
                    // record, while cipher and sort id are replaced only when the later patch sets
                    // them. For example, patch A sets a password and patch B sets the host: the
                    // update keeps A's cipher and B's host.
                    const auto earlier = written.constFind(patch.ID);
                    if (earlier != written.constEnd()) {
                        ServerRowUpdate& update = updates[*earlier];
                        update.Server = server;
                        if (cipherPwd)
                            update.CipherPwd = cipherPwd;
                        if (sortId)
                            update.SortId = sortId;
                        continue;
                    }
                    // The first patch of an id creates its update entry and lists the id once in
                    // Changed.
                    written.insert(patch.ID, updates.size());
                    updates.append({row->RowId, server, cipherPwd, sortId});
                    changes.Changed.append(server.ID);
                }
                // All rows are written in one call, addressed by their row ids.
                data.UpdateServerRows(updates);
            }
            if (batch.Remove.size() == 1) {
                // The id is reported only when at least one row was deleted.
                if (data.DeleteServer(batch.Remove.front()) > 0)
                    changes.Removed.append(batch.Remove.front());
            } else if (!batch.Remove.isEmpty()) {
                const QSet<QString> deleted = data.DeleteServers(batch.Remove);
                QSet<QString> told;
                // Reported in batch order, each id once and only if deleted. Remove [a, b, a] with
                // only a deleted yields Removed [a].
                for (const QString& id : batch.Remove) {
                    if (deleted.contains(id) && !told.contains(id)) {
                        told.insert(id);
                        changes.Removed.append(id);
                    }
                }
            }
        });
    });
    return changes;
}

// The group name is unused here. A DatabaseError carries failedAt as the failing index when it
// lies inside ids, otherwise -1. With three ids and failedAt 3, the index passed is -1.
void FileServerService::storeOrder(const QString&, const QStringList& ids)
{
    int failedAt = 0;
    try {
        file_.Data().WriteServerOrder(ids, failedAt);
    } catch (const DatabaseError& e) {
        throw ServiceError(ServiceError::Failed, PlainWords(e), failedAt < ids.size() ? failedAt : -1);
    }
}

GroupRecord FileServerService::storeNewGroup(const QString& name)
{
    return guarded([&] {
        QSet<QString> taken = file_.Data().ReadGroupIds();
        // The new id avoids every current group id. The name is stored as given, with no check
        // against existing names in this method.
        const GroupRecord group{FreshId(taken), name};
        file_.Data().InsertGroup(group.ID, group.GroupName);
        return group;
    });
}

void FileServerService::storeGroupName(const GroupRecord& group, const QString& newName)
{
    // RenameGroup also receives the group's current name alongside the new one.
    guarded([&] { file_.Data().RenameGroup(group.ID, newName, group.GroupName); });
}

void FileServerService::storeGroupRemoval(const GroupRecord& group)
{
    guarded([&] { file_.Data().DeleteGroup(group.ID); });
}

bool FileServerService::groupHasServers(const QString& groupName)
{
    return guarded([&] { return file_.Data().GroupHasServers(groupName); });
}
