/*
 * A read-only table view over a GridModel built from the column list, with single-row selection
 * and compact fixed-height rows. Each GridColumn sets its column's visibility and width. Clicks
 * are re-emitted as CellClick(column, row) and double-clicks as DblClick.
 */
#include "controls/NextGrid.h"

#include <QHeaderView>

TNextGrid::TNextGrid(QList<GridColumn> columns, QWidget* parent)
    : QTableView(parent), model_(new GridModel(std::move(columns), this))
{
    setModel(model_);
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(18);  // compact rows: thousands of servers are listed
    verticalHeader()->setDefaultSectionSize(20);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setFixedHeight(20);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setStretchLastSection(true);

    const QList<GridColumn>& columnInfo = model_->Columns();
    for (int i = 0; i < columnInfo.size(); ++i) {
        // A width of zero or less keeps the view's default width.
        setColumnHidden(i, !columnInfo[i].Visible);
        if (columnInfo[i].Width > 0)
            setColumnWidth(i, columnInfo[i].Width);
    }

    connect(this, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { emit CellClick(index.column(), index.row()); });
}

int TNextGrid::SelectedRow() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    // Returns -1 when no row is selected.
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TNextGrid::SetSelectedRow(int row)
{
    // Any out-of-range row, -1 included, clears the selection, so passing back what SelectedRow
    // returned also restores the empty case.
    if (row < 0 || row >= RowCount()) {
        clearSelection();
        return;
    }
    selectRow(row);
}

void TNextGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The base class handles the event before DblClick is emitted.
    QTableView::mouseDoubleClickEvent(event);
    emit DblClick();
}
