#pragma once
#include "core/monitor/StatusMonitor.h"
#include "core/servers/ServerRecord.h"

#include <QAbstractTableModel>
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
class ServerListModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Role
    {
        SortRole = Qt::UserRole + 1,  // what a column sorts by
        IdRole,                       // the server's identifier
    };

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

    // Puts the records in place of the rows that list the same servers; they are probed anew.
    void ReplaceServers(const QList<ServerRecord>& servers);
    void AppendServers(const QList<ServerRecord>& servers);
    void RemoveServers(const QStringList& ids);
    // Takes row `from` out and puts it back so that it ends up at index `to`.
    void MoveRow(int from, int to);

    // Probe results, each for the row that lists its server now; one change notice per batch.
    void SetStatuses(const QList<ServerStatus>& statuses);
    ServerStatus Status(int row) const;

    // The searchable text of a row (host name, address, port, account and remark, case-folded), kept
    // while searching is on.
    void SetSearchable(bool on);
    QString Searchable(int row) const;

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
    QVariant sortKey(int row, ServerColumn column) const;
    void reindex();

    QList<ServerRecord> rows_;
    QList<Probe> probes_;
    QList<QString> searchable_;  // by row while searching is on; empty otherwise
    QHash<QString, int> rowOf_;
    QList<QIcon> images_;
    QString captions_[int(ServerColumn::Count)];
    std::function<qint64()> now_;
};
