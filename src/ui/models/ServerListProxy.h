#pragma once
#include <QSortFilterProxyModel>

class ServerListModel;

// What the server list shows of its model: every server, or those a search finds, in the stored
// order or sorted by a column's sort key.
class ServerListProxy final : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit ServerListProxy(ServerListModel* servers, QObject* parent = nullptr);

    // Keeps the servers whose host name, address, port, account or remark holds the text, letter
    // case aside; the empty text keeps every server.
    void SetSearch(const QString& text);
    QString Search() const { return search_; }

    ServerListModel* Servers() const { return servers_; }
    // The model's row for a row of the list, and back; -1 for none.
    int SourceRow(int row) const;
    int ListRow(int sourceRow) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    ServerListModel* servers_;
    QString search_;  // case-folded
};
