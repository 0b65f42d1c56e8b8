// Group management: adding, renaming and deleting groups from the group menu and the "分组操作" list,
// kept the same in the data file, the group list and the group grid.
#include "support/MainWindowFixture.h"
#include "support/PrivateNetwork.h"

#include "ui/mainwindow/MainWindow.h"
#include "ui/widgets/ReportGrid.h"
#include "ui/dialogs/AddGroupDialog.h"
#include "ui/dialogs/RenameGroupDialog.h"
#include "core/data/ProcessState.h"
#include "core/datamodule/DataModule.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {
QStringList storedGroups(MainWindow& form)
{
    QStringList names;
    for (const GroupRecord& group : form.DataModule2->UniConnection1.ReadGroups())
        names << group.GroupName;
    return names;
}

QStringList gridGroups(MainWindow& form)
{
    QStringList names;
    for (int r = 0; r < form.NextGrid61->RowCount(); ++r)
        names << form.NextGrid61->Model()->Cell(2, r);
    return names;
}

QStringList listedGroups()
{
    QStringList names;
    for (int i = 0; i < GroupList.Count(); ++i)
        names << GroupList.NameAt(i);
    return names;
}

// The data file, the group list and the grid all name the same groups in the same order.
void verifyGroups(MainWindow& form, const QStringList& names)
{
    QCOMPARE(storedGroups(form), names);
    QCOMPARE(listedGroups(), names);
    QCOMPARE(gridGroups(form), names);
}

QStringList serverGroups(MainWindow& form)
{
    QStringList names;
    Statement q = form.DataModule2->UniConnection1.db().prepare(u"SELECT GroupName FROM Servers ORDER BY ID"_s);
    while (q.next())
        names << q.text(0);
    return names;
}
}  // namespace

class TestGroupDialogs : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void addGroup_data();
    void addGroup();
    void enterAndEscape();
    void addFailureIsReported();
    void renameRefused_data();
    void renameRefused();
    void renameCarriesTheServers();
    void failedRenameChangesNothing();
    void renameOfAGroupNoLongerMarkedSaysSo();
    void deleteGroup_data();
    void deleteGroup();
    void groupMenu();
    void dropDownReturnsToItsCaption();

private:
    QString dbPath() const { return fixture_->dbPath(); }
    // Default group with servers 1 and 2, "Web" with server 3, empty "空组".
    std::unique_ptr<MainWindow> start();

    std::unique_ptr<MainWindowFixture> fixture_;
};

void TestGroupDialogs::init()
{
    fixture_ = std::make_unique<MainWindowFixture>();
}

void TestGroupDialogs::cleanup()
{
    fixture_.reset();
}

std::unique_ptr<MainWindow> TestGroupDialogs::start()
{
    {
        StoredFile fixture(dbPath(), u"100"_s);
        fixture.group(u"200"_s, u"Web"_s);
        fixture.group(u"300"_s, u"空组"_s);
        fixture.server(u"1"_s, u"默认分组"_s, 0);
        fixture.server(u"2"_s, u"默认分组"_s, 1);
        fixture.server(u"3"_s, u"Web"_s, 0);
    }
    return fixture_->start();
}

void TestGroupDialogs::addGroup_data()
{
    QTest::addColumn<QStringList>("typed");    // one add after the other
    QTest::addColumn<QStringList>("notices");  // what they said
    QTest::addColumn<QStringList>("added");    // the groups after the three of the file
    const QString done = u"添加成功！"_s;
    const QString taken = u"分组名称已存在，请重新添加！"_s;
    const QString empty = u"分组名称不可为空"_s;
    QTest::newRow("new name") << QStringList{u"生产"_s} << QStringList{done} << QStringList{u"生产"_s};
    QTest::newRow("taken, letter case ignored")
        << QStringList{u"WEB"_s, u"web"_s} << QStringList{taken, taken} << QStringList{};
    QTest::newRow("blanks only") << QStringList{u"   "_s, QString()} << QStringList{empty, empty} << QStringList{};
    QTest::newRow("blanks are kept") << QStringList{u"  db "_s, u"  db "_s, u"db"_s} << QStringList{done, taken, done}
                                     << QStringList{u"  db "_s, u"db"_s};
    QTest::newRow("apostrophe") << QStringList{u"O'Brien"_s, u"o'brien"_s} << QStringList{done, taken}
                                << QStringList{u"O'Brien"_s};
    // An "=" would split the name in the group list and lose the group's servers.
    QTest::newRow("equals sign") << QStringList{u"a=b"_s, u"a=b"_s}
                                 << QStringList{u"分组名称不可包含“=”，请重新输入！"_s,
                                                u"分组名称不可包含“=”，请重新输入！"_s}
                                 << QStringList{};
}

void TestGroupDialogs::addGroup()
{
    QFETCH(QStringList, typed);
    QFETCH(QStringList, notices);
    QFETCH(QStringList, added);
    auto form = start();
    AddGroupDialog* dialog = form->Form2;
    dialog->show();
    QCOMPARE(dialog->windowTitle(), u"添加分组"_s);
    QCOMPARE(dialog->Button2->text(), u"添加"_s);
    for (const QString& name : typed) {
        dialog->Edit1->setText(name);
        dialog->Button2->click();
    }
    QCOMPARE(fixture_->dialogs.Notices, notices);
    QVERIFY(dialog->isVisible());  // stays open for another group
    verifyGroups(*form, QStringList{u"默认分组"_s, u"Web"_s, u"空组"_s} + added);
    QCOMPARE(form->NextGrid1->Hint, u"默认分组"_s);  // a new group is not made current
    QCOMPARE(form->SelectedGroupRow, 0);
    for (int r = 3; r < form->NextGrid61->RowCount(); ++r) {
        QVERIFY(!form->NextGrid61->Model()->Checked(0, r));
        QCOMPARE(form->NextGrid61->Model()->Cell(1, r), GroupList.ValueAt(r));
    }

    // The name stays in the field for the next opening.
    dialog->close();
    dialog->show();
    QCOMPARE(dialog->Edit1->text(), typed.last());
}

void TestGroupDialogs::enterAndEscape()
{
    auto form = start();
    QDialog* dialogs[] = {form->Form2, form->Form6};
    QLineEdit* edits[] = {form->Form2->Edit1, form->Form6->Edit1};
    const QString names[] = {u"新组"_s, u"改名"_s};
    for (int i = 0; i < 2; ++i) {
        dialogs[i]->show();
        QVERIFY(QTest::qWaitForWindowActive(dialogs[i]));
        edits[i]->setText(names[i]);
        edits[i]->setFocus();
        QTest::keyClick(edits[i], Qt::Key_Return);  // "添加", "修改"
        QCOMPARE(fixture_->dialogs.Notices.size(), i + 1);
        QTest::keyClick(edits[i], Qt::Key_Escape);
        QVERIFY(!dialogs[i]->isVisible());
    }
    QCOMPARE(fixture_->dialogs.Notices, (QStringList{u"添加成功！"_s, u"修改成功！"_s}));
    verifyGroups(*form, {u"改名"_s, u"Web"_s, u"空组"_s, u"新组"_s});
}

void TestGroupDialogs::addFailureIsReported()
{
    auto form = start();
    form->DataModule2->UniConnection1.db().executeScript(
        u"create trigger refuse before insert on Grouping begin select raise(abort, 'no'); end;"_s);
    form->Form2->Edit1->setText(u"new"_s);
    form->Form2->Button2->click();
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"添加失败！"_s});
    verifyGroups(*form, {u"默认分组"_s, u"Web"_s, u"空组"_s});
}

void TestGroupDialogs::renameRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("notice");
    QTest::newRow("own name") << u"默认分组"_s << u"分组名称已存在，请重新输入！"_s;
    QTest::newRow("another group's name, other case") << u"wEB"_s << u"分组名称已存在，请重新输入！"_s;
    QTest::newRow("blanks") << u"  "_s << u"分组名称不可为空"_s;
    QTest::newRow("a name that servers carry") << u"orphans"_s << u"修改失败！该分组已被使用！"_s;
    QTest::newRow("equals sign") << u"x=y"_s << u"分组名称不可包含“=”，请重新输入！"_s;
}

void TestGroupDialogs::renameRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, notice);
    auto form = start();
    form->DataModule2->UniConnection1.db().executeScript(u"UPDATE Servers SET GroupName='orphans' WHERE ID='2'"_s);
    RenameGroupDialog* dialog = form->Form6;
    dialog->show();
    QCOMPARE(dialog->windowTitle(), u"修改分组"_s);
    QCOMPARE(dialog->Edit1->text(), u"默认分组"_s);
    dialog->Edit1->setText(name);
    dialog->Button2->click();
    QCOMPARE(fixture_->dialogs.Notices, QStringList{notice});
    verifyGroups(*form, {u"默认分组"_s, u"Web"_s, u"空组"_s});
    QCOMPARE(serverGroups(*form), (QStringList{u"默认分组"_s, u"orphans"_s, u"Web"_s}));
    QCOMPARE(form->NextGrid1->Hint, u"默认分组"_s);
}

void TestGroupDialogs::renameOfAGroupNoLongerMarkedSaysSo()
{
    auto form = start();
    RenameGroupDialog* dialog = form->Form6;
    dialog->show();              // for "默认分组", the group on show
    form->SelectedGroupRow = 1;  // another group became the marked one meanwhile
    dialog->Edit1->setText(u"新名字"_s);
    dialog->Button2->click();
    QCOMPARE(fixture_->dialogs.Notices.size(), 1);
    QVERIFY2(!fixture_->dialogs.Notices[0].contains(u"已被使用"_s), qPrintable(fixture_->dialogs.Notices[0]));
    QVERIFY2(fixture_->dialogs.Notices[0].contains(u"默认分组"_s), qPrintable(fixture_->dialogs.Notices[0]));
    verifyGroups(*form, {u"默认分组"_s, u"Web"_s, u"空组"_s});
}

void TestGroupDialogs::renameCarriesTheServers()
{
    auto form = start();
    RenameGroupDialog* dialog = form->Form6;
    dialog->show();
    dialog->Edit1->setText(u"Prod's"_s);
    dialog->Button2->click();
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"修改成功！"_s});
    verifyGroups(*form, {u"Prod's"_s, u"Web"_s, u"空组"_s});
    QCOMPARE(GroupList.Value(u"prod's"_s), u"100"_s);  // the identifier stays
    QCOMPARE(serverGroups(*form), (QStringList{u"Prod's"_s, u"Prod's"_s, u"Web"_s}));
    QCOMPARE(form->NextGrid1->Hint, u"Prod's"_s);
    const GridModel* servers = form->NextGrid1->Model();
    QCOMPARE(servers->RowCount(), 2);
    for (int r = 0; r < servers->RowCount(); ++r)
        QCOMPARE(servers->Cell(11, r), u"Prod's"_s);

    // Its servers are still listed under it, also after listing it anew.
    form->NextGrid61CellClick(2, 1);
    form->NextGrid61CellClick(2, 0);
    QCOMPARE(form->NextGrid1->RowCount(), 2);
}

void TestGroupDialogs::failedRenameChangesNothing()
{
    auto form = start();
    // The group's row can be renamed, its servers cannot: neither may change.
    form->DataModule2->UniConnection1.db().executeScript(
        u"create trigger refuse before update on Servers begin select raise(abort, 'no'); end;"_s);
    form->Form6->show();
    form->Form6->Edit1->setText(u"new"_s);
    form->Form6->Button2->click();
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"修改失败！该分组已被使用！"_s});
    verifyGroups(*form, {u"默认分组"_s, u"Web"_s, u"空组"_s});
    QCOMPARE(serverGroups(*form), (QStringList{u"默认分组"_s, u"默认分组"_s, u"Web"_s}));
    QCOMPARE(form->NextGrid1->Hint, u"默认分组"_s);
    QCOMPARE(form->NextGrid1->Model()->Cell(11, 0), u"默认分组"_s);
}

void TestGroupDialogs::deleteGroup_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QStringList>("left");
    const QStringList all = {u"默认分组"_s, u"Web"_s, u"空组"_s};
    QTest::newRow("empty group") << 2 << MessageService::IDOK << u"删除成功！"_s
                                 << QStringList{u"默认分组"_s, u"Web"_s};
    QTest::newRow("group with servers") << 1 << MessageService::IDOK << u"删除失败！该分组已被使用，请修改后再删除！"_s
                                        << all;
    QTest::newRow("cancelled") << 2 << MessageService::IDCANCEL << QString() << all;
    QTest::newRow("default group, emptied")
        << 0 << MessageService::IDOK << u"删除成功！"_s << QStringList{u"Web"_s, u"空组"_s};
}

void TestGroupDialogs::deleteGroup()
{
    QFETCH(int, row);
    QFETCH(int, answer);
    QFETCH(QString, notice);
    QFETCH(QStringList, left);
    auto form = start();
    if (row == 0)
        form->DataModule2->UniConnection1.db().executeScript(u"DELETE FROM Servers WHERE GroupName='默认分组'"_s);
    form->NextGrid61CellClick(2, row);
    const QString name = form->NextGrid1->Hint;
    fixture_->dialogs.Answers = {answer};
    form->M3->trigger();
    QCOMPARE(fixture_->dialogs.Confirmations.size(), 1);
    QCOMPARE(fixture_->dialogs.Confirmations[0].Text, u"是否删除分组["_s + name + u"]？"_s);
    QCOMPARE(fixture_->dialogs.Confirmations[0].Caption, u"温馨提示"_s);
    QCOMPARE(fixture_->dialogs.Confirmations[0].Style,
             MessageService::StyleOkCancelQuestion | MessageService::StyleDefaultButton2);
    QCOMPARE(fixture_->dialogs.Notices, notice.isEmpty() ? QStringList{} : QStringList{notice});
    verifyGroups(*form, left);
    const bool deleted = left.size() < 3;
    QCOMPARE(form->NextGrid1->Hint, deleted ? QString() : name);
    QCOMPARE(form->SelectedGroupRow, row);  // left as it was

    // With no current group, the delete and rename commands do nothing.
    if (deleted) {
        form->M3->trigger();
        form->M2->trigger();
        QCOMPARE(fixture_->dialogs.Confirmations.size(), 1);
        QVERIFY(!form->Form6->isVisible());
    }
}

void TestGroupDialogs::groupMenu()
{
    auto form = start();
    form->NextGrid61->SetSelectedRow(1);
    QTimer::singleShot(0, form.get(), [&] { form->PopupMenu3->close(); });
    form->PopupMenu3->exec(form->mapToGlobal(QPoint(20, 40)));
    // Opening the menu alone makes the selected group current and lists its servers.
    QCOMPARE(form->SelectedGroupRow, 1);
    QCOMPARE(form->NextGrid1->Hint, u"Web"_s);
    QCOMPARE(form->NextGrid1->RowCount(), 1);
    QVERIFY(form->NextGrid61->Model()->Checked(0, 1));
    QVERIFY(!form->NextGrid61->Model()->Checked(0, 0));
    QVERIFY(form->M2->isEnabled());
    QVERIFY(form->M3->isEnabled());

    // No groups at all: only adding is offered.
    form->DataModule2->UniConnection1.db().executeScript(u"DELETE FROM Servers"_s);
    fixture_->dialogs.Answers = {MessageService::IDOK, MessageService::IDOK, MessageService::IDOK};
    for (int row : {2, 1, 0}) {
        form->NextGrid61CellClick(2, row);
        form->M3->trigger();
    }
    QCOMPARE(form->NextGrid61->RowCount(), 0);
    form->PopupMenu3Popup();
    QVERIFY(!form->M2->isEnabled());
    QVERIFY(!form->M3->isEnabled());
    QVERIFY(form->M1->isEnabled());
}

void TestGroupDialogs::dropDownReturnsToItsCaption()
{
    auto form = start();
    QString opened;
    QTimer::singleShot(0, form.get(), [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        opened = dialog->windowTitle();
        dialog->close();
    });
    form->ComboBox2->setCurrentIndex(1);
    QCOMPARE(opened, u"添加分组"_s);
    QCOMPARE(form->ComboBox2->currentIndex(), 0);
    QCOMPARE(form->ComboBox2->currentText(), u"分组操作"_s);

    QTimer::singleShot(0, form.get(), [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        opened = dialog->windowTitle() + u'|' + form->Form6->Edit1->text();
        dialog->close();
    });
    form->ComboBox2->setCurrentIndex(2);
    QCOMPARE(opened, u"修改分组|默认分组"_s);
    QCOMPARE(form->ComboBox2->currentIndex(), 0);

    fixture_->dialogs.Answers = {MessageService::IDCANCEL};
    form->ComboBox2->setCurrentIndex(3);
    QCOMPARE(fixture_->dialogs.Confirmations.size(), 1);
    QCOMPARE(form->ComboBox2->currentText(), u"分组操作"_s);
}

LANZHOU_TEST_MAIN_IN_PRIVATE_NETWORK(TestGroupDialogs)
#include "TestGroupDialogs.moc"
