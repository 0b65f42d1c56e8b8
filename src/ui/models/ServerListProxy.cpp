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

void ServerListProxy::SetSearch(const QString& text)
{
    const QString folded = text.trimmed().toCaseFolded();
    if (folded == search_)
        return;
    search_ = folded;
    servers_->SetSearchable(!search_.isEmpty());
    invalidateFilter();
}

int ServerListProxy::SourceRow(int row) const
{
    return row < 0 ? -1 : mapToSource(index(row, 0)).row();
}

int ServerListProxy::ListRow(int sourceRow) const
{
    return sourceRow < 0 ? -1 : mapFromSource(servers_->index(sourceRow, 0)).row();
}

bool ServerListProxy::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    return search_.isEmpty() || servers_->Searchable(sourceRow).contains(search_);
}

bool ServerListProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const QVariant a = left.data(ServerListModel::SortRole);
    const QVariant b = right.data(ServerListModel::SortRole);
    const QPartialOrdering order = QVariant::compare(a, b);
    if (order == QPartialOrdering::Less)
        return true;
    if (order == QPartialOrdering::Greater)
        return false;
    return left.row() < right.row();  // equal keys keep the stored order
}
