#pragma once
#include "core/servers/ServerRecord.h"
#include "ui/widgets/GridModel.h"

#include <QColor>
#include <QList>

// The columns of the group list.
enum class GroupColumn
{
    Chosen,  // the check mark of the group on show, hidden
    Id,      // hidden
    Name,    // "分组信息"
    Count
};
constexpr int col(GroupColumn column)
{
    return int(column);
}

// The two views above the groups, in their rows: every server, and those that expire soon.
inline constexpr int AllServersRow = 0;
inline constexpr int ExpiringRow = 1;
inline constexpr int ViewRows = 2;  // the first group's row
QString AllServersCaption();        // "全部服务器"
QString ExpiringCaption();          // "即将到期"

QList<GridColumn> GroupListColumns();
// The two views and then the groups in stored order, replacing the rows. A view's row has no
// identifier.
void SetGroupListRows(GridModel& model, const QList<GroupRecord>& groups);
// The check mark and the highlight on the row of the group on show, the window's colour on the others.
void MarkGroupRow(GridModel& model, int chosen, const QColor& highlight, const QColor& window);
