#pragma once
#include "core/monitor/StatusMonitor.h"
#include "core/servers/ServerRecord.h"

#include <QSortFilterProxyModel>

class ServerListModel;

// What the server list shows of its model: one group's servers, every server, the servers that
// expire soon, or those a search finds in every group; in the stored order or sorted by a column.
class ServerListProxy final : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    // What is listed while no search is on.
    enum class Scope
    {
        Group,     // the servers of one group
        All,       // every server ("全部服务器")
        Expiring,  // those whose expiry comes by a given time, expired ones included ("即将到期")
    };

    explicit ServerListProxy(ServerListModel* servers, QObject* parent = nullptr);

    // Lists the servers of the scope: the group's for Group; for Expiring those whose expiry is at or
    // before `until` (seconds since 1970 UTC).
    void SetScope(Scope scope, const QString& group = {}, qint64 until = 0);
    Scope CurrentScope() const { return scope_; }
    QString Group() const { return group_; }

    // Keeps the servers of every group whose host name, address, port, account or remark holds the
    // text, letter case aside; the empty text (or blanks) ends the search and the scope shows again.
    void SetSearch(const QString& text);
    QString Search() const { return search_; }
    bool Searching() const { return !search_.isEmpty(); }

    ServerListModel* Model() const { return servers_; }
    // The server on a row of the list, its status, and every listed server in the list's order.
    const ServerRecord& Server(int row) const;
    ServerStatus Status(int row) const;
    QList<ServerRecord> Servers() const;
    // The model's row for a row of the list, and back; -1 for none.
    int SourceRow(int row) const;
    int ListRow(int sourceRow) const;
    // The first row of the list whose host name or address starts with the text, letter case aside;
    // -1 when none does.
    int FirstStartingWith(const QString& text) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    ServerListModel* servers_;
    Scope scope_ = Scope::Group;
    QString group_;
    qint64 until_ = 0;
    QString search_;  // folded as the model compares
};
