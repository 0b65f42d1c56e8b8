/*
 * Sets up a QTableView as a compact, read-only grid of whole rows, either over a GridModel it
 * builds from column descriptions (model_) or over a model the owner sets later. The selection
 * helpers read and write the selection model by row ranges, and SelectedRow prefers the current
 * row over the others. Key and mouse handlers turn Enter, Escape, double-clicks, the menu key and
 * typed text into the class's signals or row choices. Row moving is split over two handlers: the
 * press records the row in pressedRow_, and the release moves it in the grid's own model and
 * signals RowDropped.
 */
#include "ui/widgets/ReportGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QToolTip>

#include <algorithm>
#include <utility>

// Column visibility and widths are applied after setModel and setUp, so they act on the header
// sections of the model just set. A width of 0 or less keeps the header's default width for that
// column.
ReportGrid::ReportGrid(QList<GridColumn> columns, QWidget* parent)
    : QTableView(parent), model_(new GridModel(std::move(columns), this))
{
    setModel(model_);
    setUp();
    const QList<GridColumn>& columnInfo = model_->Columns();
    for (int i = 0; i < columnInfo.size(); ++i) {
        setColumnHidden(i, !columnInfo[i].Visible);
        if (columnInfo[i].Width > 0)
            setColumnWidth(i, columnInfo[i].Width);
    }
}

// model_ stays null, so Model() returns null and a row drop is left to whoever handles RowDropped.
ReportGrid::ReportGrid(QWidget* parent) : QTableView(parent)
{
    setUp();
}

// Widths and hidden are both by column position. A width of 0 or less leaves that column's width
// alone, and every column not listed in hidden is shown again, so one call sets the whole hidden
// state. Example: widths {80, 0, 120} and hidden {1} give column 0 80 px, column 1 hidden at its
// old width, and column 2 120 px.
void ReportGrid::SetColumns(const QList<int>& widths, const QList<int>& hidden)
{
    for (int i = 0; i < widths.size(); ++i) {
        if (widths[i] > 0)
            setColumnWidth(i, widths[i]);
    }
    for (int i = 0; model() && i < model()->columnCount(); ++i)
        setColumnHidden(i, hidden.contains(i));
}

void ReportGrid::setUp()
{
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab goes to the next control: walking the cells would move the selection a row every few presses.
    setTabKeyNavigation(false);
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
    // CellClick gives the column before the row, the reverse of the index's own order.
    connect(this, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { emit CellClick(index.column(), index.row()); });
}

// Example: with rows 3 and 7 selected and the current cell in row 7, the result is 7; with the
// current cell in unselected row 5, it is 3, the lowest selected row.
int ReportGrid::SelectedRow() const
{
    if (!selectionModel())
        return -1;
    const QModelIndex current = currentIndex();
    if (current.isValid() && selectionModel()->isRowSelected(current.row(), current.parent()))
        return current.row();
    const QList<int> rows = SelectedRows();
    return rows.isEmpty() ? -1 : rows.first();
}

// Ranges under a parent are skipped, so only top-level rows count. The sort and the removal of
// repeats are needed because several ranges of one selection can cover the same row.
QList<int> ReportGrid::SelectedRows() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        if (range.parent().isValid())
            continue;
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// The list is taken by value so it can be sorted in place. Rows outside 0..RowCount()-1 and
// repeats are dropped, and an empty result clears the selection. Example: {5, 2, 3, 3, -1, 9} on a
// 10-row grid becomes {2, 3, 5, 9}, selected as the ranges 2–3, 5 and 9. The grid's
// single-selection mode limits the user, not this call, so several rows can end up selected.
void ReportGrid::SelectRows(QList<int> rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(), [this](int row) { return row < 0 || row >= RowCount(); }),
               rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.isEmpty() || !selectionModel()) {
        clearSelection();
        return;
    }
    QItemSelection selection;
    const int lastColumn = model()->columnCount() - 1;
    // Each pass extends last while the next row follows on directly, then adds one range from
    // column 0 to the last column.
    for (qsizetype first = 0; first < rows.size();) {
        qsizetype last = first;
        while (last + 1 < rows.size() && rows[last + 1] == rows[last] + 1)
            ++last;
        selection.append(QItemSelectionRange(model()->index(rows[first], 0), model()->index(rows[last], lastColumn)));
        first = last + 1;
    }
    // The current index moves first with NoUpdate so the selection is not touched; the select call
    // then replaces the whole selection in one step.
    selectionModel()->setCurrentIndex(model()->index(rows.first(), 0), QItemSelectionModel::NoUpdate);
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ReportGrid::SetSelectedRow(int row)
{
    if (row < 0 || row >= RowCount()) {
        clearSelection();
        return;
    }
    // This row alone, whatever keys are held and however many rows the grid lets the user select;
    // the current cell in the first column shown.
    int column = 0;
    // The loop stops at the last column even when that column is hidden. Example: with four
    // columns of which 0 and 1 are hidden, the current cell goes to column 2.
    while (column + 1 < model()->columnCount() && isColumnHidden(column))
        ++column;
    // ClearAndSelect with Rows selects the whole row and drops every other selected row in the
    // same call.
    selectionModel()->setCurrentIndex(model()->index(row, column),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// The base handler runs first; DblClick follows whether or not the double-click hit a cell.
void ReportGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    emit DblClick();
}

void ReportGrid::keyPressEvent(QKeyEvent* event)
{
    // Enter with no row selected is passed on to the base handler.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && SelectedRow() >= 0) {
        event->accept();
        emit ReturnPressed();
        return;
    }
    // The menu key and Shift+F10 are taken only when the owner asked for custom menus; otherwise
    // they go to the base handler like any other key.
    const bool menuKey =
        event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (menuKey && contextMenuPolicy() == Qt::CustomContextMenu) {
        // At the current row, or at the grid's top when there is none.
        const QModelIndex current = currentIndex();
        const QRect cell = current.isValid() ? visualRect(current) : QRect();
        // visualRect is in viewport coordinates, as the signal's point is. A current row scrolled
        // out of view falls back to a point near the viewport's top-left corner.
        const QPoint at = cell.isValid() && viewport()->rect().contains(cell.center()) ? cell.center() : QPoint(5, 5);
        event->accept();
        emit customContextMenuRequested(at);
        return;
    }
    // Escape is signalled and then still handled by the base, so the view sees it as well.
    if (event->key() == Qt::Key_Escape)
        emit EscapePressed();
    QTableView::keyPressEvent(event);
}

// Returning true for every tooltip event keeps the base's own tooltip from showing.
bool ReportGrid::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QTableView::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    const QString text = index.isValid() ? index.data(Qt::DisplayRole).toString() : QString();
    const QString tip = index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
    const QRect cell = visualRect(index);
    // The text, the cell's margins and a picture before it when there is one.
    int needed = fontMetrics().horizontalAdvance(text) +
                 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 4;
    // Example: text 120 px wide with a focus margin of 2 px needs 120 + 4 + 4 = 128; an icon of 16
    // px adds 20, giving 148, so in a cell 140 px wide the text goes into the tip. When the view
    // has no icon size set, the style's small icon size is used for the picture.
    if (!index.data(Qt::DecorationRole).isNull())
        needed += iconSize().isValid() ? iconSize().width() + 4 : style()->pixelMetric(QStyle::PM_SmallIconSize) + 4;
    // The model's own tip (what to mend, "已过期"), after the whole text when that does not fit.
    QStringList lines;
    // The cell text goes into the tip only when it is cut off.
    if (!text.isEmpty() && needed > cell.width())
        lines << text;
    if (!tip.isEmpty())
        lines << tip;
    // The cell's rect is passed so the tip hides when the pointer leaves that cell; with nothing
    // to show, any open tip is hidden.
    if (!lines.isEmpty())
        QToolTip::showText(help->globalPos(), lines.join(u'\n'), viewport(), cell);
    else
        QToolTip::hideText();
    return true;
}

// Example: in QTableView, Home alone goes to the first column of the current row and Ctrl+Home
// goes to the first row. Adding Control makes Home and End always reach the first or the last row.
QModelIndex ReportGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    if (cursorAction == MoveHome || cursorAction == MoveEnd)
        modifiers |= Qt::ControlModifier;  // the table's own Home and End stay in the row
    return QTableView::moveCursor(cursorAction, modifiers);
}

// Example: with an interval of 400 ms, "a" and then "b" 200 ms later looks up "ab", while "c"
// typed after a one-second pause looks up "c" alone. lastKey_ is invalid until the first key, so
// that key always starts a fresh text.
void ReportGrid::keyboardSearch(const QString& search)
{
    if (!TypeAhead) {
        QTableView::keyboardSearch(search);
        return;
    }
    // Keys typed within the platform's interval make one text; a pause starts a new one.
    if (!lastKey_.isValid() || lastKey_.elapsed() > QApplication::keyboardInputInterval())
        typed_.clear();
    lastKey_.restart();
    typed_ += search;
    const int row = TypeAhead(typed_);
    if (row < 0) {
        clearSelection();  // never a near miss
        return;
    }
    // SetSelectedRow replaces the selection and makes the row current; scrollTo then brings the
    // row into view.
    SetSelectedRow(row);
    scrollTo(model()->index(row, 0));
}

// When on, the vertical header becomes a 12 px strip to press rows on. When off, it is hidden and
// its width returns to its size hint.
void ReportGrid::SetRowMoving(bool on)
{
    rowMoving_ = on;
    verticalHeader()->setVisible(on);
    verticalHeader()->setFixedWidth(on ? 12 : verticalHeader()->sizeHint().width());
}

void ReportGrid::mousePressEvent(QMouseEvent* event)
{
    QTableView::mousePressEvent(event);
    // The row is recorded after the base handler runs, and only for a left press while row moving
    // is on. rowAt gives -1 below the last row, and then the release does nothing.
    pressedRow_ = rowMoving_ && event->button() == Qt::LeftButton ? rowAt(event->position().toPoint().y()) : -1;
}

void ReportGrid::mouseReleaseEvent(QMouseEvent* event)
{
    QTableView::mouseReleaseEvent(event);
    // exchange clears the press on every release, so a later release without a fresh press never
    // moves a row.
    const int from = std::exchange(pressedRow_, -1);
    if (!rowMoving_ || event->button() != Qt::LeftButton || from < 0 || RowCount() == 0)
        return;
    // Released above the first row or below the last one: the row goes to that end.
    const int y = event->position().toPoint().y();
    int to = rowAt(y);
    // Example: with 10 rows, a press on row 2 released below the last row gives to = 9; released
    // above the first row, it gives 0.
    if (to < 0)
        to = y < 0 ? 0 : RowCount() - 1;
    if (to == from)
        return;
    // Only the grid's own model is moved here, and the moved row is then selected at its new
    // place. With another model, the owner moves the row in answer to RowDropped. The signal
    // carries the positions from before the move.
    if (model_) {
        model_->MoveRow(from, to);
        SetSelectedRow(to);
    }
    emit RowDropped(from, to);
}
