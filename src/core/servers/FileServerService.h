#pragma once
#include "core/servers/ServerService.h"

class DataFile;

// The server list in the data file ClientData.Dat: the passwords are enciphered under the file's key.
class FileServerService final : public ServerService
{
    Q_OBJECT
public:
    explicit FileServerService(DataFile& file, QObject* parent = nullptr);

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
    // Runs a read or a write, turning a failure of the file into ServiceError(Failed) in plain words.
    template <typename Fn>
    auto guarded(Fn&& work) -> decltype(work());

    DataFile& file_;
};
