// Server records: adding, changing and deleting servers in the editor, the server list kept up to
// date in place, the main window's commands that open it, and reordering the servers of a group.
#include "support/MainWindowFixture.h"
#include "support/ModalDialogs.h"
#include "support/PrivateNetwork.h"

#include "core/data/Database.h"
#include "core/data/DataFile.h"
#include "core/monitor/StatusMonitor.h"
#include "core/servers/ServerService.h"
#include "ui/dialogs/MessageBoxes.h"
#include "ui/dialogs/ServerEditorDialog.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/models/ServerListModel.h"
#include "ui/models/ServerListProxy.h"
#include "ui/widgets/PasswordEdit.h"
#include "ui/widgets/ReportGrid.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// One row of the Servers table as the data file holds it, every column but SortID kept as text.
// Tests compare it with what the editor was given, so they check what was written rather than what
// the list or the service has cached.
struct StoredServer
{
    QString HostName, IP, Port, Account, EndDate, Descr, PWD, GroupID, GroupName;
    // Stays at -1 when no row matched. Stored positions in these tests start at 0, so -1 never
    // matches a real row.
    int SortID = -1;
    // Tells a missing row apart from a row whose columns are empty. The delete tests rely on it to
    // prove a server is gone from the file.
    bool found = false;
};

// Queries the database by ID directly, bypassing the server service and the list. When no row
// matches, it returns the default StoredServer with found false and SortID -1.
StoredServer stored(MainWindow& form, const QString& id)
{
    // The column order here must match the order of the brace list below, because the values are
    // assigned by position.
    Statement q = form.File().Data().db().prepare(
        u"SELECT HostName, IP, Port, Account, EndDate, Descr, PWD, GroupID, GroupName, SortID FROM Servers WHERE ID=?"_s);
    // Binds the identifier to the single placeholder, so IDs are compared as bound values and
    // never spliced into the SQL text.
    q.bindAll(id);
    StoredServer s;
    if (!q.next())
        return s;
    // The values are filled in SELECT order: q.text(7) is GroupID and q.text(8) is GroupName.
    // SortID is read as an integer and narrowed to int, and found is set to true only on this
    // path.
    s = {q.text(0), q.text(1), q.text(2), q.text(3),         q.text(4), q.text(5),
         q.text(6), q.text(7), q.text(8), int(q.integer(9)), true};
    return s;
}

// How many servers the data file holds in the group.
int storedCount(MainWindow& form, const QString& group)
{
    // Counts by GroupName, not GroupID, so after a group rename the count follows the new name.
    Statement q = form.File().Data().db().prepare(u"SELECT count(*) FROM Servers WHERE GroupName=?"_s);
    q.bindAll(group);
    // count(*) returns one row even when nothing matches, so an empty group gives 0. The -1
    // appears only when stepping the statement yields no row at all.
    return q.next() ? int(q.integer(0)) : -1;
}

// Finds the main window's server grid by its object name; every other list helper starts from
// here.
ReportGrid* serverList(MainWindow& form)
{
    return control<ReportGrid>(form, u"serverList"_s);
}

ServerListProxy* servers(MainWindow& form)
{
    // The cast yields null unless the grid's model is a ServerListProxy. Every test that calls
    // servers() depends on the grid being built with that proxy.
    return qobject_cast<ServerListProxy*>(serverList(form)->model());
}

// The identifiers of the servers a list shows, top to bottom.
QStringList ids(const QAbstractItemModel* model)
{
    // An empty model gives an empty list, since the loop never runs.
    QStringList values;
    for (int r = 0; r < model->rowCount(); ++r)
        values << model->index(r, col(ServerColumn::HostName)).data(ServerListModel::IdRole).toString();
    return values;
}

// What a column of a list shows, top to bottom.
QStringList shown(const QAbstractItemModel* model, ServerColumn column)
{
    QStringList values;
    for (int r = 0; r < model->rowCount(); ++r)
        values << model->index(r, col(column)).data().toString();
    return values;
}

QStringList listedIds(MainWindow& form)
{
    // Reads IDs from the main window's list, in the proxy's current row order.
    return ids(servers(form));
}

// Whether any role of any cell of a list holds the text.
bool listHolds(const QAbstractItemModel* model, const QString& text)
{
    // Walks every row, every column and four roles. A password can therefore be caught whether it
    // leaks into a cell, a tooltip, the sort key or the ID.
    for (int r = 0; r < model->rowCount(); ++r) {
        for (int c = 0; c < model->columnCount(); ++c) {
            for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(ServerListModel::SortRole),
                             int(ServerListModel::IdRole)}) {
                // Uses contains, not equality, so the text is also found when it sits inside a
                // longer value.
                if (model->index(r, c).data(role).toString().contains(text))
                    return true;
            }
        }
    }
    // Reached only after every cell and role has been checked without a match.
    return false;
}

QString selectedId(MainWindow& form)
{
    // value(0) gives a default record when nothing is selected, so the result is an empty ID
    // instead of an out-of-range access.
    return form.SelectedServers().value(0).ID;
}

QAction* command(MainWindow& form, const QString& name)
{
    // Actions and menu items of the main window are looked up by object name, the same way widgets
    // are.
    return control<QAction>(form, name);
}

// The controls of the server editor, by their names.
struct Editor
{
    // Each control is looked up once, when the dialog opens. The pointers are only valid while the
    // editor that withEditor received is still open.
    explicit Editor(QDialog& editor)
        : dialog(&editor), group(control<QComboBox>(editor, u"groupChoice"_s)),
          hostName(control<QLineEdit>(editor, u"hostNameEdit"_s)),
          address(control<QLineEdit>(editor, u"addressEdit"_s)), port(control<QSpinBox>(editor, u"portEdit"_s)),
          account(control<QLineEdit>(editor, u"accountEdit"_s)),
          password(control<PasswordEdit>(editor, u"passwordEdit"_s)),
          endDate(control<QDateTimeEdit>(editor, u"endDateEdit"_s)),
          remark(control<QPlainTextEdit>(editor, u"remarkEdit"_s)),
          addressButton(control<QPushButton>(editor, u"addressButton"_s)),
          passwordButton(control<QPushButton>(editor, u"passwordButton"_s)),
          action(control<QPushButton>(editor, u"actionButton"_s)),
          cancel(control<QPushButton>(editor, u"cancelButton"_s))
    {}
    // Kept so tests can read the title, visibility and focus of the editor window itself.
    QDialog* dialog;
    // In the delete-field tests it is made editable, because a plain combo box cannot show a blank
    // name.
    QComboBox* group;
    QLineEdit* hostName;
    QLineEdit* address;
    QSpinBox* port;
    QLineEdit* account;
    // A custom edit whose SetText and Text are used here instead of QLineEdit's setText and text.
    PasswordEdit* password;
    QDateTimeEdit* endDate;
    QPlainTextEdit* remark;
    // Its caption depends on the mode: paste when adding and copy when changing. It is hidden when
    // deleting.
    QPushButton* addressButton;
    // Shows the password when adding and clears it when changing. It is hidden when deleting.
    QPushButton* passwordButton;
    // The add, change or delete button. Its caption changes with the mode.
    QPushButton* action;
    QPushButton* cancel;
};

// The window's command that opens the editor in a mode: F2, F3, F4.
QString commandFor(ServerEditorDialog::Mode mode)
{
    // Maps each editor mode to the main window action that opens it. Data-driven tests store the
    // mode as an int and open the editor through this function.
    switch (mode) {
    case ServerEditorDialog::Mode::Add:
        return u"addAction"_s;
    case ServerEditorDialog::Mode::Change:
        return u"changeAction"_s;
    case ServerEditorDialog::Mode::Delete:
        return u"deleteAction"_s;
    }
    // Reached only for a value outside the three listed modes. It returns an empty name, so
    // withEditor fails because no editor opens.
    return {};
}

// Triggers the window's command `name` (an action or a menu item) and runs `inside` in the server
// editor it opens; the editor is closed afterwards unless `inside` closed it.
void withEditor(MainWindow& form, const QString& name, const std::function<void(Editor&)>& inside)
{
    // inModal runs the first lambda, then calls the second with whatever modal dialog appears. It
    // returns false if none appeared.
    const bool opened = inModal([&] { command(form, name)->trigger(); },
                                [&](QWidget& dialog) {
                                    // Fails at once if another modal, such as a message box,
                                    // opened instead of the editor.
                                    QCOMPARE(dialog.objectName(), u"serverEditor"_s);
                                    // The cast is only valid because the editor is a QDialog. The
                                    // name check above guards it.
                                    Editor editor(static_cast<QDialog&>(dialog));
                                    // A failing QCOMPARE inside `inside` returns only from that
                                    // lambda. The failure is still recorded, and inModal then
                                    // closes the dialog.
                                    inside(editor);
                                });
    // Fails when the command showed a notice instead, or was disabled and opened nothing.
    QVERIFY2(opened, qPrintable(name + u" did not open the editor"_s));
}

// Triggers "排序(F5)" and runs `inside` in the reorder dialog with its list.
void withReorder(MainWindow& form, const std::function<void(QDialog&, ReportGrid*)>& inside)
{
    // Uses the same pattern as withEditor, but for the reorder dialog reached through the sort
    // action.
    const bool opened = inModal([&] { command(form, u"sortAction"_s)->trigger(); },
                                [&](QWidget& dialog) {
                                    QCOMPARE(dialog.objectName(), u"reorderDialog"_s);
                                    // The order list is looked up inside the dialog, not in the
                                    // main window, so it is a separate grid from serverList.
                                    inside(static_cast<QDialog&>(dialog), control<ReportGrid>(dialog, u"orderList"_s));
                                });
    QVERIFY2(opened, "排序(F5) did not open the reorder dialog");
}

// The status column of a row of the server list.
QString status(MainWindow& form, int row)
{
    // Reads the display text, so a row still waiting for its first probe can be recognised by its
    // caption.
    return servers(form)->index(row, col(ServerColumn::Status)).data().toString();
}
}  // namespace

// Qt Test calls init before, and cleanup after, every test function and every data row. Each case
// therefore starts with a fresh fixture and its own data file.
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
    void groupSwitchSelectsTheFirstServerToChange();
    void changeAfterItsGroupWasRenamed();
    void changeAfterTheListWasReordered();
    void secondChangeChangesTheSameServer();
    void deleteOneOfSeveral();
    void deleteTheLastServer();
    void newServersComeLastAfterDeletes_data();
    void newServersComeLastAfterDeletes();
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
    void failuresSayWhy_data();
    void failuresSayWhy();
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
    // The path of the data file the fixture gives this test. StoredFile writes to it before the
    // window opens it.
    QString dbPath() const { return fixture_->dbPath(); }
    // The default group with servers 1, 2 and 3, "二组" with server 4.
    std::unique_ptr<MainWindow> start();
    // Stores a password of the test's choice for a server.
    static void storePassword(MainWindow& form, const QString& id, const QString& password);
    // Waits until the probe sweeps have shown a result again: they go on.
    static bool sweepsGoOn(MainWindow& form);

    // Owned here and rebuilt for each test, so dialogs.Notices and the other recorded answers
    // start empty every time.
    std::unique_ptr<MainWindowFixture> fixture_;
};

void TestServerRecords::init()
{
    // A new fixture for every case, so no data, notices or queued answers carry over.
    fixture_ = std::make_unique<MainWindowFixture>();
}

void TestServerRecords::cleanup()
{
    // Destroys the fixture and whatever it owns before the next case.
    fixture_.reset();
}

std::unique_ptr<MainWindow> TestServerRecords::start()
{
    {
        // The inner block ends the StoredFile before start() opens the main window on the same
        // path.
        StoredFile fixture(dbPath());
        // Group "二组" gets ID 200, which the tests later expect in GroupID.
        fixture.group(u"200"_s, u"二组"_s);
        // Servers 1 to 3 take positions 0, 1 and 2 in the default group. Server 4 is at position 0
        // of its own group.
        fixture.server(u"1"_s, u"默认分组"_s, 0);
        fixture.server(u"2"_s, u"默认分组"_s, 1);
        fixture.server(u"3"_s, u"默认分组"_s, 2);
        fixture.server(u"4"_s, u"二组"_s, 0);
    }
    // The window opens with the default group on show, so three rows are listed at first.
    return fixture_->start();
}

void TestServerRecords::storePassword(MainWindow& form, const QString& id, const QString& password)
{
    // The password is encrypted with the server's ID as the second argument. DecryptPassword must
    // get the same ID to read it back.
    form.File().Data().db().execute(u"UPDATE Servers SET PWD=? WHERE ID=?"_s, form.File().EncryptPassword(password, id),
                                    id);
}

bool TestServerRecords::sweepsGoOn(MainWindow& form)
{
    // The spy starts before waiting, so a sweep that ends during the wait is not missed.
    QSignalSpy results(&form.Monitor(), &StatusMonitor::StatusesChanged);
    // Allows four sweep intervals and returns true once at least one StatusesChanged signal has
    // arrived.
    return results.wait(4 * StatusMonitor::SweepIntervalMs);
}

void TestServerRecords::addServer_data()
{
    // The group chosen in the editor for the new server.
    QTest::addColumn<QString>("group");
    // The expected SortID is the number of servers already in the group: the default group holds
    // 0, 1 and 2, so the new one gets 3; "二组" holds 0, so the new one gets 1.
    QTest::addColumn<int>("sortId");
    QTest::addColumn<int>("rows");  // of the list afterwards
    QTest::newRow("to the group on show") << u"默认分组"_s << 3 << 4;
    QTest::newRow("to another group") << u"二组"_s << 1 << 3;
}

// Adds one server through the editor and checks both the stored row and the list, without the list
// being rebuilt.
void TestServerRecords::addServer()
{
    QFETCH(QString, group);
    QFETCH(int, sortId);
    QFETCH(int, rows);
    auto form = start();
    ServerListProxy* list = servers(*form);
    // These spies count inserts and resets on the proxy. When the server goes to a group not on
    // show, both must stay at zero.
    QSignalSpy inserted(list, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(list, &QAbstractItemModel::modelReset);
    withEditor(*form, u"addAction"_s, [&](Editor& editor) {
        QCOMPARE(editor.dialog->windowTitle(), u"添加信息"_s);
        QCOMPARE(editor.action->text(), u"添加"_s);
        QCOMPARE(editor.addressButton->text(), u"粘贴"_s);
        QVERIFY(editor.addressButton->isVisible());
        QCOMPARE(editor.passwordButton->text(), u"显示"_s);
        // The editor opens on the group shown in the main window.
        QCOMPARE(editor.group->currentText(), u"默认分组"_s);  // the group on show
        QCOMPARE(editor.remark->toPlainText(), QString());

        editor.group->setCurrentText(group);
        editor.hostName->setText(u"web"_s);
        editor.address->setText(u"10.0.0.9"_s);
        editor.port->setValue(3390);
        editor.account->setText(u"Administrator"_s);
        editor.password->SetText(u"pa'ss"_s);
        // 30 × 86400 = 2,592,000 seconds, thirty days after the test clock's Now. That is far from
        // the five-day colouring edge.
        editor.endDate->setDateTime(QDateTime::fromSecsSinceEpoch(Now + 30 * 86400));
        editor.remark->setPlainText(u"remark"_s);
        // The fixture records notices instead of showing message boxes, so the click returns
        // without blocking.
        editor.action->click();
        QCOMPARE(fixture_->dialogs.Notices, QStringList{u"添加成功！"_s});
        QVERIFY(editor.dialog->isVisible());  // stays open for the next server, blank again in the same group
        QCOMPARE(editor.hostName->text(), QString());
        QCOMPARE(editor.address->text(), QString());
        QCOMPARE(editor.password->Text(), QString());
        QCOMPARE(editor.group->currentText(), group);
        // Checked while the editor is still open, to show that the row appears at once rather than
        // after the dialog closes.
        if (rows == 4) {
            // The new row is listed at once, not probed yet.
            QCOMPARE(list->rowCount(), 4);
            QCOMPARE(list->Status(3).Image, StatusImage::Probing);
            QCOMPARE(list->index(3, col(ServerColumn::Status)).data().toString(), u"检测中"_s);
        }
    });

    // Looks the new server up by its host name. Its ID is assigned on insert, so it is not known
    // in advance.
    Statement q = form->File().Data().db().prepare(u"SELECT ID FROM Servers WHERE HostName='web'"_s);
    QVERIFY(q.next());
    const QString id = q.text(0);
    // The assigned ID is a positive integer written as text.
    QVERIFY(id.toLongLong() > 0);
    const StoredServer s = stored(*form, id);
    QCOMPARE(s.SortID, sortId);  // last in its group
    QCOMPARE(s.GroupName, group);
    // The stored GroupID must match the ID the service holds for that group name, so both columns
    // agree.
    QCOMPARE(s.GroupID, form->Servers().findGroup(group)->ID);
    QCOMPARE(s.IP, u"10.0.0.9"_s);
    QCOMPARE(s.Port, u"3390"_s);
    QCOMPARE(s.Account, u"Administrator"_s);
    // The end date is stored as seconds since the epoch, written as text.
    QCOMPARE(s.EndDate, QString::number(Now + 30 * 86400));
    QCOMPARE(s.Descr, u"remark"_s);
    QCOMPARE(form->File().DecryptPassword(s.PWD, id), u"pa'ss"_s);

    QCOMPARE(list->rowCount(), rows);
    if (rows == 4) {
        // The expected texts of columns 0 to 6, in order. The end date shows as a calendar day,
        // and the status shows the waiting caption.
        const QStringList expected = {u"web"_s,        u"10.0.0.9"_s, u"3390"_s,    u"Administrator"_s,
                                      u"2027-02-14"_s, u"检测中"_s,   u"默认分组"_s};
        for (int c = 0; c < expected.size(); ++c)
            QCOMPARE(list->index(3, c).data().toString(), expected[c]);
        const ServerRecord& row = list->Server(3);
        QCOMPARE(row.ID, id);
        QCOMPARE(row.Remark, u"remark"_s);
        QCOMPARE(row.EndDate, s.EndDate);
        QCOMPARE(row.GroupID, s.GroupID);
        // Thirty days away is past the five-day edge, so no foreground colour is set on the end
        // date cell.
        QVERIFY(!list->index(3, col(ServerColumn::EndDate)).data(Qt::ForegroundRole).value<QColor>().isValid());
        // No password in the list, in clear or as stored.
        QVERIFY(!listHolds(list, u"pa'ss"_s));
        QVERIFY(!listHolds(list, s.PWD));
        // The sweeps go on, and take the new row in.
        QTRY_VERIFY_WITH_TIMEOUT(status(*form, 3) != u"检测中"_s, 4 * StatusMonitor::SweepIntervalMs);
    } else {
        // The default group's list still holds only its three servers.
        QCOMPARE(listedIds(*form), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
        // The list was not touched.
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(reset.count(), 0);
    }
}

void TestServerRecords::expiryEdgeOfTheNewRow_data()
{
    // Seconds from Now to the end date. 432000 is 5 × 86400, exactly five days.
    QTest::addColumn<qint64>("remaining");
    QTest::addColumn<bool>("red");
    // Exactly five days left is still red, so the edge is inclusive.
    QTest::newRow("five days") << qint64(432000) << true;
    // One second past five days is not red.
    QTest::newRow("five days and a second") << qint64(432001) << false;
    // An end date already in the past is red as well.
    QTest::newRow("expired") << qint64(-60) << true;
}

void TestServerRecords::expiryEdgeOfTheNewRow()
{
    QFETCH(qint64, remaining);
    QFETCH(bool, red);
    auto form = start();
    ServerListProxy* list = servers(*form);
    // Compares the end date cell's foreground colour with plain red; an invalid colour counts as
    // not red.
    const auto isRed = [&](int row) {
        return list->index(row, col(ServerColumn::EndDate)).data(Qt::ForegroundRole).value<QColor>() == QColor(Qt::red);
    };
    withEditor(*form, u"addAction"_s, [&](Editor& editor) {
        editor.hostName->setText(u"web"_s);
        editor.address->setText(u"10.0.0.9"_s);
        editor.account->setText(u"admin"_s);
        editor.password->SetText(u"x"_s);
        editor.endDate->setDateTime(QDateTime::fromSecsSinceEpoch(Now + remaining));
        editor.action->click();
    });
    QCOMPARE(list->rowCount(), 4);
    QCOMPARE(isRed(3), red);

    // Rewritten by a change, the colour follows the new expiry.
    MainWindowFixture::clickServer(*form, 3);
    withEditor(*form, u"changeAction"_s, [&](Editor& editor) {
        // Moves the end date to the other side of the edge. A red row gets 432001 seconds and a
        // plain row gets 432000, so the colour must flip.
        editor.endDate->setDateTime(QDateTime::fromSecsSinceEpoch(Now + (red ? 432001 : 432000)));
        editor.action->click();
    });
    QCOMPARE(fixture_->dialogs.Notices, (QStringList{u"添加成功！"_s, u"修改成功！"_s}));
    // The change rewrites the row in place, and its colour is computed again from the new end
    // date.
    QCOMPARE(isRed(3), !red);
}

void TestServerRecords::addStartsBlank()
{
    auto form = start();
    // A stored password for server 2. The server opened below is server 4, so it has nothing to
    // reveal.
    storePassword(*form, u"2"_s, u"old secret"_s);
    MainWindowFixture::clickGroup(*form, 1);
    MainWindowFixture::clickServer(*form, 0);
    // Opens server 4 in change mode only to fill the editor once, then closes it without a change.
    withEditor(*form, u"changeAction"_s, [&](Editor& editor) { QCOMPARE(editor.hostName->text(), u"host4"_s); });

    // Nothing of the server shown before is carried into the new one.
    withEditor(*form, u"addAction"_s, [&](Editor& editor) {
        QVERIFY(QTest::qWaitForWindowActive(editor.dialog));
        QCOMPARE(editor.group->currentText(), u"二组"_s);  // the group on show
        QCOMPARE(editor.hostName->text(), QString());
        QCOMPARE(editor.address->text(), QString());
        // 3389 is the port a new server starts with.
        QCOMPARE(editor.port->value(), 3389);
        QCOMPARE(editor.account->text(), QString());
        QCOMPARE(editor.password->Text(), QString());
        QCOMPARE(editor.remark->toPlainText(), QString());
        // Today is 2027-01-15 here (UTC+8): a month on, to the end of that day.
        QCOMPARE(editor.endDate->dateTime(), QDateTime(QDate(2027, 2, 15), QTime(23, 59, 59)));
        // Focus starts on the host name, the first field to fill.
        QCOMPARE(QApplication::focusWidget(), editor.hostName);
        // Pressing the action with every field blank is refused at the host name, the first check.
        editor.action->click();
    });
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"主机名称不可为空"_s});
    // Group "二组" still lists only server 4.
    QCOMPARE(serverList(*form)->RowCount(), 1);
}

void TestServerRecords::emptyFieldsAreRefused_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<bool>("deleted");
    // Each field, paired with the notice its blank value must raise.
    const QList<std::tuple<QString, QString>> fields = {{u"groupChoice"_s, u"分组名不可为空"_s},
                                                        {u"hostNameEdit"_s, u"主机名称不可为空"_s},
                                                        {u"addressEdit"_s, u"IP地址不可为空"_s},
                                                        {u"accountEdit"_s, u"登录账号不可为空"_s},
                                                        {u"passwordEdit"_s, u"登录密码不可为空"_s}};
    using Mode = ServerEditorDialog::Mode;
    // Pairs each mode with the name used in the row titles.
    const std::tuple<Mode, const char*> modes[] = {{Mode::Add, "add"}, {Mode::Change, "change"}};
    for (const auto& [mode, modeName] : modes) {
        for (const auto& [field, notice] : fields) {
            // The group box keeps the focus where it is, except when adding.
            const bool focused = field != u"groupChoice"_s || mode == Mode::Add;
            // Delete rows are added separately below because their outcome differs.
            QTest::addRow("%s, %s", modeName, qPrintable(field)) << int(mode) << field << notice << focused << false;
        }
    }
    // The delete form deletes the stored server, whatever its fields show.
    for (const auto& [field, notice] : fields)
        QTest::addRow("delete, %s", qPrintable(field))
            << int(Mode::Delete) << field << u"删除成功！"_s << false << true;
}

// Blanks one field at a time and checks the notice, where focus goes, and that nothing was stored.
void TestServerRecords::emptyFieldsAreRefused()
{
    QFETCH(int, mode);
    QFETCH(QString, field);
    QFETCH(QString, notice);
    QFETCH(bool, focused);
    QFETCH(bool, deleted);
    auto form = start();
    // Server 2 gets a password, so change mode has a stored one to keep.
    storePassword(*form, u"2"_s, u"secret"_s);
    // Row 1 is server 2 in the default group.
    MainWindowFixture::clickServer(*form, 1);
    withEditor(*form, commandFor(ServerEditorDialog::Mode(mode)), [&](Editor& editor) {
        QVERIFY(QTest::qWaitForWindowActive(editor.dialog));
        editor.hostName->setText(u"web"_s);
        editor.address->setText(u"10.0.0.9"_s);
        editor.account->setText(u"admin"_s);
        editor.password->SetText(u"x"_s);
        // Focus is parked on the cancel button so the test can see whether the refusal moves it to
        // the blank field.
        editor.cancel->setFocus();
        if (field == u"groupChoice"_s) {
            editor.group->setEditable(true);  // the only way the list can show no group name
            // A space and a tab count as blank, so the name is trimmed before it is checked.
            editor.group->setEditText(u" \t"_s);
        } else {
            // Two spaces are refused the same way as an empty field.
            control<QLineEdit>(*editor.dialog, field)->setText(u"  "_s);
        }
        editor.action->click();
        QCOMPARE(fixture_->dialogs.Notices, QStringList{notice});
        if (deleted) {
            QVERIFY(!editor.dialog->isVisible());
            return;
        }
        // Focus goes to the blank field, except for a blank group in change mode, where it stays
        // on cancel.
        QWidget* expected = focused ? control<QWidget>(*editor.dialog, field) : editor.cancel;
        QCOMPARE(QApplication::focusWidget(), expected);
    });
    if (deleted) {
        // In delete mode, server 2 is removed whatever the blanked field showed.
        QVERIFY(!stored(*form, u"2"_s).found);
        QCOMPARE(stored(*form, u"3"_s).HostName, u"host3"_s);
        QCOMPARE(listedIds(*form), (QStringList{u"1"_s, u"3"_s}));
        QCOMPARE(storedCount(*form, u"默认分组"_s), 2);
        // After a delete, the row below takes over the selection.
        QCOMPARE(selectedId(*form), u"3"_s);  // the next row takes its place
        return;
    }
    // The refused change left both the list row and the stored row as they were.
    QCOMPARE(servers(*form)->index(1, col(ServerColumn::HostName)).data().toString(), u"host2"_s);
    QVERIFY(stored(*form, u"2"_s).found);
    QCOMPARE(stored(*form, u"2"_s).HostName, u"host2"_s);
    QCOMPARE(storedCount(*form, u"默认分组"_s), 3);
    // The selection stays on server 2 after a refused change.
    QCOMPARE(selectedId(*form), u"2"_s);  // a failed check keeps the selection
}

void TestServerRecords::fieldLengths_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    // An empty notice means the text is short enough and the server is stored.
    QTest::addColumn<QString>("notice");  // empty: stored
    // 64 characters is the host name limit; 65 is refused.
    QTest::newRow("host name of 64") << u"hostNameEdit"_s << QString(64, u'名') << QString();
    QTest::newRow("host name of 65") << u"hostNameEdit"_s << QString(65, u'名') << u"主机名称太长：最多 64 个字符。"_s;
    QTest::newRow("account of 257") << u"accountEdit"_s << QString(257, u'a') << u"登录账号太长：最多 256 个字符。"_s;
    // The notice counts 510 bytes as about 170 characters, three bytes each: 170 × 3 = 510 is
    // accepted, while 171 × 3 = 513 is too long.
    QTest::newRow("password the client takes") << u"passwordEdit"_s << QString(170, u'密') << QString();
    QTest::newRow("password too long for the client")
        << u"passwordEdit"_s << QString(171, u'密')
        << u"登录密码太长：远程桌面客户端最多接收 510 字节（约 170 个汉字）。"_s;
    // The remark limit is 4000 characters, so 4001 is refused.
    QTest::newRow("remark of 4001") << u"remarkEdit"_s << QString(4001, u'x') << u"备注太长：最多 4000 个字符。"_s;
}

// Starts from a valid server and overwrites a single field with text at or just past its limit.
void TestServerRecords::fieldLengths()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, notice);
    auto form = start();
    withEditor(*form, u"addAction"_s, [&](Editor& editor) {
        editor.hostName->setText(u"web"_s);
        editor.address->setText(u"10.0.0.9"_s);
        editor.account->setText(u"admin"_s);
        // A short password is set first, so the password rows start from a valid form too.
        editor.password->SetText(u"x"_s);
        if (field == u"passwordEdit"_s)
            editor.password->SetText(text);
        else if (field == u"remarkEdit"_s)
            editor.remark->setPlainText(text);
        else
            control<QLineEdit>(*editor.dialog, field)->setText(text);
        editor.action->click();
        // On refusal, focus moves to the field that is too long.
        if (!notice.isEmpty())
            QCOMPARE(editor.dialog->focusWidget(), control<QWidget>(*editor.dialog, field));
    });
    // The default group starts with 3 servers, so 4 means the new one was stored and 3 means it
    // was not.
    const int count = storedCount(*form, u"默认分组"_s);
    if (notice.isEmpty()) {
        QCOMPARE(fixture_->dialogs.Notices, QStringList{u"添加成功！"_s});
        QCOMPARE(count, 4);
        return;
    }
    QCOMPARE(fixture_->dialogs.Notices, QStringList{notice});
    QCOMPARE(count, 3);  // nothing stored
}

void TestServerRecords::changeKeepsTheUntouchedPassword()
{
    auto form = start();
    storePassword(*form, u"2"_s, u"kept'secret"_s);
    MainWindowFixture::clickServer(*form, 1);
    // Captures the encrypted password before the change, to check later that neither form ever
    // reached the list.
    const QString cipher = stored(*form, u"2"_s).PWD;
    withEditor(*form, u"changeAction"_s, [&](Editor& editor) {
        QCOMPARE(editor.dialog->windowTitle(), u"修改信息"_s);
        QCOMPARE(editor.action->text(), u"修改"_s);
        QCOMPARE(editor.passwordButton->text(), u"清空"_s);
        QCOMPARE(editor.addressButton->text(), u"复制"_s);
        QCOMPARE(editor.hostName->text(), u"host2"_s);
        QCOMPARE(editor.address->text(), u"127.0.3.2"_s);
        QCOMPARE(editor.port->value(), 3389);
        QCOMPARE(editor.account->text(), u"user2"_s);
        QCOMPARE(editor.remark->toPlainText(), u"remark2"_s);
        // The end date comes back in seconds, exactly as stored.
        QCOMPARE(editor.endDate->dateTime().toSecsSinceEpoch(), Now + 30 * 86400);
        // The stored password is held by a stand-in, neither the password nor its stored form.
        QCOMPARE(editor.password->Text(), QString(12, u'*'));

        // Only the host name is edited. The placeholder shown in the password field must not be
        // saved as the password.
        editor.hostName->setText(u"renamed"_s);
        editor.action->click();
        QCOMPARE(fixture_->dialogs.Notices, QStringList{u"修改成功！"_s});
        // Rewritten in place, to be probed anew.
        QCOMPARE(servers(*form)->Status(1).Image, StatusImage::Probing);
    });
    const StoredServer s = stored(*form, u"2"_s);
    QCOMPARE(s.HostName, u"renamed"_s);
    // The stored password still decrypts to the original value, although the field only ever
    // showed asterisks.
    QCOMPARE(form->File().DecryptPassword(s.PWD, u"2"_s), u"kept'secret"_s);
    // A change within the same group keeps the server's position.
    QCOMPARE(s.SortID, 1);
    ServerListProxy* list = servers(*form);
    QCOMPARE(list->index(1, col(ServerColumn::HostName)).data().toString(), u"renamed"_s);
    // Row 1 still belongs to server 2, so it was rewritten in place and not moved.
    QCOMPARE(list->Server(1).ID, u"2"_s);
    // No password in the list, in clear or as stored, before the change or after.
    QVERIFY(!listHolds(list, u"kept'secret"_s));
    QVERIFY(!listHolds(list, cipher));
    QVERIFY(!listHolds(list, s.PWD));
    // The server stays selected, as the list shows it now.
    QCOMPARE(selectedId(*form), u"2"_s);
    QCOMPARE(form->SelectedServers().value(0).HostName, u"renamed"_s);
    QCOMPARE(serverList(*form)->SelectedRow(), 1);
    // The sweeps go on, and probe the rewritten row.
    QTRY_VERIFY_WITH_TIMEOUT(status(*form, 1) != u"检测中"_s, 4 * StatusMonitor::SweepIntervalMs);
}

void TestServerRecords::clearedPasswordIsRefusedThenCorrected()
{
    auto form = start();
    storePassword(*form, u"2"_s, u"old"_s);
    MainWindowFixture::clickServer(*form, 1);
    withEditor(*form, u"changeAction"_s, [&](Editor& editor) {
        // Clearing leaves an empty password, which the next check must refuse.
        editor.passwordButton->click();  // "清空"
        QCOMPARE(editor.password->Text(), QString());
        editor.action->click();
        QCOMPARE(fixture_->dialogs.Notices, QStringList{u"登录密码不可为空"_s});
        // The refusal leaves the selection on server 2.
        QCOMPARE(selectedId(*form), u"2"_s);

        // The second press, with the field filled in, changes the same server.
        editor.password->SetText(u"new"_s);
        // The same editor, now with a password, saves the change to server 2.
        editor.action->click();
        QCOMPARE(fixture_->dialogs.Notices.last(), u"修改成功！"_s);
    });
    // Exactly two notices: one refusal and one success.
    QCOMPARE(fixture_->dialogs.Notices.size(), 2);
    // The new password is stored, encrypted with server 2's ID.
    QCOMPARE(form->File().DecryptPassword(stored(*form, u"2"_s).PWD, u"2"_s), u"new"_s);
}

void TestServerRecords::changeToAnotherGroupRemovesTheRow()
{
    auto form = start();
    storePassword(*form, u"2"_s, u"pw"_s);
    MainWindowFixture::clickServer(*form, 1);
    withEditor(*form, u"changeAction"_s, [&](Editor& editor) {
        QCOMPARE(editor.group->currentText(), u"默认分组"_s);
        // The server is moved to the other group, which is not the group on show.
        editor.group->setCurrentText(u"二组"_s);
        editor.action->click();
    });
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"修改成功！"_s});
    // The server leaves the list of the group on show.
    QCOMPARE(listedIds(*form), (QStringList{u"1"_s, u"3"_s}));
    const StoredServer s = stored(*form, u"2"_s);
    QCOMPARE(s.GroupName, u"二组"_s);
    // GroupID follows the new group, whose ID 200 was set in start().
    QCOMPARE(s.GroupID, u"200"_s);
    // It goes after the last server of the group it enters.
    QVERIFY2(s.SortID > stored(*form, u"4"_s).SortID, qPrintable(QString::number(s.SortID)));
    // Shows "二组". It lists server 4 first and the moved server after it.
    MainWindowFixture::clickGroup(*form, 1);
    QCOMPARE(listedIds(*form), (QStringList{u"4"_s, u"2"_s}));
}

void TestServerRecords::groupSwitchSelectsTheFirstServerToChange()
{
    auto form = start();
    MainWindowFixture::clickGroup(*form, 1);
    // Selects server 4 while "二组" is on show.
    MainWindowFixture::clickServer(*form, 0);  // server 4 of 二组 is selected...
    QCOMPARE(selectedId(*form), u"4"_s);
    MainWindowFixture::clickGroup(*form, 0);  // ...until the default group is listed: then its first
    QCOMPARE(serverList(*form)->SelectedRow(), 0);
    // Exactly one server is selected after the switch, with none carried over from the other
    // group.
    QCOMPARE(form->SelectedServers().size(), 1);
    QCOMPARE(selectedId(*form), u"1"_s);
    QVERIFY(command(*form, u"changeAction"_s)->isEnabled());
    QVERIFY(command(*form, u"deleteAction"_s)->isEnabled());
    QString changing;
    // The editor is closed without pressing the action, so nothing is written.
    withEditor(*form, u"changeAction"_s, [&](Editor& editor) { changing = editor.hostName->text(); });
    QCOMPARE(changing, u"host1"_s);  // never server 4 of the group shown before
    QString deleting;
    withEditor(*form, u"deleteAction"_s, [&](Editor& editor) { deleting = editor.hostName->text(); });
    QCOMPARE(deleting, u"host1"_s);
    // Neither editor pressed its action, so no notice appeared and no data changed.
    QVERIFY(fixture_->dialogs.Notices.isEmpty());
    QCOMPARE(stored(*form, u"1"_s).HostName, u"host1"_s);
    QCOMPARE(stored(*form, u"4"_s).HostName, u"host4"_s);
}

void TestServerRecords::changeAfterItsGroupWasRenamed()
{
    auto form = start();
    MainWindowFixture::clickGroup(*form, 1);
    storePassword(*form, u"4"_s, u"pw"_s);
    MainWindowFixture::clickServer(*form, 0);
    // Renames server 4's group through the rename dialog while the server is selected.
    QVERIFY(inModal([&] { command(*form, u"renameGroupItem"_s)->trigger(); },
                    [&](QWidget& dialog) {
                        QCOMPARE(dialog.objectName(), u"renameGroupDialog"_s);
                        control<QLineEdit>(dialog, u"nameEdit"_s)->setText(u"改名"_s);
                        control<QPushButton>(dialog, u"actionButton"_s)->click();
                    }));
    // The rename reports success the same way a server change does.
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"修改成功！"_s});

    withEditor(*form, u"changeAction"_s, [&](Editor& editor) {
        QCOMPARE(editor.group->currentText(), u"改名"_s);  // the server's group under its new name
        editor.hostName->setText(u"renamed host"_s);
        editor.action->click();
    });
    QCOMPARE(fixture_->dialogs.Notices.last(), u"修改成功！"_s);
    // The stored row carries the new group name, so the change found the group under that name.
    QCOMPARE(stored(*form, u"4"_s).GroupName, u"改名"_s);
    // The renamed group still lists only server 4.
    QCOMPARE(listedIds(*form), QStringList{u"4"_s});
    QCOMPARE(servers(*form)->index(0, col(ServerColumn::HostName)).data().toString(),
             u"renamed host"_s);  // the blank is fit to show
}

void TestServerRecords::changeAfterTheListWasReordered()
{
    auto form = start();
    storePassword(*form, u"3"_s, u"pw"_s);
    MainWindowFixture::clickServer(*form, 2);
    // Saved in a new order, the list is read again: the same server stays selected, on its new row.
    form->Servers().reorder(u"默认分组"_s, {u"3"_s, u"2"_s, u"1"_s});
    QCOMPARE(listedIds(*form), (QStringList{u"3"_s, u"2"_s, u"1"_s}));
    // Server 3 is still selected, now on row 0.
    QCOMPARE(serverList(*form)->SelectedRow(), 0);
    withEditor(*form, u"changeAction"_s, [&](Editor& editor) {
        QCOMPARE(editor.hostName->text(), u"host3"_s);
        editor.hostName->setText(u"changed"_s);
        editor.action->click();
    });
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"修改成功！"_s});
    QCOMPARE(stored(*form, u"3"_s).HostName, u"changed"_s);
    // Only server 3's row changed. The other two keep their names and the new order.
    QCOMPARE(shown(servers(*form), ServerColumn::HostName), (QStringList{u"changed"_s, u"host2"_s, u"host1"_s}));
}

void TestServerRecords::secondChangeChangesTheSameServer()
{
    auto form = start();
    // Two servers get different passwords, so a write to the wrong server would show up.
    storePassword(*form, u"1"_s, u"pw"_s);
    storePassword(*form, u"2"_s, u"pw2"_s);
    MainWindowFixture::clickServer(*form, 0);
    withEditor(*form, u"changeAction"_s, [&](Editor& editor) {
        editor.hostName->setText(u"first"_s);
        // Two presses in one editor session must both write server 1 and leave server 2 untouched.
        editor.action->click();
        editor.hostName->setText(u"again"_s);
        editor.action->click();
        QCOMPARE(fixture_->dialogs.Notices, (QStringList{u"修改成功！"_s, u"修改成功！"_s}));
        QCOMPARE(servers(*form)->index(0, col(ServerColumn::HostName)).data().toString(), u"again"_s);
        QCOMPARE(stored(*form, u"1"_s).HostName, u"again"_s);
        // Neither press touched server 1's stored password.
        QCOMPARE(form->File().DecryptPassword(stored(*form, u"1"_s).PWD, u"1"_s), u"pw"_s);
        QCOMPARE(stored(*form, u"2"_s).HostName, u"host2"_s);

        // Moved to another group, the server leaves the list and the next row is selected; the dialog
        // still changes the server it shows, never the newly selected one.
        editor.group->setCurrentText(u"二组"_s);
        editor.action->click();
        // Server 1 left the default group, so servers 2 and 3 remain.
        QCOMPARE(listedIds(*form), (QStringList{u"2"_s, u"3"_s}));
        // The list moves the selection to server 2, but the open editor keeps changing server 1.
        QCOMPARE(selectedId(*form), u"2"_s);
        editor.hostName->setText(u"third"_s);
        // The third press renames server 1, now in "二组".
        editor.action->click();
    });
    // Four notices in all, one for each press.
    QCOMPARE(fixture_->dialogs.Notices.size(), 4);
    QCOMPARE(fixture_->dialogs.Notices.last(), u"修改成功！"_s);
    QCOMPARE(stored(*form, u"1"_s).HostName, u"third"_s);
    QCOMPARE(stored(*form, u"1"_s).GroupName, u"二组"_s);
    QCOMPARE(stored(*form, u"2"_s).HostName, u"host2"_s);
    QCOMPARE(shown(servers(*form), ServerColumn::HostName), (QStringList{u"host2"_s, u"host3"_s}));
    // The sweeps still run after a server has been moved out of the list on show.
    QVERIFY(sweepsGoOn(*form));
}

void TestServerRecords::deleteOneOfSeveral()
{
    auto form = start();
    MainWindowFixture::clickServer(*form, 1);
    withEditor(*form, u"deleteAction"_s, [&](Editor& editor) {
        QCOMPARE(editor.dialog->windowTitle(), u"删除信息"_s);
        QCOMPARE(editor.action->text(), u"删除"_s);
        // Delete mode hides both buttons, because there is nothing to paste, copy, show or clear.
        QVERIFY(editor.passwordButton->isHidden());
        QVERIFY(editor.addressButton->isHidden());
        // With the button hidden, the address field is 201 pixels wide, against the 154 of the add
        // layout checked in layoutOfTheEditor.
        QCOMPARE(editor.address->width(), 201);
        editor.action->click();
        QCOMPARE(fixture_->dialogs.Notices, QStringList{u"删除成功！"_s});
        // Unlike adding, a delete closes the editor.
        QVERIFY(!editor.dialog->isVisible());
    });
    QVERIFY(!stored(*form, u"2"_s).found);
    QCOMPARE(listedIds(*form), (QStringList{u"1"_s, u"3"_s}));
    // The group stays on show while it still has servers.
    QCOMPARE(form->GroupOnShow(), u"默认分组"_s);
    QVERIFY(command(*form, u"changeAction"_s)->isEnabled());
    // The next row takes the deleted one's place: it is the selected server, and change opens it.
    QCOMPARE(serverList(*form)->SelectedRow(), 1);
    QCOMPARE(selectedId(*form), u"3"_s);
    // The quick address field shows the newly selected server, server 3.
    QCOMPARE(control<QLineEdit>(*form, u"quickAddress"_s)->text(), u"127.0.3.3"_s);
    QString opened;
    withEditor(*form, u"changeAction"_s, [&](Editor& editor) { opened = editor.hostName->text(); });
    QCOMPARE(opened, u"host3"_s);
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"删除成功！"_s});
    // The sweeps go on for the servers that are left.
    QVERIFY(sweepsGoOn(*form));
}

void TestServerRecords::deleteTheLastServer()
{
    auto form = start();
    MainWindowFixture::clickGroup(*form, 1);
    MainWindowFixture::clickServer(*form, 0);
    withEditor(*form, u"deleteAction"_s, [&](Editor& editor) { editor.action->click(); });
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"删除成功！"_s});
    // The group's only server is gone, so the list is empty.
    QCOMPARE(serverList(*form)->RowCount(), 0);
    // A group with no servers is no longer on show, and GroupOnShow becomes empty.
    QCOMPARE(form->GroupOnShow(), QString());
    for (const QString& name : {u"connectAction"_s, u"changeAction"_s, u"deleteAction"_s})
        QVERIFY2(!command(*form, name)->isEnabled(), qPrintable(name));
    QVERIFY(!control<QPushButton>(*form, u"connectButton"_s)->isEnabled());
    QVERIFY(form->SelectedServers().isEmpty());
    // The probe sweeps stop while no server is listed.
    QVERIFY(!form->Monitor().SweepTimer()->isActive());

    // With no group on show, sorting gives a notice rather than a dialog, so the action is
    // triggered directly instead of through withReorder.
    command(*form, u"sortAction"_s)->trigger();
    QCOMPARE(fixture_->dialogs.Notices.last(), u"请选择一个分组后再更新排序"_s);
}

void TestServerRecords::newServersComeLastAfterDeletes_data()
{
    // Row indexes are taken after each delete. For example, "two in the middle" deletes row 1
    // (server 2), then row 1 again (now server 3).
    QTest::addColumn<QList<int>>("deleted");  // rows, deleted one after the other
    QTest::addColumn<QStringList>("left");
    QTest::newRow("the first two") << QList<int>{0, 0} << QStringList{u"3"_s, u"4"_s, u"5"_s};
    QTest::newRow("two in the middle") << QList<int>{1, 1} << QStringList{u"1"_s, u"4"_s, u"5"_s};
    // Deleting row 4 (server 5) and then row 3 (server 4) leaves servers 1 to 3.
    QTest::newRow("the last two") << QList<int>{4, 3} << QStringList{u"1"_s, u"2"_s, u"3"_s};
}

// New servers must get positions above every remaining position, not positions based on the count.
// After "the first two", positions 2, 3 and 4 are left, and a count-based position of 3 would
// collide with server 4.
void TestServerRecords::newServersComeLastAfterDeletes()
{
    QFETCH(QList<int>, deleted);
    QFETCH(QStringList, left);
    {
        // Five servers, numbered 0 to 4 in their group, as the import stores them.
        StoredFile fixture(dbPath());
        // Only the import group is created here; start() is not used, so none of its servers
        // exist.
        fixture.group(u"200"_s, u"导入"_s);
        for (int i = 1; i <= 5; ++i)
            fixture.server(QString::number(i), u"导入"_s, i - 1);
    }
    // Opens the window directly, with just these five servers in the data file.
    auto form = fixture_->start();
    // Row 1 of the group list shows the import group.
    MainWindowFixture::clickGroup(*form, 1);
    QCOMPARE(listedIds(*form), (QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s}));
    for (int row : deleted) {
        MainWindowFixture::clickServer(*form, row);
        // Each delete opens a new editor on the row selected just before.
        withEditor(*form, u"deleteAction"_s, [&](Editor& editor) { editor.action->click(); });
    }
    QCOMPARE(listedIds(*form), left);
    withEditor(*form, u"addAction"_s, [&](Editor& editor) {
        // Both servers are added in one editor session, which stays open after each add.
        for (const QString& name : {u"new6"_s, u"new7"_s}) {
            editor.hostName->setText(name);
            // The address ends in the name's last digit, giving two different addresses.
            editor.address->setText(u"10.0.0."_s + name.right(1));
            editor.account->setText(u"admin"_s);
            editor.password->SetText(u"x"_s);
            editor.action->click();
        }
    });
    QCOMPARE(fixture_->dialogs.Notices,
             (QStringList{u"删除成功！"_s, u"删除成功！"_s, u"添加成功！"_s, u"添加成功！"_s}));
    // The three servers left keep their order, and the new ones follow in the order they were
    // added.
    const QStringList hosts = {u"host"_s + left[0], u"host"_s + left[1], u"host"_s + left[2], u"new6"_s, u"new7"_s};
    QCOMPARE(shown(servers(*form), ServerColumn::HostName), hosts);

    // Stored last too: every position above the one before it.
    int previous = -1;
    // Walks the list top to bottom and requires each stored position to be strictly greater than
    // the previous one.
    for (const ServerRecord& server : servers(*form)->Servers()) {
        const int sortId = stored(*form, server.ID).SortID;
        QVERIFY2(sortId > previous, qPrintable(server.HostName + u" at "_s + QString::number(sortId)));
        previous = sortId;
    }

    // The next run lists them in the same order.
    form = fixture_->restart(form);
    MainWindowFixture::clickGroup(*form, 1);
    QCOMPARE(shown(servers(*form), ServerColumn::HostName), hosts);
}

void TestServerRecords::addressOfANewServer_data()
{
    QTest::addColumn<QString>("typed");
    // An empty address marks a row that must be refused. Otherwise it is the address the file must
    // hold.
    QTest::addColumn<QString>("address");  // stored; empty: refused
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("notice");
    const QString added = u"添加成功！"_s;
    QTest::newRow("address") << u"10.0.0.5"_s << u"10.0.0.5"_s << 4000 << added;
    // A port typed after the address replaces the spin box's 4000.
    QTest::newRow("with its port") << u"10.0.0.5:3389"_s << u"10.0.0.5"_s << 3389 << added;
    // The colon a Chinese input method gives.
    QTest::newRow("full-width colon") << u"127.0.0.10：3391"_s << u"127.0.0.10"_s << 3391 << added;
    // Blanks around the address and around the colon are dropped.
    QTest::newRow("blanks") << u" 10.0.0.5 : 3390 "_s << u"10.0.0.5"_s << 3390 << added;
    QTest::newRow("host name") << u"web-1.example.com"_s << u"web-1.example.com"_s << 4000 << added;
    // An IPv6 address without a port is stored in brackets.
    QTest::newRow("IPv6") << u"fd00:1::5"_s << u"[fd00:1::5]"_s << 4000 << added;
    QTest::newRow("IPv6 with port") << u"[fd00:1::5]：3392"_s << u"[fd00:1::5]"_s << 3392 << added;
    // Text that is not an address is refused with the address notice.
    QTest::newRow("Chinese") << u"美国洛杉矶01"_s << QString() << 4000 << ServerEditorDialog::AddressNotice;
    QTest::newRow("two dots") << u"10..5"_s << QString() << 4000 << ServerEditorDialog::AddressNotice;
    QTest::newRow("letters for a port") << u"10.0.0.5:abc"_s << QString() << 4000 << ServerEditorDialog::AddressNotice;
    // 70000 is above the highest port, 65535, so it gets the port notice.
    QTest::newRow("port beyond the range")
        << u"10.0.0.5:70000"_s << QString() << 4000 << ServerEditorDialog::PortNotice;
    // Zero is below the lowest port, 1.
    QTest::newRow("port zero") << u"10.0.0.5:0"_s << QString() << 4000 << ServerEditorDialog::PortNotice;
}

// Types an address, with or without a port, and checks what the file stores, or that the add is
// refused.
void TestServerRecords::addressOfANewServer()
{
    QFETCH(QString, typed);
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(QString, notice);
    auto form = start();
    withEditor(*form, u"addAction"_s, [&](Editor& editor) {
        QVERIFY(QTest::qWaitForWindowActive(editor.dialog));
        // Pasted text does not pass the key filters.
        editor.hostName->setText(u"web 1.local"_s);
        // setText bypasses the key filters, just as pasted text does, so the check on pressing the
        // action is what decides.
        editor.address->setText(typed);
        editor.port->setValue(4000);
        editor.account->setText(u"admin"_s);
        editor.password->SetText(u"x"_s);
        editor.action->click();
        // On refusal, focus goes to the address field.
        if (address.isEmpty())
            QCOMPARE(QApplication::focusWidget(), editor.address);
    });
    QCOMPARE(fixture_->dialogs.Notices, QStringList{notice});
    ServerListProxy* list = servers(*form);
    if (address.isEmpty()) {
        // A refused address leaves three rows and three stored servers.
        QCOMPARE(list->rowCount(), 3);
        QCOMPARE(storedCount(*form, u"默认分组"_s), 3);
        return;
    }
    QCOMPARE(list->rowCount(), 4);
    // The new server is the fourth row. Its ID is taken from the list to read its stored row.
    const StoredServer s = stored(*form, list->Server(3).ID);
    QCOMPARE(s.HostName, u"web 1.local"_s);  // kept as written: fit to show
    QCOMPARE(s.IP, address);
    QCOMPARE(s.Port, QString::number(port));
}

void TestServerRecords::changedAddressIsChecked()
{
    auto form = start();
    storePassword(*form, u"2"_s, u"pw"_s);
    MainWindowFixture::clickServer(*form, 1);
    withEditor(*form, u"changeAction"_s, [&](Editor& editor) {
        // A change goes through the same address check as an add.
        editor.address->setText(u"美国洛杉矶01"_s);
        editor.action->click();
        QCOMPARE(fixture_->dialogs.Notices, QStringList{ServerEditorDialog::AddressNotice});
        // The refused change left the stored address as it was.
        QCOMPARE(stored(*form, u"2"_s).IP, u"127.0.3.2"_s);
        // The corrected address carries its own port after a full-width colon, and both are stored
        // separately.
        editor.address->setText(u"10.0.0.7：3399"_s);
        editor.action->click();
    });
    QCOMPARE(fixture_->dialogs.Notices.last(), u"修改成功！"_s);
    QCOMPARE(stored(*form, u"2"_s).IP, u"10.0.0.7"_s);
    QCOMPARE(stored(*form, u"2"_s).Port, u"3399"_s);

    // A server stored with an address that is none can still be deleted.
    form->File().Data().db().executeScript(u"UPDATE Servers SET IP='美国洛杉矶01' WHERE ID='3'"_s);
    MainWindowFixture::clickGroup(*form, 0);  // listed again from the file
    // The list shows the stored text unchanged.
    QCOMPARE(servers(*form)->index(2, col(ServerColumn::Address)).data().toString(), u"美国洛杉矶01"_s);
    MainWindowFixture::clickServer(*form, 2);
    // Deleting does not check the address, so the server can still be removed.
    withEditor(*form, u"deleteAction"_s, [&](Editor& editor) { editor.action->click(); });
    QCOMPARE(fixture_->dialogs.Notices.last(), u"删除成功！"_s);
    QVERIFY(!stored(*form, u"3"_s).found);
}

void TestServerRecords::duplicateAddressAsksFirst_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("account");
    // 0 means no question is expected. Otherwise it is the answer queued for the duplicate
    // question.
    QTest::addColumn<int>("answer");  // 0: no question
    // 1 if the server must be stored, 0 if not.
    QTest::addColumn<int>("added");
    // The stored server 127.0.3.2:3389 of the group on show has the account user2. The same rule as
    // an import's: the same address and port, and the same account, letter case aside.
    QTest::newRow("same address, port and account, cancelled")
        << u"127.0.3.2"_s << 3389 << u"默认分组"_s << u"user2"_s << int(MessageService::IDCANCEL) << 0;
    QTest::newRow("same address, port and account, added")
        << u"127.0.3.2"_s << 3389 << u"默认分组"_s << u"user2"_s << int(MessageService::IDOK) << 1;
    // The account check ignores letter case, so the question is asked.
    QTest::newRow("the account in capitals")
        << u"127.0.3.2"_s << 3389 << u"默认分组"_s << u"USER2"_s << int(MessageService::IDCANCEL) << 0;
    QTest::newRow("another account is another server")
        << u"127.0.3.2"_s << 3389 << u"默认分组"_s << u"admin"_s << 0 << 1;
    QTest::newRow("other port") << u"127.0.3.2"_s << 3390 << u"默认分组"_s << u"user2"_s << 0 << 1;
    // The same address and account in another group is not a duplicate.
    QTest::newRow("other group") << u"127.0.3.2"_s << 3389 << u"二组"_s << u"user2"_s << 0 << 1;
}

// Adds a server that may match a stored one and checks the question, its answer, and whether
// anything was stored.
void TestServerRecords::duplicateAddressAsksFirst()
{
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(QString, group);
    QFETCH(QString, account);
    QFETCH(int, answer);
    QFETCH(int, added);
    auto form = start();
    // Counted in the target group, since that is where a row would be added.
    const int before = storedCount(*form, group);
    withEditor(*form, u"addAction"_s, [&](Editor& editor) {
        editor.group->setCurrentText(group);
        editor.hostName->setText(u"again"_s);
        editor.address->setText(address);
        editor.port->setValue(port);
        editor.account->setText(account);
        editor.password->SetText(u"x"_s);
        // The answer is queued before the click, so the fixture can reply to the question the
        // click raises.
        if (answer != 0)
            fixture_->dialogs.Answers = {answer};
        editor.action->click();
        QCOMPARE(editor.hostName->text(), added ? QString() : u"again"_s);  // kept to be corrected
    });
    if (answer == 0) {
        QVERIFY(fixture_->dialogs.Confirmations.isEmpty());
    } else {
        QCOMPARE(fixture_->dialogs.Confirmations.size(), 1);
        // The question names the group, the stored server's host name, and its address and port.
        QCOMPARE(fixture_->dialogs.Confirmations[0].Text,
                 u"分组[默认分组]中已有服务器 host2（127.0.3.2:3389），仍要添加吗？"_s);
        // Enter does not add the same server twice.
        QVERIFY(fixture_->dialogs.Confirmations[0].Style & MessageService::StyleDefaultButton2);
    }
    // One more stored server when added, none when cancelled.
    QCOMPARE(storedCount(*form, group), before + added);
    // A cancelled add gives no notice at all.
    QCOMPARE(fixture_->dialogs.Notices, added ? QStringList{u"添加成功！"_s} : QStringList{});
}

void TestServerRecords::keyFilters()
{
    auto form = start();
    withEditor(*form, u"addAction"_s, [&](Editor& editor) {
        // A host name takes what is fit to show: letters of any script, digits, blanks and . - _ ( ) [ ] # @ '.
        QTest::keyClicks(editor.hostName, u"a b.c:d/e*f?g\"h<i>j|k\\l-m_n(1)[2]#3@4,;!'"_s);
        for (const QChar c : u"主，机"_s)  // beyond ASCII: as a keyboard layout or input method sends them
            QTest::sendKeyEvent(QTest::Click, editor.hostName, Qt::Key_unknown, QString(c), Qt::NoModifier);
        // The address filter drops the blank and the star and keeps the digits, dots and colon.
        QTest::keyClicks(editor.address, u"10.0.0.5: 33*89"_s);
        // Colon, slash, star, question mark, double quote, angle brackets, bar, backslash, comma,
        // semicolon and exclamation mark were all dropped.
        QCOMPARE(editor.hostName->text(), u"a b.cdefghijkl-m_n(1)[2]#3@4'主机"_s);
        QTest::keyClick(editor.hostName, Qt::Key_Backspace);  // keys that edit still do
        QCOMPARE(editor.hostName->text(), u"a b.cdefghijkl-m_n(1)[2]#3@4'主"_s);
        QCOMPARE(editor.address->text(), u"10.0.0.5:3389"_s);  // the colon stays: an IPv6 address needs it
        editor.address->clear();
        // Brackets and repeated colons pass, so an IPv6 address with a port can be typed.
        QTest::keyClicks(editor.address, u"[fd00::5]:3390"_s);
        QCOMPARE(editor.address->text(), u"[fd00::5]:3390"_s);
    });
}

void TestServerRecords::pasteAddress_data()
{
    // The text placed on the clipboard before pasting.
    QTest::addColumn<QString>("clipboard");
    // The address field's text after pasting. "old" means the field was left unchanged.
    QTest::addColumn<QString>("address");
    // The spin box value after pasting. 4000 means it was left unchanged.
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("refused");
    QTest::newRow("address and port") << u"10.0.0.5:3389"_s << u"10.0.0.5"_s << 3389 << false;
    QTest::newRow("full-width colon") << u"127.0.0.10：3391"_s << u"127.0.0.10"_s << 3391 << false;
    QTest::newRow("blanks around and inside") << u" 10.0.0.5 : 3390 "_s << u"10.0.0.5"_s << 3390 << false;
    // A port that is not a number is ignored, but the address is still taken.
    QTest::newRow("port is no number") << u"10.0.0.5:abc"_s << u"10.0.0.5"_s << 4000 << false;
    // Likewise, a port above 65535 is ignored while the address is taken.
    QTest::newRow("port beyond the range") << u"10.0.0.5:70000"_s << u"10.0.0.5"_s << 4000 << false;
    QTest::newRow("address only") << u"host.example"_s << u"host.example"_s << 4000 << false;
    QTest::newRow("IPv6 with port") << u"[fd00::5]:3392"_s << u"[fd00::5]"_s << 3392 << false;
    QTest::newRow("IPv6 alone") << u"fd00::5"_s << u"[fd00::5]"_s << 4000 << false;
    // A port alone changes only the port and keeps the old address.
    QTest::newRow("port only") << u":3391"_s << u"old"_s << 3391 << false;
    // Blanks alone change nothing and raise no notice.
    QTest::newRow("blanks only") << u"   "_s << u"old"_s << 4000 << false;
    QTest::newRow("no address") << u"美国洛杉矶01"_s << u"old"_s << 4000 << true;
    QTest::newRow("a password") << u"Pa55!w0rd#"_s << u"old"_s << 4000 << true;
    // An address part with a leading zero is refused as a whole.
    QTest::newRow("a leading zero") << u"010.0.0.5:3390"_s << u"old"_s << 4000 << true;
}

void TestServerRecords::pasteAddress()
{
    QFETCH(QString, clipboard);
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(bool, refused);
    auto form = start();
    withEditor(*form, u"addAction"_s, [&](Editor& editor) {
        // Preset values make any field the paste leaves alone visible as unchanged.
        editor.address->setText(u"old"_s);
        editor.port->setValue(4000);
        QGuiApplication::clipboard()->setText(clipboard);
        // In add mode the address button pastes from the clipboard.
        editor.addressButton->click();
        QCOMPARE(editor.address->text(), address);
        QCOMPARE(editor.port->value(), port);
    });
    // A refusal raises exactly one notice. Accepted and ignored pastes raise none.
    QCOMPARE(fixture_->dialogs.Notices.size(), refused ? 1 : 0);
    // What was copied is not shown: it may be a password.
    if (refused)
        QCOMPARE(fixture_->dialogs.Notices[0], u"剪贴板中的内容不是服务器地址，没有粘贴。"_s);
}

void TestServerRecords::enterDoesTheAction_data()
{
    using Mode = ServerEditorDialog::Mode;
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("field");   // where Enter is pressed; empty: where the focus is at opening
    QTest::addColumn<QString>("notice");  // empty: nothing was done
    // One add row for each field where Enter is pressed.
    for (const char16_t* field :
         {u"hostNameEdit", u"addressEdit", u"portEdit", u"accountEdit", u"passwordEdit", u"endDateEdit"})
        QTest::addRow("add, in %s", qPrintable(QString::fromUtf16(field)))
            << int(Mode::Add) << QString::fromUtf16(field) << u"添加成功！"_s;
    // Enter in the group list also adds.
    QTest::newRow("add, in the group list") << int(Mode::Add) << u"groupChoice"_s << u"添加成功！"_s;
    QTest::newRow("change") << int(Mode::Change) << u"hostNameEdit"_s << u"修改成功！"_s;
    // A deletion cannot be undone: F4 then Enter, or Enter in a field, is "取消".
    QTest::newRow("delete, at opening") << int(Mode::Delete) << QString() << QString();
    QTest::newRow("delete, in a field") << int(Mode::Delete) << u"hostNameEdit"_s << QString();
}

// Presses Enter in one place of the editor and checks whether the mode's action ran.
void TestServerRecords::enterDoesTheAction()
{
    using Mode = ServerEditorDialog::Mode;
    QFETCH(int, mode);
    QFETCH(QString, field);
    QFETCH(QString, notice);
    auto form = start();
    storePassword(*form, u"2"_s, u"pw"_s);
    MainWindowFixture::clickServer(*form, 1);
    withEditor(*form, commandFor(Mode(mode)), [&](Editor& editor) {
        QVERIFY(QTest::qWaitForWindowActive(editor.dialog));
        if (mode == int(Mode::Add)) {
            // Typed as a new user would: the host name first, Tab to each next field.
            QTest::keyClicks(editor.hostName, u"web7"_s);
            QTest::keyClicks(editor.address, u"10.0.0.7"_s);
            QTest::keyClicks(editor.account, u"admin"_s);
            QTest::keyClicks(editor.password, u"pw"_s);
        }
        // Delete mode opens with focus on cancel, so Enter there closes the editor.
        if (mode == int(Mode::Delete))
            QCOMPARE(QApplication::focusWidget(), editor.cancel);
        // With no field named, Enter goes to whatever held the focus when the editor opened.
        QWidget* target = field.isEmpty() ? QApplication::focusWidget() : control<QWidget>(*editor.dialog, field);
        target->setFocus();
        // Return, the main keyboard Enter key, is the key sent.
        QTest::keyClick(target, Qt::Key_Return);
        if (notice.isEmpty()) {
            // Nothing was done: the editor closed, no notice appeared, and server 2 is still
            // stored.
            QVERIFY(!editor.dialog->isVisible());
            QCOMPARE(fixture_->dialogs.Notices, QStringList());
            QCOMPARE(serverList(*form)->RowCount(), 3);
            QCOMPARE(form->Servers().serversById({u"2"_s}).size(), 1);
            return;
        }
        QCOMPARE(fixture_->dialogs.Notices, QStringList{notice});
        if (mode == int(Mode::Add)) {
            // The add stored a fourth server, and the editor stays open.
            QCOMPARE(serverList(*form)->RowCount(), 4);
            // Focus returns to the emptied host name, ready for the next server.
            QCOMPARE(QApplication::focusWidget(), editor.hostName);  // ready for the next one
            QCOMPARE(editor.hostName->text(), QString());
        }
        // Enter in the remark starts a new line instead.
        editor.remark->setFocus();
        QTest::keyClick(editor.remark, Qt::Key_Return);
        QCOMPARE(fixture_->dialogs.Notices.size(), 1);
    });
    // After the editor closes, the notices are exactly those recorded inside it.
    QCOMPARE(fixture_->dialogs.Notices, notice.isEmpty() ? QStringList() : QStringList{notice});
}

void TestServerRecords::failuresSayWhy_data()
{
    using Mode = ServerEditorDialog::Mode;
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("headline");
    QTest::newRow("add") << int(Mode::Add) << u"添加失败！"_s;
    // Each mode names its own failure in the first line of the notice.
    QTest::newRow("change") << int(Mode::Change) << u"修改失败！"_s;
    QTest::newRow("delete") << int(Mode::Delete) << u"删除失败！"_s;
}

// Makes the data file's write fail in each mode and checks that the notice gives the reason and
// nothing changed.
void TestServerRecords::failuresSayWhy()
{
    using Mode = ServerEditorDialog::Mode;
    QFETCH(int, mode);
    QFETCH(QString, headline);
    auto form = start();
    MainWindowFixture::clickServer(*form, 1);
    // Another program holds the file longer than the program waits to write.
    Database::SetBusyTimeoutMs(100);
    // Puts the timeout back when the test leaves, including when a failed check returns early.
    const auto restore = qScopeGuard([] { Database::SetBusyTimeoutMs(2000); });
    // A second connection to the same file, separate from the window's own.
    ClientData holder;
    holder.Open(dbPath());
    // The exclusive transaction locks the file. The editor's write then waits 100 ms and fails.
    holder.db().executeScript(u"BEGIN EXCLUSIVE"_s);
    withEditor(*form, commandFor(Mode(mode)), [&](Editor& editor) {
        if (mode == int(Mode::Add)) {
            editor.hostName->setText(u"web7"_s);
            editor.address->setText(u"10.0.0.7"_s);
            editor.account->setText(u"admin"_s);
            editor.password->SetText(u"pw"_s);
        } else {
            editor.hostName->setText(u"renamed"_s);
        }
        editor.action->click();
    });
    // Releases the lock before the checks below read the file.
    holder.db().executeScript(u"ROLLBACK"_s);
    QCOMPARE(fixture_->dialogs.Notices.size(), 1);
    const QString notice = fixture_->dialogs.Notices[0];
    // The headline is followed by a new line and the reason, which is that another program holds
    // the data file.
    QVERIFY2(notice.startsWith(headline + u"\n数据文件正被另一个程序使用"_s), qPrintable(notice));
    // Still four servers: the add stored nothing and the delete removed nothing.
    QCOMPARE(form->Servers().allServers().Rows.size(), 4);
    // Server 2 kept its host name, so the failed change wrote nothing.
    QCOMPARE(form->Servers().serversById({u"2"_s}).value(0).HostName, u"host2"_s);
}

void TestServerRecords::escapeCloses()
{
    auto form = start();
    MainWindowFixture::clickServer(*form, 1);
    withEditor(*form, u"deleteAction"_s, [&](Editor& editor) {
        QVERIFY(QTest::qWaitForWindowActive(editor.dialog));
        // Escape in a field closes the delete editor without deleting.
        QTest::keyClick(editor.hostName, Qt::Key_Escape);
        QVERIFY(!editor.dialog->isVisible());
    });
    QVERIFY(stored(*form, u"2"_s).found);
    QVERIFY(fixture_->dialogs.Notices.isEmpty());
    // The selection stays on server 2.
    QCOMPARE(selectedId(*form), u"2"_s);
}

void TestServerRecords::copyAddress()
{
    auto form = start();
    MainWindowFixture::clickServer(*form, 0);
    withEditor(*form, u"changeAction"_s, [&](Editor& editor) {
        // The copied port comes from the spin box as it stands, 3390, not from the stored port.
        editor.port->setValue(3390);
        editor.addressButton->click();
        // Copied as address, colon, port.
        QCOMPARE(QGuiApplication::clipboard()->text(), u"127.0.3.1:3390"_s);
        QCOMPARE(fixture_->dialogs.Notices, QStringList{u"成功复制主机IP信息！"_s});

        // An IPv6 address written without brackets gets them, so that the port is not read as part of it.
        editor.address->setText(u"fd00::1"_s);
        editor.addressButton->click();
        // The copy wraps the IPv6 address in brackets before adding the port.
        QCOMPARE(QGuiApplication::clipboard()->text(), u"[fd00::1]:3390"_s);

        editor.address->setText(u" "_s);
        // Something else is placed on the clipboard so the test can see whether the next copy
        // overwrites it.
        QGuiApplication::clipboard()->setText(u"before"_s);
        editor.addressButton->click();
        // A blank address copies nothing and leaves the clipboard alone.
        QCOMPARE(QGuiApplication::clipboard()->text(), u"before"_s);
        // Still two notices, so the blank copy raised none.
        QCOMPARE(fixture_->dialogs.Notices.size(), 2);
    });
}

void TestServerRecords::showButtonShowsOnlyWhileHeld()
{
    auto form = start();
    withEditor(*form, u"addAction"_s, [&](Editor& editor) {
        QVERIFY(QTest::qWaitForWindowExposed(editor.dialog));
        editor.password->SetText(u"secret"_s);
        // The password is masked, one mask character per letter.
        QCOMPARE(editor.password->displayText(), u"●●●●●●"_s);
        const QPoint centre = editor.passwordButton->rect().center();
        // Pressing the button shows the password and changes its caption.
        QTest::mousePress(editor.passwordButton, Qt::LeftButton, {}, centre);
        QCOMPARE(editor.passwordButton->text(), u"隐藏"_s);
        QCOMPARE(editor.password->displayText(), u"secret"_s);
        // Releasing the button masks the password again and restores the caption.
        QTest::mouseRelease(editor.passwordButton, Qt::LeftButton, {}, centre);
        QCOMPARE(editor.passwordButton->text(), u"显示"_s);
        QCOMPARE(editor.password->displayText(), u"******"_s);

        // A click without the mouse leaves it shown.
        editor.passwordButton->click();
        QCOMPARE(editor.password->displayText(), u"secret"_s);
        // Showing and hiding change only the display; the password text stays as set.
        QCOMPARE(editor.password->Text(), u"secret"_s);
    });
}

void TestServerRecords::apostrophesRoundTrip()
{
    {
        StoredFile fixture(dbPath());
        // A group name with apostrophes, added next to the default group.
        fixture.group(u"300"_s, u"O'Brien's"_s);
    }
    auto form = fixture_->start();
    // Row 1 of the group list is the apostrophe group.
    MainWindowFixture::clickGroup(*form, 1);
    withEditor(*form, u"addAction"_s, [&](Editor& editor) {
        // The editor opens on the apostrophe group, with its name unchanged.
        QCOMPARE(editor.group->currentText(), u"O'Brien's"_s);
        editor.hostName->setText(u"it's"_s);
        editor.address->setText(u"10.0.0.1"_s);
        // Quotes, a semicolon and a comment marker must be stored as plain text, exactly as typed.
        editor.account->setText(u"O'Neil'); DROP TABLE Servers; --"_s);
        // Doubled apostrophes must stay doubled rather than being collapsed.
        editor.password->SetText(u"pa''ss"_s);
        editor.remark->setPlainText(u"'quoted'"_s);
        editor.action->click();
    });
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"添加成功！"_s});

    MainWindowFixture::clickGroup(*form, 0);
    MainWindowFixture::clickGroup(*form, 1);  // listed again from the file
    ServerListProxy* list = servers(*form);
    QCOMPARE(list->rowCount(), 1);
    // Each value read back from the file matches what was typed.
    QCOMPARE(list->index(0, col(ServerColumn::HostName)).data().toString(), u"it's"_s);
    QCOMPARE(list->index(0, col(ServerColumn::Account)).data().toString(), u"O'Neil'); DROP TABLE Servers; --"_s);
    QCOMPARE(list->Server(0).Remark, u"'quoted'"_s);
    QCOMPARE(list->index(0, col(ServerColumn::Group)).data().toString(), u"O'Brien's"_s);
    // The password decrypts to the doubled-apostrophe text, keyed by the new server's ID.
    QCOMPARE(form->File().DecryptPassword(stored(*form, list->Server(0).ID).PWD, list->Server(0).ID), u"pa''ss"_s);

    MainWindowFixture::clickServer(*form, 0);
    withEditor(*form, u"deleteAction"_s, [&](Editor& editor) {
        // The delete editor shows the apostrophe group name unchanged.
        QCOMPARE(editor.group->currentText(), u"O'Brien's"_s);
        editor.action->click();
    });
    QCOMPARE(fixture_->dialogs.Notices.last(), u"删除成功！"_s);
    // The apostrophe group is empty again, and the default group never had servers in this test,
    // so both counts are 0.
    QCOMPARE(storedCount(*form, u"O'Brien's"_s), 0);
    QCOMPARE(storedCount(*form, u"默认分组"_s), 0);
}

void TestServerRecords::commandsAskForASelection()
{
    auto form = start();
    // The menu items run even while the actions are off, and ask for a server.
    command(*form, u"changeItem"_s)->trigger();
    // Each menu item asks for a selection with its own notice.
    command(*form, u"deleteItem"_s)->trigger();
    QCOMPARE(fixture_->dialogs.Notices,
             (QStringList{u"请选择一个需要修改的数据！"_s, u"请选择一个需要删除的数据！"_s}));
    // The change action stays off while nothing is selected.
    QVERIFY(!command(*form, u"changeAction"_s)->isEnabled());

    QString opened;
    // The add menu item opens the editor in add mode, which needs no selection.
    withEditor(*form, u"addItem"_s,
               [&](Editor& editor) { opened = editor.dialog->windowTitle() + u'|' + editor.action->text(); });
    QCOMPARE(opened, u"添加信息|添加"_s);

    MainWindowFixture::clickServer(*form, 2);
    withEditor(*form, u"changeAction"_s,
               [&](Editor& editor) { opened = editor.dialog->windowTitle() + u'|' + editor.hostName->text(); });
    QCOMPARE(opened, u"修改信息|host3"_s);
    QCOMPARE(selectedId(*form), u"3"_s);  // closing the editor leaves the selection as the list shows it

    MainWindowFixture::clickServer(*form, 0);
    // The delete button on the form opens the same editor in delete mode.
    QVERIFY(inModal([&] { control<QPushButton>(*form, u"deleteButton"_s)->click(); },  // "删除(&F4)"
                    [&](QWidget& dialog) { opened = dialog.windowTitle(); }));
    QCOMPARE(opened, u"删除信息"_s);

    // The sort button opens the reorder dialog on the three servers of the default group.
    QVERIFY(inModal([&] { control<QPushButton>(*form, u"sortButton"_s)->click(); },  // "排序(&F5)"
                    [&](QWidget& dialog) {
                        opened = dialog.windowTitle() + u'|' +
                                 QString::number(control<ReportGrid>(dialog, u"orderList"_s)->RowCount());
                    }));
    QCOMPARE(opened, u"顺序调整|3"_s);
}

void TestServerRecords::editorOpensInTheSamePlace()
{
    auto form = start();
    QList<QRect> places;
    // Opens and closes the add editor three times, recording its place each time.
    for (int i = 0; i < 3; ++i)
        withEditor(*form, u"addAction"_s, [&](Editor& editor) { places.append(editor.dialog->geometry()); });
    QCOMPARE(places.size(), 3);
    // The second and third openings match the first exactly.
    QCOMPARE(places[1], places[0]);
    QCOMPARE(places[2], places[0]);
    // In the middle of the main window.
    QVERIFY((places[0].center() - form->geometry().center()).manhattanLength() <= 2);
}

namespace {
// Whether two places are the same within three pixels each way.
bool near(const QRect& a, const QRect& b)
{
    // Compares left, top, width and height separately, allowing up to three pixels of difference
    // in each.
    return std::abs(a.left() - b.left()) <= 3 && std::abs(a.top() - b.top()) <= 3 &&
           std::abs(a.width() - b.width()) <= 3 && std::abs(a.height() - b.height()) <= 3;
}

QRect placeIn(const QWidget& window, const QWidget& widget)
{
    // Maps the widget's origin into the window's coordinates, so the place holds however deeply
    // the widget is nested.
    return QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size());
}
}  // namespace

void TestServerRecords::layoutOfTheEditor()
{
    auto form = start();
    withEditor(*form, u"addAction"_s, [&](Editor& editor) {
        QDialog& dialog = *editor.dialog;
        // The editor has a fixed size of 279 by 447 pixels.
        QCOMPARE(dialog.size(), QSize(279, 447));
        // Equal minimum and maximum sizes mean the editor cannot be resized.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        // The design's places, in the dialog, each within three pixels.
        const std::pair<QWidget*, QRect> design[] = {{editor.address, QRect(72, 69, 154, 21)},
                                                     {editor.action, QRect(72, 415, 75, 25)},
                                                     {editor.remark, QRect(3, 229, 270, 180)}};
        for (const auto& [widget, place] : design)
            QVERIFY2(near(placeIn(dialog, *widget), place), qPrintable(widget->objectName()));
        // The port range is 1 to 65535, which the address checks also rely on.
        QCOMPARE(editor.port->minimum(), 1);
        QCOMPARE(editor.port->maximum(), 65535);
        QCOMPARE(editor.password->PasswordChar(), QChar(u'●'));
        QCOMPARE(editor.endDate->displayFormat(), u"yyyy年MM月dd日 HH:mm:ss"_s);
        // Every caption fits its place.
        for (QLabel* label : dialog.findChildren<QLabel*>())
            QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(label->text()));
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) < button->width(),
                     qPrintable(button->text()));
    });
}

namespace {
// Drags row `from` onto row `to` with the mouse; a `to` of -1 lets go below the last row.
void dragRow(ReportGrid* grid, int from, int to)
{
    // The grid must have at least one row, because the end point is measured from the last row.
    const QAbstractItemModel* model = grid->model();
    // Column 1 of each row gives the point where the mouse presses and lets go.
    const QPoint start = grid->visualRect(model->index(from, 1)).center();
    const QRect last = grid->visualRect(model->index(grid->RowCount() - 1, 1));
    // For -1, the end point is two row heights below the centre of the last row, where there are
    // no rows.
    const QPoint end =
        to < 0 ? last.center() + QPoint(0, 2 * last.height()) : grid->visualRect(model->index(to, 1)).center();
    // Press, move and release are sent to the viewport, which is the widget that receives mouse
    // events in a grid.
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, start);
    QTest::mouseMove(grid->viewport(), end);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, end);
}
}  // namespace

void TestServerRecords::reorderLastToFirst()
{
    auto form = start();
    withReorder(*form, [&](QDialog& reorder, ReportGrid* list) {
        QVERIFY(QTest::qWaitForWindowExposed(&reorder));
        // The dialog starts in the stored order of the default group.
        QCOMPARE(ids(list->model()), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
        QCOMPARE(shown(list->model(), ServerColumn::HostName), (QStringList{u"host1"_s, u"host2"_s, u"host3"_s}));
        // Positions 0 to 2 match the rows in order.
        for (int position = 0; position < 3; ++position)
            QCOMPARE(stored(*form, ids(list->model())[position]).SortID, position);
        // No password in this list.
        QVERIFY(!listHolds(list->model(), u"pwd"_s));
        // Neither a plain text nor server 1's stored password appears in the reorder list.
        QVERIFY(!listHolds(list->model(), stored(*form, u"1"_s).PWD));

        // Dragging row 2 onto row 0 puts server 3 above the former first row.
        dragRow(list, 2, 0);
        QCOMPARE(ids(list->model()), (QStringList{u"3"_s, u"1"_s, u"2"_s}));
        control<QPushButton>(reorder, u"saveButton"_s)->click();
        QCOMPARE(fixture_->dialogs.Notices, QStringList{u"更新排序完成！"_s});
        // Saving keeps the dialog open, with the new order still shown.
        QVERIFY(reorder.isVisible());
        QCOMPARE(ids(list->model()), (QStringList{u"3"_s, u"1"_s, u"2"_s}));
    });
    // Numbered from the top in the new order.
    QCOMPARE(stored(*form, u"3"_s).SortID, 0);
    QCOMPARE(stored(*form, u"1"_s).SortID, 1);
    QCOMPARE(stored(*form, u"2"_s).SortID, 2);
    QCOMPARE(stored(*form, u"4"_s).SortID, 0);  // another group's server is not touched
    // The main list follows the saved order.
    QCOMPARE(listedIds(*form), (QStringList{u"3"_s, u"1"_s, u"2"_s}));

    // Moves that were not saved are gone when the dialog opens again.
    withReorder(*form, [&](QDialog& reorder, ReportGrid* list) {
        // This drag is cancelled below, so it must not be stored.
        dragRow(list, 0, 2);
        control<QPushButton>(reorder, u"cancelButton"_s)->click();
        // Cancel closes the dialog without saving.
        QVERIFY(!reorder.isVisible());
    });
    withReorder(*form, [&](QDialog&, ReportGrid* list) {
        // The dialog opens again on the saved order, not on the cancelled drag.
        QCOMPARE(ids(list->model()), (QStringList{u"3"_s, u"1"_s, u"2"_s}));
    });
}

void TestServerRecords::reorderDrags_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("order");
    // Dragged downward, a row lands after the target row: 0 onto 2 gives servers 2, 3, 1.
    QTest::newRow("first to last") << 0 << 2 << QStringList{u"2"_s, u"3"_s, u"1"_s};
    QTest::newRow("middle down") << 1 << 2 << QStringList{u"1"_s, u"3"_s, u"2"_s};
    // Dragged upward, a row lands before the target row: 1 onto 0 gives servers 2, 1, 3.
    QTest::newRow("middle up") << 1 << 0 << QStringList{u"2"_s, u"1"_s, u"3"_s};
    // Dropping a row on itself changes nothing.
    QTest::newRow("onto itself") << 1 << 1 << QStringList{u"1"_s, u"2"_s, u"3"_s};
    // Letting go below the last row moves the row to the end.
    QTest::newRow("below the last row") << 0 << -1 << QStringList{u"2"_s, u"3"_s, u"1"_s};
}

void TestServerRecords::reorderDrags()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QStringList, order);
    auto form = start();
    withReorder(*form, [&](QDialog& reorder, ReportGrid* list) {
        QVERIFY(QTest::qWaitForWindowExposed(&reorder));
        dragRow(list, from, to);
        QCOMPARE(ids(list->model()), order);
        control<QPushButton>(reorder, u"saveButton"_s)->click();
    });
    QCOMPARE(listedIds(*form), order);
    // After saving, each server's stored position equals its row index.
    for (int position = 0; position < order.size(); ++position)
        QCOMPARE(stored(*form, order[position]).SortID, position);
}

void TestServerRecords::reorderEqualPositions()
{
    {
        StoredFile fixture(dbPath());
        // Three servers share position 4, so the stored positions do not fix their order.
        for (const char16_t* id : {u"7", u"5", u"6"})
            fixture.server(QString::fromUtf16(id), u"默认分组"_s, 4);
    }
    // Opened directly, so only these three servers are in the default group.
    auto form = fixture_->start();
    // Whatever order the list chose for the tie is the order the dialog shows and saves.
    const QStringList listed = listedIds(*form);
    QCOMPARE(listed.size(), 3);
    withReorder(*form, [&](QDialog& reorder, ReportGrid* list) {
        QCOMPARE(ids(list->model()), listed);
        control<QPushButton>(reorder, u"saveButton"_s)->click();
    });
    for (int i = 0; i < listed.size(); ++i)
        QCOMPARE(stored(*form, listed[i]).SortID, i);
}

void TestServerRecords::reorderOneServer()
{
    auto form = start();
    MainWindowFixture::clickGroup(*form, 1);
    // An out-of-range position written behind the service's back.
    form->File().Data().db().executeScript(u"UPDATE Servers SET SortID=17 WHERE ID='4'"_s);
    withReorder(*form, [&](QDialog& reorder, ReportGrid* list) {
        QCOMPARE(list->RowCount(), 1);
        control<QPushButton>(reorder, u"saveButton"_s)->click();
    });
    // Saving a single row renumbers it to 0 and reports success as usual.
    QCOMPARE(stored(*form, u"4"_s).SortID, 0);
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"更新排序完成！"_s});
}

void TestServerRecords::reorderNothing()
{
    auto form = start();
    // A group on show that has no server.
    form->Servers().addGroup(u"空组"_s);
    MainWindowFixture::clickGroup(*form, 2);
    QCOMPARE(form->GroupOnShow(), u"空组"_s);
    withReorder(*form, [&](QDialog& reorder, ReportGrid* list) {
        QCOMPARE(list->RowCount(), 0);
        // With no rows to save, a different notice appears and the dialog closes.
        control<QPushButton>(reorder, u"saveButton"_s)->click();
        QCOMPARE(fixture_->dialogs.Notices, QStringList{u"当前无数据可更新！"_s});
        QVERIFY(!reorder.isVisible());
    });
}

void TestServerRecords::failedReorderKeepsTheOldOrder()
{
    auto form = start();
    // The trigger aborts any update of server 2's row, so saving fails partway through.
    form->File().Data().db().executeScript(
        u"create trigger refuse before update on Servers when new.ID='2' begin select raise(abort, 'no'); end;"_s);
    withReorder(*form, [&](QDialog& reorder, ReportGrid* list) {
        // The order becomes servers 3, 1, 2, so server 3 and then server 1 are written before
        // server 2 fails.
        dragRow(list, 2, 0);
        control<QPushButton>(reorder, u"saveButton"_s)->click();
    });
    // The notice names the host whose update failed.
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"host2 更新顺序错误！"_s});
    QCOMPARE(stored(*form, u"3"_s).SortID, 2);  // the update before the failing one went back too
    // Server 1 also keeps its old position, so the whole save was undone together.
    QCOMPARE(stored(*form, u"1"_s).SortID, 0);
    // The main list keeps the old order.
    QCOMPARE(listedIds(*form), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
}

LANZHOU_TEST_MAIN_IN_PRIVATE_NETWORK(TestServerRecords)
#include "TestServerRecords.moc"
