/*
 * Forwards every read and store hook to the store in use and relays that store's two signals as
 * its own. Commands run through the base class's apply on the switch, so the checks read through
 * the forwarded methods and the switch sends the notice for its own commands. The inner store's
 * notices, such as a team list's changes from other clients, arrive through the relayed signals.
 * The two connection handles exist so the relay can be cut before a store goes.
 */
#include "core/servers/ServerServiceSwitch.h"

ServerServiceSwitch::ServerServiceSwitch(std::unique_ptr<ServerService> store, QObject* parent)
    : ServerService(parent), store_(std::move(store))
{
    follow();
}

ServerServiceSwitch::~ServerServiceSwitch()
{
    // Cut here because store_ is destroyed only after this body, and a signal it sends while being
    // deleted must not reach a switch already partly gone.
    disconnect(servers_);
    disconnect(groups_);
}

void ServerServiceSwitch::follow()
{
    // Signal to signal: whatever the store emits is emitted again by the switch to everyone
    // connected to it.
    servers_ = connect(store_.get(), &ServerService::serversChanged, this, &ServerService::serversChanged);
    groups_ = connect(store_.get(), &ServerService::groupsChanged, this, &ServerService::groupsChanged);
}

void ServerServiceSwitch::setStore(std::unique_ptr<ServerService> store)
{
    // The old relays are cut first; the move then deletes the old store, and follow connects the
    // new one.
    disconnect(servers_);
    disconnect(groups_);
    store_ = std::move(store);
    follow();
}

QString ServerServiceSwitch::storeName() const
{
    return store_->storeName();
}

QList<GroupRecord> ServerServiceSwitch::groups()
{
    return store_->groups();
}

ServerLoad ServerServiceSwitch::servers(const QString& groupName)
{
    return store_->servers(groupName);
}

ServerLoad ServerServiceSwitch::allServers()
{
    return store_->allServers();
}

QList<ServerRecord> ServerServiceSwitch::serversById(const QStringList& ids)
{
    return store_->serversById(ids);
}

QList<ServerRecord> ServerServiceSwitch::serversAt(const QString& groupName, const QString& address, int port)
{
    return store_->serversAt(groupName, address, port);
}

QString ServerServiceSwitch::password(const QString& id)
{
    return store_->password(id);
}

// The commands were checked by this service; the store in use only stores them, and this service
// announces them once.
ServerChanges ServerServiceSwitch::storeBatch(const ServerBatch& batch, const Progress& progress)
{
    return store_->storeBatch(batch, progress);
}

void ServerServiceSwitch::storeOrder(const QString& groupName, const QStringList& ids)
{
    store_->storeOrder(groupName, ids);
}

GroupRecord ServerServiceSwitch::storeNewGroup(const QString& name)
{
    return store_->storeNewGroup(name);
}

void ServerServiceSwitch::storeGroupName(const GroupRecord& group, const QString& newName)
{
    store_->storeGroupName(group, newName);
}

void ServerServiceSwitch::storeGroupRemoval(const GroupRecord& group)
{
    store_->storeGroupRemoval(group);
}

bool ServerServiceSwitch::groupHasServers(const QString& groupName)
{
    return store_->groupHasServers(groupName);
}
