// The main window from start to close: the database on first and later starts, the group and
// server lists, the options panel and the clock.
#include "support/MainWindowFixture.h"
#include "support/PrivateNetwork.h"

#include "ui/dialogs/ServerEditorDialog.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/dialogs/ReorderDialog.h"
#include "ui/widgets/PasswordEdit.h"
#include "ui/widgets/ReportGrid.h"
#include "ui/widgets/StatusBar.h"
#include "core/data/ClientDataFile.h"
#include "core/data/ProcessState.h"
#include "core/datamodule/DataModule.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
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
#include <QApplication>
#include <QGroupBox>
#include <QMap>

using namespace Qt::StringLiterals;

namespace {
QStringList writeLog(TForm1& form)
{
    QStringList log;
    Statement q = form.DataModule2->UniConnection1.db().prepare(u"SELECT what FROM WriteLog"_s);
    while (q.next())
        log << q.text(0);
    return log;
}

qint64 storedSetting(TForm1& form, const QString& column)
{
    Statement q = form.DataModule2->UniConnection1.db().prepare(u"SELECT %1 FROM Global"_s.arg(column));
    return q.next() ? q.integer(0) : -1;
}
}  // namespace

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
    QString dbPath() const { return fixture_->dbPath(); }
    std::unique_ptr<TForm1> start() { return fixture_->start(); }
    std::unique_ptr<TForm1> restart(std::unique_ptr<TForm1>& form) { return fixture_->restart(form); }

    std::unique_ptr<MainWindowFixture> fixture_;
};

void TestMainWindow::init()
{
    fixture_ = std::make_unique<MainWindowFixture>();
}

void TestMainWindow::cleanup()
{
    fixture_.reset();
}

void TestMainWindow::firstStartCreatesTheDatabase()
{
    QVERIFY(!QFile::exists(dbPath()));
    auto form = start();
    QVERIFY(QFile::exists(dbPath()));
    QCOMPARE(Setup.Path, dbPath());
    QVERIFY(fixture_->dialogs.Errors.isEmpty());

    const QList<GroupRecord> groups = form->DataModule2->UniConnection1.ReadGroups();
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups[0].GroupName, u"默认分组"_s);
    QVERIFY(groups[0].ID.toLongLong() > 0);

    GridModel* grid = form->NextGrid61->Model();
    QCOMPARE(grid->RowCount(), 1);
    QCOMPARE(grid->Cell(1, 0), groups[0].ID);
    QCOMPARE(grid->Cell(2, 0), u"默认分组"_s);
    QVERIFY(grid->Checked(0, 0));
    QCOMPARE(form->NextGrid61->SelectedRow(), 0);
    QCOMPARE(form->SelectedGroupRow, 0);
    QCOMPARE(form->NextGrid1->Hint, u"默认分组"_s);
    QCOMPARE(GroupList.Count(), 1);
    QCOMPARE(GroupList.Value(u"默认分组"_s), groups[0].ID);
    QCOMPARE(form->NextGrid1->RowCount(), 0);

    QCOMPARE(form->ComboBox1->currentText(), u"1400x900"_s);
    for (QCheckBox* box : {form->CheckBox1, form->CheckBox2, form->CheckBox3, form->CheckBox4})
        QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
    QVERIFY(form->RadioButton1->isChecked());
    QCOMPARE(form->RzSpinEdit2->value(), 1);
    QVERIFY(!form->UpdatingControls);

    // Two databases made at different times have different default group identifiers.
    const QString first = groups[0].ID;
    form->close();
    form.reset();
    QVERIFY(QFile::remove(dbPath()));
    ResetProcessState();
    form = start();
    QVERIFY(form->NextGrid61->Model()->Cell(1, 0) != first);
}

void TestMainWindow::zeroLengthFileIsCreatedLikeAMissingOne()
{
    QFile empty(dbPath());
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    auto form = start();
    QVERIFY(fixture_->dialogs.Errors.isEmpty());
    QCOMPARE(form->NextGrid61->RowCount(), 1);
    QCOMPARE(form->NextGrid1->Hint, u"默认分组"_s);
    QCOMPARE(Setup.Waring, 2);
}

void TestMainWindow::laterStartOpensTheFileUnchanged()
{
    {
        StoredFile fixture(dbPath(), u"7"_s);
        fixture.group(u"8"_s, u"O'Brien"_s);
        fixture.data.db().executeScript(
            u"UPDATE Global SET LocalDisk=1, ShowWallpaper=1, FullScreen=1, PPI=12, LoginMode=2, Waring=0;"_s);
        fixture.watchWrites();
    }
    auto form = start();
    QVERIFY(fixture_->dialogs.Errors.isEmpty());
    QCOMPARE(writeLog(*form), QStringList());  // no creation statement and no option written back

    QCOMPARE(form->NextGrid61->RowCount(), 2);
    QCOMPARE(form->NextGrid61->Model()->Cell(1, 0), u"7"_s);
    QCOMPARE(form->NextGrid61->Model()->Cell(2, 1), u"O'Brien"_s);
    QCOMPARE(GroupList.NameAt(1), u"O'Brien"_s);
    QCOMPARE(GroupList.Value(u"o'brien"_s), u"8"_s);

    QCOMPARE(form->ComboBox1->currentText(), u"最大化"_s);
    QVERIFY(form->CheckBox1->isChecked());
    QVERIFY(form->CheckBox2->isChecked());
    QVERIFY(form->CheckBox3->isChecked());
    QVERIFY(form->CheckBox4->isChecked());
    QVERIFY(form->RadioButton3->isChecked());
}

void TestMainWindow::unreadableFileIsReportedOnce()
{
    QFile junk(dbPath());
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(2048, 'j'));
    junk.close();
    auto form = start();
    QCOMPARE(fixture_->dialogs.Errors.size(), 1);
    QVERIFY2(fixture_->dialogs.Errors[0].contains(dbPath()), qPrintable(fixture_->dialogs.Errors[0]));
    QVERIFY2(fixture_->dialogs.Errors[0].contains(u"not a database"_s), qPrintable(fixture_->dialogs.Errors[0]));
    // A file that may hold a startup password is never passed by: the start ends.
    QVERIFY(form->Ending());
    QVERIFY(!form->isVisible());
    QCOMPARE(form->NextGrid61->RowCount(), 0);
    QVERIFY(!form->DataModule2->ShowTimer1->isActive());
    QCOMPARE(QFileInfo(dbPath()).size(), 2048);  // the file is left as it was
}

void TestMainWindow::startWithoutGroups()
{
    {
        StoredFile fixture(dbPath());
        fixture.data.db().executeScript(u"DELETE FROM Grouping;"_s);
    }
    auto form = start();
    QCOMPARE(form->NextGrid61->RowCount(), 0);
    QCOMPARE(form->NextGrid1->RowCount(), 0);
    QCOMPARE(form->NextGrid1->Hint, QString());
    QCOMPARE(form->SelectedGroupRow, -1);
    QCOMPARE(GroupList.Count(), 0);
}

void TestMainWindow::serversListedBySortId()
{
    {
        StoredFile fixture(dbPath());
        fixture.server(u"3"_s, u"默认分组"_s, 2);
        fixture.server(u"1"_s, u"默认分组"_s, 0, 1709575200);
        fixture.server(u"2"_s, u"默认分组"_s, 1);
        fixture.server(u"9"_s, u"other"_s, 0);
    }
    auto form = start();
    GridModel* grid = form->NextGrid1->Model();
    QCOMPARE(grid->RowCount(), 3);
    QCOMPARE(grid->Cell(0, 0), u"1"_s);
    QCOMPARE(grid->Cell(0, 1), u"2"_s);
    QCOMPARE(grid->Cell(0, 2), u"3"_s);
    // The password column holds the stored form as it is, read only where it is used.
    Statement stored = form->DataModule2->UniConnection1.db().prepare(u"SELECT PWD FROM Servers WHERE ID='1'"_s);
    QVERIFY(stored.next());
    const QString storedPwd = stored.text(0);
    QCOMPARE(form->DataModule2->DecryptPWD(storedPwd, u"1"_s), u"pwd1"_s);
    const QStringList first = {u"1"_s,    u"host1"_s,      u"127.0.3.1"_s, u"3389"_s,    u"user1"_s,
                               storedPwd, u"2024-03-04"_s, u"检测中"_s,    u"remark1"_s, u"1709575200"_s,
                               u"gid"_s,  u"默认分组"_s,   QString()};
    for (int c = 0; c < first.size(); ++c)
        QCOMPARE(grid->Cell(c, 0), first[c]);
    for (int r = 0; r < 3; ++r)
        QCOMPARE(grid->ImageIndex(r), 2);
    const QModelIndex hostCell = grid->index(0, 1);
    QVERIFY(hostCell.data(Qt::DecorationRole).value<QIcon>().availableSizes().contains(QSize(16, 16)));
    QCOMPARE(grid->index(0, 5).data().toString(), storedPwd);
    QVERIFY(form->NextGrid1->isColumnHidden(5));
}

void TestMainWindow::expiryColour_data()
{
    QTest::addColumn<qint64>("remaining");
    QTest::addColumn<bool>("red");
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
        fixture.server(u"1"_s, u"默认分组"_s, 0, Now + remaining);
    }
    auto form = start();
    GridModel* grid = form->NextGrid1->Model();
    QCOMPARE(grid->RowCount(), 1);
    QCOMPARE(grid->FontColor(6, 0) == QColor(Qt::red), red);
    QCOMPARE(grid->index(0, 6).data(Qt::ForegroundRole).value<QColor>() == QColor(Qt::red), red);
    QVERIFY(!grid->FontColor(2, 0).isValid());
}

void TestMainWindow::groupClickListsThatGroup()
{
    {
        StoredFile fixture(dbPath());
        fixture.group(u"200"_s, u"二组"_s);
        fixture.group(u"300"_s, u"空组"_s);
        fixture.server(u"1"_s, u"默认分组"_s, 0);
        fixture.server(u"5"_s, u"二组"_s, 1);
        fixture.server(u"4"_s, u"二组"_s, 0);
    }
    auto form = start();
    QCOMPARE(form->NextGrid1->RowCount(), 1);

    // A real click on the second group's row.
    form->NextGrid61->SetSelectedRow(1);
    const QRect cell = form->NextGrid61->visualRect(form->NextGrid61->Model()->index(1, 2));
    QTest::mouseClick(form->NextGrid61->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(form->SelectedGroupRow, 1);
    QCOMPARE(form->NextGrid1->Hint, u"二组"_s);
    GridModel* groups = form->NextGrid61->Model();
    QVERIFY(!groups->Checked(0, 0));
    QVERIFY(groups->Checked(0, 1));
    QVERIFY(!groups->Checked(0, 2));
    for (int c = 0; c <= 2; ++c) {
        QCOMPARE(groups->CellColor(c, 1), form->palette().color(QPalette::Highlight));
        QCOMPARE(groups->CellColor(c, 0), form->palette().color(QPalette::Base));
    }
    QCOMPARE(form->NextGrid1->RowCount(), 2);
    QCOMPARE(form->NextGrid1->Model()->Cell(0, 0), u"4"_s);
    QCOMPARE(form->NextGrid1->Model()->Cell(0, 1), u"5"_s);

    form->NextGrid61CellClick(2, 2);
    QCOMPARE(form->NextGrid1->Hint, u"空组"_s);
    QCOMPARE(form->NextGrid1->RowCount(), 0);
    QVERIFY(!form->DataModule2->Timer1->isActive());
}

void TestMainWindow::badRowsAreListedAndMarked_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QVariant>("endDate");  // a null QVariant stores NULL
    QTest::addColumn<bool>("portMarked");
    QTest::addColumn<bool>("dateMarked");
    QTest::newRow("port is text") << u"abc"_s << QVariant(u"1900000000"_s) << true << false;
    QTest::newRow("port is empty") << QString() << QVariant(u"1900000000"_s) << true << false;
    QTest::newRow("port is a fraction") << u"3389.5"_s << QVariant(u"1900000000"_s) << true << false;
    QTest::newRow("port beyond 32 bits") << u"99999999999"_s << QVariant(u"1900000000"_s) << true << false;
    QTest::newRow("expiry is text") << u"3389"_s << QVariant(u"soon"_s) << false << true;
    QTest::newRow("expiry is NULL") << u"3389"_s << QVariant() << false << true;
    QTest::newRow("expiry beyond 64 bits") << u"3389"_s << QVariant(u"99999999999999999999"_s) << false << true;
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
    GridModel* grid = form->NextGrid1->Model();
    // Every server is listed, the ones after the bad row too.
    QCOMPARE(grid->RowCount(), 4);
    QCOMPARE(grid->Cell(0, 3), u"4"_s);
    QCOMPARE(grid->Cell(3, 1), port);                       // as stored
    QCOMPARE(grid->CellColor(3, 1).isValid(), portMarked);  // and marked
    QCOMPARE(grid->CellColor(6, 1).isValid(), dateMarked);
    if (dateMarked)
        QCOMPARE(grid->Cell(6, 1), endDate.toString());
    const QString tip = grid->index(1, 1).data(Qt::ToolTipRole).toString();
    QVERIFY2(tip.contains(u"修改(F3)"_s), qPrintable(tip));
    QVERIFY(grid->index(0, 1).data(Qt::ToolTipRole).isNull());
    QCOMPARE(form->GroupBox2->title(), u"主机列表（1 台服务器的记录需要修改，见标红的格子）"_s);
    QVERIFY(fixture_->dialogs.Errors.isEmpty());

    MainWindowFixture::clickServer(*form, 1);
    QCOMPARE(UserData.ID, u"2"_s);
    if (portMarked) {
        // No session to a port that is no port: the user is told what to mend.
        form->LinkServerExecute();
        QCOMPARE(fixture_->dialogs.Notices.size(), 1);
        QVERIFY2(fixture_->dialogs.Notices[0].contains(u"不是有效的端口号"_s),
                 qPrintable(fixture_->dialogs.Notices[0]));
        fixture_->dialogs.Notices.clear();
    }
    // The editor opens it, says what it could not read, and stores it mended.
    form->Form3->Tag = TForm3::ModeChange;
    form->Form3->show();
    QCOMPARE(fixture_->dialogs.Notices.size(), 1);
    QVERIFY2(fixture_->dialogs.Notices[0].contains(u"无法识别"_s), qPrintable(fixture_->dialogs.Notices[0]));
    form->Form3->Button4Click();
    form->Form3->close();
    form->DataModule2->GetGroupData(form->NextGrid1->Hint, 0);
    QCOMPARE(grid->RowCount(), 4);
    QVERIFY(!grid->CellColor(3, 1).isValid());
    QVERIFY(!grid->CellColor(6, 1).isValid());
    QCOMPARE(form->GroupBox2->title(), u"主机列表"_s);
}

void TestMainWindow::optionClicksAreStored_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("checked");
    QTest::newRow("local disks") << u"CheckBox1"_s << 1 << u"LocalDisk"_s << 1 << true;
    QTest::newRow("local disks twice") << u"CheckBox1"_s << 2 << u"LocalDisk"_s << 0 << false;
    QTest::newRow("wallpaper") << u"CheckBox2"_s << 1 << u"ShowWallpaper"_s << 1 << true;
    QTest::newRow("full screen") << u"CheckBox3"_s << 1 << u"FullScreen"_s << 1 << true;
    QTest::newRow("ignore warnings") << u"CheckBox4"_s << 1 << u"Waring"_s << 0 << true;
    QTest::newRow("ignore warnings twice") << u"CheckBox4"_s << 2 << u"Waring"_s << 2 << false;
    QTest::newRow("mode 1") << u"RadioButton2"_s << 1 << u"LoginMode"_s << 1 << true;
    QTest::newRow("mode 2") << u"RadioButton3"_s << 1 << u"LoginMode"_s << 2 << true;
}

void TestMainWindow::optionClicksAreStored()
{
    QFETCH(QString, control);
    QFETCH(int, clicks);
    QFETCH(QString, column);
    QFETCH(int, stored);
    QFETCH(bool, checked);
    auto form = start();
    for (int i = 0; i < clicks; ++i) {
        auto* button = form->findChild<QAbstractButton*>(control);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }
    QCOMPARE(storedSetting(*form, column), stored);
    QCOMPARE(form->findChild<QAbstractButton*>(control)->isChecked(), checked);

    form = restart(form);
    QCOMPARE(form->findChild<QAbstractButton*>(control)->isChecked(), checked);
    QCOMPARE(storedSetting(*form, column), stored);
}

void TestMainWindow::storedOptionsOutsideTheLists()
{
    {
        StoredFile fixture(dbPath());
        fixture.data.db().executeScript(u"UPDATE Global SET LoginMode=5, PPI=99;"_s);
    }
    auto form = start();
    QVERIFY(form->RadioButton1->isChecked());
    QVERIFY(!form->RadioButton2->isChecked());
    QVERIFY(!form->RadioButton3->isChecked());
    QCOMPARE(Setup.LoginMode, 5);
    QCOMPARE(form->ComboBox1->currentText(), u"1400x900"_s);
    QCOMPARE(storedSetting(*form, u"LoginMode"_s), 5);
    QCOMPARE(storedSetting(*form, u"PPI"_s), 99);
    QCOMPARE(Setup.PPI, 99);

    // Choosing the mode that is shown stores it.
    QTest::mouseClick(form->RadioButton1, Qt::LeftButton, {}, QPoint(6, form->RadioButton1->height() / 2));
    QCOMPARE(storedSetting(*form, u"LoginMode"_s), 0);

    form->ComboBox1->setCurrentIndex(12);
    QCOMPARE(storedSetting(*form, u"PPI"_s), 12);
    form->ComboBox1->setCurrentIndex(0);
    QCOMPARE(storedSetting(*form, u"PPI"_s), 0);
    form->RadioButton2->click();
    QCOMPARE(storedSetting(*form, u"LoginMode"_s), 1);
    QCOMPARE(Setup.LoginMode, 1);
}

void TestMainWindow::failedOptionWriteIsReportedAndUndone_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("column");
    QTest::newRow("local disks") << u"CheckBox1"_s << u"LocalDisk"_s;
    QTest::newRow("wallpaper") << u"CheckBox2"_s << u"ShowWallpaper"_s;
    QTest::newRow("full screen") << u"CheckBox3"_s << u"FullScreen"_s;
    QTest::newRow("warnings") << u"CheckBox4"_s << u"Waring"_s;
    QTest::newRow("login mode") << u"RadioButton2"_s << u"LoginMode"_s;
    QTest::newRow("resolution") << u"ComboBox1"_s << u"PPI"_s;
}

void TestMainWindow::failedOptionWriteIsReportedAndUndone()
{
    QFETCH(QString, control);
    QFETCH(QString, column);
    auto form = start();
    const qint64 stored = storedSetting(*form, column);
    const auto shown = [&] {
        if (auto* box = form->findChild<QCheckBox*>(control))
            return box->isChecked() ? 1 : 0;
        if (auto* button = form->findChild<QRadioButton*>(control))
            return button->isChecked() ? 1 : 0;
        return form->ComboBox1->currentIndex();
    };
    const int before = shown();
    const auto change = [&] {
        if (auto* combo = form->findChild<QComboBox*>(control))
            combo->setCurrentIndex(2);
        else
            form->findChild<QAbstractButton*>(control)->click();
    };
    // Another program holds the file for writing longer than the program waits.
    Database::SetBusyTimeoutMs(100);
    const auto restore = qScopeGuard([] { Database::SetBusyTimeoutMs(2000); });
    ClientData holder;
    holder.Open(dbPath());
    holder.db().executeScript(u"BEGIN IMMEDIATE"_s);
    change();
    holder.db().executeScript(u"ROLLBACK"_s);
    QCOMPARE(fixture_->dialogs.Errors.size(), 1);
    QVERIFY2(fixture_->dialogs.Errors[0].contains(u"另一个程序"_s), qPrintable(fixture_->dialogs.Errors[0]));
    QCOMPARE(shown(), before);  // the control shows what is stored
    QCOMPARE(storedSetting(*form, column), stored);
    QVERIFY(!form->UpdatingControls);
    // Once the file is free again, the same change is stored.
    change();
    QCOMPARE(fixture_->dialogs.Errors.size(), 1);
    QVERIFY(storedSetting(*form, column) != stored);
}

void TestMainWindow::secondStartBringsTheFirstForward()
{
    auto first = start();
    QVERIFY(first->isVisible());
    auto second = start();
    QVERIFY(second->Ending());
    QVERIFY(!second->isVisible());
    QVERIFY(fixture_->dialogs.Errors.isEmpty());  // nothing to say: the first window comes forward
    QTRY_COMPARE(first->BroughtToFront, 1);
    QVERIFY(first->isVisible());
    // Once the first has ended, the next start is the one program on the file.
    first->close();
    first.reset();
    second.reset();
    ResetProcessState();
    auto third = start();
    QVERIFY(third->isVisible());
}

void TestMainWindow::lockOfAProgramThatEndedDoesNotBlock()
{
    // A lock left behind by a program that crashed: its process is gone.
    QProcess gone;
    gone.start(u"true"_s);
    QVERIFY(gone.waitForStarted(10000));
    const qint64 pid = gone.processId();
    QVERIFY(gone.waitForFinished(10000));
    QFile lock(dbPath() + u".lock"_s);
    QVERIFY(lock.open(QIODevice::WriteOnly));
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
    QCOMPARE(form->minimumSize(), QSize(838, 468));  // the design's size is the smallest
    QVERIFY(form->windowFlags() & Qt::WindowMaximizeButtonHint);

    const QStringList serverCaptions = {u"ID"_s,       u"主机名称"_s, u"IP地址"_s,   u"端口"_s, u"登录账号"_s,
                                        u"登录密码"_s, u"到期时间"_s, u"网络状态"_s, u"备注"_s, u"到期时间戳"_s,
                                        u"分组ID"_s,   u"分组"_s,     u"排序ID"_s};
    const QList<int> serverShown = {1, 2, 3, 4, 6, 7};
    GridModel* servers = form->NextGrid1->Model();
    QCOMPARE(servers->columnCount(), 13);
    for (int c = 0; c < 13; ++c) {
        QCOMPARE(servers->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), serverCaptions[c]);
        QCOMPARE(form->NextGrid1->isColumnHidden(c), !serverShown.contains(c));
    }
    QCOMPARE(form->NextGrid1->columnWidth(1), 210);
    QCOMPARE(form->NextGrid1->horizontalHeader()->height(), 20);
    QCOMPARE(form->NextGrid61->Model()->columnCount(), 3);
    QVERIFY(form->NextGrid61->isColumnHidden(0));
    QVERIFY(form->NextGrid61->isColumnHidden(1));
    QVERIFY(!form->NextGrid61->isColumnHidden(2));

    struct Bound
    {
        QAction* action;
        QPushButton* button;
        QString text;
        QKeySequence key;
        bool enabled;
    };
    const Bound bound[] = {{form->LinkServer, form->Button1, u"连接(&F1)"_s, Qt::Key_F1, false},
                           {form->AddData, form->Button2, u"添加(&F2)"_s, Qt::Key_F2, true},
                           {form->ChangeData, form->Button4, u"修改(&F3)"_s, Qt::Key_F3, false},
                           {form->DelServer, form->Button3, u"删除(&F4)"_s, Qt::Key_F4, false},
                           {form->SortData, form->Button6, u"排序(&F5)"_s, Qt::Key_F5, true}};
    for (const Bound& b : bound) {
        QCOMPARE(b.action->text(), b.text);
        QCOMPARE(b.action->shortcut(), b.key);
        QCOMPARE(b.action->isEnabled(), b.enabled);
        QCOMPARE(b.button->text(), b.text);
        QCOMPARE(b.button->isEnabled(), b.enabled);
    }
    form->LinkServer->setEnabled(true);
    QVERIFY2(form->Button1->isEnabled(), "a bound button follows its action");
    // "排序(F5)" and the reorder dialog in the face of every other control, not a serif fallback.
    QCOMPARE(form->Button6->font(), form->Button2->font());
    QCOMPARE(form->Form7->font(), form->font());

    const auto texts = [](QMenu* menu) {
        QStringList result;
        for (QAction* a : menu->actions())
            result << (a->isSeparator() ? u"-"_s : a->text());
        return result;
    };
    QCOMPARE(texts(form->PopupMenu2), (QStringList{u"连   接"_s, u"-"_s, u"添   加"_s, u"-"_s, u"修   改"_s, u"-"_s,
                                                   u"删   除"_s, u"-"_s, u"批量导入…"_s, u"导出…"_s}));
    QCOMPARE(texts(form->PopupMenu3), (QStringList{u"添加分组"_s, u"-"_s, u"编辑分组"_s, u"-"_s, u"删除分组"_s}));
    QCOMPARE(form->ComboBox2->currentText(), u"分组操作"_s);
    QCOMPARE(form->ComboBox2->count(), 6);

    QCOMPARE(form->ComboBox1->count(), 13);
    QCOMPARE(form->ComboBox1->itemText(6), u"1366x720"_s);
    QCOMPARE(form->ComboBox1->itemText(10), u"1680x1080"_s);
    QCOMPARE(form->ComboBox1->itemText(12), u"最大化"_s);
    QCOMPARE(form->RzSpinEdit2->minimum(), 1);
    QCOMPARE(form->RzSpinEdit2->maximum(), 20);
    QCOMPARE(form->RzSpinEdit1->value(), 3389);
    QCOMPARE(form->RzSpinEdit1->maximum(), 65535);
    QCOMPARE(form->Edit2->text(), u"Administrator"_s);
    QCOMPARE(form->Edit3->PasswordChar(), QChar(u'●'));

    QCOMPARE(form->StatusBar1->PanelCount(), 3);
    QCOMPARE(form->StatusBar1->PanelWidth(0), 70);
    QCOMPARE(form->StatusBar1->PanelWidth(1), 186);
    QCOMPARE(form->StatusBar1->PanelWidth(2), 600);
    QCOMPARE(form->StatusBar1->PanelText(0), u"当前时间："_s);
    QCOMPARE(form->StatusBar1->PanelAt(69), 0);
    QCOMPARE(form->StatusBar1->PanelAt(70), 1);
    QCOMPARE(form->StatusBar1->PanelAt(255), 1);
    QCOMPARE(form->StatusBar1->PanelAt(256), 2);
    QCOMPARE(form->StatusBar1->PanelAt(5000), 2);
}

namespace {
// Where the controls of the window are, by name.
QMap<QString, QRect> places(TForm1& form)
{
    QMap<QString, QRect> result;
    for (QWidget* widget : std::initializer_list<QWidget*>{
             form.GroupBox1, form.NextGrid61, form.GroupActions, form.GroupBox2, form.NextGrid1, form.Button1,
             form.Button2, form.Button4, form.Button3, form.Button6, form.Button5, form.Button10, form.GroupBox3,
             form.GroupBox4, form.GroupBox5, form.StatusBar1})
        result.insert(widget == form.GroupActions ? u"GroupActions"_s : widget->objectName(), widget->geometry());
    return result;
}
}  // namespace

void TestMainWindow::resizeKeepsThePanelsAnchored()
{
    auto form = start();
    const QMap<QString, QRect> design = places(*form);
    // The design's places.
    QCOMPARE(design[u"NextGrid1"_s], QRect(3, 15, 648, 252));
    QCOMPARE(design[u"Button1"_s], QRect(655, 15, 75, 25));
    QCOMPARE(design[u"Button10"_s], QRect(654, 201, 75, 25));
    QCOMPARE(design[u"GroupBox3"_s], QRect(3, 273, 271, 173));
    QCOMPARE(design[u"GroupBox4"_s], QRect(276, 273, 212, 173));
    QCOMPARE(design[u"GroupBox5"_s], QRect(489, 273, 240, 173));
    QCOMPARE(design[u"StatusBar1"_s], QRect(0, 449, 838, 19));

    form->resize(1200, 800);
    QCOMPARE(form->size(), QSize(1200, 800));
    const QMap<QString, QRect> larger = places(*form);
    const QPoint right(362, 0);
    const QPoint down(0, 332);
    // The lists take the room...
    QCOMPARE(larger[u"NextGrid1"_s], QRect(3, 15, 648 + 362, 252 + 332));
    QCOMPARE(larger[u"GroupBox1"_s], QRect(0, 0, 105, 781));
    QCOMPARE(larger[u"NextGrid61"_s].height(), design[u"NextGrid61"_s].height() + 332);
    QCOMPARE(larger[u"GroupActions"_s], design[u"GroupActions"_s].translated(down));
    QCOMPARE(larger[u"GroupBox2"_s], QRect(105, 0, 1095, 781));
    // ...the buttons keep their size at the right, the panels theirs at the bottom.
    for (const QString& name :
         {u"Button1"_s, u"Button2"_s, u"Button4"_s, u"Button3"_s, u"Button6"_s, u"Button5"_s, u"Button10"_s})
        QCOMPARE(larger[name], design[name].translated(right));
    for (const QString& name : {u"GroupBox3"_s, u"GroupBox4"_s, u"GroupBox5"_s})
        QCOMPARE(larger[name], design[name].translated(down));
    QCOMPARE(larger[u"StatusBar1"_s], QRect(0, 781, 1200, 19));
    // The network-status column takes the grid's new width.
    QVERIFY(form->NextGrid1->columnWidth(7) > 78 + 300);

    // Smaller than the design's size it does not go.
    form->resize(500, 300);
    QCOMPARE(form->size(), QSize(838, 468));
    QCOMPARE(places(*form), design);

    // The size and the place are kept for the next run.
    form->setGeometry(QRect(QPoint(40, 50), QSize(1100, 700)));
    const QRect kept = form->geometry();
    form = restart(form);
    QCOMPARE(form->geometry(), kept);
    QCOMPARE(places(*form)[u"NextGrid1"_s], QRect(3, 15, 648 + 262, 252 + 232));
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
    TNextGrid* groups = form->NextGrid61;
    const auto hover = [&](int row) {
        const QPoint at = groups->visualRect(groups->Model()->index(row, 2)).center();
        QHelpEvent help(QEvent::ToolTip, at, groups->viewport()->mapToGlobal(at));
        QApplication::sendEvent(groups->viewport(), &help);
    };
    hover(1);
    QTRY_COMPARE(QToolTip::text(), longName);
    hover(0);  // "默认分组" fits
    QTRY_VERIFY(!QToolTip::isVisible());
}

void TestMainWindow::clockTicks()
{
    auto form = start();
    static const QRegularExpression pattern(u"^\\d{4}年\\d{2}月\\d{2}日\\d{2}点\\d{2}分\\d{2}秒$"_s);
    // The first update is queued at start and written once the event loop serves it.
    QTRY_VERIFY2(pattern.match(form->StatusBar1->PanelText(1)).hasMatch(), qPrintable(form->StatusBar1->PanelText(1)));
    QVERIFY(!form->StatusBar1->PanelText(2).isEmpty());
    QVERIFY(form->DataModule2->ShowTimer1->isActive());
    QCOMPARE(form->DataModule2->ShowTimer1->interval(), 1000);

    form->setWindowTitle(u"changed"_s);
    form->StatusBar1->SetPanelText(1, QString());
    QTRY_VERIFY_WITH_TIMEOUT(pattern.match(form->StatusBar1->PanelText(1)).hasMatch(), 3000);
    QCOMPARE(form->windowTitle(), TForm1::Caption);
    QCOMPARE(form->StatusBar1->PanelText(0), u"当前时间："_s);
}

void TestMainWindow::closingStopsTheTimers()
{
    auto form = start();
    form->DataModule2->Timer1->start();
    QVERIFY(form->close());
    QVERIFY(!form->DataModule2->ShowTimer1->isActive());
    QVERIFY(!form->DataModule2->Timer1->isActive());
    QVERIFY(!form->isVisible());
}

void TestMainWindow::closingEndsTheEventLoop()
{
    auto form = start();
    QTimer::singleShot(0, form.get(), &QWidget::close);
    QCOMPARE(QApplication::exec(), 0);  // returns because the main window was the last one open
}

LANZHOU_TEST_MAIN_IN_PRIVATE_NETWORK(TestMainWindow)
#include "TestMainWindow.moc"
