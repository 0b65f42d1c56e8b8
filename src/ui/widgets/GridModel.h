#pragma once
#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QIcon>
#include <QList>

struct GridColumn
{
    QString Name;
    QString Caption;
    bool Visible = true;
    int Width = -1;  // -1: the view decides
    bool Centred = true;
    bool CheckBox = false;
};

// The rows of a report grid: text cells addressed by (column, row), a picture per row from an
// image list, and per-cell text and background colours. One model serves thousands of rows; a
// whole list is replaced in one step.
class GridModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    struct Row
    {
        QList<QString> Cells;
        int Image = -1;
        QList<QRgb> Fore;  // per column, 0 = default; empty until a colour is set
        QList<QRgb> Back;
        QString ToolTip;  // shown over every cell of the row; empty for none
    };

    GridModel(QList<GridColumn> columns, QObject* parent = nullptr);

    void SetImages(const QList<QIcon>& images, int imageColumn);
    const QList<GridColumn>& Columns() const { return columns_; }

    int RowCount() const { return int(rows_.size()); }
    int AddRow();
    int AddRow(Row row);
    // Puts new contents into an existing row.
    void ReplaceRow(int row, Row contents);
    void DeleteRow(int row);
    // Takes row `from` out and puts it back so that it ends up at index `to`.
    void MoveRow(int from, int to);
    void ClearRows();
    void SetRows(QList<Row> rows);
    Row MakeRow() const;

    QString Cell(int column, int row) const;
    // The row whose cell in `column` holds `text` (the last one when several do), or -1. The rows
    // are indexed by that column once and the index is used until the rows or that column change,
    // so that many look-ups in a long list cost one pass over it, not one each.
    int FindRow(int column, const QString& text) const;
    void SetCell(int column, int row, const QString& text);
    bool Checked(int column, int row) const;
    void SetChecked(int column, int row, bool checked);
    // Pictures and texts of one column for many rows at once, with one change notice for the
    // rows between the first and the last one touched.
    struct RowUpdate
    {
        int Row;
        int Image;
        QString Text;
    };
    void SetImagesAndCells(int column, const QList<RowUpdate>& updates);
    int ImageIndex(int row) const;
    void SetImageIndex(int row, int image);
    QColor FontColor(int column, int row) const;
    void SetFontColor(int column, int row, const QColor& color);
    QColor CellColor(int column, int row) const;
    void SetCellColor(int column, int row, const QColor& color);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void checkColumn(int column) const;
    Row& rowAt(int row);
    const Row& rowAt(int row) const;
    void changed(int column, int row, const QList<int>& roles);
    // The index of FindRow no longer holds (for `column`, or for any column when -1).
    void forgetIndex(int column = -1);

    QList<GridColumn> columns_;
    QList<Row> rows_;
    QList<QIcon> images_;
    int imageColumn_ = -1;
    mutable int indexedColumn_ = -1;  // the column that index_ holds, -1 when none
    mutable QHash<QString, int> index_;
};
