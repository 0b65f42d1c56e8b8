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

QList<GridColumn> GroupListColumns();
// The groups in stored order, replacing the rows.
void SetGroupRows(GridModel& model, const QList<GroupRecord>& groups);
// The check mark and the highlight on the row of the group on show, the window's colour on the others.
void MarkGroupRow(GridModel& model, int chosen, const QColor& highlight, const QColor& window);
