// Finding and acting on many servers in the main window: the search across groups, the type-ahead,
// the views "全部服务器" and "即将到期", sorting by a column, several servers selected and the commands
// on them (each checked in the data file), the status bar's messages, and the keyboard.
#include "support/MainWindowFixture.h"
#include "support/ModalDialogs.h"
#include "support/PrivateNetwork.h"

#include "core/data/Database.h"
#include "core/data/DataFile.h"
#include "core/monitor/StatusMonitor.h"
#include "core/servers/ServerService.h"
#include "core/text/TextRoutines.h"
#include "ui/mainwindow/GroupList.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/models/ServerListModel.h"
#include "ui/models/ServerListProxy.h"
#include "ui/widgets/PasswordEdit.h"
#include "ui/widgets/ReportGrid.h"
#include "ui/widgets/StatusBar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Expiry offsets in `Servers` are counted in seconds from `Now`, so `7 * Day + 1` is one second
// later than `7 * Day`. That single second puts server 5 just outside the default seven-day
// window, while server 4 is still inside it.
constexpr qint64 Day = 86400;

// The servers every case starts with: three groups, addresses of every kind, Chinese remarks, and
// expiries on both sides of seven days from now.
struct Stored
{
    const char16_t* Id;
    const char16_t* Host;
    const char16_t* Address;
    int Port;
    const char16_t* Account;
    // Added to `Now` by `storeServers` to make the stored text; negative values give servers that
    // have already expired, such as server 7 at ten days ago.
    qint64 Expires;  // seconds from Now; Unreadable for text that is no date
    const char16_t* Remark;
    const char16_t* Group;
    // Position within its group; the group lists and the "全部服务器" expectations follow it, so the
    // default group reads 1, 2, 3 and 东京 reads 6, 7, 8.
    int SortId;
};
// The lowest `qint64` is used as a marker, never as an offset: `storeServers` writes the text
// "soon" for it, so server 8 has an expiry that cannot be read. It stays out of "即将到期" and sorts
// last by ascending expiry.
constexpr qint64 Unreadable = std::numeric_limits<qint64>::min();
// Worked against the default seven days: 7 (-10 days) and 3 (-2 days) are expired, 2 (+3 days) and
// 4 (+7 days) are expiring. Server 5 (+7 days and 1 second), 1 (+30), 6 (+400) and 8 (unreadable)
// are out, which gives the four rows most cases expect.
const Stored Servers[] = {
    {u"1", u"web-01", u"127.0.0.45", 3389, u"Administrator", 30 * Day, u"月付，自动续费", u"默认分组", 0},
    {u"2", u"127-0-0-16", u"127.0.0.16", 3389, u"admin", 3 * Day, u"", u"默认分组", 1},
    {u"3", u"db-主库", u"127.0.0.33", 3390, u"dbadmin", -2 * Day, u"数据库主库", u"默认分组", 2},
    {u"4", u"hk-01", u"[fd00::5]", 3389, u"ops", 7 * Day, u"备用线路 CN2", u"香港", 0},
    {u"5", u"hk-02", u"10.0.0.9", 3389, u"Ops", 7 * Day + 1, u"客户：张先生", u"香港", 1},
    {u"6", u"tokyo-a", u"10.0.0.10", 3391, u"administrator", 400 * Day, u"测试机", u"东京", 0},
    {u"7", u"tokyo-b", u"srv.example.test", 3389, u"root", -10 * Day, u"", u"东京", 1},
    {u"8", u"tokyo-c", u"[FD00::1]", 3389, u"Administrator", Unreadable, u"", u"东京", 2},
};

// Writes every entry of `Servers` straight into the data file at `path` before any window opens,
// so each window starts by reading them.
void storeServers(const QString& path)
{
    StoredFile file(path);
    // Only 香港 (200) and 东京 (300) are added here; the map below gives 默认分组 the ID 100 without
    // adding it.
    file.group(u"200"_s, u"香港"_s);
    file.group(u"300"_s, u"东京"_s);
    const QHash<QString, QString> groupIds = {{u"默认分组"_s, u"100"_s}, {u"香港"_s, u"200"_s}, {u"东京"_s, u"300"_s}};
    for (const Stored& s : Servers) {
        const QString id = QString::fromUtf16(s.Id);
        const QString group = QString::fromUtf16(s.Group);
        // Twelve values are bound in the order of the column list. `EndDate` is the absolute
        // second count as text, or "soon". `PWD` is `file.encrypt` of "pw" plus the ID, so server
        // 2's password reads back as "pw2" in the password cases. `Ping` is left empty.
        file.data.db().execute(
            u"INSERT INTO Servers (ID, HostName,IP,Port,Account,EndDate,Descr,PWD,Ping,GroupID,GroupName,SortID) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
            id, QString::fromUtf16(s.Host), QString::fromUtf16(s.Address), s.Port, QString::fromUtf16(s.Account),
            s.Expires == Unreadable ? u"soon"_s : QString::number(Now + s.Expires), QString::fromUtf16(s.Remark),
            file.encrypt(u"pw"_s + id, id), QString(), groupIds[group], group, s.SortId);
    }
}

// Each helper finds a control of the window by its object name; the cases reach every widget this
// way rather than through members.
ReportGrid* serverList(MainWindow& form)
{
    return control<ReportGrid>(form, u"serverList"_s);
}

ReportGrid* groupList(MainWindow& form)
{
    return control<ReportGrid>(form, u"groupList"_s);
}

ServerListProxy* listed(MainWindow& form)
{
    // `qobject_cast` yields null if the list's model is not a `ServerListProxy`, and every caller
    // dereferences the result at once.
    return qobject_cast<ServerListProxy*>(serverList(form)->model());
}

QLineEdit* searchField(MainWindow& form)
{
    return control<QLineEdit>(form, u"searchField"_s);
}

QAction* command(MainWindow& form, const QString& name)
{
    return control<QAction>(form, name);
}

// The identifiers of the listed servers, top to bottom.
QStringList listedIds(MainWindow& form)
{
    QStringList ids;
    // Taken from the proxy, so the order reflects sorting, search filtering and the view on show,
    // not the stored order.
    for (const ServerRecord& server : listed(form)->Servers())
        ids << server.ID;
    return ids;
}

// The group list's row of a group.
int groupRow(MainWindow& form, const QString& name)
{
    auto* groups = control<ReportGrid>(form, u"groupList"_s);
    // Starts at `ViewRows` because the rows above it hold the views, so a group can never be
    // matched against a view's label; -1 means no group has that name.
    for (int row = ViewRows; row < groups->RowCount(); ++row) {
        if (groups->Model()->Cell(col(GroupColumn::Name), row) == name)
            return row;
    }
    return -1;
}

QStringList selectedIds(MainWindow& form)
{
    QStringList ids;
    // The order is whatever `SelectedServers` returns; the cases compare it against lists in
    // display order.
    for (const ServerRecord& server : form.SelectedServers())
        ids << server.ID;
    return ids;
}

// The row of the group list that carries the check mark; -1 when none does.
int markedRow(MainWindow& form)
{
    // Scans every row, views included, since a view can carry the mark as well as a group.
    GridModel* groups = groupList(form)->Model();
    int marked = -1;
    for (int row = 0; row < groups->RowCount(); ++row) {
        if (groups->Checked(col(GroupColumn::Chosen), row)) {
            if (marked >= 0)
                return -2;  // more than one
            marked = row;
        }
    }
    return marked;
}

// Types into a field: ASCII by keys, other text as an input method commits it.
void type(QWidget* field, const QString& text)
{
    // Each character is handled on its own. Something like "db-" arrives as three key clicks,
    // while "主库" arrives as two commit events, "主" and then "库", so a filter that reacts to each
    // change sees the partial text too.
    for (const QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClicks(field, QString(c));
        } else {
            // A committed input-method event is how a field receives text no keyboard key
            // produces, which `keyClicks` cannot send.
            QInputMethodEvent composed;
            composed.setCommitString(QString(c));
            QApplication::sendEvent(field, &composed);
        }
    }
}

// A click on the list's row with the keys held, as the user selects several.
void clickRow(MainWindow& form, int row, Qt::KeyboardModifiers keys = {})
{
    ReportGrid* list = serverList(form);
    // Clicks the centre of the row's first cell in viewport coordinates; with the modifiers held
    // this extends or toggles the selection as a user's click would.
    const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, keys, at);
}

// `Found` stays false and `SortId` stays -1 when the ID has no row, which is how deleted servers
// are told apart.
struct StoredRow
{
    bool Found = false;
    QString EndDate;
    QString GroupName;
    QString GroupId;
    qint64 SortId = -1;
};

StoredRow storedRow(MainWindow& form, const QString& id)
{
    // Reads the data file through the window's own connection, so the checks see what was actually
    // stored rather than what the list shows.
    Statement q =
        form.File().Data().db().prepare(u"SELECT EndDate, GroupName, GroupID, SortID FROM Servers WHERE ID=?"_s);
    q.bindAll(id);
    StoredRow row;
    if (q.next())
        row = {true, q.text(0), q.text(1), q.text(2), q.integer(3)};
    return row;
}

// Gives the last second (23:59:59) of a local calendar day. For example, `localEnd(2030, 1, 31)`
// is the stored value expected after choosing 31 January 2030 in the expiry dialog.
qint64 localEnd(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(23, 59, 59)).toSecsSinceEpoch();
}

}  // namespace

// Every case starts from a fresh fixture holding the eight stored servers and opens its own
// window, so no state passes from one case to the next.
class TestServerViews : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void search_data();
    void search();
    void searchKeys();
    void choosingAGroupEndsTheSearch();
    void typeAhead_data();
    void typeAhead();

    void expiringViewAtTheDayEdge_data();
    void expiringViewAtTheDayEdge();
    void expiredMarkedApart();
    void expiryDaysAreKeptWithTheWindow();
    void startTellsWhatExpires();
    void viewsAcrossGroups();
    void newServerInAView_data();
    void newServerInAView();

    void headerSorting_data();
    void headerSorting();
    void changeKeepsOrResetsTheStatus_data();
    void changeKeepsOrResetsTheStatus();
    void changesKeepTheListTrue();

    void severalAtOnce_data();
    void severalAtOnce();
    void severalRefusedSayWhy_data();
    void severalRefusedSayWhy();
    void changeOfSeveralEditsTheFirst();
    void selectingSeveral();

    void groupListKeys_data();
    void groupListKeys();
    void tabOrder_data();
    void tabOrder();
    void switchStartsAtTheTop();
    void lastShownComesBack_data();
    void lastShownComesBack();

private:
    // Each call opens a new window on the fixture's current data file; cases that edit the file
    // close the old window first.
    std::unique_ptr<MainWindow> start() { return fixture_->start(true); }

    // Rebuilt by `init` and released by `cleanup` around every case and every data row.
    std::unique_ptr<MainWindowFixture> fixture_;
};

void TestServerViews::init()
{
    fixture_ = std::make_unique<MainWindowFixture>();
    // The servers must be in the file before `start`, since the window reads them only when it
    // opens.
    storeServers(fixture_->dbPath());
}

void TestServerViews::cleanup()
{
    // Releasing the fixture after each case drops what it holds, including its data file, so the
    // next case begins from the eight servers again.
    fixture_.reset();
}

void TestServerViews::search_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("part of an address") << u"0.0.45"_s << QStringList{u"1"_s};
    QTest::newRow("addresses of one group") << u"127.0.0"_s << QStringList{u"1"_s, u"2"_s, u"3"_s};
    // "fd00::" finds 4 ("[fd00::5]") and 8 ("[FD00::1]"), so the search ignores letter case in
    // IPv6 addresses as well as in names.
    QTest::newRow("IPv6, any letter case") << u"fd00::"_s << QStringList{u"4"_s, u"8"_s};
    QTest::newRow("IPv6 in capitals") << u"FD00::5"_s << QStringList{u"4"_s};
    QTest::newRow("Chinese in a host name and a remark") << u"主库"_s << QStringList{u"3"_s};
    QTest::newRow("Chinese remark") << u"张先生"_s << QStringList{u"5"_s};
    // Worked: "ADMIN" matches the accounts Administrator (1), admin (2), dbadmin (3),
    // administrator (6) and Administrator (8), but not ops (4) or Ops (5).
    QTest::newRow("accounts, letter case aside") << u"ADMIN"_s << QStringList{u"1"_s, u"2"_s, u"3"_s, u"6"_s, u"8"_s};
    QTest::newRow("port") << u"3390"_s << QStringList{u"3"_s};
    // The surrounding blanks are dropped before matching, so "hk-0" finds the two 香港 host names.
    QTest::newRow("host names across groups, blanks around") << u"  hk-0 "_s << QStringList{u"4"_s, u"5"_s};
    // Server 7 is found by the "example" inside its address "srv.example.test".
    QTest::newRow("a name for an address") << u"example"_s << QStringList{u"7"_s};
    QTest::newRow("no match") << u"zzz"_s << QStringList{};
}

void TestServerViews::search()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, found);
    auto form = start();
    // Starting inside one group makes the change visible: the search widens to all groups, shows
    // the group column and turns "排序(F5)" off.
    MainWindowFixture::clickGroup(*form, 1);  // 香港
    QCOMPARE(listedIds(*form), (QStringList{u"4"_s, u"5"_s}));
    QVERIFY(serverList(*form)->isColumnHidden(col(ServerColumn::Group)));
    QVERIFY(command(*form, u"sortAction"_s)->isEnabled());

    searchField(*form)->setFocus();
    // Typed rather than set, so the list is filtered as the text grows, character by character.
    type(searchField(*form), typed);
    // Every group's servers that hold the text, in the stored order, with the group they are in.
    QCOMPARE(listedIds(*form), found);
    QVERIFY(!serverList(*form)->isColumnHidden(col(ServerColumn::Group)));
    QCOMPARE(selectedIds(*form), found.mid(0, 1));  // the first match, or nothing
    QVERIFY(!command(*form, u"sortAction"_s)->isEnabled());
    // The group on show is remembered through the search, which is what Esc returns to.
    QCOMPARE(form->GroupOnShow(), u"香港"_s);

    // Esc in the field: the group again.
    QTest::keyClick(searchField(*form), Qt::Key_Escape);
    QCOMPARE(searchField(*form)->text(), QString());
    QCOMPARE(listedIds(*form), (QStringList{u"4"_s, u"5"_s}));
    QVERIFY(serverList(*form)->isColumnHidden(col(ServerColumn::Group)));
    QVERIFY(command(*form, u"sortAction"_s)->isEnabled());
    // The server found stays selected when it is one of the group's.
    const QStringList kept = found.contains(u"4"_s)                              ? QStringList{u"4"_s}
                             : found.contains(u"5"_s) && found.front() == u"5"_s ? QStringList{u"5"_s}
                                                                                 : QStringList{u"4"_s};
    QCOMPARE(selectedIds(*form), kept);
}

void TestServerViews::searchKeys()
{
    auto form = start();
    QCOMPARE(form->GroupOnShow(), u"默认分组"_s);
    // The field holds text with the cursor inside it while focus is on the list, so Ctrl+F must
    // both move focus and select the whole old text.
    searchField(*form)->setText(u"old"_s);
    searchField(*form)->setCursorPosition(1);
    serverList(*form)->setFocus();
    // Ctrl+F from anywhere in the window: the field, its text selected.
    QTest::keyClick(form.get(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), searchField(*form));
    QCOMPARE(searchField(*form)->selectedText(), u"old"_s);
    QTest::keyClicks(searchField(*form), u"tokyo"_s);  // typing replaces the selected text
    // "tokyo" matches the host names tokyo-a, tokyo-b and tokyo-c, which are servers 6, 7 and 8.
    QCOMPARE(listedIds(*form), (QStringList{u"6"_s, u"7"_s, u"8"_s}));
    // Down: into the list, the first match still selected.
    QTest::keyClick(searchField(*form), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), serverList(*form));
    QCOMPARE(selectedIds(*form), QStringList{u"6"_s});
    QTest::keyClick(serverList(*form), Qt::Key_Down);
    QCOMPARE(selectedIds(*form), QStringList{u"7"_s});
    // Esc in the list: the search ends, the group on show lists again.
    QTest::keyClick(serverList(*form), Qt::Key_Escape);
    QCOMPARE(searchField(*form)->text(), QString());
    // Esc lists 默认分组 again, and the selection goes to its first server, 1, because server 7 is not
    // one of that group's.
    QCOMPARE(listedIds(*form), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
    QCOMPARE(selectedIds(*form), QStringList{u"1"_s});
}

void TestServerViews::choosingAGroupEndsTheSearch()
{
    auto form = start();
    searchField(*form)->setText(u"admin"_s);
    // "admin" matches five accounts across three groups, as in the "accounts" row of
    // `search_data`.
    QCOMPARE(listedIds(*form).size(), 5);
    MainWindowFixture::clickGroup(*form, 2);  // 东京
    QCOMPARE(searchField(*form)->text(), QString());
    QCOMPARE(listedIds(*form), (QStringList{u"6"_s, u"7"_s, u"8"_s}));
    QCOMPARE(selectedIds(*form), QStringList{u"6"_s});
    // `setText` without typing still filters, so the search follows any change of the field's
    // text, not only keys.
    searchField(*form)->setText(u"hk"_s);
    QCOMPARE(listedIds(*form), (QStringList{u"4"_s, u"5"_s}));
    // Clicking a view row ends the search just as clicking a group does.
    MainWindowFixture::clickGroupListRow(*form, AllServersRow);  // a view ends it too
    QCOMPARE(searchField(*form)->text(), QString());
    QCOMPARE(listedIds(*form).size(), 8);
    QCOMPARE(form->ViewOnShow(), MainWindow::View::AllServers);
}

void TestServerViews::typeAhead_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("selected");  // empty: nothing selected
    // The address, not a host name that starts with the same first characters.
    QTest::newRow("address") << 0 << u"127.0.0.33"_s << u"3"_s;
    QTest::newRow("host name") << 0 << u"127-0-0-1"_s << u"2"_s;
    QTest::newRow("host name, letter case aside") << 0 << u"WEB"_s << u"1"_s;
    // Server 4's address is stored as "[fd00::5]"; the bracket is ignored, so "fd00" matches from
    // the start.
    QTest::newRow("IPv6 address without its bracket") << 1 << u"fd00"_s << u"4"_s;
    // A close but unequal address selects nothing at all, rather than the nearest server.
    QTest::newRow("no match, no near miss") << 0 << u"127.0.0.34"_s << QString();
    // "0.0.33" occurs inside server 3's address but not at its start, so nothing is selected.
    QTest::newRow("only the start counts") << 0 << u"0.0.33"_s << QString();
}

void TestServerViews::typeAhead()
{
    QFETCH(int, group);
    QFETCH(QString, typed);
    QFETCH(QString, selected);
    auto form = start();
    MainWindowFixture::clickGroup(*form, group);
    // Clicking the first row gives the list focus and a selection, so the typed keys go to its
    // type-ahead.
    clickRow(*form, 0);
    // All the characters arrive in quick succession, so they are matched as one prefix rather than
    // as separate jumps.
    QTest::keyClicks(serverList(*form), typed);
    QCOMPARE(selectedIds(*form), selected.isEmpty() ? QStringList() : QStringList{selected});
    // F1 and the other commands act on what is selected, so on nothing after a miss.
    QCOMPARE(command(*form, u"connectAction"_s)->isEnabled(), !selected.isEmpty());
}

void TestServerViews::expiringViewAtTheDayEdge_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<QStringList>("expected");
    // Expired first, then by expiry; a server whose expiry cannot be read is not among them.
    QTest::newRow("seven days: the seventh day's end is in, a second later is not")
        << 7 << QStringList{u"7"_s, u"3"_s, u"2"_s, u"4"_s};
    QTest::newRow("three days") << 3 << QStringList{u"7"_s, u"3"_s, u"2"_s};
    // With one day, server 2 at three days drops out, leaving the two expired servers.
    QTest::newRow("one day: the expired alone") << 1 << QStringList{u"7"_s, u"3"_s};
    // Thirty days adds 5 and 1 (exactly +30 days), while 6 at +400 days stays out.
    QTest::newRow("thirty days") << 30 << QStringList{u"7"_s, u"3"_s, u"2"_s, u"4"_s, u"5"_s, u"1"_s};
}

void TestServerViews::expiringViewAtTheDayEdge()
{
    QFETCH(int, days);
    QFETCH(QStringList, expected);
    auto form = start();
    QCOMPARE(form->ExpiryDays(), MainWindow::DefaultExpiryDays);
    // The default needs no dialog, so that row only clicks the view; other rows change the number
    // first.
    if (days != MainWindow::DefaultExpiryDays) {
        // Set from the menu of the "即将到期" entry.
        groupList(*form)->SetSelectedRow(ExpiringRow);
        auto* menu = control<QMenu>(*form, u"expiringMenu"_s);
        // `exec` runs its own event loop, and the zero-delay timer closes the menu from within it,
        // so the case goes on once the menu has been shown.
        QTimer::singleShot(0, menu, &QMenu::close);
        menu->exec(form->mapToGlobal(QPoint(20, 40)));
        // The first callable triggers the item and the second acts on the dialog it opens;
        // `opened` is false if no dialog appeared.
        const bool opened = inModal([&] { command(*form, u"expiryDaysItem"_s)->trigger(); },
                                    [&](QDialog& dialog) {
                                        QCOMPARE(dialog.objectName(), u"expiryDaysDialog"_s);
                                        // The dialog opens showing the current number of days, the
                                        // default of 7.
                                        QCOMPARE(control<QSpinBox>(dialog, u"daysBox"_s)->value(), 7);
                                        control<QSpinBox>(dialog, u"daysBox"_s)->setValue(days);
                                        control<QPushButton>(dialog, u"okButton"_s)->click();
                                    });
        QVERIFY(opened);
        QCOMPARE(form->ExpiryDays(), days);
    } else {
        MainWindowFixture::clickGroupListRow(*form, ExpiringRow);
    }
    QCOMPARE(form->ViewOnShow(), MainWindow::View::Expiring);
    // A view has no group, so `GroupOnShow` is empty while it is shown.
    QCOMPARE(form->GroupOnShow(), QString());
    QCOMPARE(listedIds(*form), expected);
    QVERIFY(!serverList(*form)->isColumnHidden(col(ServerColumn::Group)));
    // The group column shows each server's own group; the first row is server 7, which belongs to
    // 东京.
    QCOMPARE(listed(*form)->index(0, col(ServerColumn::Group)).data().toString(), u"东京"_s);
    QCOMPARE(selectedIds(*form), expected.mid(0, 1));
}

void TestServerViews::expiredMarkedApart()
{
    auto form = start();
    MainWindowFixture::clickGroupListRow(*form, ExpiringRow);
    QCOMPARE(listedIds(*form), (QStringList{u"7"_s, u"3"_s, u"2"_s, u"4"_s}));
    ServerListProxy* list = listed(*form);
    const auto ground = [&](int row, ServerColumn column) {
        return list->index(row, col(column)).data(Qt::BackgroundRole).value<QColor>();
    };
    const auto tip = [&](int row) { return list->index(row, col(ServerColumn::Address)).data(Qt::ToolTipRole); };
    const auto red = [&](int row) {
        return list->index(row, col(ServerColumn::EndDate)).data(Qt::ForegroundRole).value<QColor>() == QColor(Qt::red);
    };
    // Rows 0 and 1 hold servers 7 and 3, the two that have already expired.
    for (int row : {0, 1}) {  // expired: another colour on the whole row, and "已过期"
        for (int c = 0; c < col(ServerColumn::Count); ++c)
            QCOMPARE(ground(row, ServerColumn(c)), ServerListModel::ExpiredRow);
        QCOMPARE(tip(row).toString(), u"已过期"_s);
        QVERIFY(red(row));
    }
    // Expiring in three days: the red date as before, no mark, no tip.
    QVERIFY(red(2));
    // An invalid colour means the model gives no background at all for a row that is only
    // expiring.
    QVERIFY(!ground(2, ServerColumn::HostName).isValid());
    QVERIFY(tip(2).isNull());
    // In seven days: not red, not marked.
    QVERIFY(!red(3));
    QVERIFY(!ground(3, ServerColumn::Address).isValid());
    // The tip shows where the mouse rests.
    ReportGrid* grid = serverList(*form);
    // The help event is sent over the port cell, not the address cell whose `ToolTipRole` was
    // read, which shows the tip belongs to the whole expired row.
    const QPoint at = grid->visualRect(list->index(1, col(ServerColumn::Port))).center();
    QHelpEvent help(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &help);
    // `QTRY_COMPARE` waits because the tooltip appears through event handling rather than at once.
    QTRY_COMPARE(QToolTip::text(), u"已过期"_s);
}

void TestServerViews::expiryDaysAreKeptWithTheWindow()
{
    auto form = start();
    MainWindowFixture::clickGroupListRow(*form, ExpiringRow);
    auto* menu = control<QMenu>(*form, u"expiringMenu"_s);
    // The days item must be one of the actions of "即将到期"'s menu, although the case triggers it
    // directly.
    QVERIFY(menu->actions().contains(command(*form, u"expiryDaysItem"_s)));
    const bool opened = inModal([&] { command(*form, u"expiryDaysItem"_s)->trigger(); },
                                [&](QDialog& dialog) {
                                    control<QSpinBox>(dialog, u"daysBox"_s)->setValue(30);
                                    control<QPushButton>(dialog, u"okButton"_s)->click();
                                });
    QVERIFY(opened);
    // Thirty days lists six servers: 7, 3, 2, 4, 5 and 1.
    QCOMPARE(listedIds(*form).size(), 6);  // listed anew at once
    // Kept in the window's settings, not in the data file.
    const QSettings kept(fixture_->dataDir() + u"/window.ini"_s, QSettings::IniFormat);
    QCOMPARE(kept.value(u"expiryDays"_s).toInt(), 30);
    Statement global = form->File().Data().db().prepare(u"SELECT * FROM Global"_s);
    QVERIFY(global.next());
    // The data file's `Global` row keeps -1 in `expiryDays`, so the choice never reaches the
    // shared file.
    QCOMPARE(global.column(u"expiryDays"_s), -1);
    // "取消" keeps the number.
    QVERIFY(inModal([&] { command(*form, u"expiryDaysItem"_s)->trigger(); },
                    [&](QDialog& dialog) {
                        control<QSpinBox>(dialog, u"daysBox"_s)->setValue(2);
                        control<QPushButton>(dialog, u"cancelButton"_s)->click();
                    }));
    QCOMPARE(form->ExpiryDays(), 30);
    // After a restart the number, the view on show and its six rows all come back from the
    // window's settings.
    form = fixture_->restart(form);
    QCOMPARE(form->ExpiryDays(), 30);
    QCOMPARE(form->ViewOnShow(), MainWindow::View::Expiring);
    QCOMPARE(listedIds(*form).size(), 6);
    // Also from "分组操作", beside the other settings, whatever is on show.
    MainWindowFixture::clickGroupListRow(*form, ViewRows);
    auto* actions = control<QComboBox>(*form, u"groupActions"_s);
    QVERIFY(inModal([&] { actions->setCurrentIndex(actions->findText(u"到期提醒天数…"_s)); },
                    [&](QDialog& dialog) {
                        QCOMPARE(dialog.objectName(), u"expiryDaysDialog"_s);
                        QCOMPARE(control<QSpinBox>(dialog, u"daysBox"_s)->value(), 30);
                        control<QSpinBox>(dialog, u"daysBox"_s)->setValue(3);
                        control<QPushButton>(dialog, u"okButton"_s)->click();
                    }));
    // The combo box returns to its first entry after running the item, so the same entry can be
    // chosen again.
    QCOMPARE(actions->currentIndex(), 0);
    QCOMPARE(form->ExpiryDays(), 3);
    MainWindowFixture::clickGroupListRow(*form, ExpiringRow);
    // Three days leaves the two expired servers and server 2 at three days.
    QCOMPARE(listedIds(*form), (QStringList{u"7"_s, u"3"_s, u"2"_s}));
}

void TestServerViews::startTellsWhatExpires()
{
    auto form = start();
    auto* status = control<StatusBar>(*form, u"statusBar"_s);
    // Worked: four servers fall within the default seven days (7, 3, 2, 4) and two of them (7, 3)
    // have expired.
    QCOMPARE(form->Notice(), u"4 台服务器即将到期（其中 2 台已过期）"_s);
    QCOMPARE(status->PanelText(2), form->Notice());
    // The clock's tick leaves the message in place while it lasts.
    QSignalSpy tick(control<QTimer>(*form, u"clockTimer"_s), &QTimer::timeout);
    // Waits up to three seconds for one tick of the clock timer, then checks that the tick did not
    // overwrite the notice.
    QVERIFY(tick.wait(3000));
    QCOMPARE(status->PanelText(2), u"4 台服务器即将到期（其中 2 台已过期）"_s);
    QCOMPARE(form->GroupOnShow(), u"默认分组"_s);
    // A click on it shows "即将到期".
    QTest::mouseClick(status, Qt::LeftButton, {}, QPoint(status->PanelWidth(0) + status->PanelWidth(1) + 20, 9));
    QCOMPARE(form->ViewOnShow(), MainWindow::View::Expiring);
    QCOMPARE(markedRow(*form), ExpiringRow);
    QCOMPARE(listedIds(*form), (QStringList{u"7"_s, u"3"_s, u"2"_s, u"4"_s}));

    // Nothing expires: nothing said.
    form->close();
    // The window is closed and destroyed before the file is edited, and the editing `ClientData`
    // is scoped so it is gone before the next start.
    form.reset();
    {
        ClientData data;
        data.Open(fixture_->dbPath());
        // Every server is moved to 100 days ahead, beyond any seven-day window, so the start has
        // nothing to warn about.
        data.db().execute(u"UPDATE Servers SET EndDate=?"_s, QString::number(Now + 100 * Day));
    }
    form = start();
    // With nothing expiring, the notice falls back to `PromotionText`.
    QCOMPARE(form->Notice(), MainWindow::PromotionText);
}

void TestServerViews::viewsAcrossGroups()
{
    auto form = start();
    const QStringList everything = {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s};
    QCOMPARE(groupList(*form)->Model()->Cell(col(GroupColumn::Name), AllServersRow), u"全部服务器"_s);
    QCOMPARE(groupList(*form)->Model()->Cell(col(GroupColumn::Name), ExpiringRow), u"即将到期"_s);
    MainWindowFixture::clickGroupListRow(*form, AllServersRow);
    // Group by group in the groups' stored order, each in its own.
    QCOMPARE(listedIds(*form), everything);
    QCOMPARE(form->ViewOnShow(), MainWindow::View::AllServers);
    QCOMPARE(markedRow(*form), AllServersRow);
    QVERIFY(!serverList(*form)->isColumnHidden(col(ServerColumn::Group)));
    // The list's title counts the rows to mend among those on show.
    QCOMPARE(control<QGroupBox>(*form, u"serverPanel"_s)->title(),
             u"主机列表（1 台服务器的记录需要修改，见标红的格子）"_s);
    // Rename, delete and "排序(F5)" are off in a view.
    QVERIFY(!command(*form, u"sortAction"_s)->isEnabled());
    auto* menu = control<QMenu>(*form, u"groupMenu"_s);
    QTimer::singleShot(0, menu, &QMenu::close);
    menu->exec(form->mapToGlobal(QPoint(20, 40)));
    QVERIFY(!command(*form, u"renameGroupItem"_s)->isEnabled());
    QVERIFY(!command(*form, u"deleteGroupItem"_s)->isEnabled());
    QVERIFY(command(*form, u"addGroupItem"_s)->isEnabled());
    // The disabled delete item is triggered anyway; afterwards no confirmation has been asked and
    // all three groups remain.
    command(*form, u"deleteGroupItem"_s)->trigger();  // as the "分组操作" list would: nothing happens
    QVERIFY(fixture_->dialogs.Confirmations.isEmpty());
    QCOMPARE(form->Servers().groups().size(), 3);

    // The status sweep covers what the view shows, as in a group.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (int row = 0; row < listed(*form)->rowCount(); ++row) {
                if (listed(*form)->Status(row).Image == StatusImage::Probing)
                    return false;
            }
            return true;
        }(),
        10000);
    // A group is a group again.
    MainWindowFixture::clickGroup(*form, 0);
    // Back in a group, the group column is hidden again and "排序(F5)" is enabled again.
    QVERIFY(serverList(*form)->isColumnHidden(col(ServerColumn::Group)));
    QVERIFY(command(*form, u"sortAction"_s)->isEnabled());
}

void TestServerViews::newServerInAView_data()
{
    QTest::addColumn<int>("selectedRow");  // -1: none
    QTest::addColumn<QString>("group");
    QTest::newRow("the selected server's group") << 4 << u"香港"_s;
    QTest::newRow("nothing selected: the first group") << -1 << u"默认分组"_s;
}

void TestServerViews::newServerInAView()
{
    QFETCH(int, selectedRow);
    QFETCH(QString, group);
    auto form = start();
    MainWindowFixture::clickGroupListRow(*form, AllServersRow);
    // In "全部服务器", row 4 is server 5, which belongs to 香港.
    if (selectedRow >= 0)
        clickRow(*form, selectedRow);
    else
        serverList(*form)->clearSelection();
    QString offered;
    QVERIFY(inModal([&] { command(*form, u"addAction"_s)->trigger(); },
                    [&](QDialog& editor) { offered = control<QComboBox>(editor, u"groupChoice"_s)->currentText(); }));
    QCOMPARE(offered, group);
}

void TestServerViews::headerSorting_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("ascending");
    QTest::addColumn<QStringList>("descending");
    // IPv4 by number (10.0.0.9 before 10.0.0.10), then IPv6, then names.
    QTest::newRow("address") << col(ServerColumn::Address)
                             << QStringList{u"5"_s, u"6"_s, u"2"_s, u"3"_s, u"1"_s, u"8"_s, u"4"_s, u"7"_s}
                             << QStringList{u"7"_s, u"4"_s, u"8"_s, u"1"_s, u"3"_s, u"2"_s, u"6"_s, u"5"_s};
    // Ping times, then "已连接", then "检测中" and "端口无效" in the stored order, then "已断开".
    QTest::newRow("status") << col(ServerColumn::Status)
                            << QStringList{u"7"_s, u"2"_s, u"1"_s, u"3"_s, u"4"_s, u"6"_s, u"5"_s, u"8"_s}
                            << QStringList{u"5"_s, u"8"_s, u"4"_s, u"6"_s, u"3"_s, u"1"_s, u"2"_s, u"7"_s};
    // By date, an expiry that cannot be read last.
    QTest::newRow("expiry") << col(ServerColumn::EndDate)
                            << QStringList{u"7"_s, u"3"_s, u"2"_s, u"4"_s, u"5"_s, u"1"_s, u"6"_s, u"8"_s}
                            << QStringList{u"8"_s, u"6"_s, u"1"_s, u"5"_s, u"4"_s, u"2"_s, u"3"_s, u"7"_s};
    // The six servers on 3389 keep their stored order in both directions, and 3390 (3) and 3391
    // (6) come after them, or before them when descending.
    QTest::newRow("port") << col(ServerColumn::Port)
                          << QStringList{u"1"_s, u"2"_s, u"4"_s, u"5"_s, u"7"_s, u"8"_s, u"3"_s, u"6"_s}
                          << QStringList{u"6"_s, u"3"_s, u"1"_s, u"2"_s, u"4"_s, u"5"_s, u"7"_s, u"8"_s};
}

void TestServerViews::headerSorting()
{
    QFETCH(int, column);
    QFETCH(QStringList, ascending);
    QFETCH(QStringList, descending);
    auto form = start();
    MainWindowFixture::clickGroupListRow(*form, AllServersRow);
    // Statuses as a sweep would give them; the sweeps themselves are stopped.
    form->Monitor().Stop();
    listed(*form)->Model()->SetStatuses({{u"1"_s, StatusImage::Connected, u"30ms"_s, 30},
                                         {u"2"_s, StatusImage::Connected, u"5ms"_s, 5},
                                         {u"3"_s, StatusImage::Connected, u"已连接"_s, -1},
                                         {u"5"_s, StatusImage::Disconnected, u"已断开"_s, -1},
                                         StatusMonitor::InvalidPort(u"6"_s),
                                         {u"7"_s, StatusImage::Connected, u"0ms"_s, 0},
                                         {u"8"_s, StatusImage::Disconnected, u"已断开"_s, -1}});
    const QStringList stored = listedIds(*form);
    // Row 2 of "全部服务器" is server 3; it must stay selected through each reordering.
    clickRow(*form, 2);  // server 3
    QHeaderView* header = serverList(*form)->horizontalHeader();
    const auto clickHeader = [&] {
        // The middle of the column's section in header viewport coordinates, so the click hits
        // that column even if the header is scrolled.
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    };
    clickHeader();
    QCOMPARE(listedIds(*form), ascending);
    QVERIFY(header->isSortIndicatorShown());
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QCOMPARE(selectedIds(*form), QStringList{u"3"_s});  // the same server stays selected
    clickHeader();
    QCOMPARE(listedIds(*form), descending);
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // A third click clears the sort, and the proxy returns to the order captured before sorting.
    clickHeader();
    QCOMPARE(listedIds(*form), stored);  // the stored order again
    QVERIFY(!header->isSortIndicatorShown());
    QCOMPARE(selectedIds(*form), QStringList{u"3"_s});

    // The choice lasts for the run: in a group, and "排序(F5)" is off meanwhile.
    MainWindowFixture::clickGroup(*form, 0);
    QVERIFY(command(*form, u"sortAction"_s)->isEnabled());
    clickHeader();
    // While a header sort is on, "排序(F5)" is disabled.
    QVERIFY(!command(*form, u"sortAction"_s)->isEnabled());
    QStringList inGroup;
    // Keeps `ascending`'s order for the default group's servers. For the address column that gives
    // 2, 3, 1.
    for (const QString& id : ascending) {
        if (id == u"1" || id == u"2" || id == u"3")
            inGroup << id;
    }
    MainWindowFixture::clickGroup(*form, 1);
    MainWindowFixture::clickGroup(*form, 0);
    // Listing a group again probes its servers anew, so statuses, and with them the status order,
    // are not stable enough to compare.
    if (column != col(ServerColumn::Status))  // a group listed again is probed anew
        QCOMPARE(listedIds(*form), inGroup);
    QVERIFY(!command(*form, u"sortAction"_s)->isEnabled());
    clickHeader();
    // Two more clicks go to descending and then to no sort, which turns "排序(F5)" back on and
    // restores 1, 2, 3.
    clickHeader();
    QVERIFY(command(*form, u"sortAction"_s)->isEnabled());
    QCOMPARE(listedIds(*form), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
}

void TestServerViews::changeKeepsOrResetsTheStatus_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("status");
    // What a sweep found stays true until the server is looked for somewhere else.
    QTest::newRow("remark") << u"remark"_s << u"30ms"_s;
    QTest::newRow("expiry") << u"expiry"_s << u"30ms"_s;
    QTest::newRow("address") << u"address"_s << u"检测中"_s;
    QTest::newRow("port") << u"port"_s << u"检测中"_s;
}

void TestServerViews::changeKeepsOrResetsTheStatus()
{
    QFETCH(QString, field);
    QFETCH(QString, status);
    auto form = start();
    MainWindowFixture::clickGroupListRow(*form, AllServersRow);
    form->Monitor().Stop();
    // Only servers 1 and 2 get statuses, so the check can see whether a change to 1 leaves 2
    // alone.
    listed(*form)->Model()->SetStatuses(
        {{u"1"_s, StatusImage::Connected, u"30ms"_s, 30}, {u"2"_s, StatusImage::Connected, u"5ms"_s, 5}});
    ServerPatch patch;
    patch.ID = u"1"_s;
    if (field == u"remark")
        patch.Remark = u"换了机房"_s;
    else if (field == u"expiry")
        patch.EndDate = localEnd(2031, 1, 1);
    else if (field == u"address")
        patch.Address = u"10.9.9.9"_s;
    else
        patch.Port = 3390;
    // The change goes through the service directly, without the editor, and the list must follow
    // it.
    form->Servers().changeServer(patch);
    const auto statusOf = [&](const QString& id) {
        // `RowOf` gives the model row, and `ListRow` maps it to the proxy row shown in the list.
        const int row = listed(*form)->ListRow(listed(*form)->Model()->RowOf(id));
        return listed(*form)->index(row, col(ServerColumn::Status)).data().toString();
    };
    QCOMPARE(statusOf(u"1"_s), status);
    QCOMPARE(statusOf(u"2"_s), u"5ms"_s);  // the others are untouched
}

void TestServerViews::changesKeepTheListTrue()
{
    auto form = start();
    ServerService& store = form->Servers();

    // A team's batch may name a new server as added and as changed: it gets one row.
    QString id;
    {
        // The blocker keeps `addServer` from signalling, so the window first hears of the new
        // server through the crafted batch below.
        const QSignalBlocker quiet(&store);
        NewServer added;
        added.Server.HostName = u"hk-09"_s;
        added.Server.Address = u"127.0.0.9"_s;
        added.Server.SetPort(u"3389"_s);
        added.Server.Account = u"admin"_s;
        added.Server.SetEndDate(QString::number(Now + 100 * Day));
        added.Server.GroupName = u"香港"_s;
        added.Password = u"pw9"_s;
        id = store.addServer(added);
    }
    ServerChanges twice;
    twice.Added = {id};
    // The same ID appears once as added and twice as changed; the list must still end up with a
    // single row for it.
    twice.Changed = {id, id};
    emit store.serversChanged(twice);
    MainWindowFixture::clickGroupListRow(*form, AllServersRow);
    QCOMPARE(listedIds(*form).count(id), 1);
    // Deleted afterwards, it leaves no row behind.
    store.deleteServers({id});
    QCOMPARE(listedIds(*form).count(id), 0);

    // Two renames in one change, one taking the name the other gave up: 东京 → 大阪, then 香港 → 东京.
    const QStringList inHongKong = [&] {
        MainWindowFixture::clickGroupListRow(*form, groupRow(*form, u"香港"_s));
        return listedIds(*form);
    }();
    const QStringList inTokyo = [&] {
        MainWindowFixture::clickGroupListRow(*form, groupRow(*form, u"东京"_s));
        return listedIds(*form);
    }();
    {
        // Both renames are made with signals blocked, then one `groupsChanged` is emitted, so the
        // window sees them as a single change.
        const QSignalBlocker quiet(&store);
        QString hongKong, tokyo;
        for (const GroupRecord& group : store.groups()) {
            if (group.GroupName == u"香港")
                hongKong = group.ID;
            if (group.GroupName == u"东京")
                tokyo = group.ID;
        }
        // 东京 is renamed first, which frees its name for 香港 in the next call.
        store.renameGroup(tokyo, u"大阪"_s);
        store.renameGroup(hongKong, u"东京"_s);
    }
    emit store.groupsChanged();
    MainWindowFixture::clickGroupListRow(*form, AllServersRow);  // from the list alone, not read again
    MainWindowFixture::clickGroupListRow(*form, groupRow(*form, u"大阪"_s));
    QCOMPARE(listedIds(*form), inTokyo);
    MainWindowFixture::clickGroupListRow(*form, groupRow(*form, u"东京"_s));
    QCOMPARE(listedIds(*form), inHongKong);

    // A view keeps to what it shows: servers renewed out of "即将到期" leave it.
    MainWindowFixture::clickGroupListRow(*form, ExpiringRow);
    const QStringList expiring = listedIds(*form);
    QVERIFY(expiring.contains(u"3"_s));
    // Renewing server 3 by twelve months from `Now` moves it far outside the window, so the open
    // view must drop it.
    store.renew({u"3"_s}, 12, Now);
    QVERIFY(!listedIds(*form).contains(u"3"_s));
    QCOMPARE(listedIds(*form).size(), expiring.size() - 1);

    // A search too: a server renamed so that it no longer holds the text leaves the list, and one
    // renamed to hold it joins.
    type(control<QLineEdit>(*form, u"searchField"_s), u"db-"_s);
    const QStringList found = listedIds(*form);
    QVERIFY(found.contains(u"3"_s));
    ServerPatch renamed;
    renamed.ID = u"3"_s;
    renamed.HostName = u"mail"_s;
    // Renaming to "mail" drops the text from the host name, and renaming again to "db-mail" brings
    // it back.
    store.changeServer(renamed);
    QVERIFY(!listedIds(*form).contains(u"3"_s));
    renamed.HostName = u"db-mail"_s;
    store.changeServer(renamed);
    QVERIFY(listedIds(*form).contains(u"3"_s));
}

void TestServerViews::severalAtOnce_data()
{
    QTest::addColumn<QString>("what");
    // Each name doubles as the row's tag, and `severalAtOnce` branches on it.
    for (const char16_t* command : {u"delete, cancelled", u"delete", u"move", u"renew a month", u"renew a year",
                                    u"one date", u"password", u"copy as text"})
        QTest::newRow(qPrintable(QString::fromUtf16(command))) << QString::fromUtf16(command);
}

void TestServerViews::severalAtOnce()
{
    QFETCH(QString, what);
    auto form = start();
    auto* status = control<StatusBar>(*form, u"statusBar"_s);
    // Servers 1 and 3 of the default group: server 3 expired two days ago.
    clickRow(*form, 0);
    // Row 0 and a Ctrl-click on row 2 select servers 1 and 3 and leave server 2 unselected between
    // them.
    clickRow(*form, 2, Qt::ControlModifier);
    QCOMPARE(selectedIds(*form), (QStringList{u"1"_s, u"3"_s}));
    // Server 2's stored row is kept so each command can be shown to leave the unselected server
    // untouched.
    const StoredRow two = storedRow(*form, u"2"_s);
    // Shows the server menu once and lets the timer close it, so the menu's submenus, such as
    // "moveMenu", can then be looked up.
    const auto openMenu = [&] {
        auto* menu = control<QMenu>(*form, u"serverMenu"_s);
        QTimer::singleShot(0, menu, &QMenu::close);
        menu->exec(form->mapToGlobal(QPoint(200, 100)));
    };

    if (what.startsWith(u"delete")) {
        const bool cancelled = what.endsWith(u"cancelled");
        // One queued answer for the single confirmation expected: cancel or OK.
        fixture_->dialogs.Answers = {cancelled ? MessageService::IDCANCEL : MessageService::IDOK};
        QTest::keyClick(form.get(), Qt::Key_F4);
        // One question that says how many and names them; "取消" is its default.
        QCOMPARE(fixture_->dialogs.Confirmations.size(), 1);
        const auto& asked = fixture_->dialogs.Confirmations[0];
        QVERIFY2(asked.Text.contains(u"2 台服务器"_s), qPrintable(asked.Text));
        QVERIFY2(asked.Text.contains(u"web-01（127.0.0.45:3389）"_s), qPrintable(asked.Text));
        QVERIFY2(asked.Text.contains(u"db-主库（127.0.0.33:3390）"_s), qPrintable(asked.Text));
        QCOMPARE(asked.Caption, u"岚舟服务器管理"_s);
        // Question style with the second button as the default, so Enter does not delete.
        QCOMPARE(asked.Style, MessageService::StyleOkCancelQuestion | MessageService::StyleDefaultButton2);
        // Deleting several asks only the question; the server editor must not open.
        QVERIFY(!control<QDialog>(*form, u"serverEditor"_s)->isVisible());
        if (cancelled) {
            for (const QString& id : {u"1"_s, u"2"_s, u"3"_s})
                QVERIFY(storedRow(*form, id).Found);
            QCOMPARE(listedIds(*form), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
            QCOMPARE(selectedIds(*form), (QStringList{u"1"_s, u"3"_s}));
            return;
        }
        QVERIFY(!storedRow(*form, u"1"_s).Found);
        QVERIFY(!storedRow(*form, u"3"_s).Found);
        QVERIFY(storedRow(*form, u"2"_s).Found);
        QCOMPARE(listedIds(*form), QStringList{u"2"_s});
        // After the deletion the remaining server 2 is the one selected.
        QCOMPARE(selectedIds(*form), QStringList{u"2"_s});
        QCOMPARE(status->PanelText(2), u"已删除 2 台服务器"_s);
        return;
    }
    if (what == u"move") {
        openMenu();
        auto* moveMenu = control<QMenu>(*form, u"moveMenu"_s);
        QAction* tokyo = nullptr;
        for (QAction* item : moveMenu->actions()) {
            if (item->text() == u"东京")
                tokyo = item;
            if (item->text() == u"默认分组")
                QVERIFY(!item->isEnabled());  // where they are
        }
        QVERIFY(tokyo);
        tokyo->trigger();
        // After the last server of 东京, in the order they were listed; the group is shown with them
        // selected.
        const StoredRow one = storedRow(*form, u"1"_s);
        const StoredRow three = storedRow(*form, u"3"_s);
        QCOMPARE(one.GroupName, u"东京"_s);
        QCOMPARE(one.GroupId, u"300"_s);
        QCOMPARE(three.GroupName, u"东京"_s);
        // Worked: 东京 holds sort IDs 0 to 2, so the moved servers take 3 and 4, in the order they
        // were listed.
        QCOMPARE(one.SortId, 3);
        QCOMPARE(three.SortId, 4);
        QCOMPARE(form->GroupOnShow(), u"东京"_s);
        // 东京 is the third group, so its row is `ViewRows + 2`.
        QCOMPARE(markedRow(*form), ViewRows + 2);
        QCOMPARE(listedIds(*form), (QStringList{u"6"_s, u"7"_s, u"8"_s, u"1"_s, u"3"_s}));
        QCOMPARE(selectedIds(*form), (QStringList{u"1"_s, u"3"_s}));
        QCOMPARE(status->PanelText(2), u"已移动 2 台服务器到 东京"_s);
        QCOMPARE(storedRow(*form, u"2"_s).GroupName, u"默认分组"_s);
        return;
    }
    if (what.startsWith(u"renew") || what == u"one date") {
        const bool opened = inModal([&] { command(*form, u"endDateItem"_s)->trigger(); },
                                    [&](QDialog& dialog) {
                                        QCOMPARE(dialog.objectName(), u"endDateDialog"_s);
                                        if (what == u"one date") {
                                            // Choosing a date also switches the dialog to the date
                                            // choice; both servers then get the last second of
                                            // that day.
                                            control<QDateEdit>(dialog, u"dateEdit"_s)->setDate(QDate(2030, 1, 31));
                                            QVERIFY(control<QRadioButton>(dialog, u"dateChoice"_s)->isChecked());
                                        } else {
                                            auto* months = control<QComboBox>(dialog, u"monthsChoice"_s);
                                            // The entries are looked up by their month count, 12
                                            // or 1.
                                            months->setCurrentIndex(months->findData(what.endsWith(u"year") ? 12 : 1));
                                            QVERIFY(control<QRadioButton>(dialog, u"renewChoice"_s)->isChecked());
                                        }
                                        control<QPushButton>(dialog, u"okButton"_s)->click();
                                    });
        QVERIFY(opened);
        const int months = what.endsWith(u"year") ? 12 : 1;
        // Adds whole calendar months to the base date rather than a fixed number of days.
        const auto renewed = [&](qint64 from) {
            return QString::number(QDateTime::fromSecsSinceEpoch(from).addMonths(months).toSecsSinceEpoch());
        };
        if (what == u"one date") {
            QCOMPARE(storedRow(*form, u"1"_s).EndDate, QString::number(localEnd(2030, 1, 31)));
            QCOMPARE(storedRow(*form, u"3"_s).EndDate, QString::number(localEnd(2030, 1, 31)));
            QCOMPARE(status->PanelText(2), u"已修改 2 台服务器的到期时间"_s);
        } else {
            // Each from its own expiry; the expired one from today.
            QCOMPARE(storedRow(*form, u"1"_s).EndDate, renewed(Now + 30 * Day));
            QCOMPARE(storedRow(*form, u"3"_s).EndDate, renewed(Now));
            QCOMPARE(status->PanelText(2), u"已续期 2 台服务器"_s);
        }
        QCOMPARE(storedRow(*form, u"2"_s).EndDate, two.EndDate);
        // The list shows it, the same servers stay selected.
        QCOMPARE(listed(*form)->index(0, col(ServerColumn::EndDate)).data().toString(),
                 UtcDateText(storedRow(*form, u"1"_s).EndDate.toLongLong()));
        QCOMPARE(selectedIds(*form), (QStringList{u"1"_s, u"3"_s}));
        // Server 3, in row 1, no longer has an expired background once it has been renewed or
        // given the new date.
        QVERIFY(listed(*form)->index(1, col(ServerColumn::EndDate)).data(Qt::BackgroundRole).isNull());
        return;
    }
    if (what == u"password") {
        const QString chosen = u"新的-Pa55"_s;
        const bool opened = inModal([&] { command(*form, u"passwordItem"_s)->trigger(); },
                                    [&](QDialog& dialog) {
                                        QCOMPARE(dialog.objectName(), u"passwordForManyDialog"_s);
                                        control<PasswordEdit>(dialog, u"newPassword"_s)->SetText(chosen);
                                        // Two different entries first: the dialog must report the
                                        // mismatch and stay open; then matching entries let it
                                        // close.
                                        control<PasswordEdit>(dialog, u"repeatedPassword"_s)->SetText(u"other"_s);
                                        control<QPushButton>(dialog, u"okButton"_s)->click();
                                        // Typed twice, alike, or the dialog says so and stays.
                                        QCOMPARE(fixture_->dialogs.Notices.value(0), u"两次输入的新密码不一致"_s);
                                        QVERIFY(dialog.isVisible());
                                        control<PasswordEdit>(dialog, u"repeatedPassword"_s)->SetText(chosen);
                                        control<QPushButton>(dialog, u"okButton"_s)->click();
                                    });
        QVERIFY(opened);
        QCOMPARE(form->Servers().password(u"1"_s), chosen);
        QCOMPARE(form->Servers().password(u"3"_s), chosen);
        // Server 2 keeps the "pw2" written by `storeServers`.
        QCOMPARE(form->Servers().password(u"2"_s), u"pw2"_s);
        QCOMPARE(status->PanelText(2), u"已修改 2 台服务器的密码"_s);
        QCOMPARE(selectedIds(*form), (QStringList{u"1"_s, u"3"_s}));
        return;
    }
    // Ctrl+C in the list: one line per server, no password.
    QApplication::clipboard()->clear();
    serverList(*form)->setFocus();
    QTest::keyClick(serverList(*form), Qt::Key_C, Qt::ControlModifier);
    const QString date1 = UtcDateText(Now + 30 * Day);
    const QString date3 = UtcDateText(Now - 2 * Day);
    // One line per server, with host, address:port, account, expiry and remark separated by tabs;
    // dates come from `UtcDateText`.
    QCOMPARE(QApplication::clipboard()->text(),
             u"web-01\t127.0.0.45:3389\tAdministrator\t%1\t月付，自动续费\n"
             "db-主库\t127.0.0.33:3390\tdbadmin\t%2\t数据库主库\n"_s.arg(date1, date3));
    // The passwords "pw1" and "pw3" must not appear anywhere in the copied text.
    QVERIFY(!QApplication::clipboard()->text().contains(u"pw"_s));
    QCOMPARE(status->PanelText(2), u"已复制 2 台服务器"_s);
    // The menu's item does the same.
    QApplication::clipboard()->clear();
    command(*form, u"copyItem"_s)->trigger();
    QVERIFY(QApplication::clipboard()->text().startsWith(u"web-01\t"_s));
}

void TestServerViews::severalRefusedSayWhy_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("headline");
    QTest::newRow("delete") << u"delete"_s << u"删除失败！"_s;
    QTest::newRow("move") << u"move"_s << u"移动失败！"_s;
    QTest::newRow("renew") << u"renew"_s << u"修改到期时间失败！"_s;
    QTest::newRow("password") << u"password"_s << u"修改密码失败！"_s;
}

void TestServerViews::severalRefusedSayWhy()
{
    QFETCH(QString, what);
    QFETCH(QString, headline);
    auto form = start();
    clickRow(*form, 0);
    clickRow(*form, 2, Qt::ControlModifier);
    const StoredRow one = storedRow(*form, u"1"_s);
    const StoredRow three = storedRow(*form, u"3"_s);
    // Another program holds the file longer than the program waits to write.
    Database::SetBusyTimeoutMs(100);
    const auto restore = qScopeGuard([] { Database::SetBusyTimeoutMs(2000); });
    ClientData holder;
    holder.Open(fixture_->dbPath());
    // A second connection takes an exclusive lock and holds it while the command runs.
    holder.db().executeScript(u"BEGIN EXCLUSIVE"_s);
    if (what == u"delete") {
        fixture_->dialogs.Answers = {MessageService::IDOK};
        QTest::keyClick(form.get(), Qt::Key_F4);
    } else if (what == u"move") {
        auto* menu = control<QMenu>(*form, u"serverMenu"_s);
        QTimer::singleShot(0, menu, &QMenu::close);
        menu->exec(form->mapToGlobal(QPoint(200, 100)));
        for (QAction* item : control<QMenu>(*form, u"moveMenu"_s)->actions()) {
            if (item->text() == u"东京")
                item->trigger();
        }
    } else if (what == u"renew") {
        // The expiry dialog is accepted with its default choices; only the failure matters here.
        QVERIFY(inModal([&] { command(*form, u"endDateItem"_s)->trigger(); },
                        [&](QDialog& dialog) { control<QPushButton>(dialog, u"okButton"_s)->click(); }));
    } else {
        QVERIFY(inModal([&] { command(*form, u"passwordItem"_s)->trigger(); },
                        [&](QDialog& dialog) {
                            control<PasswordEdit>(dialog, u"newPassword"_s)->SetText(u"新的-Pa55"_s);
                            control<PasswordEdit>(dialog, u"repeatedPassword"_s)->SetText(u"新的-Pa55"_s);
                            control<QPushButton>(dialog, u"okButton"_s)->click();
                        }));
    }
    // The lock is released before the checks, because `storedRow` reads through the file as well
    // and would otherwise be blocked.
    holder.db().executeScript(u"ROLLBACK"_s);
    // Said once, with the reason; nothing stored, the list and the selection as they were.
    QCOMPARE(fixture_->dialogs.Errors.size(), 1);
    const QString error = fixture_->dialogs.Errors[0];
    // The headline names the command, and the next line gives the reason that the file is in use.
    QVERIFY2(error.startsWith(headline + u"\n数据文件正被另一个程序使用"_s), qPrintable(error));
    for (const auto& [id, before] : {std::pair{u"1"_s, one}, std::pair{u"3"_s, three}}) {
        const StoredRow now = storedRow(*form, id);
        QVERIFY(now.Found);
        QCOMPARE(now.GroupName, before.GroupName);
        QCOMPARE(now.EndDate, before.EndDate);
    }
    // Server 1's password is still "pw1", so the password case stored nothing either.
    QCOMPARE(form->Servers().password(u"1"_s), u"pw1"_s);
    QCOMPARE(form->GroupOnShow(), u"默认分组"_s);
    QCOMPARE(selectedIds(*form), (QStringList{u"1"_s, u"3"_s}));
}

void TestServerViews::changeOfSeveralEditsTheFirst()
{
    auto form = start();
    clickRow(*form, 1);
    // Clicking row 1 and then Shift-clicking row 2 selects servers 2 and 3 as a range.
    clickRow(*form, 2, Qt::ShiftModifier);
    QCOMPARE(selectedIds(*form), (QStringList{u"2"_s, u"3"_s}));
    QString opened;
    // F3 edits only the first selected server, whose host name is "127-0-0-16".
    QVERIFY(inModal([&] { QTest::keyClick(form.get(), Qt::Key_F3); },
                    [&](QDialog& editor) { opened = control<QLineEdit>(editor, u"hostNameEdit"_s)->text(); }));
    QCOMPARE(opened, u"127-0-0-16"_s);
    // Never silent: the status bar says which one.
    QCOMPARE(form->Notice(), u"选中了 2 台服务器，只修改第一台：127-0-0-16"_s);
}

void TestServerViews::selectingSeveral()
{
    auto form = start();
    ReportGrid* list = serverList(*form);
    clickRow(*form, 0);
    // Shift+Down extends the selection from server 1 to server 2.
    QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(selectedIds(*form), (QStringList{u"1"_s, u"2"_s}));
    // Ctrl+A selects every server of the group on show, which is three here.
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(selectedIds(*form), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
    // The menu key and Shift+F10 open the list's menu, which offers the commands on all of them.
    auto* menu = control<QMenu>(*form, u"serverMenu"_s);
    // Both key combinations must open the same server menu, with the commands for several servers
    // enabled.
    for (const QKeyCombination key : {QKeyCombination(Qt::Key_Menu), QKeyCombination(Qt::ShiftModifier, Qt::Key_F10)}) {
        QTest::keyClick(list, key.key(), key.keyboardModifiers());
        QVERIFY(menu->isVisible());
        for (const QString& name : {u"endDateItem"_s, u"passwordItem"_s, u"copyItem"_s, u"moveItem"_s})
            QVERIFY2(command(*form, name)->isEnabled(), qPrintable(name));
        // The menu is closed before the next key so each key is checked on its own.
        menu->close();
    }
    QCOMPARE(selectedIds(*form), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
}

void TestServerViews::groupListKeys_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("to");
    QTest::addColumn<QStringList>("expected");
    const QStringList everything = {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s};
    // `ViewRows` is the first group, 默认分组; Down moves to 香港.
    QTest::newRow("Down") << ViewRows << int(Qt::Key_Down) << ViewRows + 1 << QStringList{u"4"_s, u"5"_s};
    QTest::newRow("Up") << ViewRows + 2 << int(Qt::Key_Up) << ViewRows + 1 << QStringList{u"4"_s, u"5"_s};
    // Up from the first group goes into the view just above it, "即将到期".
    QTest::newRow("Up into a view") << ViewRows << int(Qt::Key_Up) << int(ExpiringRow)
                                    << QStringList{u"7"_s, u"3"_s, u"2"_s, u"4"_s};
    // Home goes to "全部服务器" at the top, and End goes to the last group, 东京.
    QTest::newRow("Home") << ViewRows + 1 << int(Qt::Key_Home) << int(AllServersRow) << everything;
    QTest::newRow("End") << int(AllServersRow) << int(Qt::Key_End) << ViewRows + 2
                         << QStringList{u"6"_s, u"7"_s, u"8"_s};
}

void TestServerViews::groupListKeys()
{
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, to);
    QFETCH(QStringList, expected);
    auto form = start();
    MainWindowFixture::clickGroupListRow(*form, from);
    ReportGrid* groups = groupList(*form);
    // Focus is set on the group list so the key reaches it rather than the server list.
    groups->setFocus();
    QTest::keyClick(groups, Qt::Key(key));
    // That group (or view) is shown at once, with one highlight: the mark and the selection agree.
    QCOMPARE(markedRow(*form), to);
    QCOMPARE(groups->SelectedRow(), to);
    QCOMPARE(listedIds(*form), expected);
    QCOMPARE(selectedIds(*form), expected.mid(0, 1));
    // For a view row the group on show is empty; for a group row it is that row's name.
    QCOMPARE(form->GroupOnShow(), to >= ViewRows ? groups->Model()->Cell(col(GroupColumn::Name), to) : QString());
    // Showing the chosen entry leaves focus on the group list, so the arrows can keep moving.
    QCOMPARE(QApplication::focusWidget(), groups);
}

void TestServerViews::tabOrder_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("next");
    QTest::newRow("groups, search") << u"groupList"_s << u"searchField"_s;
    QTest::newRow("search, servers") << u"searchField"_s << u"serverList"_s;
    QTest::newRow("servers, quick connect") << u"serverList"_s << u"quickAddress"_s;
    QTest::newRow("quick connect, options") << u"quickLogin"_s << u"resolutionBox"_s;
}

void TestServerViews::tabOrder()
{
    QFETCH(QString, from);
    QFETCH(QString, next);
    auto form = start();
    clickRow(*form, 0);
    // Two servers are selected so the case can show that Tab moves neither the selection nor the
    // current row.
    clickRow(*form, 2, Qt::ControlModifier);
    const QStringList selected = selectedIds(*form);
    const int current = serverList(*form)->currentIndex().row();
    auto* start = control<QWidget>(*form, from);
    auto* after = control<QWidget>(*form, next);
    // Focus is set directly on the starting widget, then Tab and Shift+Tab must move exactly one
    // step each way.
    start->setFocus(Qt::OtherFocusReason);
    QCOMPARE(QApplication::focusWidget(), start);
    QTest::keyClick(start, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), after);
    // Backtab is sent with Shift held, as the keyboard sends it.
    QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), start);
    // Tab never walks the list's cells nor moves its selection.
    QCOMPARE(selectedIds(*form), selected);
    QCOMPARE(serverList(*form)->currentIndex().row(), current);
    QCOMPARE(form->GroupOnShow(), u"默认分组"_s);
}

void TestServerViews::switchStartsAtTheTop()
{
    {
        ClientData data;
        data.Open(fixture_->dbPath());
        // Sixty more 东京 servers, with sort IDs 10 to 69 after 6 to 8 and expiry 100 days ahead,
        // make the list long enough to scroll.
        for (int i = 0; i < 60; ++i)
            data.db().execute(
                u"INSERT INTO Servers (ID, HostName,IP,Port,Account,EndDate,Descr,PWD,Ping,GroupID,GroupName,SortID) "
                "VALUES (?, ?, ?, 3389, 'a', ?, '', '', '', '300', '东京', ?)"_s,
                QString::number(1000 + i), u"more-%1"_s.arg(i), u"127.0.9.%1"_s.arg(i + 1),
                QString::number(Now + 100 * Day), 10 + i);
    }
    auto form = start();
    MainWindowFixture::clickGroup(*form, 2);
    ReportGrid* list = serverList(*form);
    // End moves to the last row and scrolls down.
    QTest::keyClick(list, Qt::Key_End);
    QVERIFY(list->verticalScrollBar()->value() > 0);
    MainWindowFixture::clickGroup(*form, 0);
    // Switching away and back must reset the scroll position, not keep it.
    MainWindowFixture::clickGroup(*form, 2);
    QCOMPARE(list->verticalScrollBar()->value(), 0);
    // After the switch the selection is the group's first server, 6.
    QCOMPARE(selectedIds(*form), QStringList{u"6"_s});
}

void TestServerViews::lastShownComesBack_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("a group") << ViewRows + 2;
    QTest::newRow("全部服务器") << int(AllServersRow);
    QTest::newRow("即将到期") << int(ExpiringRow);
}

void TestServerViews::lastShownComesBack()
{
    QFETCH(int, row);
    auto form = start();
    // With no saved choice, the first start shows the first group.
    QCOMPARE(markedRow(*form), ViewRows);  // the first start: the first group
    MainWindowFixture::clickGroupListRow(*form, row);
    const QStringList shown = listedIds(*form);
    const MainWindow::View view = form->ViewOnShow();
    // `restart` replaces the window; the mark, the selection, the view and the rows must all come
    // back.
    form = fixture_->restart(form);
    QCOMPARE(markedRow(*form), row);
    QCOMPARE(groupList(*form)->SelectedRow(), row);
    QCOMPARE(form->ViewOnShow(), view);
    QCOMPARE(listedIds(*form), shown);
    // A group that is gone by then: the first group.
    if (row >= ViewRows) {
        form->close();
        form.reset();
        {
            ClientData data;
            data.Open(fixture_->dbPath());
            // Removes 东京's servers and then the group itself, while no window is open.
            data.db().executeScript(
                u"DELETE FROM Servers WHERE GroupName='东京'; DELETE FROM Grouping WHERE ID='300';"_s);
        }
        form = start();
        // With the remembered group gone, the window falls back to the first group.
        QCOMPARE(markedRow(*form), ViewRows);
        QCOMPARE(form->GroupOnShow(), u"默认分组"_s);
    }
}

LANZHOU_TEST_MAIN_IN_PRIVATE_NETWORK(TestServerViews)
#include "TestServerViews.moc"
