/*
 * Holds report rows as text cells, with a picture index per row and optional per-cell colours, all
 * addressed as (column, row). Every public accessor checks the row and column and throws
 * std::out_of_range on a bad one before any notice goes out. Each change sends the narrowest Qt
 * notice it can: insert, remove or move for structure, a reset for a whole new list, and
 * dataChanged for cells. FindRow keeps a hash of one column's text built on first use. Each change
 * that could move rows or alter that column drops the hash through forgetIndex.
 */
#include "ui/widgets/GridModel.h"

#include <stdexcept>

GridModel::GridModel(QList<GridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns))
{}

void GridModel::SetImages(const QList<QIcon>& images, int imageColumn)
{
    images_ = images;
    imageColumn_ = imageColumn;
}

GridModel::Row GridModel::MakeRow() const
{
    Row row;
    // A new row has one empty cell per column, no picture (Image -1) and no colours.
    row.Cells.resize(columns_.size());
    return row;
}

GridModel::Row& GridModel::rowAt(int row)
{
    // Because rowAt checks before it returns, a caller that uses it first throws before it touches
    // rows_ or emits a notice.
    if (row < 0 || row >= rows_.size())
        throw std::out_of_range("grid row out of range");
    return rows_[row];
}

const GridModel::Row& GridModel::rowAt(int row) const
{
    if (row < 0 || row >= rows_.size())
        throw std::out_of_range("grid row out of range");
    return rows_[row];
}

void GridModel::checkColumn(int column) const
{
    if (column < 0 || column >= columns_.size())
        throw std::out_of_range("grid column out of range");
}

int GridModel::AddRow()
{
    return AddRow(MakeRow());
}

int GridModel::AddRow(Row contents)
{
    // Too few cells are padded with empty strings, and cells beyond the column count are cut off.
    contents.Cells.resize(columns_.size());
    const int row = RowCount();
    // The appended row's cells are not in FindRow's hash, so the hash is dropped.
    forgetIndex();
    beginInsertRows({}, row, row);
    rows_.append(std::move(contents));
    endInsertRows();
    return row;
}

void GridModel::ReplaceRow(int row, Row contents)
{
    contents.Cells.resize(columns_.size());
    rowAt(row) = std::move(contents);
    forgetIndex();
    // No role list is given, so views treat every role of the row as changed.
    emit dataChanged(index(row, 0), index(row, int(columns_.size()) - 1));
}

void GridModel::DeleteRow(int row)
{
    // Called only for its range check, so a bad row throws before beginRemoveRows.
    rowAt(row);
    forgetIndex();
    beginRemoveRows({}, row, row);
    rows_.removeAt(row);
    endRemoveRows();
}

void GridModel::MoveRow(int from, int to)
{
    // Both ends must be existing rows, because `to` is the row's final index, not an insertion
    // point.
    rowAt(from);
    rowAt(to);
    if (from == to)
        return;
    forgetIndex();
    // Qt counts the destination before the move: one past `to` when moving down.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    rows_.move(from, to);
    endMoveRows();
}

void GridModel::ClearRows()
{
    // Clearing is a model reset to no rows, so views drop every selection.
    SetRows({});
}

void GridModel::SetRows(QList<Row> rows)
{
    forgetIndex();
    beginResetModel();
    rows_ = std::move(rows);
    // Each row is padded or cut to the column count, as AddRow does.
    for (Row& row : rows_)
        row.Cells.resize(columns_.size());
    endResetModel();
}

QString GridModel::Cell(int column, int row) const
{
    checkColumn(column);
    return rowAt(row).Cells.at(column);
}

void GridModel::SetCell(int column, int row, const QString& text)
{
    checkColumn(column);
    rowAt(row).Cells[column] = text;
    // Only a hash over this column goes stale. A hash over another column is kept.
    forgetIndex(column);
    // CheckStateRole is included because a check-box column shows this text as its check state.
    changed(column, row, {Qt::DisplayRole, Qt::CheckStateRole});
}

int GridModel::FindRow(int column, const QString& text) const
{
    checkColumn(column);
    // The hash is rebuilt only when another column is asked for than last time. QHash::insert
    // overwrites, so if rows 0 and 4 both hold "a", FindRow returns 4.
    if (indexedColumn_ != column) {
        index_.clear();
        index_.reserve(rows_.size());
        for (int row = 0; row < rows_.size(); ++row)
            index_.insert(rows_[row].Cells.at(column), row);
        indexedColumn_ = column;
    }
    return index_.value(text, -1);
}

void GridModel::forgetIndex(int column)
{
    // A column of -1 drops the hash whichever column it covers.
    if (indexedColumn_ >= 0 && (column < 0 || column == indexedColumn_)) {
        indexedColumn_ = -1;
        index_.clear();
    }
}

bool GridModel::Checked(int column, int row) const
{
    // The check state is stored as the text "1". Any other text, "0" or empty included, reads as
    // unchecked.
    return Cell(column, row) == u"1";
}

void GridModel::SetChecked(int column, int row, bool checked)
{
    SetCell(column, row, checked ? QStringLiteral("1") : QStringLiteral("0"));
}

void GridModel::SetImagesAndCells(int column, const QList<RowUpdate>& updates)
{
    checkColumn(column);
    if (updates.isEmpty())
        return;
    forgetIndex(column);
    // first starts past the end and last before the start, so the first update sets both.
    int first = RowCount();
    int last = -1;
    for (const RowUpdate& update : updates) {
        Row& row = rowAt(update.Row);
        row.Image = update.Image;
        row.Cells[column] = update.Text;
        first = std::min(first, update.Row);
        last = std::max(last, update.Row);
    }
    // The notice spans the image column and the text column, whichever comes first. With pictures
    // in column 0 and text in column 3 it covers columns 0 to 3 for rows first to last. With no
    // image column (-1) it covers only `column`.
    const int left = imageColumn_ >= 0 ? std::min(imageColumn_, column) : column;
    const int right = std::max(imageColumn_, column);
    emit dataChanged(index(first, left), index(last, right), {Qt::DisplayRole, Qt::DecorationRole});
}

int GridModel::ImageIndex(int row) const
{
    return rowAt(row).Image;
}

void GridModel::SetImageIndex(int row, int image)
{
    rowAt(row).Image = image;
    // With no image column, the picture is stored but no view is told, since no column shows it.
    if (imageColumn_ >= 0)
        changed(imageColumn_, row, {Qt::DecorationRole});
}

namespace {
QColor colourAt(const QList<QRgb>& colours, int column)
{
    // A stored 0 means the default colour, so an rgba of 0 (transparent black) also reads back as
    // the default. An invalid QColor makes data return nothing, and the view uses its own colour.
    return column < colours.size() && colours[column] != 0 ? QColor::fromRgba(colours[column]) : QColor();
}
void setColourAt(QList<QRgb>& colours, int column, int count, const QColor& colour)
{
    // The per-column list is created full length only on the first colour, so rows without colours
    // keep it empty.
    if (colours.isEmpty())
        colours.resize(count);
    // An invalid QColor puts the cell back to the default.
    colours[column] = colour.isValid() ? colour.rgba() : 0;
}
}  // namespace

QColor GridModel::FontColor(int column, int row) const
{
    return colourAt(rowAt(row).Fore, column);
}

void GridModel::SetFontColor(int column, int row, const QColor& color)
{
    checkColumn(column);
    setColourAt(rowAt(row).Fore, column, int(columns_.size()), color);
    changed(column, row, {Qt::ForegroundRole});
}

QColor GridModel::CellColor(int column, int row) const
{
    return colourAt(rowAt(row).Back, column);
}

void GridModel::SetCellColor(int column, int row, const QColor& color)
{
    checkColumn(column);
    setColourAt(rowAt(row).Back, column, int(columns_.size()), color);
    changed(column, row, {Qt::BackgroundRole});
}

void GridModel::changed(int column, int row, const QList<int>& roles)
{
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell, roles);
}

int GridModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: a valid parent has no rows or columns under it.
    return parent.isValid() ? 0 : int(rows_.size());
}

int GridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Row& row = rows_[index.row()];
    const int column = index.column();
    const GridColumn& info = columns_[column];
    switch (role) {
    case Qt::DisplayRole:
        // Check-box columns show no text, only the state that CheckStateRole gives.
        return info.CheckBox ? QVariant() : QVariant(row.Cells[column]);
    case Qt::CheckStateRole:
        return info.CheckBox ? QVariant(row.Cells[column] == u"1" ? Qt::Checked : Qt::Unchecked) : QVariant();
    case Qt::DecorationRole:
        // A picture appears only in imageColumn_, and only when the row's index falls inside the
        // image list. An index of -1, or one past the end, shows none.
        if (column == imageColumn_ && row.Image >= 0 && row.Image < images_.size())
            return images_.at(row.Image);
        return {};
    case Qt::ForegroundRole: {
        const QColor colour = colourAt(row.Fore, column);
        return colour.isValid() ? QVariant(colour) : QVariant();
    }
    case Qt::BackgroundRole: {
        const QColor colour = colourAt(row.Back, column);
        return colour.isValid() ? QVariant(colour) : QVariant();
    }
    case Qt::TextAlignmentRole:
        return info.Centred ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ToolTipRole:
        return row.ToolTip.isEmpty() ? QVariant() : QVariant(row.ToolTip);
    default:
        return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal headers have captions. Row headers fall back to nothing.
    if (orientation != Qt::Horizontal || section < 0 || section >= columns_.size())
        return {};
    if (role == Qt::DisplayRole)
        return columns_[section].Caption;
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // ItemIsUserCheckable is not set, so views show check states but clicks do not change them.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
