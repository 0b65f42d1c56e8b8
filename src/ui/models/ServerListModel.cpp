#include "ui/models/ServerListModel.h"

#include "core/text/TextRoutines.h"

#include <QColor>
#include <QHostAddress>

namespace {
const char16_t* const Captions[] = {u"主机名称", u"IP地址", u"端口", u"登录账号", u"到期时间", u"网络状态", u"分组"};
static_assert(std::size(Captions) == size_t(ServerColumn::Count));

const QColor BadCell(0xFF, 0xC8, 0xC8);

// Addresses in order: IPv4 by number, then IPv6 by number, then names by their letters.
QByteArray addressKey(const QString& address)
{
    const QString plain = UnbracketedAddress(address);
    QHostAddress parsed;
    if (IsIPv4Address(plain) && parsed.setAddress(plain)) {
        QByteArray key(5, '\0');
        key[0] = 0;
        const quint32 value = parsed.toIPv4Address();
        for (int i = 0; i < 4; ++i)
            key[1 + i] = char(value >> (24 - 8 * i));
        return key;
    }
    if (plain.contains(u':') && parsed.setAddress(plain)) {
        const Q_IPV6ADDR value = parsed.toIPv6Address();
        return QByteArray(1, char(1)) + QByteArray(reinterpret_cast<const char*>(value.c), 16);
    }
    return QByteArray(1, char(2)) + plain.toCaseFolded().toUtf8();
}
}  // namespace

ServerListModel::ServerListModel(QObject* parent) : QAbstractTableModel(parent), now_(UnixNow)
{
    for (int i = 0; i < col(ServerColumn::Count); ++i)
        captions_[i] = QString::fromUtf16(Captions[i]);
}

void ServerListModel::SetCaption(ServerColumn column, const QString& caption)
{
    captions_[col(column)] = caption;
    emit headerDataChanged(Qt::Horizontal, col(column), col(column));
}

void ServerListModel::reindex()
{
    rowOf_.clear();
    rowOf_.reserve(rows_.size());
    for (int row = 0; row < rows_.size(); ++row)
        rowOf_.insert(rows_[row].ID, row);
}

void ServerListModel::SetServers(QList<ServerRecord> servers)
{
    beginResetModel();
    rows_ = std::move(servers);
    probes_ = QList<Probe>(rows_.size());
    const bool searching = !searchable_.isEmpty();
    searchable_.clear();
    if (searching)
        SetSearchable(true);
    reindex();
    endResetModel();
}

namespace {
QString searchableText(const ServerRecord& server)
{
    return (server.HostName + u'\n' + server.Address + u'\n' + server.Port + u'\n' + server.Account + u'\n' +
            server.Remark)
        .toCaseFolded();
}
}  // namespace

void ServerListModel::SetSearchable(bool on)
{
    if (!on) {
        searchable_.clear();
        searchable_.squeeze();
        return;
    }
    if (searchable_.size() == rows_.size())
        return;
    searchable_.clear();
    searchable_.reserve(rows_.size());
    for (const ServerRecord& server : rows_)
        searchable_.append(searchableText(server));
}

QString ServerListModel::Searchable(int row) const
{
    return row < searchable_.size() ? searchable_[row] : searchableText(rows_.at(row));
}

int ServerListModel::Unreadable() const
{
    return int(std::count_if(rows_.begin(), rows_.end(), [](const ServerRecord& s) { return !s.Readable(); }));
}

void ServerListModel::ReplaceServers(const QList<ServerRecord>& servers)
{
    for (const ServerRecord& server : servers) {
        const int row = RowOf(server.ID);
        if (row < 0)
            continue;
        rows_[row] = server;
        probes_[row] = Probe{};
        if (row < searchable_.size())
            searchable_[row] = searchableText(server);
        emit dataChanged(index(row, 0), index(row, col(ServerColumn::Count) - 1));
    }
}

void ServerListModel::AppendServers(const QList<ServerRecord>& servers)
{
    if (servers.isEmpty())
        return;
    const int first = int(rows_.size());
    beginInsertRows({}, first, first + int(servers.size()) - 1);
    const bool searching = searchable_.size() == rows_.size() && !rows_.isEmpty();
    for (const ServerRecord& server : servers) {
        rowOf_.insert(server.ID, int(rows_.size()));
        rows_.append(server);
        probes_.append(Probe{});
        if (searching)
            searchable_.append(searchableText(server));
    }
    endInsertRows();
}

void ServerListModel::RemoveServers(const QStringList& ids)
{
    // From the last row up, so that the rows still to go keep their places.
    QList<int> rows;
    for (const QString& id : ids) {
        const int row = RowOf(id);
        if (row >= 0)
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (const int row : rows) {
        beginRemoveRows({}, row, row);
        rows_.removeAt(row);
        probes_.removeAt(row);
        if (row < searchable_.size())
            searchable_.removeAt(row);
        endRemoveRows();
    }
    if (!rows.isEmpty())
        reindex();
}

void ServerListModel::MoveRow(int from, int to)
{
    if (from == to || from < 0 || to < 0 || from >= rows_.size() || to >= rows_.size())
        return;
    // Qt counts the destination before the move: one past `to` when moving down.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    rows_.move(from, to);
    probes_.move(from, to);
    if (from < searchable_.size() && to < searchable_.size())
        searchable_.move(from, to);
    endMoveRows();
    reindex();
}

ServerListModel::Probe ServerListModel::probeOf(const ServerStatus& status)
{
    if (status.Image == StatusImage::Probing)
        return {};
    if (status.RoundTripMs >= 0)
        return {Probe::Echo, status.RoundTripMs};
    if (status.Image == StatusImage::Connected)
        return {Probe::Connected, -1};
    if (status.Text == StatusMonitor::InvalidPort({}).Text)
        return {Probe::InvalidPort, -1};
    return {Probe::Disconnected, -1};
}

void ServerListModel::SetStatuses(const QList<ServerStatus>& statuses)
{
    int first = int(rows_.size());
    int last = -1;
    for (const ServerStatus& status : statuses) {
        const int row = RowOf(status.ID);
        if (row < 0)
            continue;  // a server no longer listed
        probes_[row] = probeOf(status);
        first = std::min(first, row);
        last = std::max(last, row);
    }
    if (last >= 0)
        emit dataChanged(index(first, col(ServerColumn::HostName)), index(last, col(ServerColumn::Status)),
                         {Qt::DisplayRole, Qt::DecorationRole, SortRole});
}

ServerStatus ServerListModel::Status(int row) const
{
    const Probe& probe = probes_.at(row);
    const StatusImage image = probe.What == Probe::Probing                                  ? StatusImage::Probing
                              : probe.What == Probe::Echo || probe.What == Probe::Connected ? StatusImage::Connected
                                                                                            : StatusImage::Disconnected;
    return {rows_.at(row).ID, image, statusText(probe), probe.RoundTripMs};
}

QString ServerListModel::statusText(const Probe& probe) const
{
    switch (probe.What) {
    case Probe::Probing:
        return QStringLiteral("检测中");
    case Probe::Echo:
        return QString::number(probe.RoundTripMs) + QStringLiteral("ms");
    case Probe::Connected:
        return QStringLiteral("已连接");
    case Probe::Disconnected:
        return QStringLiteral("已断开");
    case Probe::InvalidPort:
        return QStringLiteral("端口无效");
    }
    return {};
}

QString ServerListModel::Problems(const ServerRecord& server)
{
    if (server.Readable())
        return {};
    // Only an edit from outside the program makes such a row: shown as stored, marked, explained.
    const auto stored = [](const QString& text) { return text.isEmpty() ? QStringLiteral("（空）") : text; };
    QStringList problems;
    if (!server.PortNumber)
        problems << QStringLiteral("端口“%1”不是端口号").arg(stored(server.Port));
    if (!server.Expiry)
        problems << QStringLiteral("到期时间“%1”无法识别").arg(stored(server.EndDate));
    return problems.join(QStringLiteral("，")) + QStringLiteral("。请用“修改(F3)”改正，或删除这台服务器。");
}

QVariant ServerListModel::sortKey(int row, ServerColumn column) const
{
    const ServerRecord& server = rows_[row];
    switch (column) {
    case ServerColumn::HostName:
        return server.HostName.toCaseFolded();
    case ServerColumn::Address:
        return addressKey(server.Address);
    case ServerColumn::Port:
        return server.PortNumber ? qint64(*server.PortNumber) : std::numeric_limits<qint64>::max();
    case ServerColumn::Account:
        return server.Account.toCaseFolded();
    case ServerColumn::EndDate:
        return server.Expiry.value_or(std::numeric_limits<qint64>::max());
    case ServerColumn::Status: {
        // Answering ones by their round trip, then those that took a connection, then those not
        // probed (or not to be probed), then those that did not answer.
        const Probe& probe = probes_[row];
        constexpr qint64 Step = qint64(1) << 32;
        switch (probe.What) {
        case Probe::Echo:
            return qint64(probe.RoundTripMs);
        case Probe::Connected:
            return Step;
        case Probe::Probing:
        case Probe::InvalidPort:
            return 2 * Step;
        case Probe::Disconnected:
            return 3 * Step;
        }
        return 3 * Step;
    }
    case ServerColumn::Group:
        return server.GroupName.toCaseFolded();
    case ServerColumn::Count:
        break;
    }
    return {};
}

int ServerListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int ServerListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : col(ServerColumn::Count);
}

QVariant ServerListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size() || index.column() >= col(ServerColumn::Count))
        return {};
    const int row = index.row();
    const ServerRecord& server = rows_[row];
    const auto column = ServerColumn(index.column());
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case ServerColumn::HostName:
            return server.HostName;
        case ServerColumn::Address:
            return server.Address;
        case ServerColumn::Port:
            return server.Port;
        case ServerColumn::Account:
            return server.Account;
        case ServerColumn::EndDate:
            return server.Expiry ? UtcDateText(*server.Expiry) : server.EndDate;
        case ServerColumn::Status:
            return statusText(probes_[row]);
        case ServerColumn::Group:
            return server.GroupName;
        case ServerColumn::Count:
            break;
        }
        return {};
    case Qt::DecorationRole:
        if (column == ServerColumn::HostName) {
            const int image = int(Status(row).Image);
            if (image < images_.size())
                return images_[image];
        }
        return {};
    case Qt::ForegroundRole:
        if (column == ServerColumn::EndDate && server.Expiry && ExpiresSoon(*server.Expiry, now_()))
            return QColor(Qt::red);
        return {};
    case Qt::BackgroundRole:
        if ((column == ServerColumn::Port && !server.PortNumber) || (column == ServerColumn::EndDate && !server.Expiry))
            return BadCell;
        return {};
    case Qt::ToolTipRole: {
        const QString problems = Problems(server);
        return problems.isEmpty() ? QVariant() : QVariant(problems);
    }
    case Qt::TextAlignmentRole:
        return column == ServerColumn::HostName ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
    case SortRole:
        return sortKey(row, column);
    case IdRole:
        return server.ID;
    default:
        return {};
    }
}

QVariant ServerListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= col(ServerColumn::Count))
        return {};
    if (role == Qt::DisplayRole)
        return captions_[section];
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

Qt::ItemFlags ServerListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
