// The main window from start to close: the database on first and later starts, the group and
// server lists, the options panel and the clock.
#include "support/MainWindowFixture.h"
#include "support/PrivateNetwork.h"

#include "ui/mainwindow/MainWindow.h"
#include "ui/widgets/PasswordEdit.h"
#include "ui/widgets/ReportGrid.h"
#include "ui/widgets/StatusBar.h"
#include "core/data/ClientDataFile.h"
#include "core/data/ProcessState.h"
#include "core/datamodule/DataModule.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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
    void badRowStopsTheList();

    void optionClicksAreStored_data();
    void optionClicksAreStored();
    void storedOptionsOutsideTheLists();
    void failedOptionWriteKeepsThePanelWorking();

    void layoutOfTheWindow();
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
    QCOMPARE(form->NextGrid61->RowCount(), 0);
    QVERIFY(form->DataModule2->ShowTimer1->isActive());
    QVERIFY(!form->UpdatingControls);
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
    const QStringList first = {u"1"_s,    u"host1"_s,      u"127.0.3.1"_s, u"3389"_s,    u"user1"_s,
                               u"pwd1"_s, u"2024-03-04"_s, u"检测中"_s,    u"remark1"_s, u"1709575200"_s,
                               u"gid"_s,  u"默认分组"_s,   QString()};
    for (int c = 0; c < first.size(); ++c)
        QCOMPARE(grid->Cell(c, 0), first[c]);
    for (int r = 0; r < 3; ++r)
        QCOMPARE(grid->ImageIndex(r), 2);
    const QModelIndex hostCell = grid->index(0, 1);
    QVERIFY(hostCell.data(Qt::DecorationRole).value<QIcon>().availableSizes().contains(QSize(16, 16)));
    QCOMPARE(grid->index(0, 5).data().toString(), u"pwd1"_s);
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

void TestMainWindow::badRowStopsTheList()
{
    {
        StoredFile fixture(dbPath());
        fixture.server(u"1"_s, u"默认分组"_s, 0);
        fixture.server(u"2"_s, u"默认分组"_s, 1);
        fixture.server(u"3"_s, u"默认分组"_s, 2, Now, u"x"_s);
        fixture.server(u"4"_s, u"默认分组"_s, 3);
    }
    auto form = start();
    QCOMPARE(form->NextGrid1->RowCount(), 2);
    QCOMPARE(form->NextGrid1->Model()->Cell(0, 1), u"2"_s);
    QVERIFY(fixture_->dialogs.Errors.isEmpty());
    QVERIFY(fixture_->dialogs.Notices.isEmpty());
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

void TestMainWindow::failedOptionWriteKeepsThePanelWorking()
{
    auto form = start();
    form->DataModule2->UniConnection1.db().executeScript(u"DROP TABLE Global;"_s);
    form->CheckBox1->click();  // the write fails and is discarded
    QVERIFY(!form->UpdatingControls);
    QVERIFY(Setup.LocalDisk);
    form->CheckBox2->click();
    QVERIFY(Setup.ShowWallpaper);
    QVERIFY(fixture_->dialogs.Errors.isEmpty());
}

void TestMainWindow::layoutOfTheWindow()
{
    auto form = start();
    QCOMPARE(form->windowTitle(), u"岚舟服务器管理V1.9 - 3389远程服务器批量管理工具"_s);
    QCOMPARE(form->size(), QSize(838, 468));
    QCOMPARE(form->minimumSize(), form->maximumSize());
    QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));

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
