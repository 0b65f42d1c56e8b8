#pragma once
#include "ui/widgets/GridModel.h"

#include <QTableView>

// A report grid: grid lines, header of height 20, whole-row single selection, columns that the user
// cannot move. Hidden columns still hold their cells. Hint carries free text for its owner.
class ReportGrid final : public QTableView
{
    Q_OBJECT
public:
    ReportGrid(QList<GridColumn> columns, QWidget* parent = nullptr);

    GridModel* Model() const { return model_; }
    int RowCount() const { return model_->RowCount(); }
    int SelectedRow() const;  // -1 when no row is selected
    void SetSelectedRow(int row);

    QString Hint;

    // Row moving: a row pressed and released over another row moves there. Shows the row indicator.
    void SetRowMoving(bool on);
    bool RowMoving() const { return rowMoving_; }

signals:
    void CellClick(int column, int row);
    void DblClick();
    void ReturnPressed();  // Enter on a selected row
    void RowMoved(int from, int to);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // A double-click counts anywhere in the grid, also below the last row.
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // A cell whose text does not fit shows it whole as a tooltip.
    bool viewportEvent(QEvent* event) override;
    // Home and End go to the first and the last row: the grid selects whole rows.
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;

private:
    GridModel* model_;
    bool rowMoving_ = false;
    int pressedRow_ = -1;
};
