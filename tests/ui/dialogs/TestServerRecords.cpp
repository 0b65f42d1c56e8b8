// Server records: adding, changing and deleting servers in the editor, the grid kept up to date in
// place, the main window's commands that open it, and reordering the servers of a group.
#include "support/MainWindowFixture.h"
#include "support/PrivateNetwork.h"

#include "ui/mainwindow/MainWindow.h"
#include "ui/widgets/PasswordEdit.h"
#include "ui/widgets/ReportGrid.h"
#include "core/data/ProcessState.h"
#include "core/datamodule/DataModule.h"
#include "ui/dialogs/ServerEditorDialog.h"
#include "ui/dialogs/ReorderDialog.h"
#include "ui/dialogs/RenameGroupDialog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

struct StoredServer
{
    QString HostName, IP, Port, Account, EndDate, Descr, PWD, GroupID, GroupName;
    int SortID = -1;
    bool found = false;
};

StoredServer stored(TForm1& form, const QString& id)
{
    Statement q = form.DataModule2->UniConnection1.db().prepare(
        u"SELECT HostName, IP, Port, Account, EndDate, Descr, PWD, GroupID, GroupName, SortID FROM Servers WHERE ID=?"_s);
    q.bindAll(id);
    StoredServer s;
    if (!q.next())
        return s;
    s = {q.text(0), q.text(1), q.text(2), q.text(3),         q.text(4), q.text(5),
         q.text(6), q.text(7), q.text(8), int(q.integer(9)), true};
    return s;
}

QStringList column(const GridModel* grid, int c)
{
    QStringList values;
    for (int r = 0; r < grid->RowCount(); ++r)
        values << grid->Cell(c, r);
    return values;
}

// Runs `inside` once the next modal dialog is open, then closes it. Dropped with the window.
void whileModal(QObject* window, std::function<void(QWidget*)> inside)
{
    QTimer::singleShot(0, window, [inside] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        inside(dialog);
        dialog->close();
    });
}
}  // namespace

class TestServerRecords : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void addServer_data();
    void addServer();
    void expiryEdgeOfTheNewRow_data();
    void expiryEdgeOfTheNewRow();
    void addStartsBlank();
    void emptyFieldsAreRefused_data();
    void emptyFieldsAreRefused();
    void fieldLengths_data();
    void fieldLengths();
    void changeKeepsTheUntouchedPassword();
    void clearedPasswordIsRefusedThenCorrected();
    void changeToAnotherGroupRemovesTheRow();
    void groupSwitchLeavesNoServerToChange();
    void changeAfterItsGroupWasRenamed();
    void changeAfterTheListWasReordered();
    void secondChangeChangesTheSameServer();
    void deleteOneOfSeveral();
    void deleteTheLastServer();
    void addressOfANewServer_data();
    void addressOfANewServer();
    void changedAddressIsChecked();
    void duplicateAddressAsksFirst_data();
    void duplicateAddressAsksFirst();
    void keyFilters();
    void pasteAddress_data();
    void pasteAddress();
    void enterDoesTheAction_data();
    void enterDoesTheAction();
    void escapeCloses();
    void copyAddress();
    void showButtonShowsOnlyWhileHeld();
    void apostrophesRoundTrip();
    void commandsAskForASelection();
    void editorOpensInTheSamePlace();
    void layoutOfTheEditor();

    void reorderLastToFirst();
    void reorderDrags_data();
    void reorderDrags();
    void reorderEqualPositions();
    void reorderOneServer();
    void reorderNothing();
    void failedReorderKeepsTheOldOrder();

private:
    QString dbPath() const { return fixture_->dbPath(); }
    std::unique_ptr<TForm1> start();
    // Shows the editor in a mode the way the main window does, without waiting on it.
    void showEditor(TForm1& form, int mode);
    // Stores a real cipher text for a server and lists the group again.
    void storePassword(TForm1& form, const QString& id, const QString& password);

    std::unique_ptr<MainWindowFixture> fixture_;
};

void TestServerRecords::init()
{
    fixture_ = std::make_unique<MainWindowFixture>();
}

void TestServerRecords::cleanup()
{
    fixture_.reset();
}

std::unique_ptr<TForm1> TestServerRecords::start()
{
    {
        StoredFile fixture(dbPath());
        fixture.group(u"200"_s, u"二组"_s);
        fixture.server(u"1"_s, u"默认分组"_s, 0);
        fixture.server(u"2"_s, u"默认分组"_s, 1);
        fixture.server(u"3"_s, u"默认分组"_s, 2);
        fixture.server(u"4"_s, u"二组"_s, 0);
    }
    return fixture_->start();
}

void TestServerRecords::showEditor(TForm1& form, int mode)
{
    form.Form3->Tag = mode;
    form.Form3->show();
}

void TestServerRecords::storePassword(TForm1& form, const QString& id, const QString& password)
{
    form.DataModule2->UniConnection1.db().execute(u"UPDATE Servers SET PWD=? WHERE ID=?"_s,
                                                  form.DataModule2->EncryptPWD(password, id), id);
    form.DataModule2->GetGroupData(form.NextGrid1->Hint, 0);
}

void TestServerRecords::addServer_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("sortId");
    QTest::addColumn<int>("rows");  // of the grid afterwards
    QTest::newRow("to the group on show") << u"默认分组"_s << 3 << 4;
    QTest::newRow("to another group") << u"二组"_s << 1 << 3;
}

void TestServerRecords::addServer()
{
    QFETCH(QString, group);
    QFETCH(int, sortId);
    QFETCH(int, rows);
    auto form = start();
    TForm3* editor = form->Form3;
    showEditor(*form, TForm3::ModeAdd);
    QCOMPARE(editor->windowTitle(), u"添加信息"_s);
    QCOMPARE(editor->Button4->text(), u"添加"_s);
    QCOMPARE(editor->Button5->text(), u"粘贴"_s);
    QVERIFY(editor->Button5->isVisible());
    QCOMPARE(editor->Button3->text(), u"显示"_s);
    QCOMPARE(editor->ComboBox1->currentText(), u"默认分组"_s);  // the group on show
    QCOMPARE(editor->Memo1->toPlainText(), QString());

    editor->ComboBox1->setCurrentText(group);
    editor->Edit2->setText(u"web"_s);
    editor->Edit3->setText(u"10.0.0.9"_s);
    editor->RzSpinEdit1->setValue(3390);
    editor->Edit4->setText(u"Administrator"_s);
    editor->Edit5->SetText(u"pa'ss"_s);
    editor->DateTimePicker1->setDateTime(QDateTime::fromSecsSinceEpoch(Now + 30 * 86400));
    editor->Memo1->setPlainText(u"remark"_s);
    form->DataModule2->Timer1->stop();
    editor->Button4->click();
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"添加成功！"_s});
    QVERIFY(editor->isVisible());  // stays open for the next server, blank again in the same group
    QCOMPARE(editor->Edit2->text(), QString());
    QCOMPARE(editor->Edit3->text(), QString());
    QCOMPARE(editor->Edit5->Text(), QString());
    QCOMPARE(editor->ComboBox1->currentText(), group);

    Statement q = form->DataModule2->UniConnection1.db().prepare(u"SELECT ID FROM Servers WHERE HostName='web'"_s);
    QVERIFY(q.next());
    const QString id = q.text(0);
    QVERIFY(id.toLongLong() > 0);
    const StoredServer s = stored(*form, id);
    QCOMPARE(s.SortID, sortId);  // last in its group
    QCOMPARE(s.GroupName, group);
    QCOMPARE(s.GroupID, GroupList.Value(group));
    QCOMPARE(s.IP, u"10.0.0.9"_s);
    QCOMPARE(s.Port, u"3390"_s);
    QCOMPARE(s.Account, u"Administrator"_s);
    QCOMPARE(s.EndDate, QString::number(Now + 30 * 86400));
    QCOMPARE(s.Descr, u"remark"_s);
    QCOMPARE(form->DataModule2->DecryptPWD(s.PWD, id), u"pa'ss"_s);

    const GridModel* grid = form->NextGrid1->Model();
    QCOMPARE(grid->RowCount(), rows);
    if (rows == 4) {
        const QStringList expected = {id,        u"web"_s,        u"10.0.0.9"_s, u"3390"_s,   u"Administrator"_s,
                                      s.PWD,     u"2027-02-14"_s, u"检测中"_s,   u"remark"_s, s.EndDate,
                                      s.GroupID, u"默认分组"_s};
        for (int c = 0; c < expected.size(); ++c)
            QCOMPARE(grid->Cell(c, 3), expected[c]);
        QCOMPARE(grid->ImageIndex(3), 2);
        QVERIFY(!grid->FontColor(6, 3).isValid());
        QVERIFY(form->DataModule2->Timer1->isActive());  // started again after the row was added
    } else {
        QCOMPARE(column(grid, 0), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
        QVERIFY(!form->DataModule2->Timer1->isActive());  // the grid was not touched
    }
}

void TestServerRecords::expiryEdgeOfTheNewRow_data()
{
    QTest::addColumn<qint64>("remaining");
    QTest::addColumn<bool>("red");
    QTest::newRow("five days") << qint64(432000) << true;
    QTest::newRow("five days and a second") << qint64(432001) << false;
    QTest::newRow("expired") << qint64(-60) << true;
}

void TestServerRecords::expiryEdgeOfTheNewRow()
{
    QFETCH(qint64, remaining);
    QFETCH(bool, red);
    auto form = start();
    showEditor(*form, TForm3::ModeAdd);
    TForm3* editor = form->Form3;
    editor->Edit2->setText(u"web"_s);
    editor->Edit3->setText(u"10.0.0.9"_s);
    editor->Edit4->setText(u"admin"_s);
    editor->Edit5->SetText(u"x"_s);
    editor->DateTimePicker1->setDateTime(QDateTime::fromSecsSinceEpoch(Now + remaining));
    editor->Button4->click();
    const GridModel* grid = form->NextGrid1->Model();
    QCOMPARE(grid->RowCount(), 4);
    QCOMPARE(grid->FontColor(6, 3) == QColor(Qt::red), red);
    editor->close();

    // Rewritten by a change, the colour follows the new expiry.
    MainWindowFixture::clickServer(*form, 3);
    showEditor(*form, TForm3::ModeChange);
    editor->DateTimePicker1->setDateTime(QDateTime::fromSecsSinceEpoch(Now + (red ? 432001 : 432000)));
    editor->Button4->click();
    QCOMPARE(grid->FontColor(6, 3) == QColor(Qt::red), !red);
}

void TestServerRecords::addStartsBlank()
{
    auto form = start();
    storePassword(*form, u"2"_s, u"old secret"_s);
    form->NextGrid61CellClick(2, 1);
    MainWindowFixture::clickServer(*form, 0);
    showEditor(*form, TForm3::ModeChange);
    QCOMPARE(form->Form3->Edit2->text(), u"host4"_s);
    form->Form3->close();

    // Nothing of the server shown before is carried into the new one.
    TForm3* editor = form->Form3;
    showEditor(*form, TForm3::ModeAdd);
    QVERIFY(QTest::qWaitForWindowActive(editor));
    QCOMPARE(editor->ComboBox1->currentText(), u"二组"_s);  // the group on show
    QCOMPARE(editor->Edit2->text(), QString());
    QCOMPARE(editor->Edit3->text(), QString());
    QCOMPARE(editor->RzSpinEdit1->value(), 3389);
    QCOMPARE(editor->Edit4->text(), QString());
    QCOMPARE(editor->Edit5->Text(), QString());
    QCOMPARE(editor->Memo1->toPlainText(), QString());
    // Today is 2027-01-15 here (UTC+8): a month on, to the end of that day.
    QCOMPARE(editor->DateTimePicker1->dateTime(), QDateTime(QDate(2027, 2, 15), QTime(23, 59, 59)));
    QCOMPARE(QApplication::focusWidget(), editor->Edit2);
    editor->Button4->click();
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"主机名称不可为空"_s});
    QCOMPARE(form->NextGrid1->RowCount(), 1);
}

void TestServerRecords::emptyFieldsAreRefused_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<bool>("focused");
    const QList<std::tuple<QString, QString>> fields = {{u"ComboBox1"_s, u"分组名不可为空"_s},
                                                        {u"Edit2"_s, u"主机名称不可为空"_s},
                                                        {u"Edit3"_s, u"IP地址不可为空"_s},
                                                        {u"Edit4"_s, u"登录账号不可为空"_s},
                                                        {u"Edit5"_s, u"登录密码不可为空"_s}};
    for (int mode : {TForm3::ModeAdd, TForm3::ModeChange, TForm3::ModeDelete}) {
        for (const auto& [field, notice] : fields) {
            // The group box keeps the focus where it is, except when adding.
            const bool focused = field != u"ComboBox1"_s || mode == TForm3::ModeAdd;
            QTest::addRow("mode %d, %s", mode, qPrintable(field)) << mode << field << notice << focused;
        }
    }
}

void TestServerRecords::fieldLengths_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("notice");  // empty: stored
    QTest::newRow("host name of 64") << u"Edit2"_s << QString(64, u'名') << QString();
    QTest::newRow("host name of 65") << u"Edit2"_s << QString(65, u'名') << u"主机名称太长：最多 64 个字符。"_s;
    QTest::newRow("account of 257") << u"Edit4"_s << QString(257, u'a') << u"登录账号太长：最多 256 个字符。"_s;
    QTest::newRow("password the client takes") << u"Edit5"_s << QString(170, u'密') << QString();
    QTest::newRow("password too long for the client")
        << u"Edit5"_s << QString(171, u'密') << u"登录密码太长：远程桌面客户端最多接收 510 字节（约 170 个汉字）。"_s;
    QTest::newRow("remark of 4001") << u"Memo1"_s << QString(4001, u'x') << u"备注太长：最多 4000 个字符。"_s;
}

void TestServerRecords::fieldLengths()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, notice);
    auto form = start();
    TForm3* editor = form->Form3;
    showEditor(*form, TForm3::ModeAdd);
    editor->Edit2->setText(u"web"_s);
    editor->Edit3->setText(u"10.0.0.9"_s);
    editor->Edit4->setText(u"admin"_s);
    editor->Edit5->SetText(u"x"_s);
    if (field == u"Edit5"_s)
        editor->Edit5->SetText(text);
    else if (field == u"Memo1"_s)
        editor->Memo1->setPlainText(text);
    else
        editor->findChild<QLineEdit*>(field)->setText(text);
    editor->Button4->click();
    const int stored = form->DataModule2->UniConnection1.CountServers(u"默认分组"_s);
    if (notice.isEmpty()) {
        QCOMPARE(fixture_->dialogs.Notices, QStringList{u"添加成功！"_s});
        QCOMPARE(stored, 4);
        return;
    }
    QCOMPARE(fixture_->dialogs.Notices, QStringList{notice});
    QCOMPARE(editor->focusWidget(), editor->findChild<QWidget*>(field));
    QCOMPARE(stored, 3);  // nothing stored
}

void TestServerRecords::emptyFieldsAreRefused()
{
    QFETCH(int, mode);
    QFETCH(QString, field);
    QFETCH(QString, notice);
    QFETCH(bool, focused);
    auto form = start();
    storePassword(*form, u"2"_s, u"secret"_s);
    MainWindowFixture::clickServer(*form, 1);
    TForm3* editor = form->Form3;
    showEditor(*form, mode);
    QVERIFY(QTest::qWaitForWindowActive(editor));
    editor->Edit2->setText(u"web"_s);
    editor->Edit3->setText(u"10.0.0.9"_s);
    editor->Edit4->setText(u"admin"_s);
    editor->Edit5->SetText(u"x"_s);
    editor->Button6->setFocus();
    if (field == u"ComboBox1"_s) {
        editor->ComboBox1->setEditable(true);  // the only way the list can show no group name
        editor->ComboBox1->setEditText(u" \t"_s);
    } else {
        editor->findChild<QLineEdit*>(field)->setText(u"  "_s);
    }
    editor->Button4->click();
    QCOMPARE(fixture_->dialogs.Notices, QStringList{notice});
    QWidget* expected = focused ? editor->findChild<QWidget*>(field) : editor->Button6;
    QCOMPARE(QApplication::focusWidget(), expected);
    QCOMPARE(form->NextGrid1->Model()->Cell(1, 1), u"host2"_s);
    QVERIFY(stored(*form, u"2"_s).found);
    QCOMPARE(stored(*form, u"2"_s).HostName, u"host2"_s);
    QCOMPARE(form->DataModule2->UniConnection1.CountServers(u"默认分组"_s), 3);
    QCOMPARE(UserData.ID, u"2"_s);  // a failed check keeps the selection
}

void TestServerRecords::changeKeepsTheUntouchedPassword()
{
    auto form = start();
    storePassword(*form, u"2"_s, u"kept'secret"_s);
    MainWindowFixture::clickServer(*form, 1);
    TForm3* editor = form->Form3;
    showEditor(*form, TForm3::ModeChange);
    QCOMPARE(editor->windowTitle(), u"修改信息"_s);
    QCOMPARE(editor->Button4->text(), u"修改"_s);
    QCOMPARE(editor->Button3->text(), u"清空"_s);
    QCOMPARE(editor->Button5->text(), u"复制"_s);
    QCOMPARE(editor->Edit2->text(), u"host2"_s);
    QCOMPARE(editor->Edit3->text(), u"127.0.3.2"_s);
    QCOMPARE(editor->RzSpinEdit1->value(), 3389);
    QCOMPARE(editor->Edit4->text(), u"user2"_s);
    QCOMPARE(editor->Memo1->toPlainText(), u"remark2"_s);
    QCOMPARE(editor->DateTimePicker1->dateTime().toSecsSinceEpoch(), Now + 30 * 86400);

    editor->Edit2->setText(u"renamed"_s);
    editor->Button4->click();
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"修改成功！"_s});
    const StoredServer s = stored(*form, u"2"_s);
    QCOMPARE(s.HostName, u"renamed"_s);
    QCOMPARE(form->DataModule2->DecryptPWD(s.PWD, u"2"_s), u"kept'secret"_s);
    QCOMPARE(s.SortID, 1);
    const GridModel* grid = form->NextGrid1->Model();
    QCOMPARE(grid->Cell(1, 1), u"renamed"_s);
    QCOMPARE(grid->Cell(5, 1), s.PWD);
    QCOMPARE(grid->Cell(0, 1), u"2"_s);
    QVERIFY(form->DataModule2->Timer1->isActive());
    // The server stays selected, as the list shows it now.
    QCOMPARE(UserData.ID, u"2"_s);
    QCOMPARE(UserData.HostName, u"renamed"_s);
    QCOMPARE(form->NextGrid1->SelectedRow(), 1);
}

void TestServerRecords::clearedPasswordIsRefusedThenCorrected()
{
    auto form = start();
    storePassword(*form, u"2"_s, u"old"_s);
    MainWindowFixture::clickServer(*form, 1);
    TForm3* editor = form->Form3;
    showEditor(*form, TForm3::ModeChange);
    editor->Button3->click();  // "清空"
    QCOMPARE(editor->Edit5->Text(), QString());
    editor->Button4->click();
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"登录密码不可为空"_s});
    QCOMPARE(UserData.ID, u"2"_s);

    // The second press, with the field filled in, changes the same server.
    editor->Edit5->SetText(u"new"_s);
    editor->Button4->click();
    QCOMPARE(fixture_->dialogs.Notices.last(), u"修改成功！"_s);
    QCOMPARE(form->DataModule2->DecryptPWD(stored(*form, u"2"_s).PWD, u"2"_s), u"new"_s);
}

void TestServerRecords::changeToAnotherGroupRemovesTheRow()
{
    auto form = start();
    storePassword(*form, u"2"_s, u"pw"_s);
    MainWindowFixture::clickServer(*form, 1);
    TForm3* editor = form->Form3;
    showEditor(*form, TForm3::ModeChange);
    QCOMPARE(editor->ComboBox1->currentText(), u"默认分组"_s);
    editor->ComboBox1->setCurrentText(u"二组"_s);
    editor->Button4->click();
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"修改成功！"_s});
    QCOMPARE(column(form->NextGrid1->Model(), 0), (QStringList{u"1"_s, u"3"_s}));
    const StoredServer s = stored(*form, u"2"_s);
    QCOMPARE(s.GroupName, u"二组"_s);
    QCOMPARE(s.GroupID, u"200"_s);
    form->NextGrid61CellClick(2, 1);
    QVERIFY(column(form->NextGrid1->Model(), 0).contains(u"2"_s));
}

void TestServerRecords::groupSwitchLeavesNoServerToChange()
{
    auto form = start();
    form->NextGrid61CellClick(2, 1);
    MainWindowFixture::clickServer(*form, 0);  // server 4 of 二组 is selected...
    form->NextGrid61CellClick(2, 0);           // ...until the default group is listed
    QCOMPARE(form->NextGrid1->SelectedRow(), -1);
    QCOMPARE(UserData.ID, QString());
    QVERIFY(!form->ChangeData->isEnabled());
    QVERIFY(!form->DelServer->isEnabled());
    form->O3->trigger();
    form->O4->trigger();
    QCOMPARE(fixture_->dialogs.Notices,
             (QStringList{u"请选择一个需要修改的数据！"_s, u"请选择一个需要删除的数据！"_s}));
    QVERIFY(!form->Form3->isVisible());
}

void TestServerRecords::changeAfterItsGroupWasRenamed()
{
    auto form = start();
    form->NextGrid61CellClick(2, 1);
    storePassword(*form, u"4"_s, u"pw"_s);
    MainWindowFixture::clickServer(*form, 0);
    form->Form6->show();
    form->Form6->Edit1->setText(u"改名"_s);
    form->Form6->Button2->click();
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"修改成功！"_s});

    TForm3* editor = form->Form3;
    showEditor(*form, TForm3::ModeChange);
    QCOMPARE(editor->ComboBox1->currentText(), u"改名"_s);  // the server's group under its new name
    editor->Edit2->setText(u"renamed host"_s);
    editor->Button4->click();
    QCOMPARE(fixture_->dialogs.Notices.last(), u"修改成功！"_s);
    QCOMPARE(stored(*form, u"4"_s).GroupName, u"改名"_s);
    QCOMPARE(column(form->NextGrid1->Model(), 0), QStringList{u"4"_s});
    QCOMPARE(form->NextGrid1->Model()->Cell(1, 0), u"renamedhost"_s);
}

void TestServerRecords::changeAfterTheListWasReordered()
{
    auto form = start();
    storePassword(*form, u"3"_s, u"pw"_s);
    MainWindowFixture::clickServer(*form, 2);
    // Saved in a new order, the list is read again: the same server stays selected, on its new row.
    form->DataModule2->UniConnection1.db().executeScript(u"UPDATE Servers SET SortID=9-SortID"_s);
    form->DataModule2->GetGroupData(form->NextGrid1->Hint, 0);
    QCOMPARE(column(form->NextGrid1->Model(), 0), (QStringList{u"3"_s, u"2"_s, u"1"_s}));
    QCOMPARE(form->NextGrid1->SelectedRow(), 0);
    TForm3* editor = form->Form3;
    showEditor(*form, TForm3::ModeChange);
    QCOMPARE(editor->Edit2->text(), u"host3"_s);
    editor->Edit2->setText(u"changed"_s);
    editor->Button4->click();
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"修改成功！"_s});
    QCOMPARE(stored(*form, u"3"_s).HostName, u"changed"_s);
    QCOMPARE(column(form->NextGrid1->Model(), 1), (QStringList{u"changed"_s, u"host2"_s, u"host1"_s}));
}

void TestServerRecords::secondChangeChangesTheSameServer()
{
    auto form = start();
    storePassword(*form, u"1"_s, u"pw"_s);
    storePassword(*form, u"2"_s, u"pw2"_s);
    MainWindowFixture::clickServer(*form, 0);
    TForm3* editor = form->Form3;
    showEditor(*form, TForm3::ModeChange);
    editor->Edit2->setText(u"first"_s);
    editor->Button4->click();
    editor->Edit2->setText(u"again"_s);
    editor->Button4->click();
    QCOMPARE(fixture_->dialogs.Notices, (QStringList{u"修改成功！"_s, u"修改成功！"_s}));
    QCOMPARE(form->NextGrid1->Model()->Cell(1, 0), u"again"_s);
    QCOMPARE(stored(*form, u"1"_s).HostName, u"again"_s);
    QCOMPARE(form->DataModule2->DecryptPWD(stored(*form, u"1"_s).PWD, u"1"_s), u"pw"_s);
    QCOMPARE(stored(*form, u"2"_s).HostName, u"host2"_s);

    // Moved to another group, the server leaves the list and the next row is selected; the dialog
    // still changes the server it shows, never the newly selected one.
    editor->ComboBox1->setCurrentText(u"二组"_s);
    editor->Button4->click();
    QCOMPARE(column(form->NextGrid1->Model(), 0), (QStringList{u"2"_s, u"3"_s}));
    QCOMPARE(UserData.ID, u"2"_s);
    editor->Edit2->setText(u"third"_s);
    editor->Button4->click();
    QCOMPARE(fixture_->dialogs.Notices.size(), 4);
    QCOMPARE(fixture_->dialogs.Notices.last(), u"修改成功！"_s);
    QCOMPARE(stored(*form, u"1"_s).HostName, u"third"_s);
    QCOMPARE(stored(*form, u"1"_s).GroupName, u"二组"_s);
    QCOMPARE(stored(*form, u"2"_s).HostName, u"host2"_s);
    QCOMPARE(column(form->NextGrid1->Model(), 1), (QStringList{u"host2"_s, u"host3"_s}));
    QVERIFY(form->DataModule2->Timer1->isActive());
}

void TestServerRecords::deleteOneOfSeveral()
{
    auto form = start();
    MainWindowFixture::clickServer(*form, 1);
    TForm3* editor = form->Form3;
    showEditor(*form, TForm3::ModeDelete);
    QCOMPARE(editor->windowTitle(), u"删除信息"_s);
    QCOMPARE(editor->Button4->text(), u"删除"_s);
    QVERIFY(editor->Button3->isHidden());
    QVERIFY(editor->Button5->isHidden());
    QCOMPARE(editor->Edit3->width(), 201);
    editor->Button4->click();
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"删除成功！"_s});
    QVERIFY(!editor->isVisible());
    QVERIFY(!stored(*form, u"2"_s).found);
    QCOMPARE(column(form->NextGrid1->Model(), 0), (QStringList{u"1"_s, u"3"_s}));
    QCOMPARE(form->NextGrid1->Hint, u"默认分组"_s);
    QVERIFY(form->ChangeData->isEnabled());
    QVERIFY(form->DataModule2->Timer1->isActive());
    // The next row takes the deleted one's place: it is the selected server, and change opens it.
    QCOMPARE(form->NextGrid1->SelectedRow(), 1);
    QCOMPARE(UserData.ID, u"3"_s);
    QCOMPARE(form->Edit1->text(), u"127.0.3.3"_s);
    QString opened;
    whileModal(form.get(), [&](QWidget*) { opened = editor->Edit2->text(); });
    form->ChangeData->trigger();
    QCOMPARE(opened, u"host3"_s);
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"删除成功！"_s});
}

void TestServerRecords::deleteTheLastServer()
{
    auto form = start();
    form->NextGrid61CellClick(2, 1);
    MainWindowFixture::clickServer(*form, 0);
    showEditor(*form, TForm3::ModeDelete);
    form->Form3->Button4->click();
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"删除成功！"_s});
    QCOMPARE(form->NextGrid1->RowCount(), 0);
    QCOMPARE(form->NextGrid1->Hint, QString());
    for (QAction* action : {form->LinkServer, form->ChangeData, form->DelServer})
        QVERIFY2(!action->isEnabled(), qPrintable(action->objectName()));
    QVERIFY(!form->Button1->isEnabled());
    QCOMPARE(UserData.IP, QString());
    QCOMPARE(UserData.GroupName, QString());
    QVERIFY(!form->DataModule2->Timer1->isActive());

    form->SortData->trigger();
    QCOMPARE(fixture_->dialogs.Notices.last(), u"请选择一个分组后再更新排序"_s);
}

void TestServerRecords::addressOfANewServer_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("address");  // stored; empty: refused
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("notice");
    const QString added = u"添加成功！"_s;
    QTest::newRow("address") << u"10.0.0.5"_s << u"10.0.0.5"_s << 4000 << added;
    QTest::newRow("with its port") << u"10.0.0.5:3389"_s << u"10.0.0.5"_s << 3389 << added;
    // The colon a Chinese input method gives.
    QTest::newRow("full-width colon") << u"127.0.0.10：3391"_s << u"127.0.0.10"_s << 3391 << added;
    QTest::newRow("blanks") << u" 10.0.0.5 : 3390 "_s << u"10.0.0.5"_s << 3390 << added;
    QTest::newRow("host name") << u"web-1.example.com"_s << u"web-1.example.com"_s << 4000 << added;
    QTest::newRow("IPv6") << u"fd00:1::5"_s << u"[fd00:1::5]"_s << 4000 << added;
    QTest::newRow("IPv6 with port") << u"[fd00:1::5]：3392"_s << u"[fd00:1::5]"_s << 3392 << added;
    QTest::newRow("Chinese") << u"美国洛杉矶01"_s << QString() << 4000 << TForm3::AddressNotice;
    QTest::newRow("two dots") << u"10..5"_s << QString() << 4000 << TForm3::AddressNotice;
    QTest::newRow("letters for a port") << u"10.0.0.5:abc"_s << QString() << 4000 << TForm3::AddressNotice;
    QTest::newRow("port beyond the range") << u"10.0.0.5:70000"_s << QString() << 4000 << TForm3::PortNotice;
    QTest::newRow("port zero") << u"10.0.0.5:0"_s << QString() << 4000 << TForm3::PortNotice;
}

void TestServerRecords::addressOfANewServer()
{
    QFETCH(QString, typed);
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(QString, notice);
    auto form = start();
    showEditor(*form, TForm3::ModeAdd);
    TForm3* editor = form->Form3;
    QVERIFY(QTest::qWaitForWindowActive(editor));
    // Pasted text does not pass the key filters.
    editor->Edit2->setText(u"web 1.local"_s);
    editor->Edit3->setText(typed);
    editor->RzSpinEdit1->setValue(4000);
    editor->Edit4->setText(u"admin"_s);
    editor->Edit5->SetText(u"x"_s);
    editor->Button4->click();
    QCOMPARE(fixture_->dialogs.Notices, QStringList{notice});
    const GridModel* grid = form->NextGrid1->Model();
    if (address.isEmpty()) {
        QCOMPARE(grid->RowCount(), 3);
        QCOMPARE(form->DataModule2->UniConnection1.CountServers(u"默认分组"_s), 3);
        QCOMPARE(QApplication::focusWidget(), editor->Edit3);
        return;
    }
    const StoredServer s = stored(*form, grid->Cell(0, 3));
    QCOMPARE(s.HostName, u"web1local"_s);
    QCOMPARE(s.IP, address);
    QCOMPARE(s.Port, QString::number(port));
}

void TestServerRecords::changedAddressIsChecked()
{
    auto form = start();
    storePassword(*form, u"2"_s, u"pw"_s);
    MainWindowFixture::clickServer(*form, 1);
    TForm3* editor = form->Form3;
    showEditor(*form, TForm3::ModeChange);
    editor->Edit3->setText(u"美国洛杉矶01"_s);
    editor->Button4->click();
    QCOMPARE(fixture_->dialogs.Notices, QStringList{TForm3::AddressNotice});
    QCOMPARE(stored(*form, u"2"_s).IP, u"127.0.3.2"_s);
    editor->Edit3->setText(u"10.0.0.7：3399"_s);
    editor->Button4->click();
    QCOMPARE(fixture_->dialogs.Notices.last(), u"修改成功！"_s);
    QCOMPARE(stored(*form, u"2"_s).IP, u"10.0.0.7"_s);
    QCOMPARE(stored(*form, u"2"_s).Port, u"3399"_s);
    editor->close();

    // A server stored with an address that is none can still be deleted.
    form->DataModule2->UniConnection1.db().executeScript(u"UPDATE Servers SET IP='美国洛杉矶01' WHERE ID='3'"_s);
    form->DataModule2->GetGroupData(form->NextGrid1->Hint, 0);
    MainWindowFixture::clickServer(*form, 2);
    showEditor(*form, TForm3::ModeDelete);
    editor->Button4->click();
    QCOMPARE(fixture_->dialogs.Notices.last(), u"删除成功！"_s);
    QVERIFY(!stored(*form, u"3"_s).found);
}

void TestServerRecords::duplicateAddressAsksFirst_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("answer");  // 0: no question
    QTest::addColumn<int>("added");
    QTest::newRow("same address and port, cancelled")
        << u"127.0.3.2"_s << 3389 << u"默认分组"_s << int(TMessageService::IDCANCEL) << 0;
    QTest::newRow("same address and port, added")
        << u"127.0.3.2"_s << 3389 << u"默认分组"_s << int(TMessageService::IDOK) << 1;
    QTest::newRow("other port") << u"127.0.3.2"_s << 3390 << u"默认分组"_s << 0 << 1;
    QTest::newRow("other group") << u"127.0.3.2"_s << 3389 << u"二组"_s << 0 << 1;
}

void TestServerRecords::duplicateAddressAsksFirst()
{
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(QString, group);
    QFETCH(int, answer);
    QFETCH(int, added);
    auto form = start();
    showEditor(*form, TForm3::ModeAdd);
    TForm3* editor = form->Form3;
    editor->ComboBox1->setCurrentText(group);
    editor->Edit2->setText(u"again"_s);
    editor->Edit3->setText(address);
    editor->RzSpinEdit1->setValue(port);
    editor->Edit4->setText(u"admin"_s);
    editor->Edit5->SetText(u"x"_s);
    if (answer != 0)
        fixture_->dialogs.Answers = {answer};
    const int before = form->DataModule2->UniConnection1.CountServers(group);
    editor->Button4->click();
    if (answer == 0) {
        QVERIFY(fixture_->dialogs.Confirmations.isEmpty());
    } else {
        QCOMPARE(fixture_->dialogs.Confirmations.size(), 1);
        QCOMPARE(fixture_->dialogs.Confirmations[0].Text,
                 u"分组[默认分组]中已有服务器 host2（127.0.3.2:3389），仍要添加吗？"_s);
        // Enter does not add the same server twice.
        QVERIFY(fixture_->dialogs.Confirmations[0].Style & TMessageService::StyleDefaultButton2);
    }
    QCOMPARE(form->DataModule2->UniConnection1.CountServers(group), before + added);
    QCOMPARE(fixture_->dialogs.Notices, added ? QStringList{u"添加成功！"_s} : QStringList{});
    QCOMPARE(editor->Edit2->text(), added ? QString() : u"again"_s);  // kept to be corrected
}

void TestServerRecords::keyFilters()
{
    auto form = start();
    showEditor(*form, TForm3::ModeAdd);
    TForm3* editor = form->Form3;
    QTest::keyClicks(editor->Edit2, u"a b.c:d/e*f?g\"h<i>j|k\\l-m_n"_s);
    QTest::keyClicks(editor->Edit3, u"10.0.0.5: 33*89"_s);
    QCOMPARE(editor->Edit2->text(), u"abcdefghijkl-m_n"_s);
    QCOMPARE(editor->Edit3->text(), u"10.0.0.5:3389"_s);  // the colon stays: an IPv6 address needs it
    editor->Edit3->clear();
    QTest::keyClicks(editor->Edit3, u"[fd00::5]:3390"_s);
    QCOMPARE(editor->Edit3->text(), u"[fd00::5]:3390"_s);
}

void TestServerRecords::pasteAddress_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("refused");
    QTest::newRow("address and port") << u"10.0.0.5:3389"_s << u"10.0.0.5"_s << 3389 << false;
    QTest::newRow("full-width colon") << u"127.0.0.10：3391"_s << u"127.0.0.10"_s << 3391 << false;
    QTest::newRow("blanks around and inside") << u" 10.0.0.5 : 3390 "_s << u"10.0.0.5"_s << 3390 << false;
    QTest::newRow("port is no number") << u"10.0.0.5:abc"_s << u"10.0.0.5"_s << 4000 << false;
    QTest::newRow("port beyond the range") << u"10.0.0.5:70000"_s << u"10.0.0.5"_s << 4000 << false;
    QTest::newRow("address only") << u"host.example"_s << u"host.example"_s << 4000 << false;
    QTest::newRow("IPv6 with port") << u"[fd00::5]:3392"_s << u"[fd00::5]"_s << 3392 << false;
    QTest::newRow("IPv6 alone") << u"fd00::5"_s << u"[fd00::5]"_s << 4000 << false;
    QTest::newRow("port only") << u":3391"_s << u"old"_s << 3391 << false;
    QTest::newRow("blanks only") << u"   "_s << u"old"_s << 4000 << false;
    QTest::newRow("no address") << u"美国洛杉矶01"_s << u"old"_s << 4000 << true;
    QTest::newRow("a password") << u"Pa55!w0rd#"_s << u"old"_s << 4000 << true;
    QTest::newRow("a leading zero") << u"010.0.0.5:3390"_s << u"old"_s << 4000 << true;
}

void TestServerRecords::pasteAddress()
{
    QFETCH(QString, clipboard);
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(bool, refused);
    auto form = start();
    showEditor(*form, TForm3::ModeAdd);
    TForm3* editor = form->Form3;
    editor->Edit3->setText(u"old"_s);
    editor->RzSpinEdit1->setValue(4000);
    QGuiApplication::clipboard()->setText(clipboard);
    editor->Button5->click();
    QCOMPARE(editor->Edit3->text(), address);
    QCOMPARE(editor->RzSpinEdit1->value(), port);
    QCOMPARE(fixture_->dialogs.Notices.size(), refused ? 1 : 0);
    // What was copied is not shown: it may be a password.
    if (refused)
        QCOMPARE(fixture_->dialogs.Notices[0], u"剪贴板中的内容不是服务器地址，没有粘贴。"_s);
}

void TestServerRecords::enterDoesTheAction_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("field");  // where Enter is pressed
    QTest::addColumn<QString>("notice");
    for (const char16_t* field : {u"Edit2", u"Edit3", u"RzSpinEdit1", u"Edit4", u"Edit5", u"DateTimePicker1"})
        QTest::addRow("add, in %s", qPrintable(QString::fromUtf16(field)))
            << TForm3::ModeAdd << QString::fromUtf16(field) << u"添加成功！"_s;
    QTest::newRow("add, in the group list") << TForm3::ModeAdd << u"ComboBox1"_s << u"添加成功！"_s;
    QTest::newRow("change") << TForm3::ModeChange << u"Edit2"_s << u"修改成功！"_s;
    QTest::newRow("delete") << TForm3::ModeDelete << u"Edit2"_s << u"删除成功！"_s;
}

void TestServerRecords::enterDoesTheAction()
{
    QFETCH(int, mode);
    QFETCH(QString, field);
    QFETCH(QString, notice);
    auto form = start();
    storePassword(*form, u"2"_s, u"pw"_s);
    MainWindowFixture::clickServer(*form, 1);
    TForm3* editor = form->Form3;
    showEditor(*form, mode);
    QVERIFY(QTest::qWaitForWindowActive(editor));
    if (mode == TForm3::ModeAdd) {
        // Typed as a new user would: the host name first, Tab to each next field.
        QTest::keyClicks(editor->Edit2, u"web7"_s);
        QTest::keyClicks(editor->Edit3, u"10.0.0.7"_s);
        QTest::keyClicks(editor->Edit4, u"admin"_s);
        QTest::keyClicks(editor->Edit5, u"pw"_s);
    }
    QWidget* target = editor->findChild<QWidget*>(field);
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Return);
    QCOMPARE(fixture_->dialogs.Notices, QStringList{notice});
    if (mode == TForm3::ModeAdd) {
        QCOMPARE(form->NextGrid1->RowCount(), 4);
        QCOMPARE(QApplication::focusWidget(), editor->Edit2);  // ready for the next one
        QCOMPARE(editor->Edit2->text(), QString());
    }
    // Enter in the remark starts a new line instead.
    if (mode != TForm3::ModeDelete) {
        editor->Memo1->setFocus();
        QTest::keyClick(editor->Memo1, Qt::Key_Return);
        QCOMPARE(fixture_->dialogs.Notices.size(), 1);
    }
}

void TestServerRecords::escapeCloses()
{
    auto form = start();
    MainWindowFixture::clickServer(*form, 1);
    TForm3* editor = form->Form3;
    showEditor(*form, TForm3::ModeDelete);
    QVERIFY(QTest::qWaitForWindowActive(editor));
    QTest::keyClick(editor->Edit2, Qt::Key_Escape);
    QVERIFY(!editor->isVisible());
    QVERIFY(stored(*form, u"2"_s).found);
    QVERIFY(fixture_->dialogs.Notices.isEmpty());
    QCOMPARE(UserData.ID, u"2"_s);
}

void TestServerRecords::copyAddress()
{
    auto form = start();
    MainWindowFixture::clickServer(*form, 0);
    showEditor(*form, TForm3::ModeChange);
    TForm3* editor = form->Form3;
    editor->RzSpinEdit1->setValue(3390);
    editor->Button5->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), u"127.0.3.1:3390"_s);
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"成功复制主机IP信息！"_s});

    // An IPv6 address written without brackets gets them, so that the port is not read as part of it.
    editor->Edit3->setText(u"fd00::1"_s);
    editor->Button5->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), u"[fd00::1]:3390"_s);

    editor->Edit3->setText(u" "_s);
    QGuiApplication::clipboard()->setText(u"before"_s);
    editor->Button5->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), u"before"_s);
    QCOMPARE(fixture_->dialogs.Notices.size(), 2);
}

void TestServerRecords::showButtonShowsOnlyWhileHeld()
{
    auto form = start();
    showEditor(*form, TForm3::ModeAdd);
    TForm3* editor = form->Form3;
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    editor->Edit5->SetText(u"secret"_s);
    QCOMPARE(editor->Edit5->displayText(), u"●●●●●●"_s);
    const QPoint centre = editor->Button3->rect().center();
    QTest::mousePress(editor->Button3, Qt::LeftButton, {}, centre);
    QCOMPARE(editor->Button3->text(), u"隐藏"_s);
    QCOMPARE(editor->Edit5->displayText(), u"secret"_s);
    QTest::mouseRelease(editor->Button3, Qt::LeftButton, {}, centre);
    QCOMPARE(editor->Button3->text(), u"显示"_s);
    QCOMPARE(editor->Edit5->displayText(), u"******"_s);

    // A click without the mouse leaves it shown.
    editor->Button3->click();
    QCOMPARE(editor->Edit5->displayText(), u"secret"_s);
    QCOMPARE(editor->Edit5->Text(), u"secret"_s);
}

void TestServerRecords::apostrophesRoundTrip()
{
    {
        StoredFile fixture(dbPath());
        fixture.group(u"300"_s, u"O'Brien's"_s);
    }
    auto form = fixture_->start();
    form->NextGrid61CellClick(2, 1);
    showEditor(*form, TForm3::ModeAdd);
    TForm3* editor = form->Form3;
    QCOMPARE(editor->ComboBox1->currentText(), u"O'Brien's"_s);
    editor->Edit2->setText(u"it's"_s);
    editor->Edit3->setText(u"10.0.0.1"_s);
    editor->Edit4->setText(u"O'Neil'); DROP TABLE Servers; --"_s);
    editor->Edit5->SetText(u"pa''ss"_s);
    editor->Memo1->setPlainText(u"'quoted'"_s);
    editor->Button4->click();
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"添加成功！"_s});
    editor->close();

    form->NextGrid61CellClick(2, 0);
    form->NextGrid61CellClick(2, 1);  // listed again from the file
    const GridModel* grid = form->NextGrid1->Model();
    QCOMPARE(grid->RowCount(), 1);
    QCOMPARE(grid->Cell(1, 0), u"it's"_s);
    QCOMPARE(grid->Cell(4, 0), u"O'Neil'); DROP TABLE Servers; --"_s);
    QCOMPARE(grid->Cell(8, 0), u"'quoted'"_s);
    QCOMPARE(grid->Cell(11, 0), u"O'Brien's"_s);
    QCOMPARE(form->DataModule2->DecryptPWD(grid->Cell(5, 0), grid->Cell(0, 0)), u"pa''ss"_s);

    MainWindowFixture::clickServer(*form, 0);
    showEditor(*form, TForm3::ModeDelete);
    QCOMPARE(editor->ComboBox1->currentText(), u"O'Brien's"_s);
    editor->Button4->click();
    QCOMPARE(fixture_->dialogs.Notices.last(), u"删除成功！"_s);
    QCOMPARE(form->DataModule2->UniConnection1.CountServers(u"O'Brien's"_s), 0);
    QCOMPARE(form->DataModule2->UniConnection1.CountServers(u"默认分组"_s), 0);
}

void TestServerRecords::commandsAskForASelection()
{
    auto form = start();
    // The menu items run even while the actions are off, and ask for a server.
    form->O3->trigger();
    form->O4->trigger();
    QCOMPARE(fixture_->dialogs.Notices,
             (QStringList{u"请选择一个需要修改的数据！"_s, u"请选择一个需要删除的数据！"_s}));
    QVERIFY(!form->ChangeData->isEnabled());

    QString opened;
    whileModal(form.get(),
               [&](QWidget* dialog) { opened = dialog->windowTitle() + u'|' + form->Form3->Button4->text(); });
    form->O2->trigger();
    QCOMPARE(opened, u"添加信息|添加"_s);

    MainWindowFixture::clickServer(*form, 2);
    whileModal(form.get(),
               [&](QWidget* dialog) { opened = dialog->windowTitle() + u'|' + form->Form3->Edit2->text(); });
    form->ChangeData->trigger();  // F3
    QCOMPARE(opened, u"修改信息|host3"_s);
    QCOMPARE(UserData.ID, u"3"_s);  // closing the editor leaves the selection as the list shows it

    MainWindowFixture::clickServer(*form, 0);
    whileModal(form.get(), [&](QWidget* dialog) { opened = dialog->windowTitle(); });
    form->Button3->click();  // "删除(&F4)"
    QCOMPARE(opened, u"删除信息"_s);

    whileModal(form.get(), [&](QWidget* dialog) {
        opened = dialog->windowTitle() + u'|' + QString::number(form->Form7->NextGrid1->RowCount());
    });
    form->Button6->click();  // "排序(&F5)"
    QCOMPARE(opened, u"顺序调整|3"_s);
}

void TestServerRecords::editorOpensInTheSamePlace()
{
    auto form = start();
    QList<QRect> places;
    for (int i = 0; i < 3; ++i) {
        whileModal(form.get(), [&](QWidget* dialog) { places.append(dialog->geometry()); });
        form->AddData->trigger();
    }
    QCOMPARE(places.size(), 3);
    QCOMPARE(places[1], places[0]);
    QCOMPARE(places[2], places[0]);
    // In the middle of the main window.
    QVERIFY((places[0].center() - form->geometry().center()).manhattanLength() <= 2);
}

void TestServerRecords::layoutOfTheEditor()
{
    auto form = start();
    showEditor(*form, TForm3::ModeAdd);
    TForm3* editor = form->Form3;
    QCOMPARE(editor->size(), QSize(279, 447));
    QCOMPARE(editor->minimumSize(), editor->maximumSize());
    QCOMPARE(editor->Edit3->geometry(), QRect(72, 69, 154, 21));
    QCOMPARE(editor->Button4->geometry(), QRect(72, 415, 75, 25));
    QCOMPARE(editor->Memo1->geometry(), QRect(3, 229, 270, 180));
    QCOMPARE(editor->RzSpinEdit1->minimum(), 1);
    QCOMPARE(editor->RzSpinEdit1->maximum(), 65535);
    QCOMPARE(editor->Edit5->PasswordChar(), QChar(u'●'));
    QCOMPARE(editor->DateTimePicker1->displayFormat(), u"yyyy年MM月dd日 HH:mm:ss"_s);
    // Every caption fits its place.
    for (QLabel* label : editor->findChildren<QLabel*>())
        QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(label->text()));
    for (QPushButton* button : editor->findChildren<QPushButton*>())
        QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) < button->width(), qPrintable(button->text()));
}

namespace {
// Drags row `from` of a grid onto row `to` with the mouse.
// Drags row `from` onto row `to`; a `to` of -1 lets go below the last row.
void dragRow(TNextGrid* grid, int from, int to)
{
    const QPoint start = grid->visualRect(grid->Model()->index(from, 1)).center();
    const QRect last = grid->visualRect(grid->Model()->index(grid->RowCount() - 1, 1));
    const QPoint end =
        to < 0 ? last.center() + QPoint(0, 2 * last.height()) : grid->visualRect(grid->Model()->index(to, 1)).center();
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, start);
    QTest::mouseMove(grid->viewport(), end);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, end);
}
}  // namespace

void TestServerRecords::reorderLastToFirst()
{
    auto form = start();
    TForm7* reorder = form->Form7;
    reorder->show();
    QVERIFY(QTest::qWaitForWindowExposed(reorder));
    const GridModel* grid = reorder->NextGrid1->Model();
    QCOMPARE(column(grid, 0), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
    QCOMPARE(column(grid, 1), (QStringList{u"host1"_s, u"host2"_s, u"host3"_s}));
    QCOMPARE(column(grid, 6), (QStringList{u"0"_s, u"1"_s, u"2"_s}));
    QCOMPARE(grid->Cell(5, 0), QString());  // no password in this list

    dragRow(reorder->NextGrid1, 2, 0);
    QCOMPARE(column(grid, 0), (QStringList{u"3"_s, u"1"_s, u"2"_s}));
    reorder->Button1->click();
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"更新排序完成！"_s});
    QVERIFY(reorder->isVisible());
    QCOMPARE(column(grid, 6), (QStringList{u"0"_s, u"1"_s, u"2"_s}));
    QCOMPARE(stored(*form, u"3"_s).SortID, 0);
    QCOMPARE(stored(*form, u"1"_s).SortID, 1);
    QCOMPARE(stored(*form, u"2"_s).SortID, 2);
    QCOMPARE(stored(*form, u"4"_s).SortID, 0);  // another group's server is not touched
    QCOMPARE(column(form->NextGrid1->Model(), 0), (QStringList{u"3"_s, u"1"_s, u"2"_s}));

    // Moves that were not saved are gone when the dialog opens again.
    dragRow(reorder->NextGrid1, 0, 2);
    reorder->Button2->click();
    QVERIFY(!reorder->isVisible());
    reorder->show();
    QCOMPARE(column(grid, 0), (QStringList{u"3"_s, u"1"_s, u"2"_s}));
}

void TestServerRecords::reorderDrags_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("first to last") << 0 << 2 << QStringList{u"2"_s, u"3"_s, u"1"_s};
    QTest::newRow("middle down") << 1 << 2 << QStringList{u"1"_s, u"3"_s, u"2"_s};
    QTest::newRow("middle up") << 1 << 0 << QStringList{u"2"_s, u"1"_s, u"3"_s};
    QTest::newRow("onto itself") << 1 << 1 << QStringList{u"1"_s, u"2"_s, u"3"_s};
    QTest::newRow("below the last row") << 0 << -1 << QStringList{u"2"_s, u"3"_s, u"1"_s};
}

void TestServerRecords::reorderDrags()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, order);
    auto form = start();
    TForm7* reorder = form->Form7;
    reorder->show();
    QVERIFY(QTest::qWaitForWindowExposed(reorder));
    dragRow(reorder->NextGrid1, from, to);
    QCOMPARE(column(reorder->NextGrid1->Model(), 0), order);
    reorder->Button1->click();
    QCOMPARE(column(form->NextGrid1->Model(), 0), order);
    for (int position = 0; position < order.size(); ++position)
        QCOMPARE(stored(*form, order[position]).SortID, position);
}

void TestServerRecords::reorderEqualPositions()
{
    {
        StoredFile fixture(dbPath());
        for (const char16_t* id : {u"7", u"5", u"6"})
            fixture.server(QString::fromUtf16(id), u"默认分组"_s, 4);
    }
    auto form = fixture_->start();
    const QStringList listed = column(form->NextGrid1->Model(), 0);
    form->Form7->show();
    QCOMPARE(column(form->Form7->NextGrid1->Model(), 0), listed);
    form->Form7->Button1->click();
    for (int i = 0; i < listed.size(); ++i)
        QCOMPARE(stored(*form, listed[i]).SortID, i);
}

void TestServerRecords::reorderOneServer()
{
    auto form = start();
    form->NextGrid61CellClick(2, 1);
    form->DataModule2->UniConnection1.db().executeScript(u"UPDATE Servers SET SortID=17 WHERE ID='4'"_s);
    form->Form7->show();
    QCOMPARE(form->Form7->NextGrid1->RowCount(), 1);
    form->Form7->Button1->click();
    QCOMPARE(stored(*form, u"4"_s).SortID, 0);
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"更新排序完成！"_s});
}

void TestServerRecords::reorderNothing()
{
    auto form = start();
    form->NextGrid1->Hint = u"nobody"_s;
    form->Form7->show();
    form->Form7->Button1->click();
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"当前无数据可更新！"_s});
    QVERIFY(!form->Form7->isVisible());
}

void TestServerRecords::failedReorderKeepsTheOldOrder()
{
    auto form = start();
    form->DataModule2->UniConnection1.db().executeScript(
        u"create trigger refuse before update on Servers when new.ID='2' begin select raise(abort, 'no'); end;"_s);
    form->Form7->show();
    dragRow(form->Form7->NextGrid1, 2, 0);
    form->Form7->Button1->click();
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"host2 更新顺序错误！"_s});
    QCOMPARE(stored(*form, u"3"_s).SortID, 2);  // the update before the failing one went back too
    QCOMPARE(stored(*form, u"1"_s).SortID, 0);
    QCOMPARE(column(form->NextGrid1->Model(), 0), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
}

LANZHOU_TEST_MAIN_IN_PRIVATE_NETWORK(TestServerRecords)
#include "TestServerRecords.moc"
