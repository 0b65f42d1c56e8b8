// Group management: adding, renaming and deleting groups from the group menu and the "分组操作" list,
// kept the same in the data file, the server service and the group list.
#include "support/MainWindowFixture.h"
#include "support/ModalDialogs.h"
#include "support/PrivateNetwork.h"

#include "core/data/Database.h"
#include "core/data/DataFile.h"
#include "core/servers/ServerService.h"
#include "ui/dialogs/MessageBoxes.h"
#include "ui/mainwindow/GroupList.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/models/ServerListModel.h"
#include "ui/models/ServerListProxy.h"
#include "ui/widgets/ReportGrid.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;

namespace {
// Collects the group names as the data file returns them, in that order; verifyGroups compares
// this order against the other two sources.
QStringList storedGroups(MainWindow& form)
{
    QStringList names;
    for (const GroupRecord& group : form.File().Data().ReadGroups())
        names << group.GroupName;
    return names;
}

// Looks the group list grid up anew on every call instead of keeping a pointer, so each helper
// sees the grid as it is after the last command.
ReportGrid* groupList(MainWindow& form)
{
    return control<ReportGrid>(form, u"groupList"_s);
}

// The groups of the group list, below its two views.
QStringList gridGroups(MainWindow& form)
{
    QStringList names;
    // Counting starts at ViewRows so the view rows above the groups are skipped; a grid holding
    // only the views yields an empty list.
    for (int r = ViewRows; r < groupList(form)->RowCount(); ++r)
        names << groupList(form)->Model()->Cell(col(GroupColumn::Name), r);
    return names;
}

// The view rows at the top of the group list, read from row 0 up to ViewRows.
QStringList gridViews(MainWindow& form)
{
    QStringList names;
    // The bound is capped by RowCount, so a grid shorter than ViewRows is read only as far as it
    // goes.
    for (int r = 0; r < std::min(ViewRows, groupList(form)->RowCount()); ++r)
        names << groupList(form)->Model()->Cell(col(GroupColumn::Name), r);
    return names;
}

// The groups as the server service holds them. This is the second of the three sources that
// verifyGroups compares.
QStringList listedGroups(MainWindow& form)
{
    QStringList names;
    for (const GroupRecord& group : form.Servers().groups())
        names << group.GroupName;
    return names;
}

// The data file, the server service and the group list all name the same groups in the same order.
void verifyGroups(MainWindow& form, const QStringList& names)
{
    // QCOMPARE returns from this helper at the first mismatch. The calling test keeps running but
    // is marked failed.
    QCOMPARE(storedGroups(form), names);
    QCOMPARE(listedGroups(form), names);
    QCOMPARE(gridGroups(form), names);
    // The views are checked as well, so an add or delete that disturbs the rows above the groups
    // fails here too.
    QCOMPARE(gridViews(form), (QStringList{u"全部服务器"_s, u"即将到期"_s}));
}

// Reads the GroupName of every server, ordered by ID. With the servers of start() this yields
// 默认分组, 默认分组, Web. Tests use it to see whether a rename reached the servers or left them alone.
QStringList serverGroups(MainWindow& form)
{
    QStringList names;
    // Goes to the database directly rather than through the service, so it shows what was actually
    // stored.
    Statement q = form.File().Data().db().prepare(u"SELECT GroupName FROM Servers ORDER BY ID"_s);
    while (q.next())
        names << q.text(0);
    return names;
}

ServerListProxy* servers(MainWindow& form)
{
    // qobject_cast yields null when the server list's model is not a ServerListProxy, and the
    // tests then fail on the first call through it.
    return qobject_cast<ServerListProxy*>(control<ReportGrid>(form, u"serverList"_s)->model());
}

// The row of the group list that carries the check mark (the first group's is ViewRows); -1 when none does.
int markedGroup(MainWindow& form)
{
    // Scans every row, views included, and returns the first one whose Chosen cell is checked.
    GridModel* groups = groupList(form)->Model();
    for (int row = 0; row < groups->RowCount(); ++row) {
        if (groups->Checked(col(GroupColumn::Chosen), row))
            return row;
    }
    return -1;
}

// The action with this object name; tests trigger it as the menu would.
QAction* command(MainWindow& form, const QString& name)
{
    return control<QAction>(form, name);
}

// A group dialog's name field and action button.
QLineEdit* nameEdit(QDialog& dialog)
{
    return control<QLineEdit>(dialog, u"nameEdit"_s);
}

QPushButton* actionButton(QDialog& dialog)
{
    return control<QPushButton>(dialog, u"actionButton"_s);
}

// Triggers the group menu's item and runs `inside` in the group dialog of that name that it opens.
void withDialog(MainWindow& form, const QString& item, const QString& dialogName,
                const std::function<void(QDialog&)>& inside)
{
    // The first lambda triggers the command that opens the dialog. The second runs while the
    // dialog is modal, and it checks the dialog's object name before handing it to `inside`.
    const bool opened = inModal([&] { command(form, item)->trigger(); },
                                [&](QDialog& dialog) {
                                    QCOMPARE(dialog.objectName(), dialogName);
                                    inside(dialog);
                                });
    // Names the item in the failure message, so a command that opened nothing is easy to tell
    // apart.
    QVERIFY2(opened, qPrintable(item + u" opened no dialog"_s));
}
}  // namespace

// Each slot runs against a fresh MainWindowFixture. init builds it and cleanup drops it, so the
// data file and the recorded dialogs never carry over between test functions or data rows.
class TestGroupDialogs : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void addGroup_data();
    void addGroup();
    void enterAndEscape();
    void failuresSayWhy_data();
    void failuresSayWhy();
    void renameRefused_data();
    void renameRefused();
    void renameCarriesTheServers();
    void failedRenameChangesNothing();
    void renameOfAGroupNoLongerMarkedSaysSo();
    void deleteGroup_data();
    void deleteGroup();
    void groupMenu();
    void dropDownReturnsToItsCaption();
    void backupWhileTheWindowRuns_data();
    void backupWhileTheWindowRuns();

private:
    // Valid only between init and cleanup, while fixture_ exists.
    QString dbPath() const { return fixture_->dbPath(); }
    // Default group with servers 1 and 2, "Web" with server 3, empty "空组".
    std::unique_ptr<MainWindow> start();

    // Also holds the recorded notices, confirmations and errors (dialogs.Notices and the others),
    // and the answers to give to confirmations.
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
        // The braces end the StoredFile's life before the window is started on the same file. The
        // "100" passed here is the default group's identifier, which renameCarriesTheServers later
        // finds again under the new name.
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
    // Each row types its names one after the other into the same open dialog, so later names are
    // judged against the groups added by earlier ones.
    QTest::addColumn<QStringList>("typed");    // one add after the other
    QTest::addColumn<QStringList>("notices");  // what they said
    QTest::addColumn<QStringList>("added");    // the groups after the three of the file
    const QString done = u"添加成功！"_s;
    const QString taken = u"分组名称已存在，请重新添加！"_s;
    const QString empty = u"分组名称不可为空"_s;
    QTest::newRow("new name") << QStringList{u"生产"_s} << QStringList{done} << QStringList{u"生产"_s};
    // Web is refused however it is written, so the check against existing names ignores letter
    // case.
    QTest::newRow("taken, letter case ignored")
        << QStringList{u"WEB"_s, u"web"_s} << QStringList{taken, taken} << QStringList{};
    // Spaces alone count as empty, just like no text at all.
    QTest::newRow("blanks only") << QStringList{u"   "_s, QString()} << QStringList{empty, empty} << QStringList{};
    // The spaces are not trimmed from a name that is stored. The second "  db " matches the first
    // exactly and is refused, while plain "db" is a different name and is added.
    QTest::newRow("blanks are kept") << QStringList{u"  db "_s, u"  db "_s, u"db"_s} << QStringList{done, taken, done}
                                     << QStringList{u"  db "_s, u"db"_s};
    // The apostrophe is stored as typed, and the case-insensitive match still finds it.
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
    withDialog(*form, u"addGroupItem"_s, u"addGroupDialog"_s, [&](QDialog& dialog) {
        QCOMPARE(dialog.windowTitle(), u"添加分组"_s);
        QCOMPARE(actionButton(dialog)->text(), u"添加"_s);
        for (int i = 0; i < typed.size(); ++i) {
            nameEdit(dialog)->setText(typed[i]);
            // Each click gives exactly one notice, which the fixture records in order.
            actionButton(dialog)->click();
            // Blank for the next name after a success; a refused name stays to be mended.
            QCOMPARE(nameEdit(dialog)->text(), notices.value(i) == u"添加成功！"_s ? QString() : typed[i]);
        }
        QVERIFY(dialog.isVisible());  // stays open for another group
    });
    // The notices of the whole loop, in the order they were shown.
    QCOMPARE(fixture_->dialogs.Notices, notices);
    // Added groups follow the file's three groups, in the order they were added.
    verifyGroups(*form, QStringList{u"默认分组"_s, u"Web"_s, u"空组"_s} + added);
    QCOMPARE(form->GroupOnShow(), u"默认分组"_s);  // a new group is not made current
    // The first group's row (ViewRows) keeps the check mark after the adds.
    QCOMPARE(markedGroup(*form), ViewRows);
    const QList<GroupRecord> groups = form->Servers().groups();
    GridModel* grid = groupList(*form)->Model();
    // Rows from ViewRows + 3 on are the added groups. Row r of the grid pairs with groups[r -
    // ViewRows] of the service, so the first added group at ViewRows + 3 must carry the ID of
    // groups[3], and none of them is checked.
    for (int r = ViewRows + 3; r < grid->RowCount(); ++r) {
        QVERIFY(!grid->Checked(col(GroupColumn::Chosen), r));
        QCOMPARE(grid->Cell(col(GroupColumn::Id), r), groups[r - ViewRows].ID);
    }

    // The field is as it was left for the next opening.
    QString kept;
    withDialog(*form, u"addGroupItem"_s, u"addGroupDialog"_s,
               [&](QDialog& dialog) { kept = nameEdit(dialog)->text(); });
    // What the field holds on reopening depends only on how the last add ended: blank after a
    // success, the refused name otherwise.
    QCOMPARE(kept, notices.last() == u"添加成功！"_s ? QString() : typed.last());
}

void TestGroupDialogs::enterAndEscape()
{
    auto form = start();
    // The two dialogs are driven the same way, by index i: first add 新组, then rename.
    const QString items[] = {u"addGroupItem"_s, u"renameGroupItem"_s};
    const QString dialogs[] = {u"addGroupDialog"_s, u"renameGroupDialog"_s};
    const QString names[] = {u"新组"_s, u"改名"_s};
    for (int i = 0; i < 2; ++i) {
        withDialog(*form, items[i], dialogs[i], [&](QDialog& dialog) {
            // The key clicks reach the name field only once the dialog is the active window.
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            QLineEdit* edit = nameEdit(dialog);
            edit->setText(names[i]);
            edit->setFocus();
            // Return acts as the dialog's action button and produces one notice.
            QTest::keyClick(edit, Qt::Key_Return);  // "添加", "修改"
            // Notices accumulate across both dialogs, so the count is i + 1 after the i-th Return.
            QCOMPARE(fixture_->dialogs.Notices.size(), i + 1);
            // Escape closes the dialog without another notice.
            QTest::keyClick(edit, Qt::Key_Escape);
            QVERIFY(!dialog.isVisible());
        });
    }
    QCOMPARE(fixture_->dialogs.Notices, (QStringList{u"添加成功！"_s, u"修改成功！"_s}));
    // The rename dialog opens on the group on show, 默认分组, so 改名 takes its place at the top, while
    // 新组 was added at the end.
    verifyGroups(*form, {u"改名"_s, u"Web"_s, u"空组"_s, u"新组"_s});
}

void TestGroupDialogs::failuresSayWhy_data()
{
    // Each row names the command to run while the file is locked, and the headline its failure
    // notice must start with.
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("headline");
    QTest::newRow("add") << u"addGroupItem"_s << u"添加失败！"_s;
    QTest::newRow("rename") << u"renameGroupItem"_s << u"修改失败！"_s;
    QTest::newRow("delete") << u"deleteGroupItem"_s << u"删除失败！"_s;
}

void TestGroupDialogs::failuresSayWhy()
{
    QFETCH(QString, item);
    QFETCH(QString, headline);
    auto form = start();
    MainWindowFixture::clickGroup(*form, 2);  // "空组": a group that may be deleted
    // Another program holds the file longer than the program waits to write.
    Database::SetBusyTimeoutMs(100);
    const auto restore = qScopeGuard([] { Database::SetBusyTimeoutMs(2000); });
    // A second connection opens the same file and takes an exclusive transaction, so every write
    // of the window is refused as busy.
    ClientData holder;
    holder.Open(dbPath());
    holder.db().executeScript(u"BEGIN EXCLUSIVE"_s);
    // Delete opens no dialog. It only asks for confirmation, and the IDOK queued here lets the
    // delete go ahead into the locked file.
    if (item == u"deleteGroupItem") {
        fixture_->dialogs.Answers = {MessageService::IDOK};
        command(*form, item)->trigger();
    } else {
        // Add and rename each open their own dialog, which must stay open after the failed
        // attempt.
        withDialog(*form, item, item == u"addGroupItem" ? u"addGroupDialog"_s : u"renameGroupDialog"_s,
                   [&](QDialog& dialog) {
                       nameEdit(dialog)->setText(u"新名字"_s);
                       actionButton(dialog)->click();
                       QVERIFY(dialog.isVisible());  // open still, to try again
                   });
    }
    // The lock is released before the checks, because verifyGroups reads the same file.
    holder.db().executeScript(u"ROLLBACK"_s);
    QCOMPARE(fixture_->dialogs.Notices.size(), 1);
    // The headline, then why in the user's words: not "该分组已被使用" for a file that is busy.
    const QString notice = fixture_->dialogs.Notices[0];
    QVERIFY2(notice.startsWith(headline + u"\n数据文件正被另一个程序使用"_s), qPrintable(notice));
    // All three sources still name the original groups.
    verifyGroups(*form, {u"默认分组"_s, u"Web"_s, u"空组"_s});
}

void TestGroupDialogs::renameRefused_data()
{
    // Each row is a name to rename the group on show to, and the single notice that refuses it.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("notice");
    // Renaming a group to its own name is refused as taken.
    QTest::newRow("own name") << u"默认分组"_s << u"分组名称已存在，请重新输入！"_s;
    QTest::newRow("another group's name, other case") << u"wEB"_s << u"分组名称已存在，请重新输入！"_s;
    QTest::newRow("blanks") << u"  "_s << u"分组名称不可为空"_s;
    // No group row is called "orphans", but renameRefused makes a server carry that name, so the
    // rename is refused as already in use.
    QTest::newRow("a name that servers carry") << u"orphans"_s << u"修改失败！该分组已被使用！"_s;
    QTest::newRow("equals sign") << u"x=y"_s << u"分组名称不可包含“=”，请重新输入！"_s;
}

void TestGroupDialogs::renameRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, notice);
    auto form = start();
    // Moves server 2 to a group name that no group row holds. This is what makes the "orphans" row
    // refuse, and it leaves a trace that serverGroups checks in every row.
    form->File().Data().db().executeScript(u"UPDATE Servers SET GroupName='orphans' WHERE ID='2'"_s);
    withDialog(*form, u"renameGroupItem"_s, u"renameGroupDialog"_s, [&](QDialog& dialog) {
        QCOMPARE(dialog.windowTitle(), u"修改分组"_s);
        // The dialog opens filled in with the group on show.
        QCOMPARE(nameEdit(dialog)->text(), u"默认分组"_s);
        nameEdit(dialog)->setText(name);
        actionButton(dialog)->click();
    });
    QCOMPARE(fixture_->dialogs.Notices, QStringList{notice});
    verifyGroups(*form, {u"默认分组"_s, u"Web"_s, u"空组"_s});
    // Ordered by ID: server 2 keeps "orphans" and the other two are untouched, so a refused rename
    // changes no server.
    QCOMPARE(serverGroups(*form), (QStringList{u"默认分组"_s, u"orphans"_s, u"Web"_s}));
    QCOMPARE(form->GroupOnShow(), u"默认分组"_s);
}

void TestGroupDialogs::renameOfAGroupNoLongerMarkedSaysSo()
{
    auto form = start();
    withDialog(*form, u"renameGroupItem"_s, u"renameGroupDialog"_s, [&](QDialog& dialog) {
        // Opened for "默认分组", the group on show; another group becomes the marked one meanwhile.
        MainWindowFixture::clickGroup(*form, 1);
        // ViewRows + 1 is Web's row, one below the first group.
        QCOMPARE(markedGroup(*form), ViewRows + 1);
        nameEdit(dialog)->setText(u"新名字"_s);
        actionButton(dialog)->click();
    });
    QCOMPARE(fixture_->dialogs.Notices.size(), 1);
    // The refusal must not use the "in use" wording, and it must name the group the dialog was
    // opened for.
    QVERIFY2(!fixture_->dialogs.Notices[0].contains(u"已被使用"_s), qPrintable(fixture_->dialogs.Notices[0]));
    QVERIFY2(fixture_->dialogs.Notices[0].contains(u"默认分组"_s), qPrintable(fixture_->dialogs.Notices[0]));
    verifyGroups(*form, {u"默认分组"_s, u"Web"_s, u"空组"_s});
}

void TestGroupDialogs::renameCarriesTheServers()
{
    auto form = start();
    withDialog(*form, u"renameGroupItem"_s, u"renameGroupDialog"_s, [&](QDialog& dialog) {
        // The apostrophe goes through the rename the same way it goes through an add.
        nameEdit(dialog)->setText(u"Prod's"_s);
        actionButton(dialog)->click();
        QVERIFY(!dialog.isVisible());  // done with the one group it was opened for
    });
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"修改成功！"_s});
    verifyGroups(*form, {u"Prod's"_s, u"Web"_s, u"空组"_s});
    // The lower-case lookup still finds the group, and it keeps identifier 100.
    QCOMPARE(form->Servers().findGroup(u"prod's"_s)->ID, u"100"_s);  // the identifier stays
    // Both servers of the renamed group carry the new name in the Servers table, while server 3
    // stays in Web.
    QCOMPARE(serverGroups(*form), (QStringList{u"Prod's"_s, u"Prod's"_s, u"Web"_s}));
    QCOMPARE(form->GroupOnShow(), u"Prod's"_s);
    // The listed servers of the group on show display the new name at once.
    ServerListProxy* list = servers(*form);
    QCOMPARE(list->rowCount(), 2);
    for (int r = 0; r < list->rowCount(); ++r)
        QCOMPARE(list->index(r, col(ServerColumn::Group)).data().toString(), u"Prod's"_s);

    // Its servers are still listed under it, also after listing it anew.
    MainWindowFixture::clickGroup(*form, 1);
    MainWindowFixture::clickGroup(*form, 0);
    QCOMPARE(list->rowCount(), 2);
}

void TestGroupDialogs::failedRenameChangesNothing()
{
    auto form = start();
    // The group's row can be renamed, its servers cannot: neither may change.
    form->File().Data().db().executeScript(
        u"create trigger refuse before update on Servers begin select raise(abort, 'no'); end;"_s);
    withDialog(*form, u"renameGroupItem"_s, u"renameGroupDialog"_s, [&](QDialog& dialog) {
        nameEdit(dialog)->setText(u"new"_s);
        actionButton(dialog)->click();
    });
    // The database's message follows the headline on the next line.
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"修改失败！\nno"_s});
    verifyGroups(*form, {u"默认分组"_s, u"Web"_s, u"空组"_s});
    QCOMPARE(serverGroups(*form), (QStringList{u"默认分组"_s, u"默认分组"_s, u"Web"_s}));
    QCOMPARE(form->GroupOnShow(), u"默认分组"_s);
    // The listed server still shows the old name, so the list is not updated ahead of the file.
    QCOMPARE(servers(*form)->index(0, col(ServerColumn::Group)).data().toString(), u"默认分组"_s);
}

void TestGroupDialogs::deleteGroup_data()
{
    // row is the group clicked (0 default, 1 Web, 2 空组), answer is the reply to the confirmation,
    // notice is expected empty when none is shown, and left is the groups that remain.
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QStringList>("left");
    const QStringList all = {u"默认分组"_s, u"Web"_s, u"空组"_s};
    QTest::newRow("empty group") << 2 << MessageService::IDOK << u"删除成功！"_s
                                 << QStringList{u"默认分组"_s, u"Web"_s};
    // Web still holds server 3, so it is refused.
    QTest::newRow("group with servers") << 1 << MessageService::IDOK << u"删除失败！该分组已被使用，请修改后再删除！"_s
                                        << all;
    QTest::newRow("cancelled") << 2 << MessageService::IDCANCEL << QString() << all;
    // The default group can be deleted once deleteGroup has removed its servers.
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
    // Only the row-0 case empties the default group.
    if (row == 0)
        form->File().Data().db().executeScript(u"DELETE FROM Servers WHERE GroupName='默认分组'"_s);
    MainWindowFixture::clickGroup(*form, row);
    // The name is taken before the delete, because the confirmation must quote it.
    const QString name = form->GroupOnShow();
    fixture_->dialogs.Answers = {answer};
    command(*form, u"deleteGroupItem"_s)->trigger();
    // Exactly one confirmation is asked, whatever the answer. It uses the question style with the
    // second button as the default.
    QCOMPARE(fixture_->dialogs.Confirmations.size(), 1);
    QCOMPARE(fixture_->dialogs.Confirmations[0].Text, u"是否删除分组["_s + name + u"]？"_s);
    QCOMPARE(fixture_->dialogs.Confirmations[0].Caption, u"温馨提示"_s);
    QCOMPARE(fixture_->dialogs.Confirmations[0].Style,
             MessageService::StyleOkCancelQuestion | MessageService::StyleDefaultButton2);
    QCOMPARE(fixture_->dialogs.Notices, notice.isEmpty() ? QStringList{} : QStringList{notice});
    verifyGroups(*form, left);
    // Every row starts with three groups, so fewer left means the delete happened.
    const bool deleted = left.size() < 3;
    if (!deleted) {
        QCOMPARE(form->GroupOnShow(), name);
        QCOMPARE(markedGroup(*form), ViewRows + row);  // left as it was
        return;
    }
    // The group now in the deleted one's place is shown, with its servers.
    const int shownRow = std::min(row, int(left.size()) - 1);
    QCOMPARE(form->GroupOnShow(), left[shownRow]);
    QCOMPARE(markedGroup(*form), ViewRows + shownRow);
    for (const ServerRecord& server : servers(*form)->Servers())
        QCOMPARE(server.GroupName, left[shownRow]);
    // Web holds server 3, while any other group left here holds none.
    QCOMPARE(servers(*form)->rowCount(), left[shownRow] == u"Web"_s ? 1 : 0);

    // The delete and rename commands now act on that group.
    fixture_->dialogs.Answers = {MessageService::IDCANCEL};
    command(*form, u"deleteGroupItem"_s)->trigger();
    QCOMPARE(fixture_->dialogs.Confirmations.size(), 2);
    QCOMPARE(fixture_->dialogs.Confirmations[1].Text, u"是否删除分组["_s + left[shownRow] + u"]？"_s);
    QString renamed;
    withDialog(*form, u"renameGroupItem"_s, u"renameGroupDialog"_s,
               [&](QDialog& dialog) { renamed = nameEdit(dialog)->text(); });
    QCOMPARE(renamed, left[shownRow]);
    verifyGroups(*form, left);
}

void TestGroupDialogs::groupMenu()
{
    auto form = start();
    // Selects Web's row without clicking it, so only the menu's opening can make it current.
    groupList(*form)->SetSelectedRow(ViewRows + 1);
    auto* menu = control<QMenu>(*form, u"groupMenu"_s);
    // The zero-delay timer fires inside the menu's own event loop and closes it, so exec returns
    // at once.
    QTimer::singleShot(0, menu, &QMenu::close);
    menu->exec(form->mapToGlobal(QPoint(20, 40)));
    // Opening the menu alone makes the selected group current and lists its servers.
    QCOMPARE(markedGroup(*form), ViewRows + 1);
    QCOMPARE(form->GroupOnShow(), u"Web"_s);
    QCOMPARE(servers(*form)->rowCount(), 1);
    QVERIFY(groupList(*form)->Model()->Checked(col(GroupColumn::Chosen), ViewRows + 1));
    QVERIFY(!groupList(*form)->Model()->Checked(col(GroupColumn::Chosen), ViewRows));
    QVERIFY(command(*form, u"renameGroupItem"_s)->isEnabled());
    QVERIFY(command(*form, u"deleteGroupItem"_s)->isEnabled());

    // No groups at all: only adding is offered, and no group is current.
    form->File().Data().db().executeScript(u"DELETE FROM Servers"_s);
    // One IDOK for each of the three deletes.
    fixture_->dialogs.Answers = {MessageService::IDOK, MessageService::IDOK, MessageService::IDOK};
    // Deleting from the last row up keeps each row number valid. After 空组 at row 2 is gone, Web is
    // still at row 1.
    for (int row : {2, 1, 0}) {
        MainWindowFixture::clickGroup(*form, row);
        command(*form, u"deleteGroupItem"_s)->trigger();
    }
    QCOMPARE(fixture_->dialogs.Notices, (QStringList{u"删除成功！"_s, u"删除成功！"_s, u"删除成功！"_s}));
    QCOMPARE(groupList(*form)->RowCount(), ViewRows);  // the views alone
    QCOMPARE(form->GroupOnShow(), QString());
    // Opened once more so that the enabled states are checked for a list without groups.
    QTimer::singleShot(0, menu, &QMenu::close);
    menu->exec(form->mapToGlobal(QPoint(20, 40)));
    QVERIFY(!command(*form, u"renameGroupItem"_s)->isEnabled());
    QVERIFY(!command(*form, u"deleteGroupItem"_s)->isEnabled());
    QVERIFY(command(*form, u"addGroupItem"_s)->isEnabled());
    // With no group current, sorting answers with a notice instead of acting.
    command(*form, u"sortAction"_s)->trigger();
    QCOMPARE(fixture_->dialogs.Notices.last(), u"请选择一个分组后再更新排序"_s);
}

void TestGroupDialogs::dropDownReturnsToItsCaption()
{
    auto form = start();
    auto* actions = control<QComboBox>(*form, u"groupActions"_s);
    QString opened;
    // Index 1 of the drop-down opens the add dialog, and the list falls back to its caption at
    // index 0.
    QVERIFY(inModal([&] { actions->setCurrentIndex(1); }, [&](QDialog& dialog) { opened = dialog.windowTitle(); }));
    QCOMPARE(opened, u"添加分组"_s);
    QCOMPARE(actions->currentIndex(), 0);
    QCOMPARE(actions->currentText(), u"分组操作"_s);

    // Index 2 opens the rename dialog, filled in with the group on show.
    QVERIFY(inModal([&] { actions->setCurrentIndex(2); },
                    [&](QDialog& dialog) { opened = dialog.windowTitle() + u'|' + nameEdit(dialog)->text(); }));
    QCOMPARE(opened, u"修改分组|默认分组"_s);
    QCOMPARE(actions->currentIndex(), 0);

    // Index 3 asks to delete, and the cancel leaves the groups as they were.
    fixture_->dialogs.Answers = {MessageService::IDCANCEL};
    actions->setCurrentIndex(3);
    QCOMPARE(fixture_->dialogs.Confirmations.size(), 1);
    QCOMPARE(actions->currentText(), u"分组操作"_s);
}

void TestGroupDialogs::backupWhileTheWindowRuns_data()
{
    // target is a file name in the data folder (empty cancels), fromTheList picks the drop-down
    // over the menu, and refused is part of the expected error (empty means the copy is written).
    QTest::addColumn<QString>("target");    // in the data folder; empty: the save dialog is cancelled
    QTest::addColumn<bool>("fromTheList");  // "备份数据…" of the drop-down list, else of the group menu
    QTest::addColumn<QString>("refused");   // a part of the error; empty: written
    QTest::newRow("a new file, from the menu") << u"copy.Dat"_s << false << QString();
    QTest::newRow("a new file, from the list") << u"copy.Dat"_s << true << QString();
    // Both the data file and its log are refused as the program's own files.
    QTest::newRow("the data file itself") << u"ClientData.Dat"_s << false << u"本程序自己的文件"_s;
    QTest::newRow("its write-ahead log") << u"ClientData.Dat-wal"_s << true << u"本程序自己的文件"_s;
    QTest::newRow("cancelled") << QString() << false << QString();
}

void TestGroupDialogs::backupWhileTheWindowRuns()
{
    QFETCH(QString, target);
    QFETCH(bool, fromTheList);
    QFETCH(QString, refused);
    auto form = start();
    // A server added a moment ago: the write-ahead log holds it, and so must the copy.
    ServerRecord added;
    added.HostName = u"新"_s;
    added.Address = u"10.0.0.9"_s;
    added.SetPort(u"3389"_s);
    added.Account = u"a"_s;
    added.SetEndDate(u"1900000000"_s);
    added.GroupName = u"Web"_s;
    form->Servers().addServer({added, u"pw9"_s});
    // An empty target leads to an empty path, which AskBackupFile returns as a cancelled save
    // dialog.
    const QString path = target.isEmpty() ? QString() : fixture_->dataDir() + u'/' + target;
    QString suggested;
    // Stands in for the save dialog. It records the suggested name and answers with the chosen
    // path.
    form->AskBackupFile = [&](const QString& name) {
        suggested = name;
        return path;
    };
    // The data file's bytes are kept to show afterwards that the backup never wrote to it.
    QFile data(dbPath());
    QVERIFY(data.open(QIODevice::ReadOnly));
    const QByteArray dataBefore = data.readAll();
    data.close();
    if (fromTheList)
        control<QComboBox>(*form, u"groupActions"_s)->setCurrentIndex(6);
    else
        command(*form, u"backupItem"_s)->trigger();
    // A name is suggested in every row, including the ones that are cancelled or refused
    // afterwards.
    QVERIFY2(suggested.endsWith(u".Dat"_s), qPrintable(suggested));
    QVERIFY(data.open(QIODevice::ReadOnly));
    QCOMPARE(data.readAll(), dataBefore);  // only read
    data.close();
    if (path.isEmpty()) {
        QCOMPARE(fixture_->dialogs.Notices, QStringList());
        QCOMPARE(fixture_->dialogs.Errors, QStringList());
        return;
    }
    // A refused target gives one error, no notice, and leaves the groups unchanged.
    if (!refused.isEmpty()) {
        QCOMPARE(fixture_->dialogs.Errors.size(), 1);
        QVERIFY2(fixture_->dialogs.Errors[0].contains(refused), qPrintable(fixture_->dialogs.Errors[0]));
        QCOMPARE(fixture_->dialogs.Notices, QStringList());
        verifyGroups(*form, {u"默认分组"_s, u"Web"_s, u"空组"_s});
        return;
    }
    QCOMPARE(fixture_->dialogs.Errors, QStringList());
    QCOMPARE(fixture_->dialogs.Notices.size(), 1);
    const QString notice = fixture_->dialogs.Notices[0];
    // The notice names the path and contains both 替换 and 密钥文件.
    QVERIFY2(notice.contains(path) && notice.contains(u"替换"_s) && notice.contains(u"密钥文件"_s), qPrintable(notice));
    // The copy must be unreadable for the group and for others.
    QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // The copy is a data file with every server, the one in the log too.
    ClientData copy;
    copy.Open(path);
    // Four servers: the three of start() and the one added above.
    QCOMPARE(copy.ReadAllServers().Rows.size(), 4);
    QCOMPARE(copy.ReadServers(u"Web"_s).Rows.back().HostName, u"新"_s);
}

LANZHOU_TEST_MAIN_IN_PRIVATE_NETWORK(TestGroupDialogs)
#include "TestGroupDialogs.moc"
