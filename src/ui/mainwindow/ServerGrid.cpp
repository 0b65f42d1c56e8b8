/*
 * Builds the column layouts of the main window's server and group grids, turns one ServerRecord
 * into a grid row and titles the server list. Both column lists assert that their length equals
 * the Count of the matching enum, because cells are addressed by position through col(). ServerRow
 * fills each cell except SortId and colours a near expiry red. For a record that is not Readable,
 * it marks the unreadable port or expiry cell with a pale red ground and explains it in the row's
 * tool tip. ServerListTitle adds the count of such records.
 */
#include "ui/mainwindow/ServerGrid.h"

#include "core/datamodule/DataModuleView.h"
#include "core/text/TextRoutines.h"

#include <QColor>

namespace {
// The sixth GridColumn field is always false here. Only the group grid's N1 column is written out
// in full so that it can set that field to true.
GridColumn column(const char16_t* name, const char16_t* caption, bool visible, int width, bool centred = true)
{
    return {QString::fromUtf16(name), QString::fromUtf16(caption), visible, width, centred, false};
}
}  // namespace

QList<GridColumn> ServerGridColumns()
{
    QList<GridColumn> columns = {
        column(u"X0", u"ID", false, -1),       column(u"X1", u"主机名称", true, 210, false),
        column(u"X2", u"IP地址", true, 100),   column(u"X3", u"端口", true, 40),
        column(u"X4", u"登录账号", true, 100), column(u"X5", u"登录密码", false, -1),
        column(u"X6", u"到期时间", true, 100), column(u"X7", u"网络状态", true, 78),
        column(u"X8", u"备注", false, -1),     column(u"X9", u"到期时间戳", false, -1),
        column(u"X10", u"分组ID", false, -1),  column(u"X11", u"分组", false, -1),
        column(u"X12", u"排序ID", false, -1),
    };
    // The list order must follow ServerColumn. Adding an enum value without a column, or the
    // reverse, trips this assert in debug builds.
    Q_ASSERT(columns.size() == col(ServerColumn::Count));
    return columns;
}

QList<GridColumn> GroupGridColumns()
{
    QList<GridColumn> columns = {
        {QStringLiteral("N1"), QStringLiteral("选择"), false, 40, true, true},
        column(u"N2", u"ID", false, -1),
        column(u"N3", u"分组信息", true, -1, false),
    };
    Q_ASSERT(columns.size() == col(GroupColumn::Count));
    return columns;
}

GridModel::Row ServerRow(const ServerRecord& server, qint64 now, const QString& shownDate)
{
    GridModel::Row row;
    // Sizing to Count makes every col() index valid. SortId is never set, so it stays an empty
    // string.
    row.Cells.resize(col(ServerColumn::Count));
    row.Image = TDataModuleView::ImageProbing;
    const auto set = [&row](ServerColumn column, const QString& text) { row.Cells[col(column)] = text; };
    set(ServerColumn::Id, server.ID);
    set(ServerColumn::HostName, server.HostName);
    set(ServerColumn::Ip, server.IP);
    set(ServerColumn::Port, server.Port);
    set(ServerColumn::Account, server.Account);
    set(ServerColumn::Password, server.PWD);
    set(ServerColumn::EndDate, shownDate.isNull() ? UtcDateText(server.EndDateValue) : shownDate);
    set(ServerColumn::Status, QStringLiteral("检测中"));
    set(ServerColumn::Remark, server.Descr);
    set(ServerColumn::EndDateStamp, server.EndDate);
    set(ServerColumn::GroupId, server.GroupID);
    set(ServerColumn::GroupName, server.GroupName);
    // Only a readable expiry is compared with now. An unreadable one is handled below, where its
    // stored text replaces the date.
    if (server.EndDateReadable && ExpiresSoon(server.EndDateValue, now)) {
        // Fore is sized only when a colour is set, so rows without a near expiry carry an empty
        // Fore list.
        row.Fore.resize(row.Cells.size());
        row.Fore[col(ServerColumn::EndDate)] = QColor(Qt::red).rgba();
    }
    // Readable rows end here. The rest of the function runs only for a record whose port or expiry
    // could not be read.
    if (server.Readable())
        return row;
    // Only an edit from outside the program makes such a row: shown as stored, marked, explained.
    const auto stored = [](const QString& text) { return text.isEmpty() ? QStringLiteral("（空）") : text; };
    const QRgb mark = QColor(0xFF, 0xC8, 0xC8).rgba();
    row.Back.resize(row.Cells.size());
    QStringList problems;
    if (!server.PortReadable) {
        row.Back[col(ServerColumn::Port)] = mark;
        problems << QStringLiteral("端口“%1”不是端口号").arg(stored(server.Port));
    }
    // This overrides both the UTC date and any shownDate, so the user sees exactly the stored text
    // that needs mending.
    if (!server.EndDateReadable) {
        set(ServerColumn::EndDate, server.EndDate);
        row.Back[col(ServerColumn::EndDate)] = mark;
        problems << QStringLiteral("到期时间“%1”无法识别").arg(stored(server.EndDate));
    }
    // For example, with port "abc" and a readable expiry, the tool tip reads
    // "端口“abc”不是端口号。请用“修改(F3)”改正，或删除这台服务器。". Several problems are joined with "，".
    row.ToolTip = problems.join(QStringLiteral("，")) + QStringLiteral("。请用“修改(F3)”改正，或删除这台服务器。");
    return row;
}

QString ServerListTitle(int unreadable)
{
    // With nothing to mend the title stays plain. Otherwise the count is shown, e.g. 2 gives
    // "主机列表（2 台服务器的记录需要修改，见标红的格子）".
    if (unreadable == 0)
        return QStringLiteral("主机列表");
    return QStringLiteral("主机列表（%1 台服务器的记录需要修改，见标红的格子）").arg(unreadable);
}
