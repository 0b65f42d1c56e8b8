// The startup password: the check before the main window shows, the forgotten-password reset,
// and the dialog that sets, changes and removes the password.
#include "support/MainWindowFixture.h"
#include "support/PrivateNetwork.h"

#include "core/cipher/PasswordCipher.h"
#include "core/data/DataFile.h"
#include "core/servers/ServerService.h"
#include "ui/dialogs/MessageBoxes.h"
#include "ui/mainwindow/GroupList.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/widgets/PasswordEdit.h"
#include "ui/widgets/ReportGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {
// The key text that init puts into the environment under PasswordCipher::KeySetting; cipher()
// parses the same text, so anything encrypted here can be read by the window that the fixture
// starts.
const QByteArray keyHex = "8c1b7f0e6a5d4c3b2a190817f6e5d4c3b2a1908f7e6d5c4b3a29180f7e6d5c4b"_ba;
// The startup password that most tests store. The "case and blanks count" row changes its case and
// appends a space to make two wrong entries.
const QString right = u"right密码"_s;
// The error that startupCheck expects after each wrong entry that still leaves another try.
const QString retry = u"密码错误，请重试！"_s;
// The error that startupCheck expects instead of retry after the third wrong entry, after which no
// further prompt opens.
const QString tooMany = u"密码错误过多，程序将退出！"_s;

using Entry = ScriptedDialogs::Entry;
using Entries = QList<Entry>;

// Builds a new cipher under the same key as the started window. It writes earlier-version server
// passwords and checks the older readable form of SoftPwd.
PasswordCipher cipher()
{
    return PasswordCipher(PasswordCipher::ParseKey(keyHex));
}

// The server passwords of the file that storeFile writes.
const QStringList ServerPasswords = {u"pwd1"_s, u"pwd2"_s, u"pwd3"_s};

// These helpers look up the window's or dialog's children by the object name passed to control<T>,
// so the names here must match the ones the widgets carry.
ReportGrid* serverList(MainWindow& form)
{
    return control<ReportGrid>(form, u"serverList"_s);
}

ReportGrid* groupList(MainWindow& form)
{
    return control<ReportGrid>(form, u"groupList"_s);
}

// The settings dialog exists as a child of the window before it is ever shown, which lets
// dialogLayout read its properties without opening it.
QDialog* passwordSettingDialog(MainWindow& form)
{
    return control<QDialog>(form, u"startupPasswordDialog"_s);
}

PasswordEdit* field(QDialog& dialog, const QString& name)
{
    return control<PasswordEdit>(dialog, name);
}

// Opens "密码设置" with "启动密码" as the user does, works in it, and closes it when the work left it
// open.
void inPasswordDialog(MainWindow& form, std::function<void(QDialog& dialog)> work)
{
    // The work is queued before the click, so it runs from the event loop once the click has
    // opened the dialog.
    QTimer::singleShot(0, &form, [&form, work] {
        QDialog* dialog = passwordSettingDialog(form);
        // The guard runs after work even when a QVERIFY inside it returns early, so a failing
        // check cannot leave the dialog open.
        const auto close = qScopeGuard([dialog] {
            // A dialog that "确定" or Esc already closed is not rejected a second time.
            if (dialog->isVisible())
                dialog->reject();
        });
        work(*dialog);
    });
    // Callers check results right after this call returns, which relies on the click returning
    // only once the queued work has run.
    control<QPushButton>(form, u"passwordButton"_s)->click();
}

// Types the three fields of "密码设置" and presses "确定".
void changePassword(MainWindow& form, const QString& old, const QString& next, const QString& repeated)
{
    // Capturing by reference holds because, as in inPasswordDialog, the work has finished before
    // this function returns.
    inPasswordDialog(form, [&](QDialog& dialog) {
        field(dialog, u"oldPassword"_s)->SetText(old);
        field(dialog, u"newPassword"_s)->SetText(next);
        field(dialog, u"repeatedPassword"_s)->SetText(repeated);
        control<QPushButton>(dialog, u"okButton"_s)->click();
    });
}
}  // namespace

// QtTest calls every private slot below as a test function, except init and cleanup. It runs those
// two around each test function and around each data row of a *_data pair.
class TestStartupPassword : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // Each *_data slot declares columns and rows; QFETCH in the matching slot reads one row per
    // run.
    void startupCheck_data();
    void startupCheck();
    void nothingShownOrLoadedWhilePromptIsOpen();
    void completedResetErasesServersOnly();
    void failedResetChangesNothing();
    void refusedKeySettingEndsTheStart();
    void refusedDataFolderEndsTheStart();
    void shortOlderPasswordsAreConfirmed_data();
    void shortOlderPasswordsAreConfirmed();
    void runReturnsWhenTheStartEnds_data();
    void runReturnsWhenTheStartEnds();

    void passwordOfAnEarlierVersion();
    void unreadableFileEndsTheStartBeforeAnyPrompt();

    void passwordDialog_data();
    void passwordDialog();
    void newPasswordAskedAtNextStart();
    void longPasswords_data();
    void longPasswords();
    void serverPasswordsFollowEveryChange();
    void dialogLayout();

private:
    // The fixture owns a temporary data folder, and every file here is written and read at this
    // path.
    QString dbPath() const { return fixture_->dbPath(); }
    // A file with two groups and three servers, and the startup password when one is given.
    void storeFile(const QString& password);
    // Starts a window through the fixture, which answers the window's prompts and message boxes
    // from fixture_->dialogs.
    std::unique_ptr<MainWindow> start();
    // Reads SoftPwd through a separate ClientData connection, so it reports what is in the file
    // rather than the window's copy.
    QString storedSoftPwd();
    // Whether the file holds `password` as its startup password (none for the empty text): the key
    // made from it matches the file's key record, and SoftPwd holds the verifier alone.
    bool storedPasswordIs(const QString& password);
    // The servers' passwords as the window reads them for a session.
    static QStringList serverPasswords(MainWindow& form);

    // Created anew in init and destroyed in cleanup, so no window, scripted answers or file
    // carries over between rows.
    std::unique_ptr<MainWindowFixture> fixture_;
};

void TestStartupPassword::init()
{
    fixture_ = std::make_unique<MainWindowFixture>();
    // Every start in a test finds this key unless the test overrides it, as
    // refusedKeySettingEndsTheStart does with an invalid value.
    qputenv(PasswordCipher::KeySetting, keyHex);
}

void TestStartupPassword::cleanup()
{
    fixture_.reset();
    qunsetenv(PasswordCipher::KeySetting);
}

// The servers "1" and "2" go into "默认分组" at indices 0 and 1, and server "3" goes into the group
// "second". A start therefore shows two rows for the default group.
void TestStartupPassword::storeFile(const QString& password)
{
    StoredFile fixture(dbPath());
    fixture.group(u"200"_s, u"second"_s);
    fixture.server(u"1"_s, u"默认分组"_s, 0);
    fixture.server(u"2"_s, u"默认分组"_s, 1);
    fixture.server(u"3"_s, u"second"_s, 0);
    // With an empty password no startup password is written, so a start opens the window with no
    // prompt.
    if (!password.isEmpty())
        fixture.startupPassword(password);
}

std::unique_ptr<MainWindow> TestStartupPassword::start()
{
    return fixture_->start();
}

QString TestStartupPassword::storedSoftPwd()
{
    // A fresh connection per call, closed when data goes out of scope.
    ClientData data;
    data.Open(dbPath());
    ConnectionSettings settings;
    data.ReadSettings(settings);
    return settings.SoftPwd;
}

bool TestStartupPassword::storedPasswordIs(const QString& password)
{
    ClientData data;
    data.Open(dbPath());
    ConnectionSettings setup;
    data.ReadSettings(setup);
    // Without a key record the answer is false for any password, including the empty one.
    const std::optional<FieldKeyRecord> record = data.ReadFieldKey();
    if (!record)
        return false;
    // The "no password" case needs a key record whose Source is not "password", and an empty
    // SoftPwd.
    if (password.isEmpty())
        return setup.SoftPwd.isEmpty() && record->Source != u"password"_s;
    // Rebuilds the key from the candidate password, using the record's salt (stored as hex text)
    // and its ops and memory limits.
    const PasswordCipher::Key key = PasswordVault::PasswordKey(password, QByteArray::fromHex(record->Salt.toLatin1()),
                                                               {quint64(record->OpsLimit), quint64(record->MemLimit)});
    // All three conditions must hold: the record says the key came from a password, the rebuilt
    // key has the recorded id, and SoftPwd is the verifier mark followed by that id and nothing
    // else.
    return record->Source == u"password"_s && PasswordVault::KeyId(key) == record->KeyId &&
           setup.SoftPwd == PasswordVault::VerifierMark.toString() + record->KeyId;
}

QStringList TestStartupPassword::serverPasswords(MainWindow& form)
{
    QStringList passwords;
    // Uses the window's own connection, so it sees the servers as the running window does. The ID
    // order gives "1", "2", "3" for storeFile's servers, matching ServerPasswords.
    Statement query = form.File().Data().db().prepare(u"SELECT ID FROM Servers ORDER BY ID"_s);
    // Each password goes through the window's ServerService, so the list shows whether the window
    // can still decrypt them under its current key.
    while (query.next())
        passwords << form.Servers().password(query.text(0));
    return passwords;
}

void TestStartupPassword::startupCheck_data()
{
    QTest::addColumn<Entries>("entries");
    // Every answer is consumed by a reset confirmation; rows with no Forgot entry leave the list
    // empty.
    QTest::addColumn<QList<int>>("answers");  // confirmations of the reset
    QTest::addColumn<bool>("started");
    // Each prompt opens showing the previous wrong entry. For example, "a" then "b" gives the
    // initial texts empty, "a" and "b".
    QTest::addColumn<QStringList>("initials");  // the field's text as each prompt opened
    QTest::addColumn<QStringList>("errors");

    const auto login = ScriptedDialogs::Login;
    const int ok = MessageService::IDOK;
    const int cancel = MessageService::IDCANCEL;
    QTest::newRow("right at once") << Entries{login(right)} << QList<int>{} << true << QStringList{QString()}
                                   << QStringList{};
    // Two wrong entries give two retry errors, and the third entry starts the window.
    QTest::newRow("wrong, wrong, right") << Entries{login(u"a"_s), login(u"b"_s), login(right)} << QList<int>{} << true
                                         << QStringList{QString(), u"a"_s, u"b"_s} << QStringList{retry, retry};
    // The fourth scripted entry is never taken. The third wrong entry ends the start with tooMany,
    // not retry.
    QTest::newRow("three wrong, no fourth prompt")
        << Entries{login(u"a"_s), login(u"b"_s), login(u"c"_s), login(right)} << QList<int>{} << false
        << QStringList{QString(), u"a"_s, u"b"_s} << QStringList{retry, retry, tooMany};
    // An empty entry is compared like any other and is wrong against the stored password.
    QTest::newRow("empty entry is wrong") << Entries{login(QString()), login(right)} << QList<int>{} << true
                                          << QStringList{QString(), QString()} << QStringList{retry};
    QTest::newRow("case and blanks count")
        << Entries{login(u"RIGHT密码"_s), login(right + u' '), login(right)} << QList<int>{} << true
        << QStringList{QString(), u"RIGHT密码"_s, right + u' '} << QStringList{retry, retry};
    // Cancel ends the start without an error message, so the scripted right entry that follows is
    // never used.
    QTest::newRow("cancel ends") << Entries{ScriptedDialogs::Cancel(), login(right)} << QList<int>{} << false
                                 << QStringList{QString()} << QStringList{};
    QTest::newRow("close box ends") << Entries{ScriptedDialogs::CloseBox(), login(right)} << QList<int>{} << false
                                    << QStringList{QString()} << QStringList{};
    // Cancelling the first confirmation returns to login. The right entry is taken without a third
    // initial text being recorded, and the only error is the one for "a".
    QTest::newRow("reset cancelled at first question")
        << Entries{login(u"a"_s), ScriptedDialogs::Forgot(), login(right)} << QList<int>{cancel} << true
        << QStringList{QString(), u"a"_s} << QStringList{retry};
    // The first confirmation is accepted and the second cancelled, which also leaves the file
    // untouched and lets the right entry start the window.
    QTest::newRow("reset cancelled at second question")
        << Entries{ScriptedDialogs::Forgot(), login(right)} << QList<int>{ok, cancel} << true << QStringList{QString()}
        << QStringList{};
}

void TestStartupPassword::startupCheck()
{
    QFETCH(Entries, entries);
    QFETCH(QList<int>, answers);
    QFETCH(bool, started);
    QFETCH(QStringList, initials);
    QFETCH(QStringList, errors);

    storeFile(right);
    // Taken before the start so that every route through the prompt can be shown to leave SoftPwd
    // as it was.
    const QString before = storedSoftPwd();
    fixture_->dialogs.Entries = entries;
    fixture_->dialogs.Answers = answers;
    auto form = start();

    QStringList shown;
    for (const ScriptedDialogs::Prompt& prompt : fixture_->dialogs.Prompts) {
        QCOMPARE(prompt.Caption, u"岚舟服务器管理登陆"_s);
        QCOMPARE(prompt.Text, u"请输入密码:"_s);
        shown << prompt.Initial;
    }
    QCOMPARE(shown, initials);
    QCOMPARE(fixture_->dialogs.Errors, errors);
    QCOMPARE(fixture_->dialogs.Notices, QStringList{});
    // Ending, visibility, the clock timer and the loaded servers must all agree with whether the
    // start went through.
    QCOMPARE(form->Ending(), !started);
    QCOMPARE(form->isVisible(), started);
    QCOMPARE(control<QTimer>(*form, u"clockTimer"_s)->isActive(), started);
    QCOMPARE(serverList(*form)->RowCount(), started ? 2 : 0);
    // Every wrong password given counts, and is told.
    qsizetype given = 0;
    // fixture_->dialogs.Entries shrinks as entries are used, so this prefix holds exactly the
    // consumed entries. For "three wrong, no fourth prompt", 4 - 1 = 3 consumed logins, and no
    // start means 3 errors. For "wrong, wrong, right", 3 consumed minus the right one leaves 2.
    for (const Entry& entry : entries.first(entries.size() - fixture_->dialogs.Entries.size()))
        given += entry.What == Entry::Login ? 1 : 0;
    QCOMPARE(given - (started ? 1 : 0), errors.size());
    QCOMPARE(storedSoftPwd(), before);  // no way through the prompt changes it
    QVERIFY(storedPasswordIs(right));
    // Server passwords are read only from a started window, which holds the key from the right
    // entry.
    if (started)
        QCOMPARE(serverPasswords(*form), ServerPasswords);
}

void TestStartupPassword::nothingShownOrLoadedWhilePromptIsOpen()
{
    storeFile(right);
    fixture_->dialogs.Entries = {ScriptedDialogs::Login(right)};
    std::unique_ptr<MainWindow> form;
    bool visible = true;
    int rows = -1;
    int groups = -1;
    // Runs while the prompt is open, before start() returns and fills form, so the window is found
    // among the top-level widgets instead.
    fixture_->dialogs.OnPrompt = [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* main = qobject_cast<MainWindow*>(top)) {
                visible = main->isVisible();
                rows = serverList(*main)->RowCount();
                groups = groupList(*main)->RowCount();
            }
        }
    };
    form = start();
    QVERIFY(!visible);
    QCOMPARE(rows, 0);
    // The group list already has the same row count as after a full start, while the server list
    // is still empty.
    QCOMPARE(groups, ViewRows + 2);  // the groups are already read
    QVERIFY(form->isVisible());
    QCOMPARE(serverList(*form)->RowCount(), 2);
    QCOMPARE(form->GroupOnShow(), u"默认分组"_s);
    // The options shown during the start take clicks again: a click is stored.
    control<QCheckBox>(*form, u"localDiskBox"_s)->click();
    QCOMPARE(form->File().Settings().LocalDisk, 1);
}

void TestStartupPassword::completedResetErasesServersOnly()
{
    storeFile(right);
    fixture_->dialogs.Entries = {ScriptedDialogs::Forgot(), ScriptedDialogs::Login(right)};
    // Both confirmations are accepted, so the reset goes through.
    fixture_->dialogs.Answers = {MessageService::IDOK, MessageService::IDOK};
    auto form = start();

    QCOMPARE(fixture_->dialogs.Prompts.size(), 1);
    QCOMPARE(fixture_->dialogs.Confirmations.size(), 2);
    QCOMPARE(fixture_->dialogs.Confirmations[0].Text, u"是否开始清空登陆密码？此操作将会抹除全部数据，重新添加！"_s);
    QCOMPARE(fixture_->dialogs.Confirmations[0].Caption, u"提示"_s);
    QCOMPARE(fixture_->dialogs.Confirmations[0].Style, 0x121u);  // "取消" is the default
    QCOMPARE(fixture_->dialogs.Confirmations[1].Text,
             u"请再次确认是否清空登陆密码？此操作将会抹除所有数据，重新添加！"_s);
    QCOMPARE(fixture_->dialogs.Confirmations[1].Caption, u"警告"_s);
    QCOMPARE(fixture_->dialogs.Confirmations[1].Style, 0x151u);
    QCOMPARE(fixture_->dialogs.Notices, QStringList{u"清空完成！"_s});
    QVERIFY(form->Ending());
    QVERIFY(!form->isVisible());
    // The scripted Login(right) is still unused, because the program ends after the reset instead
    // of returning to the prompt.
    QCOMPARE(fixture_->dialogs.Entries.size(), 1);  // the prompt closed with the program

    form.reset();
    fixture_->dialogs.Prompts.clear();
    // The reset cleared SoftPwd, so this start shows no prompt at all.
    form = start();
    QCOMPARE(fixture_->dialogs.Prompts.size(), 0);
    QVERIFY(form->isVisible());
    QCOMPARE(groupList(*form)->RowCount(), ViewRows + 2);
    QCOMPARE(serverList(*form)->RowCount(), 0);
    // Server "3" lived in "second", so an empty list there shows that every server was deleted
    // while the groups stayed.
    MainWindowFixture::clickGroup(*form, 1);
    QCOMPARE(form->GroupOnShow(), u"second"_s);
    QCOMPARE(serverList(*form)->RowCount(), 0);
    QCOMPARE(storedSoftPwd(), QString());
}

void TestStartupPassword::failedResetChangesNothing()
{
    storeFile(right);
    const QString before = storedSoftPwd();
    {
        ClientData data;
        data.Open(dbPath());
        // The trigger aborts any delete from Servers, which makes the reset's deletion fail. The
        // block ends this connection before the window opens the file.
        data.db().executeScript(
            u"create trigger refuse before delete on Servers begin select raise(abort, 'locked'); end;"_s);
    }
    fixture_->dialogs.Entries = {ScriptedDialogs::Forgot(), ScriptedDialogs::Login(right)};
    fixture_->dialogs.Answers = {MessageService::IDOK, MessageService::IDOK};
    auto form = start();

    // After the failed reset the start goes on: the scripted right entry is taken, the window
    // shows, and both the file's and the window's SoftPwd stay unchanged.
    QCOMPARE(fixture_->dialogs.Notices, QStringList{});  // no "done" for a reset that did not happen
    QVERIFY(!form->Ending());
    QVERIFY(form->isVisible());
    QCOMPARE(serverList(*form)->RowCount(), 2);
    QCOMPARE(storedSoftPwd(), before);
    QCOMPARE(form->File().Settings().SoftPwd, before);
    QVERIFY(storedPasswordIs(right));
    QCOMPARE(serverPasswords(*form), ServerPasswords);
}

void TestStartupPassword::refusedKeySettingEndsTheStart()
{
    // Overrides the key set by init for this test only; the value cannot be parsed as a key.
    qputenv(PasswordCipher::KeySetting, "not a key");
    auto form = start();
    QCOMPARE(fixture_->dialogs.Errors.size(), 1);
    QVERIFY(fixture_->dialogs.Errors[0].contains(u"LANZHOU_CIPHER_KEY"_s));
    QVERIFY(fixture_->dialogs.Errors[0].contains(u"64"_s));
    QVERIFY(form->Ending());
    QVERIFY(!form->isVisible());
    // storeFile is not called here, so the path starts without a file; it must still be absent
    // after the refused start.
    QVERIFY(!QFile::exists(dbPath()));  // nothing was created under a key that cannot work
}

void TestStartupPassword::refusedDataFolderEndsTheStart()
{
    storeFile(QString());
    // Others may write in the folder: they could put files of their own beside the data file.
    QVERIFY(QFile::setPermissions(fixture_->dataDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                           QFile::WriteGroup | QFile::ExeGroup | QFile::WriteOther |
                                                           QFile::ExeOther));
    // The file's bytes before the start, or empty when it cannot be opened, for comparison after
    // the refused start.
    const QByteArray before = [&] {
        QFile file(dbPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    auto form = start();
    QCOMPARE(fixture_->dialogs.Errors.size(), 1);
    QVERIFY2(fixture_->dialogs.Errors[0].startsWith(u"数据文件夹“%1”其他用户也可以写入"_s.arg(fixture_->dataDir())),
             qPrintable(fixture_->dialogs.Errors[0]));
    QCOMPARE(fixture_->dialogs.Prompts.size(), 0);
    QVERIFY(form->Ending());
    QVERIFY(!form->isVisible());
    QCOMPARE(groupList(*form)->RowCount(), 0);
    QFile file(dbPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    // SQLite keeps a write-ahead log beside the database in a file with the "-wal" suffix; its
    // absence shows the file was never opened for writing.
    QVERIFY(!QFile::exists(dbPath() + u"-wal"_s));
    QVERIFY(QFileInfo(fixture_->dataDir()).permissions() & QFile::WriteOther);  // told, not changed
}

void TestStartupPassword::shortOlderPasswordsAreConfirmed_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("confirmed") << int(MessageService::IDOK);
    QTest::newRow("cancelled") << int(MessageService::IDCANCEL);
}

void TestStartupPassword::shortOlderPasswordsAreConfirmed()
{
    QFETCH(int, answer);
    // A file of an earlier version, written under the key of this start, whose passwords are one
    // character long: too short to tell the key by.
    {
        // The file is written in the earlier format under the key of this start; the block closes
        // it before its bytes are read.
        StoredFile fixture(dbPath(), u"100"_s, StoredFile::EarlierVersion);
        fixture.server(u"1"_s, u"默认分组"_s, 0);
        fixture.server(u"2"_s, u"默认分组"_s, 1);
        for (const char16_t* id : {u"1", u"2"}) {
            // Both servers get the one-character password "k", encrypted with the current key.
            fixture.data.db().execute(u"UPDATE Servers SET PWD = ? WHERE ID = ?"_s, cipher().Encrypt(u"k"_s),
                                      QString::fromUtf16(id));
        }
    }
    QFile file(dbPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    // Closed so that reopening it at the cancelled branch reads the file again from the start.
    file.close();
    fixture_->dialogs.Answers = {answer};
    auto form = start();
    QCOMPARE(fixture_->dialogs.Confirmations.size(), 1);
    const ScriptedDialogs::Confirmation& asked = fixture_->dialogs.Confirmations[0];
    // The confirmation names each affected server as host (address:port) on its own line, and
    // names the key setting.
    QVERIFY2(asked.Text.contains(u"host1（127.0.3.1:3389）\n  host2（127.0.3.2:3389）"_s), qPrintable(asked.Text));
    QVERIFY2(asked.Text.contains(u"LANZHOU_CIPHER_KEY"_s), qPrintable(asked.Text));
    // Only the default-button bits of the style are compared.
    QCOMPARE(asked.Style & MessageService::StyleDefaultButton2, MessageService::StyleDefaultButton2);
    QCOMPARE(fixture_->dialogs.Errors, QStringList());
    if (answer != MessageService::IDOK) {
        QVERIFY(form->Ending());
        QVERIFY(!form->isVisible());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);  // nothing converted
        return;
    }
    QVERIFY(form->isVisible());
    QCOMPARE(serverList(*form)->RowCount(), 2);
    // The parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(serverPasswords(*form), (QStringList{u"k"_s, u"k"_s}));
    // Asked once: the next start finds them converted.
    form = fixture_->restart(form);
    QVERIFY(form->isVisible());
    QCOMPARE(fixture_->dialogs.Confirmations.size(), 1);
}

void TestStartupPassword::runReturnsWhenTheStartEnds_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<bool>("started");

    const auto login = ScriptedDialogs::Login;
    const int ok = MessageService::IDOK;
    QTest::newRow("cancel") << Entries{ScriptedDialogs::Cancel()} << QList<int>{} << false;
    QTest::newRow("three wrong") << Entries{login(u"a"_s), login(u"b"_s), login(u"c"_s)} << QList<int>{} << false;
    // Two accepted confirmations carry the reset through, which ends the start like a cancel.
    QTest::newRow("forgotten-password reset") << Entries{ScriptedDialogs::Forgot()} << QList<int>{ok, ok} << false;
    QTest::newRow("right password, then the close box") << Entries{login(right)} << QList<int>{} << true;
}

void TestStartupPassword::runReturnsWhenTheStartEnds()
{
    QFETCH(Entries, entries);
    QFETCH(QList<int>, answers);
    QFETCH(bool, started);

    storeFile(right);
    fixture_->dialogs.Entries = entries;
    fixture_->dialogs.Answers = answers;
    // Run() is called directly, without the fixture's start(), so the test can see whether it
    // enters the message loop.
    MainWindow form;
    // The message loop, when it runs, ends by the window's close box; a loop left running without
    // any window is stopped by the fail-safe, and the test then fails.
    if (started)
        QTimer::singleShot(0, &form, &QWidget::close);
    bool loopRan = false;  // an ended start must not need the message loop at all
    // A zero timer on qApp fires only if Run enters the event loop, so loopRan records whether it
    // did.
    QTimer::singleShot(0, qApp, [&loopRan] { loopRan = true; });
    bool failSafe = false;
    // Quits a loop that nothing else would end after ten seconds, and marks the run as failed
    // through failSafe.
    QTimer::singleShot(10000, qApp, [&failSafe] {
        failSafe = true;
        QCoreApplication::quit();
    });
    // Run returns 0 both when the start ends and when the loop ends through the close box.
    QCOMPARE(form.Run(), 0);
    QVERIFY(!failSafe);
    QCOMPARE(loopRan, started);
    QCOMPARE(form.Ending(), !started);
}

void TestStartupPassword::passwordOfAnEarlierVersion()
{
    {
        StoredFile fixture(dbPath(), u"100"_s, StoredFile::EarlierVersion);
        fixture.group(u"200"_s, u"second"_s);
        fixture.server(u"1"_s, u"默认分组"_s, 0);
        fixture.server(u"2"_s, u"默认分组"_s, 1);
        fixture.server(u"3"_s, u"second"_s, 0);
        fixture.startupPassword(right);
    }
    const QString before = storedSoftPwd();
    // The earlier format stored the startup password encrypted with the installation key, so it
    // equals cipher().Encrypt(right).
    QCOMPARE(before, cipher().Encrypt(right));  // the older, readable form

    // A wrong entry changes nothing yet; the right one moves every password under its key.
    fixture_->dialogs.Entries = {ScriptedDialogs::Login(u"wrong"_s), ScriptedDialogs::Login(right)};
    auto form = start();
    QVERIFY(form->isVisible());
    QCOMPARE(fixture_->dialogs.Errors, QStringList{retry});
    QVERIFY(storedPasswordIs(right));
    // After the right entry SoftPwd holds the verifier instead, with no trace of the encrypted
    // password.
    QVERIFY(!storedSoftPwd().contains(before));
    QCOMPARE(serverPasswords(*form), ServerPasswords);
    Statement query = form->File().Data().db().prepare(u"SELECT PWD FROM Servers"_s);
    // Every server password was rewritten in the current form, under the key derived from the
    // startup password.
    while (query.next())
        QVERIFY(PasswordVault::IsCurrentForm(query.text(0)));

    // And the next start asks for the same password.
    form = fixture_->restart(form);
    QVERIFY(!form->isVisible());
    fixture_->dialogs.Entries = {ScriptedDialogs::Login(right)};
    form = fixture_->restart(form);
    QVERIFY(form->isVisible());
    QCOMPARE(serverPasswords(*form), ServerPasswords);
}

void TestStartupPassword::unreadableFileEndsTheStartBeforeAnyPrompt()
{
    storeFile(right);
    // Another program holds the file longer than the program waits: it cannot even be read.
    Database::SetBusyTimeoutMs(100);
    const auto restore = qScopeGuard([] { Database::SetBusyTimeoutMs(2000); });
    ClientData holder;
    holder.Open(dbPath());
    // The holder's exclusive transaction keeps the started window from reading the file at all.
    holder.db().executeScript(u"BEGIN EXCLUSIVE"_s);
    auto form = start();
    // Released right after the start so that storedPasswordIs can open the file afterwards.
    holder.db().executeScript(u"ROLLBACK"_s);
    QCOMPARE(fixture_->dialogs.Prompts.size(), 0);
    QCOMPARE(fixture_->dialogs.Errors.size(), 1);
    QVERIFY2(fixture_->dialogs.Errors[0].contains(u"locked"_s), qPrintable(fixture_->dialogs.Errors[0]));
    QVERIFY(form->Ending());
    QVERIFY(!form->isVisible());
    QCOMPARE(groupList(*form)->RowCount(), 0);
    QCOMPARE(serverList(*form)->RowCount(), 0);
    // No password was given in this run: nothing may set another one.
    QVERIFY_THROWS_EXCEPTION(DataKeyError, form->File().SetStartupPassword(u"new"_s));
    QVERIFY(storedPasswordIs(right));
}

void TestStartupPassword::passwordDialog_data()
{
    QTest::addColumn<QString>("stored");  // empty: no password set
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("notice");
    // The expected focus after "确定"; empty means the focus stays on "确定", where the test puts it
    // beforehand.
    QTest::addColumn<QString>("focus");  // the field that gets the focus; empty when it stays on "确定"
    QTest::addColumn<QString>("after");  // the password stored afterwards

    const QString old = u"old密码"_s;
    const QString done = u"恭喜你密码修改成功！请重新登陆！"_s;
    const QString same = u"新密码不能与老密码相同！"_s;
    const QString differ = u"两次输入的新密码不一致，无法修改！"_s;
    const QString wrongOld = u"您输入的旧密码错误！无法修改！"_s;

    // The same-as-old check compares the new field with the old field's text, not with the stored
    // password: "x" in both gives this error even though "old密码" is stored.
    QTest::newRow("stored: new same as old")
        << old << QStringList{u"x"_s, u"x"_s, u"x"_s} << same << u"oldPassword"_s << old;
    // Three empty fields also count as a new password equal to the old one while a password is
    // stored.
    QTest::newRow("stored: all empty") << old << QStringList{QString(), QString(), QString()} << same
                                       << u"oldPassword"_s << old;
    // With "a", "a", "b" the new field equals the old field, and that error comes before the
    // mismatch between "a" and "b".
    QTest::newRow("stored: same-as-old before mismatch")
        << old << QStringList{u"a"_s, u"a"_s, u"b"_s} << same << u"oldPassword"_s << old;
    // A mismatch of the two new fields is reported before the old field is checked against the
    // stored password, and leaves the focus on "确定".
    QTest::newRow("stored: mismatch before wrong old")
        << old << QStringList{u"bad"_s, u"a"_s, u"b"_s} << differ << QString() << old;
    QTest::newRow("stored: wrong old focuses the new field")
        << old << QStringList{u"bad"_s, u"a"_s, u"a"_s} << wrongOld << u"newPassword"_s << old;
    // The old password is compared case-sensitively.
    QTest::newRow("stored: old differs in case")
        << old << QStringList{u"OLD密码"_s, u"a"_s, u"a"_s} << wrongOld << u"newPassword"_s << old;
    // The apostrophe and CJK characters must be stored and checked back unchanged.
    QTest::newRow("stored: change") << old << QStringList{old, u"新的'pw"_s, u"新的'pw"_s} << done << QString()
                                    << u"新的'pw"_s;
    // The right old password with both new fields empty removes the startup password, and is still
    // reported as a success.
    QTest::newRow("stored: both new empty removes it")
        << old << QStringList{old, QString(), QString()} << done << QString() << QString();

    // Without a stored password the old field is not checked; an empty new field is reported
    // first, even though the repeated field holds "x".
    QTest::newRow("none: new empty") << QString() << QStringList{u"ignored"_s, QString(), u"x"_s}
                                     << u"新密码为空，无法修改！"_s << u"newPassword"_s << QString();
    QTest::newRow("none: repeat empty") << QString() << QStringList{QString(), u"a"_s, QString()}
                                        << u"重复新密码为空，无法修改！"_s << u"repeatedPassword"_s << QString();
    QTest::newRow("none: mismatch") << QString() << QStringList{QString(), u"a"_s, u"b"_s} << differ << QString()
                                    << QString();
    QTest::newRow("none: old field ignored")
        << QString() << QStringList{u"whatever"_s, u"p"_s, u"p"_s} << done << QString() << u"p"_s;
    // The same-as-old check does not apply when no password is stored, so "p" in all three sets
    // it.
    QTest::newRow("none: same text in all three")
        << QString() << QStringList{u"p"_s, u"p"_s, u"p"_s} << done << QString() << u"p"_s;
}

void TestStartupPassword::passwordDialog()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, fields);
    QFETCH(QString, notice);
    QFETCH(QString, focus);
    QFETCH(QString, after);

    storeFile(stored);
    // A stored password has to be entered before the window shows.
    if (!stored.isEmpty())
        fixture_->dialogs.Entries = {ScriptedDialogs::Login(stored)};
    auto form = start();
    QVERIFY(form->isVisible());
    bool exposed = false;
    QString focused;
    bool open = false;
    inPasswordDialog(*form, [&](QDialog& dialog) {
        // Records whether the dialog actually reached the screen, since focus checks need a shown
        // window.
        exposed = QTest::qWaitForWindowExposed(&dialog);
        auto* ok = control<QPushButton>(dialog, u"okButton"_s);
        // Puts the focus on "确定", so any focus change seen afterwards was made by the dialog's
        // checks.
        ok->setFocus();
        field(dialog, u"oldPassword"_s)->SetText(fields[0]);
        field(dialog, u"newPassword"_s)->SetText(fields[1]);
        field(dialog, u"repeatedPassword"_s)->SetText(fields[2]);
        ok->click();
        // The focus widget may be null, which compares as an empty name.
        focused = dialog.focusWidget() ? dialog.focusWidget()->objectName() : QString();
        open = dialog.isVisible();
    });
    QVERIFY(exposed);

    QCOMPARE(fixture_->dialogs.Notices, QStringList{notice});
    QCOMPARE(focused, focus.isEmpty() ? u"okButton"_s : focus);
    // Only a success starts with "恭喜"; it ends the program and closes the dialog, while every
    // refusal leaves the dialog open.
    const bool done = notice.startsWith(u"恭喜"_s);
    QCOMPARE(form->Ending(), done);
    QCOMPARE(open, !done);
    const QString softPwd = storedSoftPwd();
    QVERIFY(storedPasswordIs(after));
    // The password may not appear inside SoftPwd, even as a substring.
    QVERIFY(after.isEmpty() || !softPwd.contains(after));  // a verifier, never the password itself
    QCOMPARE(form->File().Settings().SoftPwd, softPwd);
    // Whatever happened to the startup password, every server password reads as it was typed.
    QCOMPARE(serverPasswords(*form), ServerPasswords);
}

void TestStartupPassword::newPasswordAskedAtNextStart()
{
    storeFile(QString());
    auto form = start();
    QCOMPARE(fixture_->dialogs.Prompts.size(), 0);
    // With no stored password the old field is left empty, and a successful change ends the
    // program at once.
    changePassword(*form, QString(), u"p4ss"_s, u"p4ss"_s);
    QVERIFY(form->Ending());
    QVERIFY(!form->isVisible());

    form.reset();
    fixture_->dialogs.Entries = {ScriptedDialogs::Login(u"p4ss"_s)};
    form = start();
    QCOMPARE(fixture_->dialogs.Prompts.size(), 1);
    QVERIFY(form->isVisible());
    QCOMPARE(serverList(*form)->RowCount(), 2);
}

void TestStartupPassword::longPasswords_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("taken");
    // The stored length limit is exactly what the prompt can take.
    QTest::newRow("as long as the prompt takes") << DataFile::StartupPasswordMaxLength << true;
    // One character over the limit is refused with a notice naming the limit, and the program
    // keeps running.
    QTest::newRow("one more: refused, or it could never be typed in")
        << DataFile::StartupPasswordMaxLength + 1 << false;
}

void TestStartupPassword::longPasswords()
{
    QFETCH(int, length);
    QFETCH(bool, taken);
    // The password repeats one CJK character length times.
    const QString password = QString(length, u'长');
    storeFile(QString());
    auto form = start();
    changePassword(*form, QString(), password, password);
    QCOMPARE(form->Ending(), taken);
    if (!taken) {
        QCOMPARE(fixture_->dialogs.Notices.size(), 1);
        QVERIFY2(fixture_->dialogs.Notices[0].contains(QString::number(DataFile::StartupPasswordMaxLength)),
                 qPrintable(fixture_->dialogs.Notices[0]));
        // Nothing was stored, so the file still has no startup password.
        QVERIFY(storedPasswordIs(QString()));
        return;
    }
    // The real prompt takes it whole.
    LoginDialog prompt(u"岚舟服务器管理登陆"_s, u"请输入密码:"_s, QString(), LoginLinks{});
    control<PasswordEdit>(prompt, u"passwordEdit"_s)->SetText(password);
    QCOMPARE(control<PasswordEdit>(prompt, u"passwordEdit"_s)->Text(), password);
    fixture_->dialogs.Entries = {ScriptedDialogs::Login(password)};
    form = fixture_->restart(form);
    QVERIFY(form->isVisible());
}

void TestStartupPassword::serverPasswordsFollowEveryChange()
{
    storeFile(QString());
    auto form = start();
    // Each change ends the program, so the next step needs a restart.
    const auto change = [&](const QString& old, const QString& next) {
        changePassword(*form, old, next, next);
        QVERIFY(form->Ending());
        QVERIFY(storedPasswordIs(next));
    };
    // An empty entry stands for a start without a password; no prompt opens, and the scripted
    // entry is left unused.
    const auto restartWith = [&](const QString& entry) {
        fixture_->dialogs.Entries = {ScriptedDialogs::Login(entry)};
        fixture_->dialogs.Prompts.clear();
        form = fixture_->restart(form);
        QVERIFY(form->isVisible());
        // Prompts was cleared just above, so this counts the prompts of this restart alone.
        QCOMPARE(fixture_->dialogs.Prompts.size(), entry.isEmpty() ? 0 : 1);
        QCOMPARE(serverPasswords(*form), ServerPasswords);
    };
    change(QString(), u"一"_s);  // set
    restartWith(u"一"_s);        // log in
    change(u"一"_s, u"二"_s);    // change
    restartWith(u"二"_s);
    change(u"二"_s, QString());  // remove
    restartWith(QString());
    // Setting a password again after removing it, so the forgotten-password reset below starts
    // from a file that has one.
    change(QString(), u"三"_s);
    // Forgotten: the servers go, the groups and the key of this installation stay.
    fixture_->dialogs.Entries = {ScriptedDialogs::Forgot()};
    fixture_->dialogs.Answers = {MessageService::IDOK, MessageService::IDOK};
    form = fixture_->restart(form);
    // Two accepted confirmations end the start with the servers deleted and the startup password
    // removed.
    QVERIFY(form->Ending());
    QVERIFY(storedPasswordIs(QString()));
    form = fixture_->restart(form);
    QVERIFY(form->isVisible());
    QCOMPARE(groupList(*form)->RowCount(), ViewRows + 2);
    QCOMPARE(serverList(*form)->RowCount(), 0);
    QCOMPARE(serverPasswords(*form), QStringList());
}

void TestStartupPassword::dialogLayout()
{
    storeFile(QString());
    auto form = start();
    QDialog* dialog = passwordSettingDialog(*form);
    QCOMPARE(dialog->windowTitle(), u"密码设置"_s);
    // Equal minimum and maximum sizes fix the dialog at 369×158.
    QCOMPARE(dialog->size(), QSize(369, 158));
    QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
    QVERIFY(!(dialog->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(dialog->windowFlags() & Qt::WindowMinimizeButtonHint));
    const QList<std::pair<QString, QString>> edits = {{u"oldPassword"_s, u"原登陆密码，如没有可以留空"_s},
                                                      {u"newPassword"_s, u"新的登陆密码，如不需要密码请留空"_s},
                                                      {u"repeatedPassword"_s, u"重复输入新的登录密码"_s}};
    for (const auto& [name, cue] : edits) {
        PasswordEdit* edit = field(*dialog, name);
        QCOMPARE(edit->PasswordChar(), QChar(u'●'));
        // Each field hides its text behind '●' and does not allow the password to be read back.
        QVERIFY(!edit->AllowPasswordRead);
        QCOMPARE(edit->placeholderText(), cue);
    }
    auto* ok = control<QPushButton>(*dialog, u"okButton"_s);
    auto* cancel = control<QPushButton>(*dialog, u"cancelButton"_s);
    auto* warning = control<QLabel>(*dialog, u"warning"_s);
    QCOMPARE(ok->text(), u"确定"_s);
    QCOMPARE(cancel->text(), u"取消"_s);
    QVERIFY(ok->isDefault());
    QVERIFY(!cancel->isDefault());
    // The "</p>" in one line shows the warning is rich text, with that line closing a paragraph.
    for (const QString& line : {u"忘记启动密码只能清空全部数据，重新添加！"_s, u"请牢记设置的密码！切记！</p>"_s,
                                u"请牢记设置的密码！切记！切记！"_s})
        QVERIFY(warning->text().contains(line));

    QRect oldField;
    QRect warningPlace;
    QSize warningWants;
    QStringList tabbed;
    inPasswordDialog(*form, [&](QDialog& shown) {
        // The dialog is activated first so that key clicks below go to its widgets.
        shown.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&shown));
        oldField = field(shown, u"oldPassword"_s)->geometry();
        warningPlace = warning->geometry();
        warningWants = warning->sizeHint();
        ok->setFocus();
        // Five tabs starting from "确定" pass through the other four widgets and wrap back to "确定".
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            tabbed << QApplication::focusWidget()->objectName();
        }
        // Fields keep what was typed between showings; "取消" changes nothing.
        field(shown, u"newPassword"_s)->SetText(u"typed"_s);
        cancel->click();
    });
    // The old field's geometry is relative to the dialog.
    QCOMPARE(oldField, QRect(61, 4, 307, 21));
    // All three lines fit inside the dialog with the program's font.
    QVERIFY(warningPlace.bottom() < dialog->height());
    // The label's height leaves room for its whole text.
    QVERIFY(warningWants.height() <= warningPlace.height());
    QCOMPARE(tabbed, (QStringList{u"cancelButton"_s, u"oldPassword"_s, u"newPassword"_s, u"repeatedPassword"_s,
                                  u"okButton"_s}));
    QVERIFY(!dialog->isVisible());
    // The text typed before "取消" is still in the field after the dialog hides.
    QCOMPARE(field(*dialog, u"newPassword"_s)->Text(), u"typed"_s);
    QCOMPARE(fixture_->dialogs.Notices, QStringList{});
    QCOMPARE(storedSoftPwd(), QString());
    QVERIFY(!form->Ending());

    // Enter in a field is "确定"; Esc closes the dialog as "取消" does.
    bool closedByEsc = false;
    inPasswordDialog(*form, [&](QDialog& shown) {
        QVERIFY(QTest::qWaitForWindowActive(&shown));
        PasswordEdit* repeated = field(shown, u"repeatedPassword"_s);
        repeated->setFocus();
        // The new field still holds "typed" from the first showing, and the old and repeated
        // fields are empty with no password stored. "确定" therefore stops at the empty repeated
        // field.
        QTest::keyClick(repeated, Qt::Key_Return);
        QCOMPARE(fixture_->dialogs.Notices, QStringList{u"重复新密码为空，无法修改！"_s});
        // The notice was answered, so the focus is back in the dialog, and Esc there closes it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        closedByEsc = !shown.isVisible();
    });
    QVERIFY(closedByEsc);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(storedSoftPwd(), QString());
    QVERIFY(!form->Ending());
}

LANZHOU_TEST_MAIN_IN_PRIVATE_NETWORK(TestStartupPassword)
#include "TestStartupPassword.moc"
