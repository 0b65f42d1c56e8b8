#pragma once
#include "core/monitor/StatusMonitor.h"
#include "core/servers/ServerRecord.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QIcon>
#include <QList>

#include <functional>

// The columns of a server list, by name.
enum class ServerColumn
{
    HostName,  // "主机名称", with the status picture
    Address,   // "IP地址"
    Port,      // "端口"
    Account,   // "登录账号"
    EndDate,   // "到期时间": the UTC date, red when near
    Status,    // "网络状态"
    Group,     // "分组": shown while the list spans groups
    Count
};
constexpr int col(ServerColumn column)
{
    return int(column);
}

// A list of servers: one row per server record, its probe status kept by identifier, named columns,
// and sort keys (expiry as a date, status as a round trip, address as a number). It holds no
// password and no cipher text.
//
// The main window keeps every server in one such list, group after group in the groups' order and
// each group in its stored order, and shows a part of it through ServerListProxy: a group, a view
// across groups, or what a search finds. The list follows the service's announcements, so a view
// or a search never reads the store again.
class ServerListModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Role
    {
        SortRole = Qt::UserRole + 1,  // what a column sorts by
        IdRole,                       // the server's identifier
    };

    // The ground of an expired server's row: marked apart from the red date of one that expires soon.
    static const QColor ExpiredRow;
    // More rows than this enter or leave the list as one change of its layout, not row by row.
    static constexpr int ManyRows = 64;
    static const QString ExpiredTip;  // "已过期"

    explicit ServerListModel(QObject* parent = nullptr);

    // The pictures of the status column, by StatusImage.
    void SetImages(const QList<QIcon>& images) { images_ = images; }
    // Seconds since 1970 UTC; decides which expiries are shown as near. Tests set their own clock.
    void SetClock(std::function<qint64()> now) { now_ = std::move(now); }
    qint64 Now() const { return now_(); }
    // A caption in place of a column's usual one (the reorder dialog names its columns its own way).
    void SetCaption(ServerColumn column, const QString& caption);

    // Replaces the list; every server starts as not probed yet.
    void SetServers(QList<ServerRecord> servers);
    const QList<ServerRecord>& Servers() const { return rows_; }
    const ServerRecord& Server(int row) const { return rows_.at(row); }
    int RowOf(const QString& id) const { return rowOf_.value(id, -1); }
    int ServerCount() const { return int(rows_.size()); }
    // The servers that are no whole number in port or expiry.
    int Unreadable() const;

    // Puts the records in place of the rows that list the same servers; those whose address or port
    // changed are probed anew.
    void ReplaceServers(const QList<ServerRecord>& servers);
    // The whole list read anew: when it lists the same servers in the same groups and order, each row
    // is rewritten in place (one change for all, selections kept; a server whose address or port
    // changed is probed anew) and true comes back; otherwise nothing changes and false comes back.
    bool RefreshServers(const QList<ServerRecord>& servers);
    void AppendServers(const QList<ServerRecord>& servers);
    void RemoveServers(const QStringList& ids);
    // Takes row `from` out and puts it back so that it ends up at index `to`.
    void MoveRow(int from, int to);

    // The groups in their stored order: where the rows of a group stand. Servers of a group not named
    // here stand last.
    void SetGroupOrder(const QStringList& names);
    // Groups' new names (old name → new name), carried into their rows in place, all in one pass.
    void RenameGroups(const QHash<QString, QString>& newNames);
    // The servers of a group as read again, in place of the rows the group had (or where its rows
    // belong when it had none); they are probed anew. Other rows keep their status.
    void ReplaceGroup(const QString& groupName, QList<ServerRecord> servers);
    // What a command changed: the removed servers go; a changed one is rewritten in its row, or, when
    // it is in another group now, goes after the last server of that group; added ones go after the
    // last server of their group, in the order given. Rows that stay keep their selection.
    void Update(const QStringList& removed, const QList<ServerRecord>& changed, const QList<ServerRecord>& added);

    // Probe results, each for the row that lists its server now; one change notice per batch.
    void SetStatuses(const QList<ServerStatus>& statuses);
    ServerStatus Status(int row) const;
    // Every row not probed yet again.
    void ResetStatuses();

    // Searching: the text folded as Matches compares it (letter case aside, per UTF-16 unit).
    static QString Fold(QStringView text);
    // Whether the row's host name, address, port, account or remark holds the folded text.
    bool Matches(int row, QStringView folded) const;
    // Whether the row's host name or address starts with the folded text (the list's type-ahead).
    bool StartsWith(int row, QStringView folded) const;
    // The order of two rows by a column's sort key: negative, zero or positive.
    int Compare(int left, int right, ServerColumn column) const;

    // What a row shows when its server's port or expiry is no whole number; empty for a good row.
    static QString Problems(const ServerRecord& server);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // A row's status in a few bytes: the kind of outcome and the round trip of an echo.
    struct Probe
    {
        enum Kind : qint8
        {
            Probing,
            Echo,
            Connected,
            Disconnected,
            InvalidPort,
        } What = Probing;
        qint32 RoundTripMs = -1;
    };
    static Probe probeOf(const ServerStatus& status);
    QString statusText(const Probe& probe) const;
    qint64 statusKey(int row) const;
    QVariant sortKey(int row, ServerColumn column) const;
    void reindex();
    // The rank of a group in the stored order; groups not named come last.
    int rankOf(const QString& groupName) const;
    // Where rows of the group go in `rows`: after its last row, else before the first row of a later
    // group, else at the end.
    qsizetype placeFor(const QList<ServerRecord>& rows, const QString& groupName) const;
    // Puts the rows in the list's place as one change of layout: views keep the selection of rows
    // that stay, by their servers' identifiers.
    void relayout(QList<ServerRecord> rows, QList<Probe> probes);
    void replaceGroupRows(const QString& groupName, QList<ServerRecord> servers);
    // The rows with the entering servers put after the last row of their groups.
    void enter(QList<ServerRecord>& rows, QList<Probe>& probes, const QList<ServerRecord>& entering) const;

    QList<ServerRecord> rows_;
    QList<Probe> probes_;
    QHash<QString, int> rowOf_;
    QHash<QString, int> groupRank_;
    QList<QIcon> images_;
    QString captions_[int(ServerColumn::Count)];
    std::function<qint64()> now_;
};
