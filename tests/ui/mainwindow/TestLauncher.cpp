// Opening Remote Desktop sessions from the main window: the server list's commands, the quick
// connect panel and the launcher, with a client stand-in that records what it was given.
#include "support/MainWindowFixture.h"
#include "support/PrivateNetwork.h"

#include "core/cipher/PasswordCipher.h"
#include "core/data/DataFile.h"
#include "core/monitor/PortCheck.h"
#include "core/monitor/StatusMonitor.h"
#include "core/rdp/RdpClient.h"
#include "core/rdp/SessionLauncher.h"
#include "core/servers/ServerService.h"
#include "platform/Platform.h"
#include "ui/dialogs/ServerEditorDialog.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/models/ServerListModel.h"
#include "ui/widgets/PasswordEdit.h"
#include "ui/widgets/ReportGrid.h"
#include "ui/widgets/StatusBar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Records each start in a folder of its own: a copy of the connection file (taken first, while the
// file is surely there), the arguments, the standard input and whether the cipher key setting
// reached it. Refuses the server's certificate once when asked to.
const QByteArray FakeClient = R"sh(#!/bin/sh
copy="$FAKE_RDP_LOG/copy-$$"
cp "$1" "$copy" 2>/dev/null
call="$FAKE_RDP_LOG/call-$(date +%s%N)"
mkdir "$call"
[ -f "$copy" ] && mv "$copy" "$call/file"
for a in "$@"; do printf '%s\n' "$a"; done > "$call/args"
cat > "$call/input"
env | grep -c '^LANZHOU_CIPHER_KEY=' > "$call/key"
touch "$call/done"
if [ -f "$FAKE_RDP_LOG/crash" ]; then
    kill -SEGV $$
fi
if [ -f "$FAKE_RDP_LOG/exit-code" ]; then
    exit "$(cat "$FAKE_RDP_LOG/exit-code")"
fi
if [ -f "$FAKE_RDP_LOG/refuse-certificate" ]; then
    rm "$FAKE_RDP_LOG/refuse-certificate"
    echo '@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @' >&2
    exit 143
fi
exit 0
)sh";

// One start of the fake client, read back by calls() from its log folder. Each field comes from
// one file the script writes there: args, input, file and key.
struct Call
{
    // The client's arguments, one per line, with blank lines dropped. Element 0 is the connection
    // file's path and the rest are the switches, which is why tests compare Arguments.mid(1).
    QStringList Arguments;
    // The client's standard input, byte for byte. For a server stored with password pw it reads
    // "pw\n".
    QByteArray Input;
    // Split on CRLF, the connection file's line ending. It is empty when the script could not copy
    // the file.
    QStringList File;  // the connection file's lines
    // Set from the grep count the script wrote. Anything but "0" reads as true, so a key file that
    // is missing (and reads as empty) also counts as having seen the key.
    bool SawCipherKey = false;
};

// Gives the whole file, or an empty array when it cannot be opened. A log file the script never
// wrote therefore reads as empty instead of stopping the test.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString lineStartingWith(const QStringList& lines, const QString& prefix)
{
    for (const QString& line : lines) {
        if (line.startsWith(prefix))
            return line;
    }
    return u"<none>"_s;
}

// Records the pages the program asks the desktop to open.
class PageRecorder : public QObject
{
    Q_OBJECT
public:
    // URLs in the order they were asked for; pagesOpen clears it between steps.
    QList<QUrl> Opened;
public slots:
    // QDesktopServices::setUrlHandler is given the method by the name "open". It must therefore
    // stay a slot with exactly this name and a QUrl argument.
    void open(const QUrl& url) { Opened.append(url); }
};

// These look-ups find a child by object name through control<>, so each string must match the
// widget's object name exactly.
ReportGrid* serverList(MainWindow& form)
{
    return control<ReportGrid>(form, u"serverList"_s);
}

QAction* action(MainWindow& form, const QString& name)
{
    return control<QAction>(form, name);
}

QLineEdit* quickAddress(MainWindow& form)
{
    return control<QLineEdit>(form, u"quickAddress"_s);
}

QSpinBox* quickPort(MainWindow& form)
{
    return control<QSpinBox>(form, u"quickPort"_s);
}

QLineEdit* quickAccount(MainWindow& form)
{
    return control<QLineEdit>(form, u"quickAccount"_s);
}

// PasswordEdit is read and written through Text()/SetText() rather than QLineEdit's
// text()/setText().
PasswordEdit* quickPassword(MainWindow& form)
{
    return control<PasswordEdit>(form, u"quickPassword"_s);
}

QPushButton* quickLogin(MainWindow& form)
{
    return control<QPushButton>(form, u"quickLogin"_s);
}

QPlainTextEdit* remark(MainWindow& form)
{
    return control<QPlainTextEdit>(form, u"remark"_s);
}

QSpinBox* sessionCount(MainWindow& form)
{
    return control<QSpinBox>(form, u"sessionCount"_s);
}

// The server the list shows selected; an empty record when none is.
ServerRecord selectedServer(MainWindow& form)
{
    // value(0) gives a default-constructed ServerRecord when nothing is selected, so its ID is
    // empty.
    return form.SelectedServers().value(0);
}

// The identifier of the server on row `row` of the list.
QString idOnRow(MainWindow& form, int row)
{
    // Reads IdRole from column 0 of the model's row, meaning the row as the list orders it now,
    // independent of the selection.
    return serverList(form)->model()->index(row, 0).data(ServerListModel::IdRole).toString();
}

// Opens the server list's menu as the menu key does, without a click that would select a row, and
// closes it again.
void openServerMenu(MainWindow& form)
{
    // The menu is found by its object name; the check below only proves that the key-style event
    // reached the viewport and opened it.
    ReportGrid* list = serverList(form);
    auto* menu = control<QMenu>(form, u"serverMenu"_s);
    const QPoint at(5, 5);
    // Sent with the Keyboard reason at (5,5) in viewport coordinates. No mouse press happens, so
    // the current selection, or lack of one, is what the menu sees.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &menuKey);
    QVERIFY(menu->isVisible());
    // Closed at once; callers only look at the enabled state of the actions after the menu was
    // opened.
    menu->close();
}

// Works in the server editor once the command opened it, then closes it.
void inEditor(MainWindow& form, std::function<void(QDialog& editor)> work)
{
    // The work is queued with a zero timer, so it runs inside the modal event loop of the command
    // the caller triggers next. Callers must call inEditor first and then trigger the command. The
    // scope guard closes the editor even when the work fails a check, so the command returns.
    QTimer::singleShot(0, &form, [&form, work] {
        auto* editor = control<QDialog>(form, u"serverEditor"_s);
        const auto close = qScopeGuard([editor] { editor->close(); });
        work(*editor);
    });
}

}  // namespace

// initTestCase prepares a home folder and a fake client shared by every test. init gives each test
// a new window fixture and an empty log folder, and cleanup checks that no connection file is left
// behind.
class TestLauncher : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commandsNeedASelectedServer();
    void rowClickCopiesTheServer();
    void f1OpensAsManySessionsAsAsked();
    void loginModeSwitches_data();
    void loginModeSwitches();
    void groupSwitchSelectsTheFirstServer();
    void severalServersAtOnce_data();
    void severalServersAtOnce();
    void enterInTheSearchConnectsTheMatch();
    void newPasswordOfSeveralReachesTheClient();
    void keyboardSelection_data();
    void keyboardSelection();
    void quickConnectFollowsTheSelectedServer();
    void doubleClick();
    void doubleClickOnARowWithoutAddressOpensNothing();
    void serverMenu();
    void optionsReachTheFile();
    void emptyStoredPasswordStillWritesTheLine();

    void quickConnectChecks_data();
    void quickConnectChecks();
    void quickConnectCleansTheFieldsAndOpensOneSession();
    void quickConnectAddress_data();
    void quickConnectAddress();
    void enterInTheQuickConnectFields();
    void typedBlanksAreDiscarded();
    void defaultButtons();

    void failedSessionsAreExplained_data();
    void failedSessionsAreExplained();
    void missingClientIsExplainedOnce();
    void launchesThatCannotStartAreExplained_data();
    void launchesThatCannotStartAreExplained();
    void launchesWithinTheHalfSecondKeepTheirFiles();
    void changedCertificate_data();
    void changedCertificate();
    void pagesOpen();

private:
    std::unique_ptr<MainWindow> start();
    QList<Call> calls() const;
    void addServer(const QString& id, const QString& group, int sortId, const QString& ip, const QString& password);

    // Holds the config and run folders that the XDG variables point to, and the fake client
    // script. It lives for the whole test case.
    QTemporaryDir home_;
    // Path of the fake client script. init puts it into LANZHOU_RDP_CLIENT before each test
    // because cleanup unsets that variable.
    QString client_;
    // Recreated in init; reset first in cleanup so the window is gone before the run folder is
    // checked.
    std::unique_ptr<MainWindowFixture> fixture_;
    // A new folder per test, so calls() only sees starts made by the current test.
    std::unique_ptr<QTemporaryDir> log_;
};

// Both XDG variables are set before any window exists. The runtime folder is created here because
// connection files are expected under run/lanzhou inside it.
void TestLauncher::initTestCase()
{
    QVERIFY(home_.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.filePath(u"config"_s)));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home_.filePath(u"run"_s)));
    QVERIFY(QDir().mkpath(home_.filePath(u"run"_s)));
    // The script is written once and made executable for its owner only; every test starts it
    // through client_.
    client_ = home_.filePath(u"fake-xfreerdp"_s);
    QFile script(client_);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(FakeClient);
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// The fixture comes first because the group below is written into its database. The log folder and
// FAKE_RDP_LOG follow so that each client started in this test records into it.
void TestLauncher::init()
{
    fixture_ = std::make_unique<MainWindowFixture>();
    log_ = std::make_unique<QTemporaryDir>();
    qputenv("LANZHOU_RDP_CLIENT", QFile::encodeName(client_));
    qputenv("FAKE_RDP_LOG", QFile::encodeName(log_->path()));
    StoredFile stored(fixture_->dbPath());
    // Adds the second group that clickGroup(…, 1) shows in several tests; servers reach it through
    // their GroupName column.
    stored.group(u"200"_s, u"第二组"_s);
}

// The window is destroyed before the check, so anything it removes on destruction has gone before
// the run folder is listed.
void TestLauncher::cleanup()
{
    fixture_.reset();
    qunsetenv("LANZHOU_RDP_CLIENT");
    // No connection file outlives its launch.
    QCOMPARE(QDir(home_.filePath(u"run/lanzhou"_s)).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList());
}

// Writes the row straight into the database. Other columns are derived from the id: for id 2 the
// host name is "web 2", the port "332", the account "admin2" and the remark "备注 2", with an end
// date one day after Now. For id 30 the port becomes "3330". The password is stored through
// StoredFile::currentValue keyed by the id, and the group id is always "gid".
void TestLauncher::addServer(const QString& id, const QString& group, int sortId, const QString& ip,
                             const QString& password)
{
    ClientData data;
    data.Open(fixture_->dbPath());
    data.db().execute(
        u"INSERT INTO Servers (ID, HostName,IP,Port,Account,EndDate,Descr,PWD,Ping,GroupID,GroupName,SortID) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
        id, u"web "_s + id, ip, u"33"_s + id, u"admin"_s + id, QString::number(Now + 86400), u"备注 "_s + id,
        StoredFile::currentValue(password, id), QString(), u"gid"_s, group, sortId);
}

// Every test gets its window here, after its servers were added, so the window reads them on
// start.
std::unique_ptr<MainWindow> TestLauncher::start()
{
    return fixture_->start(true);  // shortcut keys reach the active window only
}

// Call folders are named by a seconds-plus-nanoseconds stamp and listed by name, which follows the
// order in which clients started.
QList<Call> TestLauncher::calls() const
{
    QList<Call> result;
    const QDir log(log_->path());
    for (const QString& name : log.entryList({u"call-*"_s}, QDir::Dirs, QDir::Name)) {
        const QString folder = log.filePath(name);
        // "done" is touched last, after args, input and key, so a client still writing is skipped
        // now and picked up on the next QTRY round.
        if (!QFile::exists(folder + u"/done"_s))
            continue;
        Call call;
        call.Arguments = QString::fromUtf8(contentOf(folder + u"/args"_s)).split(u'\n', Qt::SkipEmptyParts);
        call.Input = contentOf(folder + u"/input"_s);
        call.File = QString::fromUtf8(contentOf(folder + u"/file"_s)).split(u"\r\n"_s, Qt::SkipEmptyParts);
        // grep -c writes the count followed by a newline, hence the trim before the comparison.
        call.SawCipherKey = contentOf(folder + u"/key"_s).trimmed() != "0";
        result.append(call);
    }
    return result;
}

// No row is selected when the window opens, so the toolbar and button commands start disabled.
void TestLauncher::commandsNeedASelectedServer()
{
    addServer(u"1"_s, u"默认分组"_s, 0, u"10.0.0.1"_s, u"pw"_s);
    auto form = start();
    QVERIFY(!action(*form, u"connectAction"_s)->isEnabled());
    QVERIFY(!action(*form, u"changeAction"_s)->isEnabled());
    QVERIFY(!action(*form, u"deleteAction"_s)->isEnabled());
    QVERIFY(!control<QPushButton>(*form, u"connectButton"_s)->isEnabled());
    QTest::keyClick(form.get(), Qt::Key_F1);  // a disabled action's key does nothing
    QVERIFY(fixture_->dialogs.Notices.isEmpty());

    // The menu's connect item stays enabled without a selection; triggering it answers with a
    // notice and starts nothing.
    QAction* connectItem = action(*form, u"connectItem"_s);
    QVERIFY(connectItem->isEnabled());
    connectItem->trigger();
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"请选择一个需要连接的服务器！"_s});
    QVERIFY(calls().isEmpty());
}

// Clicking row 1 selects server 2 and copies its stored fields into the quick connect panel and
// the remark box.
void TestLauncher::rowClickCopiesTheServer()
{
    addServer(u"1"_s, u"默认分组"_s, 0, u"10.0.0.1"_s, u"pw1"_s);
    addServer(u"2"_s, u"默认分组"_s, 1, u"10.0.0.2"_s, u"pw2"_s);
    auto form = start();
    // Typed before the click, so the check below proves the click clears it.
    quickPassword(*form)->SetText(u"typed"_s);
    MainWindowFixture::clickServer(*form, 1);

    const ServerRecord server = selectedServer(*form);
    QCOMPARE(server.ID, u"2"_s);
    QCOMPARE(serverList(*form)->SelectedRow(), 1);
    QCOMPARE(server.HostName, u"web 2"_s);
    QCOMPARE(server.Address, u"10.0.0.2"_s);
    QCOMPARE(server.Port, u"332"_s);
    QCOMPARE(server.Account, u"admin2"_s);
    // The password is read back through the server service, not from the record.
    QCOMPARE(form->Servers().password(server.ID), u"pw2"_s);
    QCOMPARE(server.Remark, u"备注 2"_s);
    QCOMPARE(server.EndDate, QString::number(Now + 86400));
    QCOMPARE(server.GroupID, u"gid"_s);
    QCOMPARE(server.GroupName, u"默认分组"_s);

    QCOMPARE(quickAddress(*form)->text(), u"10.0.0.2"_s);
    QCOMPARE(quickPort(*form)->value(), 332);
    QCOMPARE(quickAccount(*form)->text(), u"admin2"_s);
    QCOMPARE(quickPassword(*form)->Text(), QString());  // a password typed before is not offered to it
    QCOMPARE(remark(*form)->toPlainText(), u"备注 2"_s);
    // The remark box shows the remark; typing into it changes nothing.
    QVERIFY(remark(*form)->isReadOnly());
    QTest::keyClicks(remark(*form), u"x"_s);
    QCOMPARE(remark(*form)->toPlainText(), u"备注 2"_s);
    QVERIFY(action(*form, u"connectAction"_s)->isEnabled());
    QVERIFY(action(*form, u"changeAction"_s)->isEnabled());
    QVERIFY(action(*form, u"deleteAction"_s)->isEnabled());
    QVERIFY(control<QPushButton>(*form, u"connectButton"_s)->isEnabled());
    QVERIFY(calls().isEmpty());
}

// The test uses a file kept under a cipher key. The fake client's grep counts the variable even
// when its value is empty, so SawCipherKey staying false means the client's environment lacks the
// variable altogether.
void TestLauncher::f1OpensAsManySessionsAsAsked()
{
    // A file kept under the key setting: the client never sees the setting.
    qputenv("LANZHOU_CIPHER_KEY", QByteArray(64, 'b'));
    // The database from init is deleted and rebuilt under the key set above. The second group has
    // to be added again because init's copy went with the file.
    QVERIFY(QFile::remove(fixture_->dbPath()));
    StoredFile(fixture_->dbPath()).group(u"200"_s, u"第二组"_s);
    addServer(u"1"_s, u"默认分组"_s, 0, u"10.0.0.1"_s, u"pass word 1"_s);
    auto form = start();
    sessionCount(*form)->setValue(3);
    MainWindowFixture::clickServer(*form, 0);
    QTest::keyClick(form.get(), Qt::Key_F1);
    qputenv("LANZHOU_CIPHER_KEY", "");

    // Three calls, because the session count was set to 3 for one server.
    QTRY_COMPARE(calls().size(), 3);
    const QList<Call> made = calls();
    // Each session its own file, with the name the server gives, in a folder of its own.
    const QRegularExpression file(QRegularExpression::escape(home_.filePath(u"run/lanzhou/"_s)) +
                                  u"launch-[^/]+/web1-Lanzhou\\.rdp$"_s);
    QSet<QString> paths;
    for (const Call& call : made) {
        QVERIFY2(file.match(call.Arguments.value(0)).hasMatch(), qPrintable(call.Arguments.value(0)));
        paths.insert(call.Arguments.value(0));
        // Every launch carries the same switches, in this order, after the file path.
        QCOMPARE(call.Arguments.mid(1), QStringList({u"/cert:tofu"_s, u"/from-stdin:force"_s, u"/t:web 1"_s}));
        // The password goes through standard input, ending in one newline, with its spaces kept.
        QCOMPARE(call.Input, QByteArray("pass word 1\n"));
        QCOMPARE(call.File.size(), 43);
        QCOMPARE(lineStartingWith(call.File, u"full address:"_s), u"full address:s:10.0.0.1:331"_s);
        QCOMPARE(lineStartingWith(call.File, u"username:"_s), u"username:s:admin1"_s);
        // The password line carries a protected blob longer than 40 characters, and the plain
        // password appears nowhere in the file.
        QVERIFY(lineStartingWith(call.File, u"password 51:b:"_s).size() > 40);
        QVERIFY(!call.File.join(u'\n').contains(u"pass word"_s));
        QVERIFY(!call.SawCipherKey);
    }
    // Three distinct paths, one file for each session.
    QCOMPARE(paths.size(), 3);
    QVERIFY(fixture_->dialogs.Notices.isEmpty());
}

// Both forced-login radios add "/admin" ahead of the default switches. The default radio adds
// nothing.
void TestLauncher::loginModeSwitches_data()
{
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QStringList>("switches");
    // The session window is titled with the server's host name.
    QTest::newRow("默认") << u"loginDefault"_s << QStringList{u"/cert:tofu"_s, u"/from-stdin:force"_s, u"/t:web 1"_s};
    QTest::newRow("强制登陆1") << u"loginAdmin1"_s
                               << QStringList{u"/admin"_s, u"/cert:tofu"_s, u"/from-stdin:force"_s, u"/t:web 1"_s};
    QTest::newRow("强制登陆2") << u"loginAdmin2"_s
                               << QStringList{u"/admin"_s, u"/cert:tofu"_s, u"/from-stdin:force"_s, u"/t:web 1"_s};
}

void TestLauncher::loginModeSwitches()
{
    QFETCH(QString, radio);
    QFETCH(QStringList, switches);
    addServer(u"1"_s, u"默认分组"_s, 0, u"10.0.0.1"_s, u"pw"_s);
    auto form = start();
    // The radio is clicked before the server is selected, so the mode is read when the command
    // runs.
    control<QAbstractButton>(*form, radio)->click();
    MainWindowFixture::clickServer(*form, 0);
    action(*form, u"connectAction"_s)->trigger();
    QTRY_COMPARE(calls().size(), 1);
    const QList<Call> made = calls();
    // mid(1) drops the connection file path, which differs on every launch.
    QCOMPARE(made[0].Arguments.mid(1), switches);
}

// The second group shows servers 2 and 3 in SortID order, 0 then 1.
void TestLauncher::groupSwitchSelectsTheFirstServer()
{
    addServer(u"1"_s, u"默认分组"_s, 0, u"10.0.0.1"_s, u"pw1"_s);
    addServer(u"2"_s, u"第二组"_s, 0, u"10.0.0.2"_s, u"pw2"_s);
    addServer(u"3"_s, u"第二组"_s, 1, u"10.0.0.3"_s, u"pw3"_s);
    auto form = start();
    MainWindowFixture::clickServer(*form, 0);
    MainWindowFixture::clickGroup(*form, 1);
    QCOMPARE(serverList(*form)->model()->index(0, col(ServerColumn::Address)).data().toString(), u"10.0.0.2"_s);
    // The new list's first server is the selected one: never the server of the group before.
    QCOMPARE(serverList(*form)->SelectedRow(), 0);
    QCOMPARE(form->SelectedServers().size(), 1);
    QCOMPARE(selectedServer(*form).ID, u"2"_s);
    for (const QString& name : {u"connectAction"_s, u"changeAction"_s, u"deleteAction"_s})
        QVERIFY2(action(*form, name)->isEnabled(), qPrintable(name));
    QCOMPARE(remark(*form)->toPlainText(), u"备注 2"_s);
    QTest::keyClick(form.get(), Qt::Key_F1);
    QTRY_COMPARE(calls().size(), 1);
    QList<Call> made = calls();
    QCOMPARE(lineStartingWith(made[0].File, u"full address:"_s), u"full address:s:10.0.0.2:332"_s);
    QCOMPARE(made[0].Input, QByteArray("pw2\n"));
    QVERIFY(fixture_->dialogs.Notices.isEmpty());

    // Row 1 of the second group is server 3, so the file must use port 333 and stdin must carry
    // pw3.
    MainWindowFixture::clickServer(*form, 1);
    QTest::keyClick(form.get(), Qt::Key_F1);
    QTRY_COMPARE(calls().size(), 2);
    made = calls();
    QCOMPARE(lineStartingWith(made[1].File, u"full address:"_s), u"full address:s:10.0.0.3:333"_s);
    QCOMPARE(made[1].Input, QByteArray("pw3\n"));
}

// The rows fix where the question appears. Two servers with two each (4 sessions), one server with
// six, and five servers with one each start without a question. Three servers with two each (6
// sessions) ask first. Cancel then opens nothing and OK opens all six.
void TestLauncher::severalServersAtOnce_data()
{
    QTest::addColumn<int>("servers");  // selected: the first n of the group
    // The rows are repeated for F1, Enter in the list and the menu's connect item, so all three
    // paths share one rule.
    QTest::addColumn<int>("each");     // "多开界面："
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("answer");  // to the question, when there is one
    QTest::addColumn<bool>("asked");
    QTest::addColumn<int>("sessions");
    for (const char16_t* how : {u"F1", u"Enter", u"连   接"}) {
        const QString by = QString::fromUtf16(how);
        QTest::addRow("two servers, two each, %s", qPrintable(by)) << 2 << 2 << by << 0 << false << 4;
        QTest::addRow("three servers, two each, 取消, %s", qPrintable(by))
            << 3 << 2 << by << int(MessageService::IDCANCEL) << true << 0;
        QTest::addRow("three servers, two each, 确定, %s", qPrintable(by))
            << 3 << 2 << by << int(MessageService::IDOK) << true << 6;
    }
    // One server behaves as it always did: as many as asked, without a question.
    QTest::newRow("one server, six") << 1 << 6 << u"F1"_s << 0 << false << 6;
    QTest::newRow("five servers, one each") << 5 << 1 << u"F1"_s << 0 << false << 5;
}

void TestLauncher::severalServersAtOnce()
{
    QFETCH(int, servers);
    QFETCH(int, each);
    QFETCH(QString, how);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(int, sessions);
    for (int i = 1; i <= 5; ++i)
        addServer(QString::number(i), u"默认分组"_s, i - 1, u"10.0.2.%1"_s.arg(i), u"pw%1"_s.arg(i));
    auto form = start();
    sessionCount(*form)->setValue(each);
    MainWindowFixture::clickServer(*form, 0);
    ReportGrid* list = serverList(*form);
    // Ctrl-clicks add rows 1 to servers-1 to the row clickServer selected, so the first n servers
    // are selected.
    for (int row = 1; row < servers; ++row) {
        const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
    }
    QCOMPARE(form->SelectedServers().size(), servers);
    // The answer is queued before the command because the question is checked right after it
    // returns, without waiting.
    if (asked)
        fixture_->dialogs.Answers = {answer};
    if (how == u"F1")
        QTest::keyClick(form.get(), Qt::Key_F1);
    else if (how == u"Enter")
        QTest::keyClick(list, Qt::Key_Return);
    else
        action(*form, u"connectItem"_s)->trigger();
    QCOMPARE(fixture_->dialogs.Confirmations.size(), asked ? 1 : 0);
    if (asked) {
        const auto& question = fixture_->dialogs.Confirmations[0];
        // The question must name the number of servers and the total number of sessions, e.g. 3
        // servers and 6 sessions.
        QVERIFY2(question.Text.contains(u"%1 台服务器"_s.arg(servers)), qPrintable(question.Text));
        QVERIFY2(question.Text.contains(u"共 %1 个"_s.arg(servers * each)), qPrintable(question.Text));
        QCOMPARE(question.Caption, u"岚舟服务器管理"_s);
        QCOMPARE(question.Style, MessageService::StyleOkCancelQuestion | MessageService::StyleDefaultButton2);
    }
    QTRY_COMPARE(calls().size(), sessions);
    // One session per selected server, as many times as "多开界面：" says, each with its own password.
    QMap<QString, QByteArray> byAddress;
    QMap<QString, int> count;
    for (const Call& call : calls()) {
        const QString address = lineStartingWith(call.File, u"full address:"_s);
        ++count[address];
        byAddress[address] = call.Input;
    }
    // Nothing was opened, so there is nothing to count.
    if (sessions == 0)
        return;
    QCOMPARE(count.size(), servers);
    for (int i = 1; i <= servers; ++i) {
        const QString address = u"full address:s:10.0.2.%1:33%1"_s.arg(i);
        QCOMPARE(count.value(address), each);
        QCOMPARE(byAddress.value(address), (u"pw%1\n"_s.arg(i)).toUtf8());
    }
    QCOMPARE(fixture_->dialogs.Notices, QStringList());
}

// The search finds server 2 although it is in the second group and the first group is on show.
void TestLauncher::enterInTheSearchConnectsTheMatch()
{
    addServer(u"1"_s, u"默认分组"_s, 0, u"10.0.0.1"_s, u"pw1"_s);
    addServer(u"2"_s, u"第二组"_s, 0, u"10.0.0.2"_s, u"pw2"_s);
    auto form = start();
    auto* search = control<QLineEdit>(*form, u"searchField"_s);
    search->setFocus();
    QTest::keyClicks(search, u"0.0.2"_s);  // a server of another group than the one on show
    QCOMPARE(selectedServer(*form).ID, u"2"_s);
    QTest::keyClick(search, Qt::Key_Return);
    QTRY_COMPARE(calls().size(), 1);
    QCOMPARE(calls()[0].Input, QByteArray("pw2\n"));
    // With no match, Enter opens nothing.
    search->clear();
    QTest::keyClicks(search, u"nothing"_s);
    QTest::keyClick(search, Qt::Key_Return);
    QCOMPARE(form->SelectedServers().size(), 0);
    QVERIFY(fixture_->dialogs.Notices.isEmpty());
    QCOMPARE(calls().size(), 1);
}

// Servers 1 and 3 get a new password together; server 2, left out of the selection, keeps old2.
void TestLauncher::newPasswordOfSeveralReachesTheClient()
{
    for (int i = 1; i <= 3; ++i)
        addServer(QString::number(i), u"默认分组"_s, i - 1, u"10.0.3.%1"_s.arg(i), u"old%1"_s.arg(i));
    auto form = start();
    ReportGrid* list = serverList(*form);
    MainWindowFixture::clickServer(*form, 0);
    const QPoint third = list->visualRect(list->model()->index(2, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, third);
    // The dialog is modal, so it is filled and confirmed from a zero timer that runs inside its
    // event loop once passwordItem opens it.
    QTimer::singleShot(0, form.get(), [&] {
        auto* dialog = control<QDialog>(*form, u"passwordForManyDialog"_s);
        control<PasswordEdit>(*dialog, u"newPassword"_s)->SetText(u"同一个新密码"_s);
        control<PasswordEdit>(*dialog, u"repeatedPassword"_s)->SetText(u"同一个新密码"_s);
        control<QPushButton>(*dialog, u"okButton"_s)->click();
    });
    action(*form, u"passwordItem"_s)->trigger();
    // The selection of two servers survives the dialog, so the F1 below starts one session for
    // each.
    QCOMPARE(form->SelectedServers().size(), 2);
    // The offscreen platform leaves giving the activation back after a dialog to the test.
    QApplication::setActiveWindow(form.get());
    // Read through the launcher: both selected servers get it, the other keeps its own.
    QTest::keyClick(form.get(), Qt::Key_F1);
    QTRY_COMPARE(calls().size(), 2);
    // A plain click selects server 2 alone, so the third call must carry old2.
    MainWindowFixture::clickServer(*form, 1);
    QTest::keyClick(form.get(), Qt::Key_F1);
    QTRY_COMPARE(calls().size(), 3);
    QMap<QString, QByteArray> inputs;
    for (const Call& call : calls())
        inputs[lineStartingWith(call.File, u"full address:"_s)] = call.Input;
    QCOMPARE(inputs.value(u"full address:s:10.0.3.1:331"_s), u"同一个新密码\n"_s.toUtf8());
    QCOMPARE(inputs.value(u"full address:s:10.0.3.3:333"_s), u"同一个新密码\n"_s.toUtf8());
    QCOMPARE(inputs.value(u"full address:s:10.0.3.2:332"_s), QByteArray("old2\n"));
}

// Seven moves times four commands make 28 rows. Each checks that the command acts on the server
// the move selected.
void TestLauncher::keyboardSelection_data()
{
    QTest::addColumn<QString>("move");
    QTest::addColumn<QString>("command");
    for (const char16_t* move : {u"Down", u"Up", u"Page Down", u"Home", u"End", u"after delete", u"after reload"}) {
        for (const char16_t* command : {u"F1", u"F3", u"F4", u"Enter"}) {
            QTest::addRow("%s, %s", qPrintable(QString::fromUtf16(move)), qPrintable(QString::fromUtf16(command)))
                << QString::fromUtf16(move) << QString::fromUtf16(command);
        }
    }
}

// Every row starts from server 6 on row 5, ids running 1 to 30 down the list.
void TestLauncher::keyboardSelection()
{
    QFETCH(QString, move);
    QFETCH(QString, command);
    // Thirty servers: more than the list shows at once.
    for (int i = 1; i <= 30; ++i)
        addServer(QString::number(i), u"默认分组"_s, i - 1, u"10.0.1.%1"_s.arg(i), u"pw%1"_s.arg(i));
    auto form = start();
    ReportGrid* grid = serverList(*form);
    MainWindowFixture::clickServer(*form, 5);  // server 6
    QCOMPARE(selectedServer(*form).ID, u"6"_s);

    int expected = -1;  // the server the command must act on
    if (move == u"Down"_s) {
        QTest::keyClick(grid, Qt::Key_Down);
        // Down from server 6 gives server 7, and Up gives server 5.
        expected = 7;
    } else if (move == u"Up"_s) {
        QTest::keyClick(grid, Qt::Key_Up);
        expected = 5;
    } else if (move == u"Page Down"_s) {
        // How far Page Down goes depends on the view's height, so the target is read from the
        // grid. Row r holds server r+1 in this order.
        QTest::keyClick(grid, Qt::Key_PageDown);
        QVERIFY(grid->SelectedRow() > 6);
        expected = grid->SelectedRow() + 1;
    } else if (move == u"Home"_s) {
        QTest::keyClick(grid, Qt::Key_Home);
        expected = 1;
    } else if (move == u"End"_s) {
        QTest::keyClick(grid, Qt::Key_End);
        expected = 30;
    } else if (move == u"after delete"_s) {
        // The editor handler is queued first. The delete command then opens the editor for server
        // 6 and confirms with its action button.
        inEditor(*form, [](QDialog& editor) { control<QPushButton>(editor, u"actionButton"_s)->click(); });
        action(*form, u"deleteAction"_s)->trigger();
        QCOMPARE(fixture_->dialogs.Notices, QStringList{u"删除成功！"_s});
        fixture_->dialogs.Notices.clear();
        QCOMPARE(grid->SelectedRow(), 5);  // the next server took the deleted one's row
        // A window system gives the activation back to the window when its dialog closes; the
        // offscreen platform leaves that to the test.
        QApplication::setActiveWindow(form.get());
        expected = 7;
    } else {
        // Listed again in the opposite order: the same server stays selected, wherever it now is.
        form->File().Data().db().executeScript(u"UPDATE Servers SET SortID=100-SortID"_s);
        MainWindowFixture::clickGroup(*form, 0);
        QCOMPARE(idOnRow(*form, 0), u"30"_s);
        QCOMPARE(grid->SelectedRow(), 24);
        expected = 6;
    }
    const QString id = QString::number(expected);
    // Three views must agree: the list's highlighted row, SelectedServers() and the quick connect
    // address.
    QCOMPARE(idOnRow(*form, grid->SelectedRow()), id);  // what the list shows selected
    QCOMPARE(selectedServer(*form).ID, id);
    QCOMPARE(quickAddress(*form)->text(), u"10.0.1."_s + id);

    if (command == u"F1"_s || command == u"Enter"_s) {
        if (command == u"F1"_s)
            QTest::keyClick(form.get(), Qt::Key_F1);
        else
            QTest::keyClick(grid, Qt::Key_Return);
        QTRY_COMPARE(calls().size(), 1);
        const QList<Call> made = calls();
        // The port is "33" followed by the id, e.g. 337 for server 7 or 3330 for server 30.
        QCOMPARE(lineStartingWith(made[0].File, u"full address:"_s), u"full address:s:10.0.1.%1:33%1"_s.arg(id));
        QCOMPARE(made[0].Input, u"pw%1\n"_s.arg(id).toUtf8());
    } else {
        // F3 and F4 open a modal editor. The timer reads its title and host name and closes it so
        // keyClick returns. With no modal widget, opened stays empty and the comparison fails.
        QString opened;
        QTimer::singleShot(0, form.get(), [&] {
            if (QWidget* dialog = QApplication::activeModalWidget()) {
                opened = dialog->windowTitle() + u'|' + control<QLineEdit>(*dialog, u"hostNameEdit"_s)->text();
                dialog->close();
            }
        });
        QTest::keyClick(form.get(), command == u"F3"_s ? Qt::Key_F3 : Qt::Key_F4);
        // The title tells the change editor from the delete editor, and the host name names the
        // server acted on.
        QCOMPARE(opened, (command == u"F3"_s ? u"修改信息|web "_s : u"删除信息|web "_s) + id);
        QVERIFY(calls().isEmpty());
    }
    QVERIFY(fixture_->dialogs.Notices.isEmpty());
}

// The panel follows every change of the selection, including a keyboard move and an edit of the
// selected server.
void TestLauncher::quickConnectFollowsTheSelectedServer()
{
    addServer(u"1"_s, u"默认分组"_s, 0, u"10.0.0.1"_s, u"pw1"_s);
    addServer(u"2"_s, u"默认分组"_s, 1, u"10.0.0.2"_s, u"pw2"_s);
    auto form = start();
    MainWindowFixture::clickServer(*form, 0);
    quickPassword(*form)->SetText(u"typed for one"_s);
    QTest::keyClick(serverList(*form), Qt::Key_Down);
    QCOMPARE(quickAddress(*form)->text(), u"10.0.0.2"_s);
    QCOMPARE(quickPassword(*form)->Text(), QString());  // not offered to the other server

    // The server changed in the editor: the panel shows it as stored; a password typed for it stays.
    quickPassword(*form)->SetText(u"typed for two"_s);
    // The account typed into the panel gives way to the stored one once the edit is saved.
    quickAccount(*form)->setText(u"someone else"_s);
    inEditor(*form, [](QDialog& editor) {
        control<QLineEdit>(editor, u"addressEdit"_s)->setText(u"10.0.0.22"_s);
        control<QSpinBox>(editor, u"portEdit"_s)->setValue(3390);
        control<QLineEdit>(editor, u"accountEdit"_s)->setText(u"root"_s);
        control<QPlainTextEdit>(editor, u"remarkEdit"_s)->setPlainText(u"新备注"_s);
        control<QPushButton>(editor, u"actionButton"_s)->click();
    });
    action(*form, u"changeAction"_s)->trigger();
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"修改成功！"_s});
    QCOMPARE(quickAddress(*form)->text(), u"10.0.0.22"_s);
    QCOMPARE(quickPort(*form)->value(), 3390);
    QCOMPARE(quickAccount(*form)->text(), u"root"_s);
    QCOMPARE(quickPassword(*form)->Text(), u"typed for two"_s);
    QCOMPARE(remark(*form)->toPlainText(), u"新备注"_s);
    quickLogin(*form)->click();
    QTRY_COMPARE(calls().size(), 1);
    QCOMPARE(lineStartingWith(calls()[0].File, u"full address:"_s), u"full address:s:10.0.0.22:3390"_s);

    // A probe sweep writing the status column leaves what was typed into the panel alone.
    quickAddress(*form)->setText(u"10.9.9.9"_s);
    // Each StatusesChanged carries a list of ServerStatus as its first argument. sweptServer2
    // looks through every batch received so far for server 2.
    QSignalSpy swept(&form->Monitor(), &StatusMonitor::StatusesChanged);
    const auto sweptServer2 = [&] {
        for (const QList<QVariant>& batch : std::as_const(swept)) {
            for (const ServerStatus& result : batch.at(0).value<QList<ServerStatus>>()) {
                if (result.ID == u"2"_s)
                    return true;
            }
        }
        return false;
    };
    // The sweep is started at once instead of waiting for the monitor's own schedule; the test
    // waits until server 2 was reported.
    form->Monitor().SweepNow();
    QTRY_VERIFY(sweptServer2());
    // Server 2's status cell has left its checking text, so the sweep wrote the column.
    QVERIFY(serverList(*form)->model()->index(1, col(ServerColumn::Status)).data().toString() != u"检测中"_s);
    QCOMPARE(quickAddress(*form)->text(), u"10.9.9.9"_s);
    // A click on the server fills the panel again.
    MainWindowFixture::clickServer(*form, 1);
    QCOMPARE(quickAddress(*form)->text(), u"10.0.0.22"_s);
    QCOMPARE(quickPassword(*form)->Text(), u"typed for two"_s);
}

// A double-click opens as many sessions as the count says, here 2, for the clicked server.
void TestLauncher::doubleClick()
{
    addServer(u"1"_s, u"默认分组"_s, 0, u"10.0.0.1"_s, u"pw1"_s);
    addServer(u"2"_s, u"默认分组"_s, 1, u"10.0.0.2"_s, u"pw2"_s);
    auto form = start();
    sessionCount(*form)->setValue(2);
    MainWindowFixture::clickServer(*form, 1, true);
    QTRY_COMPARE(calls().size(), 2);
    const QList<Call> made = calls();
    QCOMPARE(lineStartingWith(made[1].File, u"full address:"_s), u"full address:s:10.0.0.2:332"_s);

    // The second click of a double-click below the last row still opens the selected server.
    QWidget* cells = serverList(*form)->viewport();
    // Five pixels above the viewport's bottom, well below the second and last row.
    const QPoint below(20, cells->height() - 5);
    QTest::mouseDClick(cells, Qt::LeftButton, {}, below);
    // Two more sessions, so four calls in all.
    QTRY_COMPARE(calls().size(), 4);
}

// A server with no address is still selected by the double-click, but nothing is started, left
// running, queued for deletion or announced.
void TestLauncher::doubleClickOnARowWithoutAddressOpensNothing()
{
    addServer(u"1"_s, u"默认分组"_s, 0, QString(), u"pw1"_s);
    auto form = start();
    MainWindowFixture::clickServer(*form, 0, true);
    QCOMPARE(selectedServer(*form).ID, u"1"_s);
    QCOMPARE(selectedServer(*form).HostName, u"web 1"_s);
    QVERIFY(fixture_->dialogs.Notices.isEmpty());
    QVERIFY(form->Launcher().RunningClients().isEmpty());
    QCOMPARE(form->Launcher().PendingFiles(), 0);
    QVERIFY(calls().isEmpty());
}

// Server 2 is in the second group, so the group shown on start is empty.
void TestLauncher::serverMenu()
{
    addServer(u"2"_s, u"第二组"_s, 0, u"10.0.0.2"_s, u"pw2"_s);
    auto form = start();  // the shown group has no servers
    openServerMenu(*form);
    const QStringList commands = {u"connectItem"_s,   u"changeItem"_s,   u"deleteItem"_s,
                                  u"connectAction"_s, u"changeAction"_s, u"deleteAction"_s};
    for (const QString& name : commands)
        QVERIFY2(!action(*form, name)->isEnabled(), qPrintable(name));
    QVERIFY(action(*form, u"addItem"_s)->isEnabled());

    MainWindowFixture::clickGroup(*form, 1);
    // The group switch selects the first row, so the selection is cleared to test a menu over rows
    // with none selected.
    serverList(*form)->clearSelection();
    openServerMenu(*form);  // rows but none selected: nothing changes
    QVERIFY(!action(*form, u"connectItem"_s)->isEnabled());
    QVERIFY(form->SelectedServers().isEmpty());

    // Once a row is selected, opening the menu enables all six commands and fills the quick
    // connect panel.
    serverList(*form)->SetSelectedRow(0);
    openServerMenu(*form);
    for (const QString& name : commands)
        QVERIFY2(action(*form, name)->isEnabled(), qPrintable(name));
    QVERIFY(control<QPushButton>(*form, u"connectButton"_s)->isEnabled());
    QCOMPARE(selectedServer(*form).Address, u"10.0.0.2"_s);
    QCOMPARE(quickAddress(*form)->text(), u"10.0.0.2"_s);
    action(*form, u"connectItem"_s)->trigger();
    QTRY_COMPARE(calls().size(), 1);
}

// The last resolution entry and all four boxes are set, so each option must show up in the written
// file.
void TestLauncher::optionsReachTheFile()
{
    addServer(u"1"_s, u"默认分组"_s, 0, u"10.0.0.1"_s, u"pw"_s);
    auto form = start();
    auto* resolution = control<QComboBox>(*form, u"resolutionBox"_s);
    resolution->setCurrentIndex(resolution->count() - 1);  // "最大化"
    for (const QString& name : {u"localDiskBox"_s, u"wallpaperBox"_s, u"fullScreenBox"_s, u"ignoreWarningsBox"_s})
        control<QCheckBox>(*form, name)->setChecked(true);
    MainWindowFixture::clickServer(*form, 0);
    action(*form, u"connectAction"_s)->trigger();
    QTRY_COMPARE(calls().size(), 1);
    const QList<Call> made = calls();
    const QStringList& file = made[0].File;
    // The first line gives the width, taken from the screen the window is on.
    QCOMPARE(file[0], u"desktopwidth:i:"_s + QString::number(form->screen()->geometry().width()));
    QCOMPARE(lineStartingWith(file, u"winposstr"_s), u"<none>"_s);
    // The reconnection line is written exactly once.
    QCOMPARE(file.filter(u"autoreconnection enabled:i:0"_s).size(), 1);
    QVERIFY(file.contains(u"drivestoredirect:s:*"_s));
    QVERIFY(file.contains(u"disable wallpaper:i:0"_s));
    QVERIFY(file.contains(u"screen mode id:i:0"_s));
}

// A server stored with an empty password still gets a password line, and stdin receives just the
// newline.
void TestLauncher::emptyStoredPasswordStillWritesTheLine()
{
    addServer(u"1"_s, u"默认分组"_s, 0, u"10.0.0.1"_s, QString());
    auto form = start();
    MainWindowFixture::clickServer(*form, 0);
    action(*form, u"connectAction"_s)->trigger();
    QTRY_COMPARE(calls().size(), 1);
    const QList<Call> made = calls();
    QCOMPARE(made[0].Input, QByteArray("\n"));
    const QString line = lineStartingWith(made[0].File, u"password 51:b:"_s);
    // mid(14) skips "password 51:b:", which is 14 characters. The hex that is left is decoded and
    // unprotected for this user, giving an empty array.
    QCOMPARE(Platform::UnprotectForUser(QByteArray::fromHex(line.mid(14).toLatin1())), QByteArray());
}

// The fields are checked in the order address, account, password, and only the first failure is
// told. Control characters alone count as an empty account, and whitespace alone as an empty
// address or password.
void TestLauncher::quickConnectChecks_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("focus");
    QTest::newRow("no address") << QString() << u"a"_s << u"p"_s << u"IP地址不可为空！"_s << u"quickAddress"_s;
    QTest::newRow("blank address") << u" \t "_s << u"a"_s << u"p"_s << u"IP地址不可为空！"_s << u"quickAddress"_s;
    QTest::newRow("no account") << u"10.0.0.5"_s << QString() << u"p"_s << u"账号不可为空！"_s << u"quickAccount"_s;
    QTest::newRow("control characters") << u"10.0.0.5"_s << u"\x01\x02"_s << u"p"_s << u"账号不可为空！"_s
                                        << u"quickAccount"_s;
    QTest::newRow("no password") << u"10.0.0.5"_s << u"a"_s << QString() << u"登录密码不可为空！"_s
                                 << u"quickPassword"_s;
    QTest::newRow("blank password") << u"10.0.0.5"_s << u"a"_s << u"   "_s << u"登录密码不可为空！"_s
                                    << u"quickPassword"_s;
    QTest::newRow("first failure only") << QString() << QString() << QString() << u"IP地址不可为空！"_s
                                        << u"quickAddress"_s;
}

// No servers exist, so the panel holds only what is set here. After the notice, focus must land on
// the field that failed.
void TestLauncher::quickConnectChecks()
{
    QFETCH(QString, ip);
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QString, notice);
    QFETCH(QString, focus);
    auto form = start();
    quickAddress(*form)->setText(ip);
    quickAccount(*form)->setText(account);
    quickPassword(*form)->SetText(password);
    quickLogin(*form)->click();
    QCOMPARE(fixture_->dialogs.Notices, QStringList{notice});
    // Focus is polled because it may settle only after the notice returns.
    QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), focus);
    QVERIFY(calls().isEmpty());
}

// A session count of 5 is ignored by the quick connect, which opens one session. The port stays at
// 331 from server 1 because only the address was replaced.
void TestLauncher::quickConnectCleansTheFieldsAndOpensOneSession()
{
    addServer(u"1"_s, u"默认分组"_s, 0, u"10.0.0.1"_s, u"stored"_s);
    auto form = start();
    sessionCount(*form)->setValue(5);
    MainWindowFixture::clickServer(*form, 0);       // fills address, port and account, not the password
    quickAddress(*form)->setText(u" 10.0.0.5 "_s);  // pasted text passes the typed-blank filter
    quickAccount(*form)->setText(u" admin "_s);
    quickPassword(*form)->SetText(u" p w "_s);
    quickLogin(*form)->click();
    QTRY_COMPARE(calls().size(), 1);
    const QList<Call> made = calls();
    QVERIFY(made[0].Arguments.first().startsWith(home_.filePath(u"run/lanzhou/launch-"_s)));
    // The quick connect's file has a fixed name rather than one built from a server's host name.
    QVERIFY(made[0].Arguments.first().endsWith(u"/临时登陆-Lanzhou.rdp"_s));
    QCOMPARE(lineStartingWith(made[0].File, u"full address:"_s), u"full address:s:10.0.0.5:331"_s);
    // The account keeps its spaces.
    QCOMPARE(lineStartingWith(made[0].File, u"username:"_s), u"username:s: admin "_s);
    // Every space is removed from the password: " p w " becomes "pw".
    QCOMPARE(made[0].Input, QByteArray("pw\n"));
    QVERIFY(fixture_->dialogs.Notices.isEmpty());
}

// When no port is given, 3389 is written. A full-width colon counts as a colon. An IPv6 address in
// brackets has the brackets removed before its port is written.
void TestLauncher::quickConnectAddress_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("line");  // of the connection file; empty: refused with the notice
    QTest::addColumn<QString>("notice");
    QTest::newRow("address") << u"10.0.0.5"_s << u"full address:s:10.0.0.5:3389"_s << QString();
    QTest::newRow("with its port") << u"10.0.0.5:3390"_s << u"full address:s:10.0.0.5:3390"_s << QString();
    QTest::newRow("full-width colon") << u"127.0.0.10：3391"_s << u"full address:s:127.0.0.10:3391"_s << QString();
    QTest::newRow("host name") << u"web.example"_s << u"full address:s:web.example:3389"_s << QString();
    QTest::newRow("IPv6") << u"fd00::5"_s << u"full address:s:fd00::5:3389"_s << QString();
    // The client reads the port after the last colon; in brackets the address would be taken for a name.
    QTest::newRow("IPv6 with port") << u"[fd00::5]：3392"_s << u"full address:s:fd00::5:3392"_s << QString();
    QTest::newRow("Chinese") << u"美国洛杉矶01"_s << QString() << ServerEditorDialog::AddressNotice;
    // An address part that is fine with a non-numeric port gets the address notice, while a
    // numeric port above 65535 gets the port notice.
    QTest::newRow("letters for a port") << u"10.0.0.5:x"_s << QString() << ServerEditorDialog::AddressNotice;
    QTest::newRow("port beyond the range") << u"10.0.0.5：65536"_s << QString() << ServerEditorDialog::PortNotice;
}

// The account is left at the panel's default, so only the address decides whether the session
// starts.
void TestLauncher::quickConnectAddress()
{
    QFETCH(QString, typed);
    QFETCH(QString, line);
    QFETCH(QString, notice);
    auto form = start();
    quickAddress(*form)->setText(typed);
    quickPassword(*form)->SetText(u"pw"_s);
    // Enter in a field of the panel is "登录".
    quickPassword(*form)->setFocus();
    QTest::keyClick(quickPassword(*form), Qt::Key_Return);
    if (line.isEmpty()) {
        QCOMPARE(fixture_->dialogs.Notices, QStringList{notice});
        QTRY_COMPARE(QApplication::focusWidget(), quickAddress(*form));
        QVERIFY(calls().isEmpty());
        return;
    }
    QTRY_COMPARE(calls().size(), 1);
    QCOMPARE(lineStartingWith(calls()[0].File, u"full address:"_s), line);
    QVERIFY(fixture_->dialogs.Notices.isEmpty());
}

// Key_Enter in each of the four fields, the port spin box included, starts one more session,
// giving a running total of 1 to 4.
void TestLauncher::enterInTheQuickConnectFields()
{
    auto form = start();
    quickAddress(*form)->setText(u"10.0.0.5"_s);
    quickPassword(*form)->SetText(u"pw"_s);
    int expected = 0;
    for (QWidget* field : {static_cast<QWidget*>(quickAddress(*form)), static_cast<QWidget*>(quickPort(*form)),
                           static_cast<QWidget*>(quickAccount(*form)), static_cast<QWidget*>(quickPassword(*form))}) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Enter);
        ++expected;
        QTRY_COMPARE(calls().size(), expected);
    }
}

// Typed blanks are dropped from the address and the password but kept in the account. The account
// starts from its default, so " x" gives "Administrator x".
void TestLauncher::typedBlanksAreDiscarded()
{
    auto form = start();
    QTest::keyClicks(quickAddress(*form), u"10. 0.0 .5"_s);
    QCOMPARE(quickAddress(*form)->text(), u"10.0.0.5"_s);
    QTest::keyClicks(quickPassword(*form), u" a b "_s);
    QCOMPARE(quickPassword(*form)->Text(), u"ab"_s);
    QTest::keyClicks(quickAccount(*form), u" x"_s);  // the account keeps what is typed
    QCOMPARE(quickAccount(*form)->text(), u"Administrator x"_s);
}

// Each default button puts back its field's default: Administrator for the account and 3389 for
// the port.
void TestLauncher::defaultButtons()
{
    auto form = start();
    quickAccount(*form)->setText(u"root"_s);
    quickPort(*form)->setValue(22);
    control<QPushButton>(*form, u"quickAccountDefault"_s)->click();
    control<QPushButton>(*form, u"quickPortDefault"_s)->click();
    QCOMPARE(quickAccount(*form)->text(), u"Administrator"_s);
    QCOMPARE(quickPort(*form)->value(), 3389);
}

void TestLauncher::failedSessionsAreExplained_data()
{
    // -1 makes the fake client kill itself with SIGSEGV, so the reason names signal 11. Other
    // values become its exit status.
    QTest::addColumn<int>("exitCode");    // -1: the client crashes
    QTest::addColumn<bool>("listening");  // something accepts connections on the server's port
    QTest::addColumn<QString>("reason");  // empty: nothing is said
    QTest::newRow("session closed") << 0 << false << QString();
    QTest::newRow("disconnected") << 1 << false << QString();
    QTest::newRow("logon failure") << 134 << false << u"账号或密码错误，服务器拒绝登录。"_s;
    QTest::newRow("wrong password") << 154 << false << u"账号或密码错误，服务器拒绝登录。"_s;
    QTest::newRow("locked out") << 135 << false << u"该账号已被锁定、停用或已过期。"_s;
    QTest::newRow("password expired") << 148 << false << u"该账号的密码已过期，需要先在服务器上修改密码。"_s;
    QTest::newRow("access denied") << 155 << false << u"该账号没有远程登录这台服务器的权限。"_s;
    QTest::newRow("name not found") << 140 << false << u"找不到这个主机名（域名解析失败）。"_s;
    // Exit code 147 is explained by whether the port answers, so it is tested with and without a
    // listener.
    QTest::newRow("transport failed, port closed")
        << 147 << false << u"端口 33890 没有应答：服务器没有开启远程桌面，或被防火墙挡住。"_s;
    QTest::newRow("transport failed, port open")
        << 147 << true << u"服务器在登录时断开了连接，多半是账号或密码错误。"_s;
    QTest::newRow("connection failed") << 131 << false
                                       << u"端口 33890 没有应答：服务器没有开启远程桌面，或被防火墙挡住。"_s;
    QTest::newRow("TLS failed") << 143 << false << u"无法与服务器建立安全连接。"_s;
    QTest::newRow("unknown") << 255 << false << u"远程桌面客户端出错退出（代码 255）。"_s;
    QTest::newRow("crashed") << -1 << false << u"远程桌面客户端意外终止（信号 11）。"_s;
}

// Needs a network of its own so that port 33890 on loopback is free and can be probed. Rows
// without it are skipped.
void TestLauncher::failedSessionsAreExplained()
{
    QFETCH(int, exitCode);
    QFETCH(bool, listening);
    QFETCH(QString, reason);
    if (!InPrivateNetwork())
        QSKIP(qPrintable(PrivateNetworkUnavailableReason()));
    // Loopback starts down in a new network namespace, so it is brought up first.
    QVERIFY(RunTool(u"ip"_s, {u"link"_s, u"set"_s, u"lo"_s, u"up"_s}));
    addServer(u"1"_s, u"默认分组"_s, 0, u"127.0.0.1"_s, u"pw"_s);
    ClientData data;
    data.Open(fixture_->dbPath());
    data.db().execute(u"UPDATE Servers SET Port=33890"_s);
    // A listener on the server's port, in this test's own network.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto closeListener = qScopeGuard([listener] { ::close(listener); });
    if (listening) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(33890);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int yes = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        QCOMPARE(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(::listen(listener, 4), 0);
    }
    // The crash marker works by existing, while the exit-code file holds the number the script
    // exits with.
    QFile marker(log_->filePath(exitCode < 0 ? u"crash"_s : u"exit-code"_s));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.write(QByteArray::number(exitCode));
    marker.close();

    auto form = start();
    sessionCount(*form)->setValue(2);  // two sessions that fail alike are told once
    MainWindowFixture::clickServer(*form, 0);
    action(*form, u"connectAction"_s)->trigger();
    QTRY_COMPARE(calls().size(), 2);
    // Both clients have ended, so their exit reports have come in.
    QTRY_VERIFY(form->Launcher().RunningClients().isEmpty());
    // What the ends bring is told from the event loop, after the port was asked where it must be.
    const auto settle = [] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    if (reason.isEmpty()) {
        settle();
        QVERIFY(fixture_->dialogs.Errors.isEmpty());
    } else {
        // One error for two sessions that failed alike, naming the server, its address and port,
        // and the reason.
        QTRY_COMPARE(fixture_->dialogs.Errors.size(), 1);
        QCOMPARE(fixture_->dialogs.Errors[0], u"无法连接服务器 web 1（127.0.0.1:33890）：\n"_s + reason);
        // The port probes have finished, and settling afterwards brings no second error.
        QTRY_VERIFY(form->findChildren<PortCheck*>().isEmpty());
        settle();
        QCOMPARE(fixture_->dialogs.Errors.size(), 1);
    }
    QVERIFY(fixture_->dialogs.Confirmations.isEmpty());
    QVERIFY(fixture_->dialogs.Notices.isEmpty());
}

// The client path points to a file that does not exist. Three sessions give a single notice that
// names the package and the path that was tried.
void TestLauncher::missingClientIsExplainedOnce()
{
    addServer(u"1"_s, u"默认分组"_s, 0, u"10.0.0.1"_s, u"pw"_s);
    qputenv("LANZHOU_RDP_CLIENT", QFile::encodeName(home_.filePath(u"not-installed"_s)));
    auto form = start();
    sessionCount(*form)->setValue(3);
    MainWindowFixture::clickServer(*form, 0);
    action(*form, u"connectAction"_s)->trigger();
    // Checked without waiting, so the notice is given while the command runs.
    QCOMPARE(fixture_->dialogs.Notices.size(), 1);
    QVERIFY(fixture_->dialogs.Notices[0].contains(u"freerdp2-x11"_s));
    QVERIFY(fixture_->dialogs.Notices[0].contains(u"not-installed"_s));
}

void TestLauncher::launchesThatCannotStartAreExplained_data()
{
    QTest::addColumn<QString>("hostName");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("folderTaken");  // the private folder is a file: nothing can be written there
    QTest::addColumn<QString>("reason");    // empty: the session starts
    // 300 characters of 3 UTF-8 bytes each make 900 bytes, far beyond a 255-byte file name, and
    // the launch must still start.
    const QString longName = QString(300, u'长');
    QTest::newRow("a host name too long for a file name") << longName << u"pw"_s << false << QString();
    // A password of 171 of these characters is refused before any client starts, while 170 is
    // accepted.
    QTest::newRow("a password too long for the client") << u"web"_s << QString(171, u'密') << false << u"密码太长"_s;
    QTest::newRow("as long as the client takes") << u"web"_s << QString(170, u'密') << false << QString();
    QTest::newRow("no folder for the connection file") << u"web"_s << u"pw"_s << true << u"无法写入连接文件"_s;
}

void TestLauncher::launchesThatCannotStartAreExplained()
{
    QFETCH(QString, hostName);
    QFETCH(QString, password);
    QFETCH(bool, folderTaken);
    QFETCH(QString, reason);
    addServer(u"1"_s, u"默认分组"_s, 0, u"10.0.0.1"_s, password);
    {
        ClientData data;
        data.Open(fixture_->dbPath());
        data.db().execute(u"UPDATE Servers SET HostName=?"_s, hostName);
    }
    const QString folder = home_.filePath(u"run/lanzhou"_s);
    // The private folder is replaced by a plain file of the same name, so no connection file can
    // be written.
    if (folderTaken) {
        QDir(folder).removeRecursively();
        QFile taken(folder);
        QVERIFY(taken.open(QIODevice::WriteOnly));
    }
    // The plain file is removed after the test, so later tests can create the folder again.
    const auto restore = qScopeGuard([&] {
        if (folderTaken)
            QFile::remove(folder);
    });
    auto form = start();
    MainWindowFixture::clickServer(*form, 0);
    sessionCount(*form)->setValue(3);
    action(*form, u"connectAction"_s)->trigger();
    if (reason.isEmpty()) {
        QTRY_COMPARE(calls().size(), 3);
        QCOMPARE(calls()[0].Input, password.toUtf8() + '\n');
        // The name of the written file stays within 255 bytes, however long the host name is.
        QVERIFY(QFileInfo(calls()[0].Arguments.value(0)).fileName().toUtf8().size() <= 255);
        QVERIFY(fixture_->dialogs.Errors.isEmpty());
        return;
    }
    // Told once for the command, naming the server and the reason; no client was started.
    QCOMPARE(fixture_->dialogs.Errors.size(), 1);
    QVERIFY2(fixture_->dialogs.Errors[0].contains(hostName), qPrintable(fixture_->dialogs.Errors[0]));
    QVERIFY2(fixture_->dialogs.Errors[0].contains(reason), qPrintable(fixture_->dialogs.Errors[0]));
    // No client process object was created and no file waits for deletion.
    QVERIFY(form->findChildren<RdpClientProcess*>().isEmpty());
    QCOMPARE(form->Launcher().PendingFiles(), 0);  // and no file was left to wait for one
    QCOMPARE(calls().size(), 0);
}

void TestLauncher::launchesWithinTheHalfSecondKeepTheirFiles()
{
    auto form = start();
    quickAddress(*form)->setText(u"10.0.0.1"_s);
    quickAccount(*form)->setText(u"admin"_s);
    quickPassword(*form)->SetText(u"first"_s);
    quickLogin(*form)->click();
    // A second quick connect while the first one's file still waits for its client: the file goes
    // by a timer, FileLifetimeMs after its launch.
    QCOMPARE(form->Launcher().PendingFiles(), 1);
    quickAddress(*form)->setText(u"10.0.0.2"_s);
    quickPassword(*form)->SetText(u"second"_s);
    quickLogin(*form)->click();
    // Each launch keeps its own file until its own timer ends, so a second launch does not remove
    // the first one's file.
    QCOMPARE(form->Launcher().PendingFiles(), 2);
    QTRY_COMPARE(calls().size(), 2);
    // Both files go once their time is up; the clients do not wait for that.
    QTRY_COMPARE(form->Launcher().PendingFiles(), 0);
    QCOMPARE(QDir(home_.filePath(u"run/lanzhou"_s)).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList());
    const QList<Call> made = calls();
    QVERIFY(made[0].Arguments.value(0) != made[1].Arguments.value(0));
    QSet<QString> seen;
    for (const Call& call : made) {
        const QString address = lineStartingWith(call.File, u"full address:"_s);
        // Each client read the file of its own launch, with its own address, and its own password.
        QCOMPARE(call.Input == "first\n", address == u"full address:s:10.0.0.1:3389"_s);
        QCOMPARE(call.Input == "second\n", address == u"full address:s:10.0.0.2:3389"_s);
        seen.insert(address);
    }
    QCOMPARE(seen.size(), 2);
}

void TestLauncher::changedCertificate_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("starts");
    QTest::addColumn<QByteArray>("remembered");
    const QByteArray other = "10.0.0.9 331 11:22 Q04= Q04=\n";
    QTest::newRow("trusted") << int(MessageService::IDOK) << 2 << other;
    QTest::newRow("refused") << int(MessageService::IDCANCEL) << 1 << "10.0.0.1 331 aa:bb Q04= Q04=\n" + other;
}

void TestLauncher::changedCertificate()
{
    QFETCH(int, answer);
    QFETCH(int, starts);
    QFETCH(QByteArray, remembered);
    // The client's list of known hosts sits under XDG_CONFIG_HOME, which initTestCase points into
    // home_.
    const QString known = home_.filePath(u"config/freerdp/known_hosts2"_s);
    QVERIFY(QDir().mkpath(QFileInfo(known).absolutePath()));
    QFile list(known);
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("10.0.0.1 331 aa:bb Q04= Q04=\n10.0.0.9 331 11:22 Q04= Q04=\n");
    list.close();
    // The marker only needs to exist. The script removes it on its first start and exits with the
    // warning, so any second start succeeds.
    QFile(log_->filePath(u"refuse-certificate"_s)).open(QIODevice::WriteOnly);

    addServer(u"1"_s, u"默认分组"_s, 0, u"10.0.0.1"_s, u"pw1"_s);
    auto form = start();
    MainWindowFixture::clickServer(*form, 0);
    fixture_->dialogs.Answers = {answer};
    action(*form, u"connectAction"_s)->trigger();
    // The question waits until the first client has ended, and it names the server with its
    // address and port.
    QTRY_COMPARE(fixture_->dialogs.Confirmations.size(), 1);
    QVERIFY(fixture_->dialogs.Confirmations[0].Text.contains(u"web 1（10.0.0.1:331）"_s));
    QCOMPARE(fixture_->dialogs.Confirmations[0].Caption, u"服务器证书已改变"_s);
    QTRY_COMPARE(calls().size(), starts);
    QTRY_VERIFY(form->Launcher().RunningClients().isEmpty());
    // The last start still sends the stored password.
    QCOMPARE(calls().last().Input, QByteArray("pw1\n"));
    QCOMPARE(contentOf(known), remembered);
    // The question was asked only once, even when the client was started a second time.
    QCOMPARE(fixture_->dialogs.Confirmations.size(), 1);
}

void TestLauncher::pagesOpen()
{
    // Requests to open https pages go to the recorder instead of a browser while the handler is
    // set.
    PageRecorder pages;
    QDesktopServices::setUrlHandler(u"https"_s, &pages, "open");
    auto form = start();
    control<QPushButton>(*form, u"helpButton"_s)->click();
    QCOMPARE(pages.Opened, QList<QUrl>{QUrl(MainWindow::HelpPage)});
    QVERIFY(MainWindow::HelpPage.endsWith(u"/3389.html"_s));

    pages.Opened.clear();
    auto* status = control<StatusBar>(*form, u"statusBar"_s);
    // Clicks on the label and on the clock open nothing.
    QTest::mouseClick(status, Qt::LeftButton, {}, QPoint(30, 9));   // the label
    QTest::mouseClick(status, Qt::LeftButton, {}, QPoint(200, 9));  // the clock
    QVERIFY(pages.Opened.isEmpty());
    // A click on the third panel opens the help page.
    QTest::mouseClick(status, Qt::LeftButton, {}, QPoint(300, 9));
    // Right of every panel counts as the last one: a window wider than the panels together.
    form->resize(1200, 800);
    QTRY_COMPARE(status->width(), 1200);
    // The three panels together are narrower than 1100, so the click at x=1100 falls to the right
    // of all of them.
    QVERIFY(status->PanelWidth(0) + status->PanelWidth(1) + status->PanelWidth(2) < 1100);
    QTest::mouseClick(status, Qt::LeftButton, {}, QPoint(1100, 9));
    QCOMPARE(pages.Opened, QList<QUrl>({QUrl(MainWindow::HelpPage), QUrl(MainWindow::HelpPage)}));
    QCOMPARE(fixture_->dialogs.Notices, QStringList());

    // Nothing here can open it (no desktop, no browser): the window says where the page is.
    QDesktopServices::unsetUrlHandler(u"https"_s);
    control<QPushButton>(*form, u"helpButton"_s)->click();
    QCOMPARE(fixture_->dialogs.Notices.size(), 1);
    QVERIFY2(fixture_->dialogs.Notices[0].contains(MainWindow::HelpPage), qPrintable(fixture_->dialogs.Notices[0]));
}

LANZHOU_TEST_MAIN_IN_PRIVATE_NETWORK(TestLauncher)
#include "TestLauncher.moc"
