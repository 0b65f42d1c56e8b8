#pragma once
#include "core/servers/ServerService.h"

#include <QMetaObject>

#include <memory>

// The server service a window holds for its whole life, in front of the store in use: the data file,
// or a team's database chosen at start or later. Views and dialogs made once keep their reference to
// it, and so follow a change of store. Reads and commands go to the store in use; its announcements
// (its own, and those of other clients of a team's list) are passed on as this service's.
class ServerServiceSwitch final : public ServerService
{
    Q_OBJECT
public:
    explicit ServerServiceSwitch(std::unique_ptr<ServerService> store, QObject* parent = nullptr);
    ~ServerServiceSwitch() override;

    ServerService& store() const { return *store_; }
    // Puts another store in place of the one in use, which is deleted. Nothing is announced: whoever
    // switches reads the new list (its groups and identifiers have nothing in common with the old).
    void setStore(std::unique_ptr<ServerService> store);

    QString storeName() const override;
    QList<GroupRecord> groups() override;
    ServerLoad servers(const QString& groupName) override;
    ServerLoad allServers() override;
    QList<ServerRecord> serversById(const QStringList& ids) override;
    QList<ServerRecord> serversAt(const QString& groupName, const QString& address, int port) override;
    QString password(const QString& id) override;

protected:
    ServerChanges storeBatch(const ServerBatch& batch, const Progress& progress) override;
    void storeOrder(const QString& groupName, const QStringList& ids) override;
    GroupRecord storeNewGroup(const QString& name) override;
    void storeGroupName(const GroupRecord& group, const QString& newName) override;
    void storeGroupRemoval(const GroupRecord& group) override;
    bool groupHasServers(const QString& groupName) override;

private:
    void follow();

    std::unique_ptr<ServerService> store_;
    QMetaObject::Connection servers_;
    QMetaObject::Connection groups_;
};
