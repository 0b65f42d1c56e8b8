/*
 * Filters and sorts a ServerListModel for one view, and maps rows between the two. A non-empty
 * search overrides the scope; otherwise the scope picks one group, every server, or those expiring
 * by a time. Sorting asks the model's Compare about model rows and breaks ties by model row.
 * Dynamic sorting is off, so a new scope or search takes effect only through invalidate.
 */
#include "ui/models/ServerListProxy.h"

#include "ui/models/ServerListModel.h"

ServerListProxy::ServerListProxy(ServerListModel* servers, QObject* parent)
    : QSortFilterProxyModel(parent), servers_(servers)
{
    setSourceModel(servers);
    setSortRole(ServerListModel::SortRole);
    // Status results arrive many times a second: the order changes only when a column is chosen.
    setDynamicSortFilter(false);
}

void ServerListProxy::SetScope(Scope scope, const QString& group, qint64 until)
{
    scope_ = scope;
    group_ = scope == Scope::Group ? group : QString();
    until_ = scope == Scope::Expiring ? until : 0;
    // One new layout, not a change notice per row that comes or goes: a view over 100,000 rows takes
    // that in one pass.
    invalidate();
}

void ServerListProxy::SetSearch(const QString& text)
{
    const QString folded = ServerListModel::Fold(text.trimmed());
    // Only a folded text that differs starts a new filter pass, so adding blanks around the same
    // words does nothing.
    if (folded == search_)
        return;
    search_ = folded;
    invalidate();
}

const ServerRecord& ServerListProxy::Server(int row) const
{
    return servers_->Server(SourceRow(row));
}

ServerStatus ServerListProxy::Status(int row) const
{
    return servers_->Status(SourceRow(row));
}

QList<ServerRecord> ServerListProxy::Servers() const
{
    QList<ServerRecord> listed;
    const int rows = rowCount();
    listed.reserve(rows);
    for (int row = 0; row < rows; ++row)
        listed.append(Server(row));
    return listed;
}

int ServerListProxy::SourceRow(int row) const
{
    // A row outside the list gives -1 instead of mapping an invalid index.
    return row < 0 || row >= rowCount() ? -1 : mapToSource(index(row, 0)).row();
}

int ServerListProxy::ListRow(int sourceRow) const
{
    return sourceRow < 0 ? -1 : mapFromSource(servers_->index(sourceRow, 0)).row();
}

int ServerListProxy::FirstStartingWith(const QString& text) const
{
    const QString folded = ServerListModel::Fold(text);
    const int rows = rowCount();
    for (int row = 0; row < rows; ++row) {
        if (servers_->StartsWith(SourceRow(row), folded))
            return row;
    }
    return -1;
}

bool ServerListProxy::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    // A search ignores the scope, so its matches come from every group.
    if (!search_.isEmpty())
        return servers_->Matches(sourceRow, search_);
    const ServerRecord& server = servers_->Server(sourceRow);
    switch (scope_) {
    case Scope::Group:
        // Group scope with an empty group name lists nothing.
        return !group_.isEmpty() && server.GroupName == group_;
    case Scope::All:
        return true;
    case Scope::Expiring:
        // A server with no expiry is never listed as expiring.
        return server.Expiry && *server.Expiry <= until_;
    }
    return false;
}

bool ServerListProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const int order = servers_->Compare(left.row(), right.row(), ServerColumn(left.column()));
    if (order != 0)
        return order < 0;
    // Equal keys keep the stored order, whichever way the column is sorted.
    return sortOrder() == Qt::AscendingOrder ? left.row() < right.row() : left.row() > right.row();
}
