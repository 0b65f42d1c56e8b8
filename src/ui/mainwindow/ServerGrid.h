#pragma once
#include "core/data/ClientDataFile.h"
#include "ui/widgets/GridModel.h"

#include <QList>

// The columns of the main window's server grid, by name. Hidden columns hold what the commands need.
enum class ServerColumn
{
    Id,            // X0, hidden
    HostName,      // X1 "主机名称", with the row picture
    Ip,            // X2 "IP地址"
    Port,          // X3 "端口"
    Account,       // X4 "登录账号"
    Password,      // X5, hidden: the stored cipher text
    EndDate,       // X6 "到期时间": the date, red when it is near
    Status,        // X7 "网络状态"
    Remark,        // X8, hidden
    EndDateStamp,  // X9, hidden: the expiry as stored
    GroupId,       // X10, hidden
    GroupName,     // X11, hidden
    SortId,        // X12, hidden, never filled
    Count
};
constexpr int col(ServerColumn column)
{
    return int(column);
}

// The columns of the group grid.
enum class GroupColumn
{
    Chosen,  // N1, the check mark of the group on show
    Id,      // N2, hidden
    Name,    // N3 "分组信息"
    Count
};
constexpr int col(GroupColumn column)
{
    return int(column);
}

QList<GridColumn> ServerGridColumns();
QList<GridColumn> GroupGridColumns();

// The one place a server row is made: not probed yet ("检测中", yellow picture), the expiry in red
// when five days or less remain at `now`. The date shown is the UTC date of the stored expiry unless
// shownDate gives another text. A port or expiry that is no whole number shows as it is stored, on
// a red ground, and the row's tool tip says what needs mending.
GridModel::Row ServerRow(const ServerRecord& server, qint64 now, const QString& shownDate = {});

// The title of the server list: "主机列表", and how many listed servers need mending.
QString ServerListTitle(int unreadable);
