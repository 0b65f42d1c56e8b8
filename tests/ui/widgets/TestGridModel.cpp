// The rows behind the report grids: cells by (column, row), row pictures, colours, bulk loads.
#include "ui/widgets/GridModel.h"

#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// Qt Test runs each private slot below as its own test case, and gives every one a fresh
// GridModel.
class TestGridModel : public QObject
{
    Q_OBJECT
private slots:
    void cellsPicturesAndColours();
    void rowsAddedAndDeleted();
    void bulkLoadReplacesEverything();
    void rowsOutsideTheListRaise();
    void findRowFollowsEveryChange_data();
    void findRowFollowsEveryChange();
};

namespace {
// Each test uses these three columns; the second value of each entry is the header text, as the
// headerData check in cellsPicturesAndColours shows.
QList<GridColumn> threeColumns()
{
    return {{u"A"_s, u"甲"_s, true, 40, true, true},
            {u"B"_s, u"乙"_s, false, -1, true, false},
            {u"C"_s, u"丙"_s, true, -1, false, false}};
}

// The pixmap is filled with one colour, so a single pixel of the rendered icon tells which image
// the model returned.
QIcon solid(Qt::GlobalColor colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}
}  // namespace

void TestGridModel::cellsPicturesAndColours()
{
    GridModel grid(threeColumns());
    // The second argument makes column 2 the picture column; the later checks find the picture
    // there and nowhere else.
    grid.SetImages({solid(Qt::red), solid(Qt::green)}, 2);
    const int row = grid.AddRow();
    QSignalSpy changed(&grid, &QAbstractItemModel::dataChanged);

    // The setters take (column, row), while the Qt index() calls take (row, column).
    grid.SetCell(2, row, u"web01"_s);
    QCOMPARE(grid.Cell(2, row), u"web01"_s);
    QCOMPARE(grid.index(row, 2).data().toString(), u"web01"_s);
    // The SetCell call above emits exactly one dataChanged signal.
    QCOMPARE(changed.size(), 1);

    grid.SetChecked(0, row, true);
    QVERIFY(grid.Checked(0, row));
    QCOMPARE(grid.index(row, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    QVERIFY(!grid.index(row, 0).data(Qt::DisplayRole).isValid());  // a check-box column shows no text

    QVERIFY(!grid.index(row, 2).data(Qt::DecorationRole).isValid());  // no picture until one is chosen
    grid.SetImageIndex(row, 1);
    QCOMPARE(grid.ImageIndex(row), 1);
    // The icon is rendered back to an image and its centre pixel is sampled; green means image
    // index 1 was used.
    const QImage shown = grid.index(row, 2).data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage();
    QCOMPARE(shown.pixelColor(8, 8), QColor(Qt::green));
    QVERIFY(!grid.index(row, 1).data(Qt::DecorationRole).isValid());  // only the picture column shows it
    // Only two images exist, so index 5 yields no decoration at all instead of failing.
    grid.SetImageIndex(row, 5);
    QVERIFY(!grid.index(row, 2).data(Qt::DecorationRole).isValid());

    grid.SetFontColor(1, row, Qt::red);
    grid.SetCellColor(2, row, Qt::blue);
    QCOMPARE(grid.index(row, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    QCOMPARE(grid.index(row, 2).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::blue));
    QVERIFY(!grid.index(row, 2).data(Qt::ForegroundRole).isValid());
    // Passing an invalid QColor clears the stored colour, and the getter reports it as invalid.
    grid.SetFontColor(1, row, QColor());  // back to the grid's own colour
    QVERIFY(!grid.FontColor(1, row).isValid());

    QCOMPARE(grid.index(row, 1).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    QCOMPARE(grid.index(row, 2).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
    QCOMPARE(grid.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), u"乙"_s);
}

void TestGridModel::rowsAddedAndDeleted()
{
    GridModel grid(threeColumns());
    for (int i = 0; i < 3; ++i)
        grid.SetCell(2, grid.AddRow(), QString::number(i));
    grid.SetFontColor(2, 2, Qt::red);
    QSignalSpy removed(&grid, &QAbstractItemModel::rowsRemoved);
    // Deleting row 1 of rows "0", "1", "2" moves old row 2 up to index 1, together with its cells
    // and the red font colour.
    grid.DeleteRow(1);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(grid.RowCount(), 2);
    QCOMPARE(grid.Cell(2, 1), u"2"_s);
    QCOMPARE(grid.FontColor(2, 1), QColor(Qt::red));  // the row's colours move up with it
    grid.ClearRows();
    QCOMPARE(grid.RowCount(), 0);
}

void TestGridModel::bulkLoadReplacesEverything()
{
    GridModel grid(threeColumns());
    grid.AddRow();
    QList<GridModel::Row> rows;
    for (int i = 0; i < 1000; ++i) {
        GridModel::Row row;  // fewer cells than columns: the model fills up the rest
        // Only columns 0 and 1 get values here, so column 2 reads back as an empty string.
        row.Cells = {QString(), QString::number(i)};
        row.Image = 0;
        rows.append(row);
    }
    // The whole load of 1000 rows raises a single modelReset, and the row added earlier is
    // dropped.
    QSignalSpy reset(&grid, &QAbstractItemModel::modelReset);
    grid.SetRows(rows);
    QCOMPARE(reset.size(), 1);
    QCOMPARE(grid.RowCount(), 1000);
    QCOMPARE(grid.Cell(1, 999), u"999"_s);
    QCOMPARE(grid.Cell(2, 999), QString());
    QCOMPARE(grid.ImageIndex(500), 0);
}

void TestGridModel::rowsOutsideTheListRaise()
{
    GridModel grid(threeColumns());
    grid.AddRow();
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, grid.Cell(0, 1));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, grid.SetCell(0, -1, u"x"_s));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, grid.SetImageIndex(3, 1));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, grid.DeleteRow(1));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, grid.Cell(3, 0));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, grid.SetFontColor(-1, 0, Qt::red));
    QCOMPARE(grid.RowCount(), 1);
    // The Qt model interface does not throw on a bad row and returns an invalid QVariant instead.
    QVERIFY(!grid.index(5, 0).data().isValid());
}

// Each case names one change to the rows and lists the column-C keys in their row order once it is
// done.
void TestGridModel::findRowFollowsEveryChange_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("after");  // column C of every row after the change
    QTest::newRow("none") << u"none"_s << QStringList{u"a"_s, u"b"_s, u"c"_s};
    QTest::newRow("a row added") << u"add"_s << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
    QTest::newRow("a row replaced") << u"replace"_s << QStringList{u"a"_s, u"d"_s, u"c"_s};
    QTest::newRow("a row deleted") << u"delete"_s << QStringList{u"b"_s, u"c"_s};
    QTest::newRow("a row moved") << u"move"_s << QStringList{u"b"_s, u"c"_s, u"a"_s};
    QTest::newRow("the rows loaded anew") << u"load"_s << QStringList{u"c"_s, u"a"_s};
    QTest::newRow("the rows cleared") << u"clear"_s << QStringList{};
    QTest::newRow("a cell of the column") << u"cell"_s << QStringList{u"a"_s, u"d"_s, u"c"_s};
    // In each entry the first value is the row: "d" lands in row 0 and "e" in row 2.
    QTest::newRow("cells of the column at once") << u"cells"_s << QStringList{u"d"_s, u"b"_s, u"e"_s};
    QTest::newRow("a cell of another column") << u"other cell"_s << QStringList{u"a"_s, u"b"_s, u"c"_s};
}

void TestGridModel::findRowFollowsEveryChange()
{
    QFETCH(QString, change);
    QFETCH(QStringList, after);
    GridModel grid(threeColumns());
    for (const QString& key : {u"a"_s, u"b"_s, u"c"_s})
        grid.SetCell(2, grid.AddRow(), key);
    // This lookup happens before the change, so any lookup state built from column 2 must follow
    // each change, or a stale row number is returned.
    QCOMPARE(grid.FindRow(2, u"b"_s), 1);  // the index is made here, before the change

    const auto row = [&grid](const QString& key) {
        // The lambda writes Cells[2] directly, which relies on MakeRow returning a row with a cell
        // for each column.
        GridModel::Row made = grid.MakeRow();
        made.Cells[2] = key;
        return made;
    };
    if (change == u"add"_s)
        grid.AddRow(row(u"d"_s));
    else if (change == u"replace"_s)
        grid.ReplaceRow(1, row(u"d"_s));
    else if (change == u"delete"_s)
        grid.DeleteRow(0);
    else if (change == u"move"_s)
        grid.MoveRow(0, 2);
    else if (change == u"load"_s)
        grid.SetRows({row(u"c"_s), row(u"a"_s)});
    else if (change == u"clear"_s)
        grid.ClearRows();
    else if (change == u"cell"_s)
        grid.SetCell(2, 1, u"d"_s);
    else if (change == u"cells"_s)
        grid.SetImagesAndCells(2, {{0, 1, u"d"_s}, {2, 0, u"e"_s}});
    else if (change == u"other cell"_s)
        grid.SetCell(1, 1, u"x"_s);

    // Each expected key must be found at its new position.
    for (int r = 0; r < after.size(); ++r)
        QCOMPARE(grid.FindRow(2, after[r]), r);
    // Keys that are no longer present must report -1.
    for (const QString& gone : {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s})
        if (!after.contains(gone))
            QCOMPARE(grid.FindRow(2, gone), -1);
    // Column 1 only finds "x" in the case that wrote it into row 1; no other case puts "x"
    // anywhere.
    QCOMPARE(grid.FindRow(1, u"x"_s), change == u"other cell"_s ? 1 : -1);  // another column, its own index
    QCOMPARE(grid.FindRow(2, after.value(0)), after.isEmpty() ? -1 : 0);    // and back
    // An out-of-range column throws from FindRow just as it does from the cell accessors.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, grid.FindRow(3, u"a"_s));
}

QTEST_MAIN(TestGridModel)
#include "TestGridModel.moc"
