/*
 * Fills the group list grid: the column set, the rows (two fixed view rows, then one row per
 * group), and the check mark plus colouring of the chosen row. Callers rebuild rows with
 * SetGroupListRows before marking, since marking walks whatever rows the model holds.
 */
#include "ui/mainwindow/GroupList.h"

QString AllServersCaption()
{
    return QStringLiteral("全部服务器");
}

QString ExpiringCaption()
{
    return QStringLiteral("即将到期");
}

QList<GridColumn> GroupListColumns()
{
    QList<GridColumn> columns = {
        {QStringLiteral("chosen"), QStringLiteral("选择"), false, 40, true, true},
        {QStringLiteral("id"), QStringLiteral("ID"), false, -1, true, false},
        {QStringLiteral("name"), QStringLiteral("分组信息"), true, -1, false, false},
    };
    // Ties the column list to the enum, so a new GroupColumn value without a matching column fails
    // in debug builds.
    Q_ASSERT(columns.size() == col(GroupColumn::Count));
    return columns;
}

void SetGroupListRows(GridModel& model, const QList<GroupRecord>& groups)
{
    QList<GridModel::Row> rows;
    rows.reserve(groups.size() + ViewRows);
    // The caption order here must match AllServersRow and ExpiringRow.
    for (const QString& caption : {AllServersCaption(), ExpiringCaption()}) {
        GridModel::Row row = model.MakeRow();
        row.Cells[col(GroupColumn::Name)] = caption;
        rows.append(std::move(row));
    }
    for (const GroupRecord& group : groups) {
        GridModel::Row row = model.MakeRow();
        row.Cells[col(GroupColumn::Id)] = group.ID;
        row.Cells[col(GroupColumn::Name)] = group.GroupName;
        rows.append(std::move(row));
    }
    model.SetRows(std::move(rows));
}

void MarkGroupRow(GridModel& model, int chosen, const QColor& highlight, const QColor& window)
{
    // A chosen of -1, or any index past the last row, leaves every row unchecked and in the window
    // colour.
    for (int i = 0; i < model.RowCount(); ++i) {
        model.SetChecked(col(GroupColumn::Chosen), i, i == chosen);
        for (int c = 0; c < col(GroupColumn::Count); ++c)
            model.SetCellColor(c, i, i == chosen ? highlight : window);
    }
}
