/*
 * Keeps a list of server records as a Qt table model, one row per server, and answers views with
 * text, icons, colours, tooltips and sort keys. Three containers move together: rows_ holds the
 * records, probes_ holds each row's last probe result at the same index, and rowOf_ maps each
 * server ID to its row, so it must be rebuilt whenever rows shift. Changes arrive either as narrow
 * signals (dataChanged, row inserts, removals, moves) or through relayout, which swaps in whole
 * new lists and carries persistent indexes across by server ID. Group ranks from SetGroupOrder
 * decide where rows of a group not yet shown are placed. Searching works on text folded one UTF-16
 * unit at a time, and sorting works through Compare or SortRole keys.
 */
#include "ui/models/ServerListModel.h"

#include "core/text/TextRoutines.h"

#include <QColor>
#include <QHostAddress>
#include <QSet>

#include <algorithm>
#include <array>

namespace {
// Column captions in ServerColumn order; the static_assert makes a build with a column that has no
// caption fail to compile.
const char16_t* const Captions[] = {u"主机名称", u"IP地址", u"端口", u"登录账号", u"到期时间", u"网络状态", u"分组"};
static_assert(std::size(Captions) == size_t(ServerColumn::Count));

const QColor BadCell(0xFF, 0xC8, 0xC8);

// Letter case aside, one UTF-16 unit at a time: a table of every unit's folded form.
const std::array<char16_t, 65536>& foldTable()
{
    // Built once, on the first call, as a function-local static. Surrogate units stay as they are,
    // so each unit folds to exactly one unit and folded text keeps the length of its input.
    static const std::array<char16_t, 65536> table = [] {
        std::array<char16_t, 65536> folded{};
        for (char32_t c = 0; c < 65536; ++c)
            folded[c] = QChar::isSurrogate(c) ? char16_t(c) : char16_t(QChar::toCaseFolded(c));
        return folded;
    }();
    return table;
}

// Whether the text holds the folded needle, letter case aside; no allocation, so that a search of
// 100,000 rows keeps within a key stroke.
bool holdsFolded(QStringView text, QStringView needle, bool atStart = false)
{
    const qsizetype n = needle.size();
    if (n == 0)
        return true;
    if (text.size() < n)
        return false;
    const auto& fold = foldTable();
    const char16_t* hay = text.utf16();
    // Only the haystack is folded here; the needle is compared as given, so callers pass text that
    // Fold produced.
    const char16_t* key = needle.utf16();
    // With atStart only position 0 is tried, which turns the search into a prefix test.
    const qsizetype last = atStart ? 0 : text.size() - n;
    // Example: text "Web01" and needle "eb0": position 0 folds to 'w' and fails, and position 1
    // matches all three units.
    for (qsizetype i = 0; i <= last; ++i) {
        if (fold[hay[i]] != key[0])
            continue;
        qsizetype j = 1;
        while (j < n && fold[hay[i + j]] == key[j])
            ++j;
        if (j == n)
            return true;
    }
    return false;
}

// An IPv4 address in dotted decimal as a number; none for anything else.
std::optional<quint32> ipv4Number(QStringView text)
{
    quint32 value = 0;
    int parts = 0;
    int digits = 0;
    quint32 part = 0;
    for (const QChar c : text) {
        if (c.isDigit() && c.unicode() < 128) {
            part = part * 10 + quint32(c.unicode() - u'0');
            // Up to three digits per part, so "010" is read as 10, while "1000" or "256" returns
            // nothing.
            if (++digits > 3 || part > 255)
                return std::nullopt;
        } else if (c == u'.' && digits > 0 && parts < 3) {
            value = value << 8 | part;
            ++parts;
            digits = 0;
            part = 0;
        } else {
            return std::nullopt;
        }
    }
    // Exactly three dots and digits after the last one; "1.2.3" and "1.2.3." both give nothing,
    // and so does "1..2.3", whose second dot comes with no digits.
    if (parts != 3 || digits == 0)
        return std::nullopt;
    return value << 8 | part;
}

int threeWay(auto a, auto b)
{
    // With auto parameters this is a function template (C++20) and works for any type with
    // operator<.
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Addresses in order: IPv4 by number, then IPv6 by number, then names by their letters.
int compareAddresses(const QString& left, const QString& right)
{
    const QString a = UnbracketedAddress(left);
    const QString b = UnbracketedAddress(right);
    // kind gives 0 for IPv4, 1 for text that has a colon and parses as an address, and 2 for
    // everything else. When the kinds differ, that number alone decides, so every IPv4 address
    // precedes every IPv6 one, and both precede names.
    const auto kind = [](const QString& plain, std::optional<quint32>& v4, Q_IPV6ADDR& v6) {
        v4 = ipv4Number(plain);
        if (v4)
            return 0;
        QHostAddress parsed;
        if (plain.contains(u':') && parsed.setAddress(plain)) {
            v6 = parsed.toIPv6Address();
            return 1;
        }
        return 2;
    };
    std::optional<quint32> a4, b4;
    Q_IPV6ADDR a6{}, b6{};
    const int ka = kind(a, a4, a6);
    const int kb = kind(b, b4, b6);
    if (ka != kb)
        return threeWay(ka, kb);
    if (ka == 0)
        return threeWay(*a4, *b4);
    if (ka == 1)
        return std::memcmp(a6.c, b6.c, 16) < 0 ? -1 : (std::memcmp(a6.c, b6.c, 16) > 0 ? 1 : 0);
    return a.compare(b, Qt::CaseInsensitive);
}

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
    // A name's key is its case-folded UTF-8 after the class byte 2, so names sort after all
    // addresses.
    return QByteArray(1, char(2)) + plain.toCaseFolded().toUtf8();
}
}  // namespace

// ExpiredRow shades every cell of an expired server. ExpiredTip is that server's tooltip unless
// problem text takes its place.
const QColor ServerListModel::ExpiredRow(0xDC, 0xDC, 0xE6);
const QString ServerListModel::ExpiredTip = QStringLiteral("已过期");

// now_ is a clock function, UnixNow by default. data() calls it on each query, so expiry colouring
// follows the current time and not the time the rows were loaded.
ServerListModel::ServerListModel(QObject* parent) : QAbstractTableModel(parent), now_(UnixNow)
{
    for (int i = 0; i < col(ServerColumn::Count); ++i)
        captions_[i] = QString::fromUtf16(Captions[i]);
}

void ServerListModel::SetCaption(ServerColumn column, const QString& caption)
{
    captions_[col(column)] = caption;
    // Only that one section is reported, so header views repaint just it.
    emit headerDataChanged(Qt::Horizontal, col(column), col(column));
}

// RowOf reads rowOf_, so this must run after any change that shifts row numbers. If two rows share
// an ID the later row wins, because QHash::insert replaces.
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
    // probes_ stays index for index with rows_, and every load starts each server with a default
    // Probe.
    probes_ = QList<Probe>(rows_.size());
    reindex();
    endResetModel();
}

int ServerListModel::Unreadable() const
{
    // Counts the rows whose Readable() is false; Problems explains those rows.
    return int(std::count_if(rows_.begin(), rows_.end(), [](const ServerRecord& s) { return !s.Readable(); }));
}

void ServerListModel::ReplaceServers(const QList<ServerRecord>& servers)
{
    // One change for the rows from the first to the last rewritten: a view over the list then looks at
    // them in one pass, not once per server (a renewal of thousands of servers).
    int first = int(rows_.size());
    int last = -1;
    for (const ServerRecord& server : servers) {
        // IDs not in the list are skipped, so ReplaceServers never adds rows.
        const int row = RowOf(server.ID);
        if (row < 0)
            continue;
        // A server is probed anew when where it answers changed.
        if (server.Address != rows_[row].Address || server.Port != rows_[row].Port)
            probes_[row] = Probe{};
        // The record is rewritten where it stands, group included. Update sends here only servers
        // whose group is unchanged, and RefreshServers checks groups before calling.
        rows_[row] = server;
        first = std::min(first, row);
        last = std::max(last, row);
    }
    if (last >= 0)
        emit dataChanged(index(first, 0), index(last, col(ServerColumn::Count) - 1));
}

bool ServerListModel::RefreshServers(const QList<ServerRecord>& servers)
{
    // Only an unchanged shape qualifies: same count, and the same ID and group in each row.
    // Otherwise nothing is touched and false tells the caller to take a path that can move rows.
    if (servers.size() != rows_.size())
        return false;
    for (qsizetype row = 0; row < rows_.size(); ++row) {
        if (servers[row].ID != rows_[row].ID || servers[row].GroupName != rows_[row].GroupName)
            return false;
    }
    ReplaceServers(servers);
    return true;
}

void ServerListModel::AppendServers(const QList<ServerRecord>& servers)
{
    if (servers.isEmpty())
        return;
    // New rows go to the end whatever their group. Existing rows keep their numbers, so rowOf_ is
    // extended entry by entry instead of rebuilt.
    const int first = int(rows_.size());
    beginInsertRows({}, first, first + int(servers.size()) - 1);
    for (const ServerRecord& server : servers) {
        rowOf_.insert(server.ID, int(rows_.size()));
        rows_.append(server);
        probes_.append(Probe{});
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
    if (rows.isEmpty())
        return;
    // Descending order, with duplicates dropped, so an ID named twice is removed once.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Rows that stand together go together; many rows, or scattered ones, go as one change of layout,
    // which costs a view over the list one pass instead of one per run (a sorted view maps each run's
    // rows to places all over it).
    QList<std::pair<int, int>> runs;  // first, last
    for (const int row : rows) {
        // A row one below the current run's first row extends the run downward. Example: rows 9,
        // 8, 7, 3 give the runs (7,9) and (3,3).
        if (!runs.isEmpty() && runs.back().first == row + 1)
            runs.back().first = row;
        else
            runs.append({row, row});
    }
    // More than 8 runs, or more than ManyRows rows, takes the copy-and-swap path through relayout.
    if (runs.size() > 8 || rows.size() > ManyRows) {
        const QSet<int> gone(rows.begin(), rows.end());
        QList<ServerRecord> kept;
        QList<Probe> keptProbes;
        kept.reserve(rows_.size() - gone.size());
        keptProbes.reserve(rows_.size() - gone.size());
        for (int row = 0; row < rows_.size(); ++row) {
            if (!gone.contains(row)) {
                kept.append(rows_[row]);
                keptProbes.append(probes_[row]);
            }
        }
        relayout(std::move(kept), std::move(keptProbes));
        return;
    }
    // Runs come highest first, so removing one never shifts the rows of a run still to go. Row
    // numbers are reindexed once, at the end.
    for (const auto& [first, last] : runs) {
        beginRemoveRows({}, first, last);
        rows_.remove(first, last - first + 1);
        probes_.remove(first, last - first + 1);
        endRemoveRows();
    }
    reindex();
}

void ServerListModel::MoveRow(int from, int to)
{
    // Out-of-range and no-op moves are ignored without a signal.
    if (from == to || from < 0 || to < 0 || from >= rows_.size() || to >= rows_.size())
        return;
    // Qt counts the destination before the move: one past `to` when moving down.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    rows_.move(from, to);
    probes_.move(from, to);
    endMoveRows();
    reindex();
}

int ServerListModel::rankOf(const QString& groupName) const
{
    // A group not named in SetGroupOrder gets INT_MAX, so it ranks after every named group.
    return groupRank_.value(groupName, std::numeric_limits<int>::max());
}

void ServerListModel::SetGroupOrder(const QStringList& names)
{
    // Rows already listed are not moved; the ranks matter only when rows are placed later. If a
    // name appears twice, its first place is its rank.
    groupRank_.clear();
    for (int i = 0; i < names.size(); ++i) {
        if (!groupRank_.contains(names[i]))
            groupRank_.insert(names[i], i);
    }
}

qsizetype ServerListModel::placeFor(const QList<ServerRecord>& rows, const QString& groupName) const
{
    // A group already present takes new rows right after its last row, found by scanning from the
    // end.
    for (qsizetype row = rows.size(); row > 0; --row) {
        if (rows[row - 1].GroupName == groupName)
            return row;
    }
    // Otherwise new rows go before the first row whose group ranks higher. Example: with ranks
    // A=0, B=1, C=2 and rows A, A, C, a new B goes to index 2. Rows of unranked groups count as
    // higher than any ranked group.
    const int rank = rankOf(groupName);
    if (rank == std::numeric_limits<int>::max())
        return rows.size();
    QHash<QString, int> ranks;  // of the names met, so that each is looked up once
    for (qsizetype row = 0; row < rows.size(); ++row) {
        const QString& name = rows[row].GroupName;
        auto known = ranks.constFind(name);
        if (known == ranks.constEnd())
            known = ranks.insert(name, rankOf(name));
        if (*known > rank)
            return row;
    }
    return rows.size();
}

void ServerListModel::enter(QList<ServerRecord>& rows, QList<Probe>& probes, const QList<ServerRecord>& entering) const
{
    // By group, each group's servers in the order given.
    QStringList groups;
    QHash<QString, QList<ServerRecord>> byGroup;
    for (const ServerRecord& server : entering) {
        // Groups keep their first-appearance order, so placement does not depend on QHash
        // iteration order.
        auto group = byGroup.find(server.GroupName);
        if (group == byGroup.end()) {
            groups.append(server.GroupName);
            group = byGroup.insert(server.GroupName, {});
        }
        group->append(server);
    }
    for (const QString& group : groups) {
        const QList<ServerRecord>& servers = byGroup[group];
        // Each group is placed against the rows as they stand after earlier groups went in. Blank
        // records are inserted and then overwritten by the copy.
        const qsizetype at = placeFor(rows, group);
        rows.insert(at, servers.size(), ServerRecord());
        probes.insert(at, servers.size(), Probe{});
        std::copy(servers.begin(), servers.end(), rows.begin() + at);
    }
}

void ServerListModel::relayout(QList<ServerRecord> rows, QList<Probe> probes)
{
    emit layoutAboutToBeChanged();
    // Read after layoutAboutToBeChanged, so it includes indexes that views create in answer to
    // that signal. Each index is carried by the ID of its row's server and keeps its column; an
    // index whose server is gone becomes invalid.
    const QModelIndexList before = persistentIndexList();
    QStringList ids;
    ids.reserve(before.size());
    for (const QModelIndex& index : before)
        ids.append(index.row() < rows_.size() ? rows_[index.row()].ID : QString());
    rows_ = std::move(rows);
    probes_ = std::move(probes);
    reindex();
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const int row = RowOf(ids[i]);
        after.append(row >= 0 ? index(row, before[i].column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

void ServerListModel::RenameGroups(const QHash<QString, QString>& newNames)
{
    // In one pass: a group may take the name another one gave up in the same change.
    if (newNames.isEmpty())
        return;
    int first = -1;
    int last = -1;
    for (int row = 0; row < rows_.size(); ++row) {
        // The lookup keys on each row's name before this pass, so swapping A and B turns the A
        // rows into B and the B rows into A. Rows keep their places, and the keys of groupRank_
        // are not renamed.
        const auto renamed = newNames.constFind(rows_[row].GroupName);
        if (renamed == newNames.constEnd())
            continue;
        rows_[row].GroupName = *renamed;
        if (first < 0)
            first = row;
        last = row;
    }
    if (first >= 0)
        emit dataChanged(index(first, 0), index(last, col(ServerColumn::Count) - 1));
}

void ServerListModel::ReplaceGroup(const QString& groupName, QList<ServerRecord> servers)
{
    // The same servers in the same order, as when a group is read again and nothing changed: each
    // row is rewritten in place and probed anew, without laying out the whole list again (and without
    // a second copy of it).
    const auto first = std::find_if(rows_.begin(), rows_.end(),
                                    [&](const ServerRecord& server) { return server.GroupName == groupName; });
    // at is the group's first row, or rows_.size() when the group is absent; the size test then
    // fails for any non-empty list.
    const qsizetype at = first - rows_.begin();
    // The fast path needs the group's block to start at `at`, hold exactly servers.size() rows,
    // and be followed by a row of another group or the end. Example: group rows at 4 to 6 and
    // three servers with the same IDs rewrite rows 4 to 6.
    if (!servers.isEmpty() && at + servers.size() <= rows_.size() &&
        (at + servers.size() == rows_.size() || rows_[at + servers.size()].GroupName != groupName)) {
        bool same = true;
        for (qsizetype i = 0; same && i < servers.size(); ++i)
            same = rows_[at + i].ID == servers[i].ID && rows_[at + i].GroupName == groupName &&
                   servers[i].GroupName == groupName;
        if (same) {
            std::move(servers.begin(), servers.end(), rows_.begin() + at);
            std::fill(probes_.begin() + at, probes_.begin() + at + servers.size(), Probe{});
            emit dataChanged(index(int(at), 0), index(int(at + servers.size()) - 1, col(ServerColumn::Count) - 1));
            return;
        }
    }
    // In any other case the group is rebuilt and the whole layout changes.
    replaceGroupRows(groupName, std::move(servers));
}

void ServerListModel::replaceGroupRows(const QString& groupName, QList<ServerRecord> servers)
{
    QSet<QString> listed;  // a server read with the group goes from wherever the list had it
    for (const ServerRecord& server : std::as_const(servers))
        listed.insert(server.ID);
    QList<ServerRecord> rows;
    QList<Probe> probes;
    rows.reserve(rows_.size() + servers.size());
    probes.reserve(rows_.size() + servers.size());
    qsizetype at = -1;  // where the group's first row stood
    for (qsizetype row = 0; row < rows_.size(); ++row) {
        const bool ofGroup = rows_[row].GroupName == groupName;
        // at counts positions in the filtered list, so it is where the group's first row lands
        // once the rows above it that are dropped have gone.
        if (ofGroup && at < 0)
            at = rows.size();
        // Rows of the group are dropped, and so is any row elsewhere whose ID the new list names;
        // new list entries take their place.
        if (ofGroup || listed.contains(rows_[row].ID))
            continue;
        rows.append(rows_[row]);
        probes.append(probes_[row]);
    }
    if (at < 0)
        at = placeFor(rows, groupName);
    rows.insert(at, servers.size(), ServerRecord());
    probes.insert(at, servers.size(), Probe{});
    std::move(servers.begin(), servers.end(), rows.begin() + at);
    // New rows get default probes; every other row keeps its own.
    relayout(std::move(rows), std::move(probes));
}

void ServerListModel::Update(const QStringList& removed, const QList<ServerRecord>& changed,
                             const QList<ServerRecord>& added)
{
    // gone starts with the removed IDs. A changed server whose group differs joins it and is
    // entered again, so it lands with its new group.
    QSet<QString> gone(removed.begin(), removed.end());
    QList<ServerRecord> inPlace;
    QList<ServerRecord> entering;
    QSet<QString> seen;  // a server named twice gets one row
    // Added servers come before changed ones, so when an ID appears in both, the added entry wins.
    for (const QList<ServerRecord>* list : {&added, &changed}) {
        for (const ServerRecord& server : *list) {
            if (seen.contains(server.ID))
                continue;
            seen.insert(server.ID);
            const int row = RowOf(server.ID);
            if (row < 0) {
                entering.append(server);
            } else if (rows_[row].GroupName == server.GroupName) {
                inPlace.append(server);
            } else {
                gone.insert(server.ID);
                entering.append(server);
            }
        }
    }
    // Same-group changes are rewritten in place before any row moves, while RowOf still points at
    // the current rows.
    ReplaceServers(inPlace);
    if (entering.isEmpty()) {
        // With nothing to enter, only removals remain, and RemoveServers ignores IDs it does not
        // know.
        RemoveServers(QStringList(gone.begin(), gone.end()));
        return;
    }
    if (gone.isEmpty()) {
        // Servers that join one group stand together: inserted there.
        bool oneGroup = true;
        for (const ServerRecord& server : entering)
            oneGroup = oneGroup && server.GroupName == entering.front().GroupName;
        // With gone empty, every entering server is new to the list. If they all share one group
        // and number at most ManyRows, one beginInsertRows at placeFor adds them without relayout.
        if (oneGroup && entering.size() <= ManyRows) {
            const int at = int(placeFor(rows_, entering.front().GroupName));
            beginInsertRows({}, at, at + int(entering.size()) - 1);
            rows_.insert(at, entering.size(), ServerRecord());
            probes_.insert(at, entering.size(), Probe{});
            std::copy(entering.begin(), entering.end(), rows_.begin() + at);
            reindex();
            endInsertRows();
            return;
        }
    }
    QList<ServerRecord> rows;
    QList<Probe> probes;
    rows.reserve(rows_.size() + entering.size());
    probes.reserve(rows_.size() + entering.size());
    // Otherwise the list is rebuilt: departing rows are dropped, entering ones are placed by
    // group, and everything is swapped in with persistent indexes kept by ID.
    for (qsizetype row = 0; row < rows_.size(); ++row) {
        if (!gone.contains(rows_[row].ID)) {
            rows.append(rows_[row]);
            probes.append(probes_[row]);
        }
    }
    enter(rows, probes, entering);
    relayout(std::move(rows), std::move(probes));
}

void ServerListModel::ResetStatuses()
{
    if (rows_.isEmpty())
        return;
    // Only values derived from probes change, so the signal spans the HostName to Status columns
    // and names just the display, decoration and sort roles.
    probes_.fill(Probe{});
    emit dataChanged(index(0, col(ServerColumn::HostName)), index(int(rows_.size()) - 1, col(ServerColumn::Status)),
                     {Qt::DisplayRole, Qt::DecorationRole, SortRole});
}

QString ServerListModel::Fold(QStringView text)
{
    const auto& fold = foldTable();
    // The output has exactly the input's length, so a position in folded text is the same position
    // in the original.
    QString folded(text.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(folded.data());
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = fold[text.utf16()[i]];
    return folded;
}

bool ServerListModel::Matches(int row, QStringView folded) const
{
    const ServerRecord& server = rows_.at(row);
    // folded must come from Fold. A match may start anywhere in host name, address, port, account
    // or remark.
    return holdsFolded(server.HostName, folded) || holdsFolded(server.Address, folded) ||
           holdsFolded(server.Port, folded) || holdsFolded(server.Account, folded) ||
           holdsFolded(server.Remark, folded);
}

bool ServerListModel::StartsWith(int row, QStringView folded) const
{
    const ServerRecord& server = rows_.at(row);
    // A prefix test on the host name, the address as stored, and the address after
    // UnbracketedAddress.
    return holdsFolded(server.HostName, folded, true) || holdsFolded(server.Address, folded, true) ||
           holdsFolded(UnbracketedAddress(server.Address), folded, true);
}

int ServerListModel::Compare(int left, int right, ServerColumn column) const
{
    const ServerRecord& a = rows_.at(left);
    const ServerRecord& b = rows_.at(right);
    // A missing port or expiry compares as the largest value, so in ascending order unreadable
    // rows come after every known value.
    constexpr qint64 Unknown = std::numeric_limits<qint64>::max();
    switch (column) {
    case ServerColumn::HostName:
        return a.HostName.compare(b.HostName, Qt::CaseInsensitive);
    case ServerColumn::Address:
        return compareAddresses(a.Address, b.Address);
    case ServerColumn::Port:
        return threeWay(a.PortNumber ? qint64(*a.PortNumber) : Unknown, b.PortNumber ? qint64(*b.PortNumber) : Unknown);
    case ServerColumn::Account:
        return a.Account.compare(b.Account, Qt::CaseInsensitive);
    case ServerColumn::EndDate:
        return threeWay(a.Expiry.value_or(Unknown), b.Expiry.value_or(Unknown));
    case ServerColumn::Status:
        return threeWay(statusKey(left), statusKey(right));
    case ServerColumn::Group:
        return a.GroupName.compare(b.GroupName, Qt::CaseInsensitive);
    case ServerColumn::Count:
        break;
    }
    return 0;
}

ServerListModel::Probe ServerListModel::probeOf(const ServerStatus& status)
{
    if (status.Image == StatusImage::Probing)
        return {};
    // The round trip is checked before the image, so a connected status with a measured round trip
    // becomes Echo.
    if (status.RoundTripMs >= 0)
        return {Probe::Echo, status.RoundTripMs};
    if (status.Image == StatusImage::Connected)
        return {Probe::Connected, -1};
    // An invalid port is recognized by its text, the same text StatusMonitor::InvalidPort gives.
    if (status.Text == StatusMonitor::InvalidPort({}).Text)
        return {Probe::InvalidPort, -1};
    return {Probe::Disconnected, -1};
}

void ServerListModel::SetStatuses(const QList<ServerStatus>& statuses)
{
    // Batched like ReplaceServers: one dataChanged spans the lowest to the highest updated row,
    // and IDs not listed are skipped.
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
    // Echo and Connected both show the connected image; InvalidPort and Disconnected show the
    // disconnected one.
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
        // Example: a round trip of 35 shows as "35ms".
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
    // The problems are joined with a Chinese comma and followed by a fixed closing sentence.
    return problems.join(QStringLiteral("，")) + QStringLiteral("。请用“修改(F3)”改正，或删除这台服务器。");
}

qint64 ServerListModel::statusKey(int row) const
{
    // Answering ones by their round trip, then those that took a connection, then those not probed
    // (or not to be probed), then those that did not answer.
    const Probe& probe = probes_[row];
    // Step is 2^32, so any round trip below that sorts ahead of Connected. Example: 35 ms gives
    // 35, and Connected gives 4294967296.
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
    // Reached only for a value outside the enum, which sorts with the disconnected rows.
    return 3 * Step;
}

QVariant ServerListModel::sortKey(int row, ServerColumn column) const
{
    // Keys for SortRole follow Compare's classes: case-folded text, the byte key for addresses,
    // and the largest qint64 for unknown ports and dates.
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
    case ServerColumn::Status:
        return statusKey(row);
    case ServerColumn::Group:
        return server.GroupName.toCaseFolded();
    case ServerColumn::Count:
        break;
    }
    return {};
}

int ServerListModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: no valid index has children.
    return parent.isValid() ? 0 : int(rows_.size());
}

int ServerListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : col(ServerColumn::Count);
}

QVariant ServerListModel::data(const QModelIndex& index, int role) const
{
    // Stale indexes past the end of the rows or columns get no data.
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
            // A parsed expiry is shown through UtcDateText; otherwise the raw stored text is
            // shown.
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
            // The icon is picked by the StatusImage value; when images_ is shorter than that, no
            // icon is shown.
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
        // Marking a cell that failed to parse takes precedence over the expired row shade.
        if ((column == ServerColumn::Port && !server.PortNumber) || (column == ServerColumn::EndDate && !server.Expiry))
            return BadCell;
        if (server.Expiry && HasExpired(*server.Expiry, now_()))
            return ExpiredRow;
        return {};
    case Qt::ToolTipRole: {
        // Problem text takes precedence over the expired tip.
        const QString problems = Problems(server);
        if (!problems.isEmpty())
            return problems;
        if (server.Expiry && HasExpired(*server.Expiry, now_()))
            return ExpiredTip;
        return {};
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
    // No ItemIsEditable flag, so views cannot edit cells in place.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
