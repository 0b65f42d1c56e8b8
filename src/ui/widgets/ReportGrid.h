#pragma once
#include "ui/widgets/GridModel.h"

#include <QElapsedTimer>
#include <QTableView>

#include <functional>

// A report grid: grid lines, header of height 20, whole-row single selection, columns that the user
// cannot move, rows of height 20. Over a GridModel of its own (made from the columns), or over the
// model its owner sets. Tab leaves the grid instead of walking its cells; the menu key and Shift+F10
// ask for the context menu at the current row.
class ReportGrid final : public QTableView
{
    Q_OBJECT
public:
    explicit ReportGrid(QList<GridColumn> columns, QWidget* parent = nullptr);
    explicit ReportGrid(QWidget* parent = nullptr);

    // The grid's own model; none when the owner set another.
    GridModel* Model() const { return model_; }
    int RowCount() const { return model() ? model()->rowCount() : 0; }
    int SelectedRow() const;  // the current row when it is selected; -1 when no row is selected
    void SetSelectedRow(int row);
    // Every selected row, in ascending order. Read from the selection's ranges: asking the selection row
    // by row takes a time that grows with the square of the rows selected.
    QList<int> SelectedRows() const;
    // Selects these rows (a run of neighbours as one range) with the first of them current.
    void SelectRows(QList<int> rows);
    // Column widths of the visible columns, hidden columns, by position.
    void SetColumns(const QList<int>& widths, const QList<int>& hidden);

    // Row moving: a row pressed and released over another row is asked to move there (RowDropped);
    // a grid with its own model moves it itself. Shows the row indicator.
    void SetRowMoving(bool on);
    bool RowMoving() const { return rowMoving_; }

    // Type-ahead: the row whose text starts with what was typed in quick succession; -1 when none,
    // and then nothing is selected. Without it, the view's own search is used.
    std::function<int(const QString& typed)> TypeAhead;
    void keyboardSearch(const QString& search) override;

signals:
    void CellClick(int column, int row);
    void DblClick();
    void ReturnPressed();  // Enter on a selected row
    void EscapePressed();
    void RowDropped(int from, int to);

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
    void setUp();

    GridModel* model_ = nullptr;
    bool rowMoving_ = false;
    int pressedRow_ = -1;
    QString typed_;
    QElapsedTimer lastKey_;
};
