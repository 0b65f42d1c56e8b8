// The main window from start to close: the database on first and later starts, the group and
// server lists, the options panel and the clock.
#include "support/MainWindowFixture.h"
#include "support/PrivateNetwork.h"

#include "core/data/DataFile.h"
#include "core/monitor/StatusMonitor.h"
#include "core/servers/ServerService.h"
#include "ui/mainwindow/GroupList.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/models/ServerListModel.h"
#include "ui/models/ServerListProxy.h"
#include "ui/widgets/ReportGrid.h"
#include "ui/widgets/PasswordEdit.h"
#include "ui/widgets/StatusBar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QMap>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace {
// Collects the `what` column of every WriteLog row in the order the query returns them.
// laterStartOpensTheFileUnchanged expects an empty list here, which shows that the start wrote
// nothing to a file that already existed.
QStringList writeLog(MainWindow& form)
{
    QStringList log;
    Statement q = form.File().Data().db().prepare(u"SELECT what FROM WriteLog"_s);
    while (q.next())
        log << q.text(0);
    return log;
}

// The column name is formatted into the query text rather than bound as a parameter, so callers
// pass a column name of Global. The value comes from the first row only.
qint64 storedSetting(MainWindow& form, const QString& column)
{
    Statement q = form.File().Data().db().prepare(u"SELECT %1 FROM Global"_s.arg(column));
    // -1 when Global has no row at all; the tests compare against stored values of 0, 1, 2, 5, 12
    // and 99, so -1 never collides with them.
    return q.next() ? q.integer(0) : -1;
}

ReportGrid* groupList(MainWindow& form)
{
    return control<ReportGrid>(form, u"groupList"_s);
}

ReportGrid* serverList(MainWindow& form)
{
    return control<ReportGrid>(form, u"serverList"_s);
}

// The server list as it shows: the window's servers through what it lists of them.
ServerListProxy* servers(MainWindow& form)
{
    // qobject_cast gives null when the grid's model is not a ServerListProxy. Every caller relies
    // on the window installing that proxy as the server grid's model.
    return qobject_cast<ServerListProxy*>(serverList(form)->model());
}

// The identifiers of the listed servers, top to bottom.
QStringList listedIds(MainWindow& form)
{
    QStringList ids;
    for (const ServerRecord& server : servers(form)->Servers())
        ids << server.ID;
    return ids;
}

// The row of the group list that carries the check mark; -1 when none does.
int markedGroup(MainWindow& form)
{
    // Rows below ViewRows are the fixed views and the group rows follow them, so a returned value
    // of ViewRows means the first stored group carries the mark.
    GridModel* groups = groupList(form)->Model();
    for (int row = 0; row < groups->RowCount(); ++row) {
        // Scans from the top and stops at the first checked row, so if several rows were checked
        // only the uppermost one would be reported.
        if (groups->Checked(col(GroupColumn::Chosen), row))
            return row;
    }
    return -1;
}

// The clock's timer is looked up by object name, so renaming it in the window breaks the tests
// that check the timer is started and stopped.
QTimer* clockTimer(MainWindow& form)
{
    return control<QTimer>(form, u"clockTimer"_s);
}
}  // namespace

// Qt Test runs each private slot as a test, calls init before it and cleanup after it, and feeds
// each `_data` slot's rows to the slot of the same name, one run per row.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void firstStartCreatesTheDatabase();
    void zeroLengthFileIsCreatedLikeAMissingOne();
    void laterStartOpensTheFileUnchanged();
    void unreadableFileIsReportedOnce();
    void startWithoutGroups();

    void serversListedBySortId();
    void expiryColour_data();
    void expiryColour();
    void groupClickListsThatGroup();
    void badRowsAreListedAndMarked_data();
    void badRowsAreListedAndMarked();

    void optionClicksAreStored_data();
    void optionClicksAreStored();
    void storedOptionsOutsideTheLists();
    void failedOptionWriteIsReportedAndUndone_data();
    void failedOptionWriteIsReportedAndUndone();

    void secondStartBringsTheFirstForward();
    void lockOfAProgramThatEndedDoesNotBlock();

    void layoutOfTheWindow();
    void resizeKeepsThePanelsAnchored();
    void longGroupNameShowsWholeAsATooltip();
    void clockTicks();
    void closingStopsTheTimers();
    void closingEndsTheEventLoop();

private:
    // These helpers forward to the current fixture, so they are valid only between init and
    // cleanup.
    QString dbPath() const { return fixture_->dbPath(); }
    std::unique_ptr<MainWindow> start() { return fixture_->start(); }
    // Takes the window by reference so that the fixture can close and release the running window
    // before it returns the new one; callers assign the result back to the same pointer.
    std::unique_ptr<MainWindow> restart(std::unique_ptr<MainWindow>& form) { return fixture_->restart(form); }

    // Replaced for every test, so the recorded dialog lists and the database path are never shared
    // between tests.
    std::unique_ptr<MainWindowFixture> fixture_;
};

void TestMainWindow::init()
{
    // A new fixture before each test means `dialogs.Errors` and `dialogs.Notices` start out as new
    // lists, so the error counts the tests compare come from that test alone.
    fixture_ = std::make_unique<MainWindowFixture>();
}

void TestMainWindow::cleanup()
{
    // Test slots keep their windows in local unique_ptrs, which are destroyed when the slot
    // returns; that happens before cleanup runs, so each window goes away before its fixture does.
    fixture_.reset();
}

void TestMainWindow::firstStartCreatesTheDatabase()
{
    // The check that the file is missing comes before start(), so that this test covers creating
    // the database and not opening one.
    QVERIFY(!QFile::exists(dbPath()));
    auto form = start();
    QVERIFY(QFile::exists(dbPath()));
    QCOMPARE(form->File().Path(), dbPath());
    QVERIFY(fixture_->dialogs.Errors.isEmpty());

    const QList<GroupRecord> groups = form->File().Data().ReadGroups();
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups[0].GroupName, u"默认分组"_s);
    // A positive numeric ID shows the default group got a generated identifier rather than an
    // empty or zero one.
    QVERIFY(groups[0].ID.toLongLong() > 0);

    GridModel* grid = groupList(*form)->Model();
    // One row for each view plus one for the single default group: the group's row index is
    // ViewRows. Column 0 holds the check mark, column 1 the ID and column 2 the name.
    QCOMPARE(grid->RowCount(), ViewRows + 1);
    QCOMPARE(grid->Cell(1, ViewRows), groups[0].ID);
    QCOMPARE(grid->Cell(2, ViewRows), u"默认分组"_s);
    QVERIFY(grid->Checked(0, ViewRows));
    QCOMPARE(groupList(*form)->SelectedRow(), ViewRows);
    QCOMPARE(markedGroup(*form), ViewRows);
    QCOMPARE(form->GroupOnShow(), u"默认分组"_s);
    QCOMPARE(form->Servers().findGroup(u"默认分组"_s)->ID, groups[0].ID);
    QCOMPARE(serverList(*form)->RowCount(), 0);

    // The defaults of a new file: the first resolution text, every option box unchecked, the
    // default login mode and one session.
    QCOMPARE(control<QComboBox>(*form, u"resolutionBox"_s)->currentText(), u"1400x900"_s);
    for (const QString& name : {u"localDiskBox"_s, u"wallpaperBox"_s, u"fullScreenBox"_s, u"ignoreWarningsBox"_s})
        QVERIFY2(!control<QCheckBox>(*form, name)->isChecked(), qPrintable(name));
    QVERIFY(control<QRadioButton>(*form, u"loginDefault"_s)->isChecked());
    QCOMPARE(control<QSpinBox>(*form, u"sessionCount"_s)->value(), 1);

    // Two databases made at different times have different default group identifiers.
    const QString first = groups[0].ID;
    // The window is closed and released before the file is removed, so that a second start()
    // really creates a new database instead of reusing an open one.
    form->close();
    form.reset();
    QVERIFY(QFile::remove(dbPath()));
    form = start();
    // The generated IDs differ between two creations, so the identifier cannot be a fixed
    // constant.
    QVERIFY(groupList(*form)->Model()->Cell(1, ViewRows) != first);
}

void TestMainWindow::zeroLengthFileIsCreatedLikeAMissingOne()
{
    // Opening with WriteOnly and closing at once leaves a file of zero bytes at the database path.
    QFile empty(dbPath());
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    auto form = start();
    QVERIFY(fixture_->dialogs.Errors.isEmpty());
    QCOMPARE(groupList(*form)->RowCount(), ViewRows + 1);
    QCOMPARE(form->GroupOnShow(), u"默认分组"_s);
    // 2 is the Warnings value a new file gets. In optionClicksAreStored, 2 in the Waring column
    // goes with the ignore-warnings box unchecked, and 0 goes with it checked.
    QCOMPARE(form->File().Settings().Warnings, 2);
}

void TestMainWindow::laterStartOpensTheFileUnchanged()
{
    {
        // The second argument sets the default group's ID to "7". The block ends the StoredFile's
        // lifetime before the window starts on the same file.
        StoredFile fixture(dbPath(), u"7"_s);
        // The apostrophe in the name checks that group names with quote characters are read back
        // intact.
        fixture.group(u"8"_s, u"O'Brien"_s);
        fixture.data.db().executeScript(
            u"UPDATE Global SET LocalDisk=1, ShowWallpaper=1, FullScreen=1, PPI=12, LoginMode=2, Waring=0;"_s);
        fixture.watchWrites();
    }
    auto form = start();
    QVERIFY(fixture_->dialogs.Errors.isEmpty());
    QCOMPARE(writeLog(*form), QStringList());  // no creation statement and no option written back

    QCOMPARE(groupList(*form)->RowCount(), ViewRows + 2);
    QCOMPARE(groupList(*form)->Model()->Cell(1, ViewRows), u"7"_s);
    QCOMPARE(groupList(*form)->Model()->Cell(2, ViewRows + 1), u"O'Brien"_s);
    // The lookup by lower-case name finds the group stored as "O'Brien", so findGroup matches
    // names regardless of letter case.
    QCOMPARE(form->Servers().findGroup(u"o'brien"_s)->ID, u"8"_s);

    QCOMPARE(control<QComboBox>(*form, u"resolutionBox"_s)->currentText(), u"最大化"_s);
    for (const QString& name : {u"localDiskBox"_s, u"wallpaperBox"_s, u"fullScreenBox"_s, u"ignoreWarningsBox"_s})
        QVERIFY2(control<QCheckBox>(*form, name)->isChecked(), qPrintable(name));
    QVERIFY(control<QRadioButton>(*form, u"loginAdmin2"_s)->isChecked());
}

void TestMainWindow::unreadableFileIsReportedOnce()
{
    QFile junk(dbPath());
    QVERIFY(junk.open(QIODevice::WriteOnly));
    // 2048 bytes of text are not zero length, so this file takes the unreadable path rather than
    // being created anew as in zeroLengthFileIsCreatedLikeAMissingOne.
    junk.write(QByteArray(2048, 'j'));
    junk.close();
    auto form = start();
    // Exactly one error: the failure must not be reported a second time by later steps of the
    // start. The message names both the path and the reason.
    QCOMPARE(fixture_->dialogs.Errors.size(), 1);
    QVERIFY2(fixture_->dialogs.Errors[0].contains(dbPath()), qPrintable(fixture_->dialogs.Errors[0]));
    QVERIFY2(fixture_->dialogs.Errors[0].contains(u"not a database"_s), qPrintable(fixture_->dialogs.Errors[0]));
    // A file that may hold a startup password is never passed by: the start ends.
    QVERIFY(form->Ending());
    QVERIFY(!form->isVisible());
    // Nothing is loaded and the clock never starts when the start ends early.
    QCOMPARE(groupList(*form)->RowCount(), 0);
    QVERIFY(!clockTimer(*form)->isActive());
    // The size check shows the start neither truncated nor overwrote the unreadable file.
    QCOMPARE(QFileInfo(dbPath()).size(), 2048);  // the file is left as it was
}

void TestMainWindow::startWithoutGroups()
{
    {
        StoredFile fixture(dbPath());
        // Removing every row of Grouping, including the default group, leaves a database with no
        // groups at all.
        fixture.data.db().executeScript(u"DELETE FROM Grouping;"_s);
    }
    auto form = start();
    QCOMPARE(groupList(*form)->RowCount(), ViewRows);  // the views alone
    QCOMPARE(serverList(*form)->RowCount(), 0);
    // With no group to show, GroupOnShow is empty and no row is marked, so code that reads the
    // chosen group has to cope with an empty name.
    QCOMPARE(form->GroupOnShow(), QString());
    QCOMPARE(markedGroup(*form), -1);
    QCOMPARE(form->Servers().groups().size(), 0);
}

void TestMainWindow::serversListedBySortId()
{
    {
        StoredFile fixture(dbPath());
        // The third argument is the sort ID; servers are inserted as 2, 0, 1 so that insertion
        // order and listing order differ.
        fixture.server(u"3"_s, u"默认分组"_s, 2);
        // This end date is shown as "2024-03-04" in the first row's expiry column below.
        fixture.server(u"1"_s, u"默认分组"_s, 0, 1709575200);
        fixture.server(u"2"_s, u"默认分组"_s, 1);
        // Server "9" belongs to another group, so it must not appear while the default group is
        // shown.
        fixture.server(u"9"_s, u"other"_s, 0);
    }
    auto form = start();
    ServerListProxy* grid = servers(*form);
    // Sort IDs 0, 1, 2 belong to servers 1, 2, 3, so the listing follows the sort ID, not the ID
    // or the order of insertion.
    QCOMPARE(listedIds(*form), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
    const QStringList first = {u"host1"_s,      u"127.0.3.1"_s, u"3389"_s,    u"user1"_s,
                               u"2024-03-04"_s, u"检测中"_s,    u"默认分组"_s};
    for (int c = 0; c < first.size(); ++c)
        QCOMPARE(grid->index(0, c).data().toString(), first[c]);
    QCOMPARE(grid->index(0, col(ServerColumn::HostName)).data(ServerListModel::IdRole).toString(), u"1"_s);
    for (int r = 0; r < 3; ++r)
        QCOMPARE(grid->Status(r).Image, StatusImage::Probing);
    const QModelIndex hostCell = grid->index(0, col(ServerColumn::HostName));
    QVERIFY(hostCell.data(Qt::DecorationRole).value<QIcon>().availableSizes().contains(QSize(16, 16)));
    // Only one group is shown, so the group column stays hidden.
    QVERIFY(serverList(*form)->isColumnHidden(col(ServerColumn::Group)));
    // No password, in clear or as stored, anywhere in the list's model.
    Statement stored = form->File().Data().db().prepare(u"SELECT PWD FROM Servers WHERE ID='1'"_s);
    QVERIFY(stored.next());
    const QString storedPwd = stored.text(0);
    // Decrypting the stored PWD with the server ID gives "pwd1", which shows the stored text is
    // the encrypted form and gives a second string to search for.
    QCOMPARE(form->File().DecryptPassword(storedPwd, u"1"_s), u"pwd1"_s);
    for (int r = 0; r < grid->rowCount(); ++r) {
        for (int c = 0; c < grid->columnCount(); ++c) {
            // Display, tooltip, sort and ID roles are the texts the list can hand out, so each one
            // is searched in every cell.
            for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(ServerListModel::SortRole),
                             int(ServerListModel::IdRole)}) {
                const QString text = grid->index(r, c).data(role).toString();
                // The isEmpty guard is needed because QString::contains of an empty string is true
                // for any text, which would fail every cell if the stored password were empty.
                QVERIFY2(!text.contains(u"pwd"_s) && (storedPwd.isEmpty() || !text.contains(storedPwd)),
                         qPrintable(text));
            }
        }
    }
}

void TestMainWindow::expiryColour_data()
{
    QTest::addColumn<qint64>("remaining");
    QTest::addColumn<bool>("red");
    // 432000 seconds is five days: an expiry exactly five days away is still red, one second later
    // is not, and an expiry already past is red.
    QTest::newRow("five days") << qint64(432000) << true;
    QTest::newRow("five days and a second") << qint64(432001) << false;
    QTest::newRow("expired") << qint64(-86400) << true;
}

void TestMainWindow::expiryColour()
{
    QFETCH(qint64, remaining);
    QFETCH(bool, red);
    {
        StoredFile fixture(dbPath());
        // Now plus the row's offset gives an end date relative to the test's clock, so the
        // boundary rows stay on their side of five days.
        fixture.server(u"1"_s, u"默认分组"_s, 0, Now + remaining);
    }
    auto form = start();
    ServerListProxy* grid = servers(*form);
    QCOMPARE(grid->rowCount(), 1);
    QCOMPARE(grid->index(0, col(ServerColumn::EndDate)).data(Qt::ForegroundRole).value<QColor>() == QColor(Qt::red),
             red);
    // Only the expiry column is coloured; another column of the same row has no foreground set at
    // all.
    QVERIFY(grid->index(0, col(ServerColumn::Address)).data(Qt::ForegroundRole).isNull());
}

void TestMainWindow::groupClickListsThatGroup()
{
    {
        StoredFile fixture(dbPath());
        fixture.group(u"200"_s, u"二组"_s);
        fixture.group(u"300"_s, u"空组"_s);
        fixture.server(u"1"_s, u"默认分组"_s, 0);
        fixture.server(u"5"_s, u"二组"_s, 1);
        // Servers 5 and 4 have sort IDs 1 and 0, so once that group is chosen the list shows 4
        // before 5.
        fixture.server(u"4"_s, u"二组"_s, 0);
    }
    auto form = start();
    // Only server "1" is in the default group, which is the group shown at start.
    QCOMPARE(serverList(*form)->RowCount(), 1);

    // A real click on the second group's row.
    MainWindowFixture::clickGroup(*form, 1);
    QCOMPARE(markedGroup(*form), ViewRows + 1);
    QCOMPARE(form->GroupOnShow(), u"二组"_s);
    GridModel* groups = groupList(*form)->Model();
    QVERIFY(!groups->Checked(0, ViewRows));
    QVERIFY(groups->Checked(0, ViewRows + 1));
    QVERIFY(!groups->Checked(0, ViewRows + 2));
    // Columns 0 to 2 of the chosen row take the palette's highlight colour and the other rows keep
    // the base colour, so the mark is shown across the whole row.
    for (int c = 0; c <= 2; ++c) {
        QCOMPARE(groups->CellColor(c, ViewRows + 1), form->palette().color(QPalette::Highlight));
        QCOMPARE(groups->CellColor(c, ViewRows), form->palette().color(QPalette::Base));
    }
    QCOMPARE(listedIds(*form), (QStringList{u"4"_s, u"5"_s}));

    MainWindowFixture::clickGroup(*form, 2);
    QCOMPARE(form->GroupOnShow(), u"空组"_s);
    QCOMPARE(serverList(*form)->RowCount(), 0);
    // A group with no servers leaves the sweep timer idle, since there is nothing to probe.
    QVERIFY(!form->Monitor().SweepTimer()->isActive());
}

void TestMainWindow::badRowsAreListedAndMarked_data()
{
    QTest::addColumn<QString>("port");
    // A null QVariant takes the branch that writes SQL NULL, while a string is bound as text.
    QTest::addColumn<QVariant>("endDate");  // a null QVariant stores NULL
    QTest::addColumn<bool>("portMarked");
    QTest::addColumn<bool>("dateMarked");
    QTest::newRow("port is text") << u"abc"_s << QVariant(u"1900000000"_s) << true << false;
    QTest::newRow("port is empty") << QString() << QVariant(u"1900000000"_s) << true << false;
    QTest::newRow("port is a fraction") << u"3389.5"_s << QVariant(u"1900000000"_s) << true << false;
    // 99999999999 is larger than any 32-bit integer, and 99999999999999999999 below is larger than
    // the largest signed 64-bit value, so both fail the conversion even though they are all
    // digits.
    QTest::newRow("port beyond 32 bits") << u"99999999999"_s << QVariant(u"1900000000"_s) << true << false;
    QTest::newRow("expiry is text") << u"3389"_s << QVariant(u"soon"_s) << false << true;
    QTest::newRow("expiry is NULL") << u"3389"_s << QVariant() << false << true;
    QTest::newRow("expiry beyond 64 bits") << u"3389"_s << QVariant(u"99999999999999999999"_s) << false << true;
    // "1.5e9" is a number in scientific notation, yet the expiry is marked, so only plain integer
    // text counts as a valid end date.
    QTest::newRow("both") << u"x"_s << QVariant(u"1.5e9"_s) << true << true;
}

void TestMainWindow::badRowsAreListedAndMarked()
{
    QFETCH(QString, port);
    QFETCH(QVariant, endDate);
    QFETCH(bool, portMarked);
    QFETCH(bool, dateMarked);
    {
        StoredFile fixture(dbPath());
        for (const char16_t* id : {u"1", u"2", u"3", u"4"})
            fixture.server(QString::fromUtf16(id), u"默认分组"_s, QString::fromUtf16(id).toInt());
        fixture.data.db().execute(u"UPDATE Servers SET Port=? WHERE ID='2'"_s, port);
        if (endDate.isNull())
            fixture.data.db().execute(u"UPDATE Servers SET EndDate=NULL WHERE ID='2'"_s);
        else
            fixture.data.db().execute(u"UPDATE Servers SET EndDate=? WHERE ID='2'"_s, endDate.toString());
    }
    auto form = start();
    ServerListProxy* grid = servers(*form);
    // A cell counts as marked when its background role holds a valid colour; unmarked cells return
    // no colour.
    const auto marked = [&](ServerColumn column, int row) {
        return grid->index(row, col(column)).data(Qt::BackgroundRole).value<QColor>().isValid();
    };
    // Every server is listed, the ones after the bad row too.
    QCOMPARE(listedIds(*form), (QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s}));
    // The port is shown exactly as stored, so the user sees the text that needs mending.
    QCOMPARE(grid->index(1, col(ServerColumn::Port)).data().toString(), port);  // as stored
    QCOMPARE(marked(ServerColumn::Port, 1), portMarked);                        // and marked
    QCOMPARE(marked(ServerColumn::EndDate, 1), dateMarked);
    if (dateMarked)
        QCOMPARE(grid->index(1, col(ServerColumn::EndDate)).data().toString(), endDate.toString());
    const QString tip = grid->index(1, col(ServerColumn::HostName)).data(Qt::ToolTipRole).toString();
    // Only the bad row gets a tooltip, and it points to the change command; the good row above has
    // none.
    QVERIFY2(tip.contains(u"修改(F3)"_s), qPrintable(tip));
    QVERIFY(grid->index(0, col(ServerColumn::HostName)).data(Qt::ToolTipRole).isNull());
    auto* panel = control<QGroupBox>(*form, u"serverPanel"_s);
    QCOMPARE(panel->title(), u"主机列表（1 台服务器的记录需要修改，见标红的格子）"_s);
    // Bad rows are reported through the marks and the panel title, never through an error dialog.
    QVERIFY(fixture_->dialogs.Errors.isEmpty());

    MainWindowFixture::clickServer(*form, 1);
    QCOMPARE(form->SelectedServers().value(0).ID, u"2"_s);
    if (portMarked) {
        // No session to a port that is no port: the user is told what to mend.
        control<QAction>(*form, u"connectAction"_s)->trigger();
        QCOMPARE(fixture_->dialogs.Notices.size(), 1);
        QVERIFY2(fixture_->dialogs.Notices[0].contains(u"不是有效的端口号"_s),
                 qPrintable(fixture_->dialogs.Notices[0]));
        fixture_->dialogs.Notices.clear();
        // The sweep leaves it out and says so.
        QTRY_COMPARE(grid->index(1, col(ServerColumn::Status)).data().toString(), u"端口无效"_s);
    }
    // The editor opens it, says what it could not read, and stores it mended.
    QTimer::singleShot(0, form.get(), [&] {
        auto* editor = control<QDialog>(*form, u"serverEditor"_s);
        control<QPushButton>(*editor, u"actionButton"_s)->click();
        editor->close();
    });
    control<QAction>(*form, u"changeAction"_s)->trigger();
    // Two notices: first the editor's report of the field it could not recognise, then the success
    // message after the save.
    QCOMPARE(fixture_->dialogs.Notices.size(), 2);
    QVERIFY2(fixture_->dialogs.Notices[0].contains(u"无法识别"_s), qPrintable(fixture_->dialogs.Notices[0]));
    QCOMPARE(fixture_->dialogs.Notices[1], u"修改成功！"_s);
    QCOMPARE(grid->rowCount(), 4);
    QVERIFY(!marked(ServerColumn::Port, 1));
    QVERIFY(!marked(ServerColumn::EndDate, 1));
    // Once the only bad row is mended, the panel title goes back to the plain caption with no
    // count.
    QCOMPARE(panel->title(), u"主机列表"_s);
}

void TestMainWindow::optionClicksAreStored_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("checked");
    QTest::newRow("local disks") << u"localDiskBox"_s << 1 << u"LocalDisk"_s << 1 << true;
    QTest::newRow("local disks twice") << u"localDiskBox"_s << 2 << u"LocalDisk"_s << 0 << false;
    QTest::newRow("wallpaper") << u"wallpaperBox"_s << 1 << u"ShowWallpaper"_s << 1 << true;
    QTest::newRow("full screen") << u"fullScreenBox"_s << 1 << u"FullScreen"_s << 1 << true;
    // The Waring column is inverted: checking the ignore-warnings box stores 0, and unchecking it
    // stores 2.
    QTest::newRow("ignore warnings") << u"ignoreWarningsBox"_s << 1 << u"Waring"_s << 0 << true;
    QTest::newRow("ignore warnings twice") << u"ignoreWarningsBox"_s << 2 << u"Waring"_s << 2 << false;
    QTest::newRow("mode 1") << u"loginAdmin1"_s << 1 << u"LoginMode"_s << 1 << true;
    QTest::newRow("mode 2") << u"loginAdmin2"_s << 1 << u"LoginMode"_s << 2 << true;
}

void TestMainWindow::optionClicksAreStored()
{
    QFETCH(QString, name);
    QFETCH(int, clicks);
    QFETCH(QString, column);
    QFETCH(int, stored);
    QFETCH(bool, checked);
    auto form = start();
    for (int i = 0; i < clicks; ++i) {
        auto* button = control<QAbstractButton>(*form, name);
        // A real mouse press near the left edge at mid-height goes through the same input path a
        // user's click does, which click() would bypass.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }
    // The value is read back from the database, not from the settings in memory, so the click is
    // known to have been written.
    QCOMPARE(storedSetting(*form, column), stored);
    QCOMPARE(control<QAbstractButton>(*form, name)->isChecked(), checked);

    // After a restart the control must show the stored value again, and the value must not have
    // changed when the window opened.
    form = restart(form);
    QCOMPARE(control<QAbstractButton>(*form, name)->isChecked(), checked);
    QCOMPARE(storedSetting(*form, column), stored);
}

void TestMainWindow::storedOptionsOutsideTheLists()
{
    {
        StoredFile fixture(dbPath());
        // Neither value matches a control: LoginMode 5 has no radio button and PPI 99 is past the
        // last resolution item.
        fixture.data.db().executeScript(u"UPDATE Global SET LoginMode=5, PPI=99;"_s);
    }
    auto form = start();
    auto* modeDefault = control<QRadioButton>(*form, u"loginDefault"_s);
    auto* resolution = control<QComboBox>(*form, u"resolutionBox"_s);
    // An unknown login mode falls back to showing the default button, and an unknown resolution
    // shows the first item.
    QVERIFY(modeDefault->isChecked());
    QVERIFY(!control<QRadioButton>(*form, u"loginAdmin1"_s)->isChecked());
    QVERIFY(!control<QRadioButton>(*form, u"loginAdmin2"_s)->isChecked());
    QCOMPARE(form->File().Settings().LoginMode, 5);
    QCOMPARE(resolution->currentText(), u"1400x900"_s);
    // Showing the fallback does not write it back: the stored 5 and 99, and the settings in
    // memory, keep the values found.
    QCOMPARE(storedSetting(*form, u"LoginMode"_s), 5);
    QCOMPARE(storedSetting(*form, u"PPI"_s), 99);
    QCOMPARE(form->File().Settings().Resolution, 99);

    // Choosing the mode that is shown stores it.
    QTest::mouseClick(modeDefault, Qt::LeftButton, {}, QPoint(6, modeDefault->height() / 2));
    QCOMPARE(storedSetting(*form, u"LoginMode"_s), 0);

    // setCurrentIndex also stores the value, and the stored PPI equals the item's index: 12 stores
    // 12 and 0 stores 0.
    resolution->setCurrentIndex(12);
    QCOMPARE(storedSetting(*form, u"PPI"_s), 12);
    resolution->setCurrentIndex(0);
    QCOMPARE(storedSetting(*form, u"PPI"_s), 0);
    control<QRadioButton>(*form, u"loginAdmin1"_s)->click();
    QCOMPARE(storedSetting(*form, u"LoginMode"_s), 1);
    QCOMPARE(form->File().Settings().LoginMode, 1);
}

void TestMainWindow::failedOptionWriteIsReportedAndUndone_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("column");
    QTest::newRow("local disks") << u"localDiskBox"_s << u"LocalDisk"_s;
    QTest::newRow("wallpaper") << u"wallpaperBox"_s << u"ShowWallpaper"_s;
    QTest::newRow("full screen") << u"fullScreenBox"_s << u"FullScreen"_s;
    QTest::newRow("warnings") << u"ignoreWarningsBox"_s << u"Waring"_s;
    QTest::newRow("login mode") << u"loginAdmin1"_s << u"LoginMode"_s;
    QTest::newRow("resolution") << u"resolutionBox"_s << u"PPI"_s;
}

void TestMainWindow::failedOptionWriteIsReportedAndUndone()
{
    QFETCH(QString, name);
    QFETCH(QString, column);
    auto form = start();
    const qint64 stored = storedSetting(*form, column);
    // findChild<QCheckBox*> gives null for a radio button, since the type must match. So check
    // boxes and radio buttons report 1 or 0, and the resolution row reports the combo's index.
    const auto shown = [&] {
        if (auto* box = form->findChild<QCheckBox*>(name))
            return box->isChecked() ? 1 : 0;
        if (auto* button = form->findChild<QRadioButton*>(name))
            return button->isChecked() ? 1 : 0;
        return control<QComboBox>(*form, u"resolutionBox"_s)->currentIndex();
    };
    const int before = shown();
    // The combo is moved to item 2; every other control is clicked once, which flips a box or
    // checks loginAdmin1.
    const auto change = [&] {
        if (auto* combo = form->findChild<QComboBox*>(name))
            combo->setCurrentIndex(2);
        else
            control<QAbstractButton>(*form, name)->click();
    };
    // Another program holds the file for writing longer than the program waits.
    Database::SetBusyTimeoutMs(100);
    const auto restore = qScopeGuard([] { Database::SetBusyTimeoutMs(2000); });
    ClientData holder;
    holder.Open(dbPath());
    // BEGIN IMMEDIATE takes the database's write lock in a second connection and holds it until
    // the ROLLBACK, so the change made in between cannot be stored.
    holder.db().executeScript(u"BEGIN IMMEDIATE"_s);
    change();
    holder.db().executeScript(u"ROLLBACK"_s);
    QCOMPARE(fixture_->dialogs.Errors.size(), 1);
    QVERIFY2(fixture_->dialogs.Errors[0].contains(u"另一个程序"_s), qPrintable(fixture_->dialogs.Errors[0]));
    // The control is set back to the stored value, so the window never shows an option the file
    // does not hold.
    QCOMPARE(shown(), before);  // the control shows what is stored
    QCOMPARE(storedSetting(*form, column), stored);
    // Once the file is free again, the same change is stored.
    change();
    // Still one error: the second attempt, made after the lock is released, succeeds without a new
    // report.
    QCOMPARE(fixture_->dialogs.Errors.size(), 1);
    QVERIFY(storedSetting(*form, column) != stored);
}

void TestMainWindow::secondStartBringsTheFirstForward()
{
    auto first = start();
    QVERIFY(first->isVisible());
    auto second = start();
    // The second start ends without showing a window or reporting an error.
    QVERIFY(second->Ending());
    QVERIFY(!second->isVisible());
    QVERIFY(fixture_->dialogs.Errors.isEmpty());  // nothing to say: the first window comes forward
    // QTRY_COMPARE lets events run until the first window has counted exactly one request to come
    // forward.
    QTRY_COMPARE(first->BroughtToFront(), 1);
    QVERIFY(first->isVisible());
    // Once the first has ended, the next start is the one program on the file.
    first->close();
    first.reset();
    second.reset();
    auto third = start();
    QVERIFY(third->isVisible());
}

void TestMainWindow::lockOfAProgramThatEndedDoesNotBlock()
{
    // A lock left behind by a program that crashed: its process is gone.
    QProcess gone;
    // A process that starts and exits at once gives a process ID that no longer runs.
    gone.start(u"true"_s);
    QVERIFY(gone.waitForStarted(10000));
    const qint64 pid = gone.processId();
    QVERIFY(gone.waitForFinished(10000));
    QFile lock(dbPath() + u".lock"_s);
    QVERIFY(lock.open(QIODevice::WriteOnly));
    // The lock file holds that process ID, a second line of fixed text and this machine's host
    // name; because the process is gone, the start must treat the lock as left over and go on.
    lock.write(QByteArray::number(pid) + "\nlanzhou\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    auto form = start();
    QVERIFY(form->isVisible());
    QVERIFY(fixture_->dialogs.Errors.isEmpty());
}

void TestMainWindow::layoutOfTheWindow()
{
    auto form = start();
    QCOMPARE(form->windowTitle(), u"岚舟服务器管理V1.9 - 3389远程服务器批量管理工具"_s);
    QCOMPARE(form->size(), QSize(838, 468));
    // The minimum size equals the starting size, so the window cannot shrink below the layout it
    // starts with.
    QCOMPARE(form->minimumSize(), QSize(838, 468));  // the design's size is the smallest
    QVERIFY(form->windowFlags() & Qt::WindowMaximizeButtonHint);

    // The server list shows these columns, in this order, at these widths; the group column only
    // while the list spans groups.
    const QStringList serverCaptions = {u"主机名称"_s, u"IP地址"_s,   u"端口"_s, u"登录账号"_s,
                                        u"到期时间"_s, u"网络状态"_s, u"分组"_s};
    ReportGrid* list = serverList(*form);
    QCOMPARE(list->model()->columnCount(), serverCaptions.size());
    for (int c = 0; c < serverCaptions.size(); ++c) {
        QCOMPARE(list->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), serverCaptions[c]);
        // Every server column is visible except the group column.
        QCOMPARE(list->isColumnHidden(c), c == col(ServerColumn::Group));
    }
    // Only the first five widths are fixed; the status column is left free because it stretches
    // with the grid.
    const QList<int> widths = {210, 100, 40, 100, 100};
    for (int c = 0; c < widths.size(); ++c)
        QCOMPARE(list->columnWidth(c), widths[c]);
    QCOMPARE(list->horizontalHeader()->height(), 20);
    QCOMPARE(groupList(*form)->Model()->columnCount(), 3);
    // The group list's check and ID columns are hidden; only the name column shows.
    QVERIFY(groupList(*form)->isColumnHidden(0));
    QVERIFY(groupList(*form)->isColumnHidden(1));
    QVERIFY(!groupList(*form)->isColumnHidden(2));

    struct Bound
    {
        QString action;
        QString button;
        QString text;
        QKeySequence key;
        bool enabled;
    };
    // Each action and its button share text, shortcut and enabled state. Connect, change and
    // delete start disabled, while add and sort start enabled.
    const Bound bound[] = {{u"connectAction"_s, u"connectButton"_s, u"连接(&F1)"_s, Qt::Key_F1, false},
                           {u"addAction"_s, u"addButton"_s, u"添加(&F2)"_s, Qt::Key_F2, true},
                           {u"changeAction"_s, u"changeButton"_s, u"修改(&F3)"_s, Qt::Key_F3, false},
                           {u"deleteAction"_s, u"deleteButton"_s, u"删除(&F4)"_s, Qt::Key_F4, false},
                           {u"sortAction"_s, u"sortButton"_s, u"排序(&F5)"_s, Qt::Key_F5, true}};
    for (const Bound& b : bound) {
        auto* action = control<QAction>(*form, b.action);
        auto* button = control<QPushButton>(*form, b.button);
        QCOMPARE(action->text(), b.text);
        QCOMPARE(action->shortcut(), b.key);
        QCOMPARE(action->isEnabled(), b.enabled);
        QCOMPARE(button->text(), b.text);
        QCOMPARE(button->isEnabled(), b.enabled);
    }
    // Enabling the action alone is enough for the button to follow it, so the button must not be
    // enabled or disabled separately.
    control<QAction>(*form, u"connectAction"_s)->setEnabled(true);
    QVERIFY2(control<QPushButton>(*form, u"connectButton"_s)->isEnabled(), "a bound button follows its action");
    // "排序(F5)" and the reorder dialog in the face of every other control, not a serif fallback.
    QCOMPARE(control<QPushButton>(*form, u"sortButton"_s)->font(), control<QPushButton>(*form, u"addButton"_s)->font());
    QCOMPARE(control<QDialog>(*form, u"reorderDialog"_s)->font(), form->font());

    // Separators are written as "-" so the menu's layout can be compared as one list of strings.
    const auto texts = [](QMenu* menu) {
        QStringList result;
        for (QAction* a : menu->actions())
            result << (a->isSeparator() ? u"-"_s : a->text());
        return result;
    };
    QCOMPARE(texts(control<QMenu>(*form, u"serverMenu"_s)),
             (QStringList{u"连   接"_s, u"-"_s, u"添   加"_s, u"-"_s, u"修   改"_s, u"-"_s, u"删   除"_s, u"-"_s,
                          u"批量导入…"_s, u"导出…"_s, u"-"_s, u"移动到分组(&M)"_s, u"修改到期时间(&E)…"_s,
                          u"修改密码(&P)…"_s, u"复制为文本(&C)"_s}));
    QCOMPARE(texts(control<QMenu>(*form, u"groupMenu"_s)),
             (QStringList{u"添加分组"_s, u"-"_s, u"编辑分组"_s, u"-"_s, u"删除分组"_s, u"-"_s, u"备份数据…"_s, u"-"_s,
                          u"团队数据库…"_s, u"成员…"_s}));
    auto* groupActions = control<QComboBox>(*form, u"groupActions"_s);
    QCOMPARE(groupActions->currentText(), u"分组操作"_s);
    // Nine items, checked here at indices 6 to 8; the combo's current text is its first item, the
    // caption.
    QCOMPARE(groupActions->count(), 9);
    QCOMPARE(groupActions->itemText(6), u"备份数据…"_s);
    QCOMPARE(groupActions->itemText(7), u"团队数据库…"_s);
    QCOMPARE(groupActions->itemText(8), u"到期提醒天数…"_s);

    auto* resolution = control<QComboBox>(*form, u"resolutionBox"_s);
    // Thirteen resolutions; index 12 is the item that PPI=12 selects in
    // laterStartOpensTheFileUnchanged.
    QCOMPARE(resolution->count(), 13);
    QCOMPARE(resolution->itemText(6), u"1366x720"_s);
    QCOMPARE(resolution->itemText(10), u"1680x1080"_s);
    QCOMPARE(resolution->itemText(12), u"最大化"_s);
    QCOMPARE(control<QSpinBox>(*form, u"sessionCount"_s)->minimum(), 1);
    QCOMPARE(control<QSpinBox>(*form, u"sessionCount"_s)->maximum(), 20);
    QCOMPARE(control<QSpinBox>(*form, u"quickPort"_s)->value(), 3389);
    QCOMPARE(control<QSpinBox>(*form, u"quickPort"_s)->maximum(), 65535);
    QCOMPARE(control<QLineEdit>(*form, u"quickAccount"_s)->text(), u"Administrator"_s);
    QCOMPARE(control<PasswordEdit>(*form, u"quickPassword"_s)->PasswordChar(), QChar(u'●'));

    auto* status = control<StatusBar>(*form, u"statusBar"_s);
    QCOMPARE(status->PanelCount(), 3);
    // Panel 1 starts at 70 and ends before 70 + 186 = 256, so positions 0 to 69 fall in panel 0,
    // 70 to 255 in panel 1, and 256 and beyond in panel 2, even past the panel's width, as 5000
    // shows.
    QCOMPARE(status->PanelWidth(0), 70);
    QCOMPARE(status->PanelWidth(1), 186);
    QCOMPARE(status->PanelWidth(2), 600);
    QCOMPARE(status->PanelText(0), u"当前时间："_s);
    QCOMPARE(status->PanelAt(69), 0);
    QCOMPARE(status->PanelAt(70), 1);
    QCOMPARE(status->PanelAt(255), 1);
    QCOMPARE(status->PanelAt(256), 2);
    QCOMPARE(status->PanelAt(5000), 2);
}

namespace {
// Where the controls of the window are, by name, in the window's coordinates.
QMap<QString, QRect> places(MainWindow& form)
{
    QMap<QString, QRect> result;
    for (const QString& name :
         {u"groupPanel"_s, u"groupList"_s, u"groupActionsBox"_s, u"serverPanel"_s, u"serverList"_s, u"connectButton"_s,
          u"addButton"_s, u"changeButton"_s, u"deleteButton"_s, u"sortButton"_s, u"passwordButton"_s, u"helpButton"_s,
          u"remarkPanel"_s, u"quickConnectPanel"_s, u"optionsPanel"_s, u"statusBar"_s}) {
        QWidget* widget = control<QWidget>(form, name);
        // Each control's top-left corner is mapped into window coordinates, so controls nested in
        // panels can be compared directly with the expected rectangles.
        result.insert(name, QRect(widget->mapTo(&form, QPoint(0, 0)), widget->size()));
    }
    return result;
}

// Whether two places are the same within three pixels each way.
bool near(const QRect& a, const QRect& b)
{
    // A three-pixel margin on each of left, top, width and height allows for small differences in
    // style and font between platforms.
    return std::abs(a.left() - b.left()) <= 3 && std::abs(a.top() - b.top()) <= 3 &&
           std::abs(a.width() - b.width()) <= 3 && std::abs(a.height() - b.height()) <= 3;
}
}  // namespace

void TestMainWindow::resizeKeepsThePanelsAnchored()
{
    auto form = start();
    // Processing events first lets the layout settle before anything is measured.
    QApplication::processEvents();
    const QMap<QString, QRect> design = places(*form);
    // The design's places, in the window.
    const QMap<QString, QRect> expected = {
        {u"groupPanel"_s, {0, 0, 105, 449}},       {u"groupList"_s, {2, 16, 101, 400}},
        {u"groupActionsBox"_s, {2, 416, 101, 31}}, {u"serverPanel"_s, {105, 0, 733, 449}},
        {u"serverList"_s, {108, 15, 648, 252}},    {u"connectButton"_s, {760, 15, 75, 25}},
        {u"addButton"_s, {759, 46, 75, 25}},       {u"changeButton"_s, {759, 77, 75, 25}},
        {u"deleteButton"_s, {759, 108, 75, 25}},   {u"sortButton"_s, {759, 139, 75, 25}},
        {u"passwordButton"_s, {759, 170, 75, 25}}, {u"helpButton"_s, {759, 201, 75, 25}},
        {u"remarkPanel"_s, {108, 273, 271, 173}},  {u"quickConnectPanel"_s, {381, 273, 212, 173}},
        {u"optionsPanel"_s, {594, 273, 240, 173}}, {u"statusBar"_s, {0, 449, 838, 19}}};
    for (auto place = expected.begin(); place != expected.end(); ++place)
        QVERIFY2(near(design[place.key()], place.value()), qPrintable(place.key()));

    // Growing from 838x468 to 1200x800 adds 362 pixels of width and 332 of height, the two shifts
    // checked below.
    form->resize(1200, 800);
    QApplication::processEvents();
    QCOMPARE(form->size(), QSize(1200, 800));
    const QMap<QString, QRect> larger = places(*form);
    const QPoint right(362, 0);
    const QPoint down(0, 332);
    // The lists take the room...
    QCOMPARE(larger[u"serverList"_s], design[u"serverList"_s].adjusted(0, 0, 362, 332));
    QCOMPARE(larger[u"groupPanel"_s], QRect(0, 0, 105, 781));
    QCOMPARE(larger[u"groupList"_s].height(), design[u"groupList"_s].height() + 332);
    QCOMPARE(larger[u"groupActionsBox"_s], design[u"groupActionsBox"_s].translated(down));
    QCOMPARE(larger[u"serverPanel"_s], QRect(105, 0, 1095, 781));
    // ...the buttons keep their size at the right, the panels theirs at the bottom.
    for (const QString& name : {u"connectButton"_s, u"addButton"_s, u"changeButton"_s, u"deleteButton"_s,
                                u"sortButton"_s, u"passwordButton"_s, u"helpButton"_s})
        QCOMPARE(larger[name], design[name].translated(right));
    for (const QString& name : {u"remarkPanel"_s, u"quickConnectPanel"_s, u"optionsPanel"_s})
        QCOMPARE(larger[name], design[name].translated(down));
    // The status bar moves to the new bottom, 800 - 19 = 781, and spans the full width.
    QCOMPARE(larger[u"statusBar"_s], QRect(0, 781, 1200, 19));
    // The network-status column takes the grid's new width.
    QVERIFY(serverList(*form)->columnWidth(col(ServerColumn::Status)) > 78 + 300);

    // Smaller than the design's size it does not go.
    form->resize(500, 300);
    QApplication::processEvents();
    // The request for 500x300 is clamped to the minimum, and every control returns exactly to its
    // starting place.
    QCOMPARE(form->size(), QSize(838, 468));
    QCOMPARE(places(*form), design);

    // The size and the place are kept for the next run.
    form->setGeometry(QRect(QPoint(40, 50), QSize(1100, 700)));
    const QRect kept = form->geometry();
    form = restart(form);
    QApplication::processEvents();
    QCOMPARE(form->geometry(), kept);
    // The restored 1100x700 window is 262 wider and 232 taller than the design, and the server
    // list grows by exactly that.
    QCOMPARE(places(*form)[u"serverList"_s], design[u"serverList"_s].adjusted(0, 0, 262, 232));
    QVERIFY(QFile::exists(fixture_->dataDir() + u"/window.ini"_s));
}

void TestMainWindow::longGroupNameShowsWholeAsATooltip()
{
    const QString longName = u"华东区阿里云轻量服务器第二批次"_s;
    {
        StoredFile stored(dbPath());
        stored.group(u"200"_s, longName);
    }
    auto form = start();
    ReportGrid* groups = groupList(*form);
    const auto hover = [&](int row) {
        // The point is the centre of the name cell in column 2. The help event is sent to the
        // viewport, which is where a real tooltip request arrives.
        const QPoint at = groups->visualRect(groups->Model()->index(row, 2)).center();
        QHelpEvent help(QEvent::ToolTip, at, groups->viewport()->mapToGlobal(at));
        QApplication::sendEvent(groups->viewport(), &help);
    };
    hover(ViewRows + 1);
    // The full name appears as the tooltip, so a name too wide for the column can still be read
    // whole.
    QTRY_COMPARE(QToolTip::text(), longName);
    hover(ViewRows);  // "默认分组" fits
    // A name that fits gives no tooltip, so the one shown before is hidden.
    QTRY_VERIFY(!QToolTip::isVisible());
}

void TestMainWindow::clockTicks()
{
    auto form = start();
    auto* status = control<StatusBar>(*form, u"statusBar"_s);
    static const QRegularExpression pattern(u"^\\d{4}年\\d{2}月\\d{2}日\\d{2}点\\d{2}分\\d{2}秒$"_s);
    // QTRY waits for the first tick to write the date and time text into panel 1.
    QTRY_VERIFY2(pattern.match(status->PanelText(1)).hasMatch(), qPrintable(status->PanelText(1)));
    QVERIFY(!status->PanelText(2).isEmpty());
    QVERIFY(clockTimer(*form)->isActive());
    QCOMPARE(clockTimer(*form)->interval(), 1000);

    // The title is changed and panel 1 cleared to see whether the next tick restores both.
    form->setWindowTitle(u"changed"_s);
    status->SetPanelText(1, QString());
    // Three seconds covers more than one tick of the one-second timer.
    QTRY_VERIFY_WITH_TIMEOUT(pattern.match(status->PanelText(1)).hasMatch(), 3000);
    // Each tick puts back the fixed caption, so a title set by other code lasts only until the
    // next second.
    QCOMPARE(form->windowTitle(), MainWindow::Caption);
    QCOMPARE(status->PanelText(0), u"当前时间："_s);
}

void TestMainWindow::closingStopsTheTimers()
{
    auto form = start();
    // The sweep timer is started by hand so that the close has a running sweep to stop.
    form->Monitor().SweepTimer()->start();
    // close() returns true, so closing the main window is accepted and not refused.
    QVERIFY(form->close());
    QVERIFY(!clockTimer(*form)->isActive());
    QVERIFY(!form->Monitor().SweepTimer()->isActive());
    // The monitor reports itself stopped, not only its timer idle.
    QVERIFY(form->Monitor().Stopped());
    QVERIFY(!form->isVisible());
}

void TestMainWindow::closingEndsTheEventLoop()
{
    auto form = start();
    // The close is queued before exec starts, so it runs inside the event loop; a direct call
    // would close the window before the loop began and leave exec waiting.
    QTimer::singleShot(0, form.get(), &QWidget::close);
    QCOMPARE(QApplication::exec(), 0);  // returns because the main window was the last one open
}

LANZHOU_TEST_MAIN_IN_PRIVATE_NETWORK(TestMainWindow)
#include "TestMainWindow.moc"
