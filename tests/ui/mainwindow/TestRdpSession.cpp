// Real sessions: FreeRDP's shadow server on a display of its own and the real FreeRDP client,
// started by the main window's launcher on another display. Everything runs in a private network.
#include "support/MainWindowFixture.h"
#include "support/PrivateNetwork.h"

#include "core/cipher/PasswordCipher.h"
#include "core/rdp/RdpClient.h"
#include "core/rdp/SessionLauncher.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/widgets/PasswordEdit.h"
#include "ui/widgets/ReportGrid.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QCheckBox>
#include <QTcpServer>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

const QString Account = u"tester"_s;
const QString Password = u"S3cret pw"_s;
constexpr int Port = 33890;
constexpr int Patience = 30000;  // ms for a connection to settle, also under the sanitizers

bool answers(int display)
{
    QProcess probe;
    probe.start(u"xwininfo"_s, {u"-root"_s, u"-display"_s, u":%1"_s.arg(display)});
    return probe.waitForFinished(5000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// A display number that no X server of this machine uses.
int freeDisplay(int from)
{
    for (int n = from; n < from + 200; ++n) {
        if (!QFile::exists(u"/tmp/.X%1-lock"_s.arg(n)) && !QFile::exists(u"/tmp/.X11-unix/X%1"_s.arg(n)))
            return n;
    }
    return -1;
}

QAction* connectAction(MainWindow& form)
{
    return control<QAction>(form, u"connectAction"_s);
}

QString windowsOn(int display)
{
    QProcess list;
    list.start(u"xwininfo"_s, {u"-root"_s, u"-children"_s, u"-display"_s, u":%1"_s.arg(display)});
    list.waitForFinished(5000);
    return QString::fromUtf8(list.readAllStandardOutput());
}

}  // namespace

class TestRdpSession : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void rightPasswordOpensASession();
    void wrongPasswordIsRefused();
    void closedPortIsExplained();
    void changedCertificateIsRefusedUntilTrusted();
    void ipv6ServerIsReached_data();
    void ipv6ServerIsReached();
    void localDrivesFollowTheBox_data();
    void localDrivesFollowTheBox();

private:
    void startDisplay(QProcess& server, int& number);
    void startServer();
    void stopServer();
    int acceptedClients() const { return int(serverLog_.count("Accepted client")); }
    int refusedLogons() const { return int(serverLog_.count("client authentication failure")); }
    std::unique_ptr<MainWindow> start();
    void endSessions(MainWindow& form);

    QTemporaryDir dir_;
    QProcess serverDisplay_;
    QProcess clientDisplay_;
    QProcess server_;
    int serverDisplayNumber_ = -1;
    int clientDisplayNumber_ = -1;
    QByteArray serverLog_;
    int serverHomes_ = 0;
    QString mediaMissing_;  // why no removable medium could be made
    std::unique_ptr<MainWindowFixture> fixture_;
};

void TestRdpSession::initTestCase()
{
    const QStringList tools{u"Xvfb"_s,       u"xwininfo"_s, u"xfreerdp"_s, u"freerdp-shadow-cli"_s,
                            u"winpr-hash"_s, u"stdbuf"_s};
    for (const QString& tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            if (qEnvironmentVariableIntValue("LANZHOU_REQUIRE_RDP") == 1)
                QFAIL(qPrintable(u"%1 is missing"_s.arg(tool)));
            QSKIP(qPrintable(u"%1 is not installed"_s.arg(tool)));
        }
    }
    if (!InPrivateNetwork())
        QSKIP(qPrintable(PrivateNetworkUnavailableReason()));
    QVERIFY(dir_.isValid());
    QString error;
    QVERIFY2(RunTool(u"ip"_s, {u"link"_s, u"set"_s, u"lo"_s, u"up"_s}, &error), qPrintable(error));
    startDisplay(serverDisplay_, serverDisplayNumber_);
    startDisplay(clientDisplay_, clientDisplayNumber_);

    QProcess hash;
    hash.start(u"winpr-hash"_s, {u"-u"_s, Account, u"-p"_s, Password, u"-f"_s, u"sam"_s});
    QVERIFY(hash.waitForFinished(10000));
    QFile sam(dir_.filePath(u"sam"_s));
    QVERIFY(sam.open(QIODevice::WriteOnly));
    sam.write(hash.readAllStandardOutput());
    sam.close();

    // The client draws on its display and keeps what it learns about servers in this test's folders.
    qputenv("DISPLAY", u":%1"_s.arg(clientDisplayNumber_).toUtf8());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath(u"config"_s)));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.filePath(u"run"_s)));
    QVERIFY(QDir().mkpath(dir_.filePath(u"run"_s)));
    qputenv("LANZHOU_RDP_CLIENT", "xfreerdp");
    connect(&server_, &QProcess::readyRead, this, [this] { serverLog_ += server_.readAll(); });
    startServer();

    // A removable medium, as a USB stick shows up: a file system of its own under /media, mounted
    // in this test's own mount namespace only.
    for (const QString& at : {u"/media"_s, u"/media/usbstick-test"_s}) {
        if (!QDir().mkpath(at) || !RunTool(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"none"_s, at}, &error)) {
            mediaMissing_ = error.isEmpty() ? u"cannot make "_s + at : error;
            break;
        }
    }
}

void TestRdpSession::cleanupTestCase()
{
    stopServer();
    for (QProcess* display : {&clientDisplay_, &serverDisplay_}) {
        if (display->state() != QProcess::NotRunning) {
            display->terminate();
            display->waitForFinished(5000);
        }
    }
}

void TestRdpSession::startDisplay(QProcess& server, int& number)
{
    // Another X server may take a number between the look and the start: ours then ends at once,
    // and the next free number is tried. Without -noreset the server starts afresh whenever its
    // last client leaves, as the display check does, and turns away whoever comes meanwhile.
    number = serverDisplayNumber_ < 0 ? 150 : serverDisplayNumber_ + 1;
    for (int attempt = 0; attempt < 5; ++attempt, ++number) {
        number = freeDisplay(number);
        QVERIFY(number > 0);
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(u"Xvfb"_s, {u":%1"_s.arg(number), u"-screen"_s, u"0"_s, u"1024x768x24"_s, u"-nolisten"_s, u"tcp"_s,
                                 u"-noreset"_s});
        QVERIFY(server.waitForStarted(5000));
        for (int i = 0; i < 100 && server.state() == QProcess::Running && !answers(number); ++i)
            QTest::qWait(100);
        if (server.state() == QProcess::Running && answers(number))
            return;
        server.kill();
        server.waitForFinished(5000);
    }
    QFAIL("no virtual display could be started");
}

void TestRdpSession::startServer()
{
    // A fresh home gives the server a certificate of its own.
    const QString home = dir_.filePath(u"server-home-%1"_s.arg(++serverHomes_));
    QVERIFY(QDir().mkpath(home));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home);
    environment.insert(u"XDG_CONFIG_HOME"_s, home + u"/.config"_s);
    environment.insert(u"DISPLAY"_s, u":%1"_s.arg(serverDisplayNumber_));
    server_.setProcessEnvironment(environment);
    server_.setProcessChannelMode(QProcess::MergedChannels);
    serverLog_.clear();
    // Its log is block-buffered unless told otherwise.
    server_.start(u"stdbuf"_s,
                  {u"-oL"_s, u"freerdp-shadow-cli"_s, u"/port:%1"_s.arg(Port), u"/bind-address:127.0.0.1"_s,
                   u"/sam-file:"_s + dir_.filePath(u"sam"_s), u"+auth"_s, u"/sec:nla"_s});
    QVERIFY(server_.waitForStarted(5000));
    // Either it listens or it has ended; a failed start is reported at once, with its log.
    QTRY_VERIFY_WITH_TIMEOUT(serverLog_.contains("Listening on") || server_.state() == QProcess::NotRunning, Patience);
    QVERIFY2(server_.state() == QProcess::Running, serverLog_.constData());
}

void TestRdpSession::stopServer()
{
    if (server_.state() == QProcess::NotRunning)
        return;
    server_.terminate();
    if (!server_.waitForFinished(5000)) {
        server_.kill();
        server_.waitForFinished(5000);
    }
}

void TestRdpSession::init()
{
    fixture_ = std::make_unique<MainWindowFixture>();
    StoredFile stored(fixture_->dbPath());
    stored.data.db().execute(
        u"INSERT INTO Servers (ID, HostName,IP,Port,Account,EndDate,Descr,PWD,Ping,GroupID,GroupName,SortID) "
        "VALUES ('1', 'shadow', '127.0.0.1', ?, ?, ?, '', ?, '', 'gid', '默认分组', 0)"_s,
        QString::number(Port), Account, QString::number(Now + 86400), StoredFile::currentValue(Password, u"1"_s));
}

void TestRdpSession::cleanup()
{
    if (QTest::currentTestFailed())
        qInfo().noquote() << "server log:\n" << QString::fromUtf8(serverLog_);
    fixture_.reset();
}

std::unique_ptr<MainWindow> TestRdpSession::start()
{
    auto form = fixture_->start();
    MainWindowFixture::clickServer(*form, 0);
    return form;
}

void TestRdpSession::endSessions(MainWindow& form)
{
    for (const qint64 pid : form.Launcher().RunningClients())
        ::kill(pid_t(pid), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(form.Launcher().RunningClients().isEmpty(), Patience);
}

void TestRdpSession::rightPasswordOpensASession()
{
    auto form = start();
    connectAction(*form)->trigger();
    QCOMPARE(form->Launcher().RunningClients().size(), 1);
    // The file and its launch folder go once the client has had its time to read them, while the
    // session goes on.
    QCOMPARE(form->Launcher().PendingFiles(), 1);
    QTRY_COMPARE(form->Launcher().PendingFiles(), 0);
    QCOMPARE(QDir(dir_.filePath(u"run/lanzhou"_s)).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList());
    QCOMPARE(form->Launcher().RunningClients().size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(acceptedClients(), 1, Patience);
    // The session window is titled with the server's host name.
    QTRY_VERIFY_WITH_TIMEOUT(windowsOn(clientDisplayNumber_).contains(u"\"shadow\""_s), Patience);
    QCOMPARE(form->Launcher().RunningClients().size(), 1);  // the session stays open
    QVERIFY(fixture_->dialogs.Confirmations.isEmpty());
    endSessions(*form);
    // A session that opened says nothing when it ends.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QVERIFY(fixture_->dialogs.Errors.isEmpty());
}

void TestRdpSession::wrongPasswordIsRefused()
{
    const int before = acceptedClients();
    const int refused = refusedLogons();
    auto form = start();
    control<QLineEdit>(*form, u"quickAddress"_s)->setText(u"127.0.0.1"_s);
    control<QLineEdit>(*form, u"quickAccount"_s)->setText(Account);
    control<PasswordEdit>(*form, u"quickPassword"_s)->SetText(u"wrong"_s);
    control<QPushButton>(*form, u"quickLogin"_s)->click();
    const QList<RdpClientProcess*> clients = form->findChildren<RdpClientProcess*>();
    QCOMPARE(clients.size(), 1);
    QSignalSpy finished(clients[0], &RdpClientProcess::Finished);
    QVERIFY(finished.wait(Patience));
    const auto end = finished.first().at(0).value<ClientEnd>();
    QCOMPARE(end.ExitCode, 147);
    QCOMPARE(end.CertificateChanged, false);
    QVERIFY(refusedLogons() > refused);  // the server was asked, and said no
    QCOMPARE(acceptedClients(), before);
    QVERIFY(fixture_->dialogs.Confirmations.isEmpty());
    // The user is told, in plain words, with the server named.
    QTRY_COMPARE_WITH_TIMEOUT(fixture_->dialogs.Errors.size(), 1, Patience);
    QCOMPARE(fixture_->dialogs.Errors[0],
             u"无法连接服务器 127.0.0.1:%1：\n服务器在登录时断开了连接，多半是账号或密码错误。"_s.arg(Port));
}

void TestRdpSession::closedPortIsExplained()
{
    auto form = start();
    control<QLineEdit>(*form, u"quickAddress"_s)->setText(u"127.0.0.1:%1"_s.arg(Port + 9));  // nothing listens there
    control<QLineEdit>(*form, u"quickAccount"_s)->setText(Account);
    control<PasswordEdit>(*form, u"quickPassword"_s)->SetText(Password);
    control<QPushButton>(*form, u"quickLogin"_s)->click();
    QTRY_COMPARE_WITH_TIMEOUT(fixture_->dialogs.Errors.size(), 1, Patience);
    QCOMPARE(
        fixture_->dialogs.Errors[0],
        u"无法连接服务器 127.0.0.1:%1：\n端口 %1 没有应答：服务器没有开启远程桌面，或被防火墙挡住。"_s.arg(Port + 9));
    QTRY_VERIFY_WITH_TIMEOUT(form->Launcher().RunningClients().isEmpty(), Patience);
}

void TestRdpSession::ipv6ServerIsReached_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("in brackets, as the import stores it") << u"[::1]"_s;
    QTest::newRow("without brackets") << u"::1"_s;
}

void TestRdpSession::ipv6ServerIsReached()
{
    QFETCH(QString, stored);
    // A listener on the IPv6 loopback address: the client comes to it, whatever it makes of it then.
    QTcpServer listener;
    if (!listener.listen(QHostAddress::LocalHostIPv6, 0))
        QSKIP("no IPv6 loopback address here");
    {
        ClientData data;
        data.Open(fixture_->dbPath());
        data.db().execute(u"UPDATE Servers SET IP = ?, Port = ? WHERE ID = '1'"_s, stored,
                          QString::number(listener.serverPort()));
    }
    auto form = start();
    connectAction(*form)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(listener.hasPendingConnections(), Patience);
    endSessions(*form);
}

void TestRdpSession::changedCertificateIsRefusedUntilTrusted()
{
    auto form = start();
    // The client learns the server's first certificate...
    connectAction(*form)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(acceptedClients() > 0, Patience);
    endSessions(*form);
    // ...and then meets a server with another one under the same address.
    stopServer();
    startServer();

    fixture_->dialogs.Answers = {MessageService::IDCANCEL};
    connectAction(*form)->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(fixture_->dialogs.Confirmations.size(), 1, Patience);
    QVERIFY(fixture_->dialogs.Confirmations[0].Text.contains(u"shadow（127.0.0.1:%1）"_s.arg(Port)));
    QTRY_VERIFY_WITH_TIMEOUT(form->Launcher().RunningClients().isEmpty(), Patience);
    QCOMPARE(acceptedClients(), 0);

    fixture_->dialogs.Answers = {MessageService::IDOK};
    connectAction(*form)->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(fixture_->dialogs.Confirmations.size(), 2, Patience);
    QTRY_COMPARE_WITH_TIMEOUT(acceptedClients(), 1, Patience);
    QCOMPARE(form->Launcher().RunningClients().size(), 1);
    endSessions(*form);
    QCOMPARE(fixture_->dialogs.Confirmations.size(), 2);
}

void TestRdpSession::localDrivesFollowTheBox_data()
{
    QTest::addColumn<bool>("ticked");
    QTest::newRow("加载本地磁盘 not ticked: no drive at all") << false;
    QTest::newRow("ticked: the local drives") << true;
}

void TestRdpSession::localDrivesFollowTheBox()
{
    QFETCH(bool, ticked);
    if (!mediaMissing_.isEmpty())
        QSKIP(qPrintable(u"no removable medium in this namespace: "_s + mediaMissing_));
    // The client's own log, in a file of this test.
    const QString logName = u"client-drives-%1.log"_s.arg(ticked ? 1 : 0);
    qputenv("WLOG_APPENDER", "FILE");
    qputenv("WLOG_LEVEL", "INFO");
    qputenv("WLOG_FILEAPPENDER_OUTPUT_FILE_PATH", QFile::encodeName(dir_.path()));
    qputenv("WLOG_FILEAPPENDER_OUTPUT_FILE_NAME", logName.toUtf8());
    const auto restore = qScopeGuard([] {
        for (const char* name : {"WLOG_APPENDER", "WLOG_LEVEL", "WLOG_FILEAPPENDER_OUTPUT_FILE_PATH",
                                 "WLOG_FILEAPPENDER_OUTPUT_FILE_NAME"})
            qunsetenv(name);
    });
    const auto log = [&] {
        QFile file(dir_.filePath(logName));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    auto form = start();
    auto* localDisks = control<QCheckBox>(*form, u"localDiskBox"_s);
    if (localDisks->isChecked() != ticked)
        localDisks->click();
    const int before = acceptedClients();
    const qsizetype activatedBefore = serverLog_.count("is activated");
    connectAction(*form)->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(acceptedClients(), before + 1, Patience);
    QTRY_VERIFY_WITH_TIMEOUT(windowsOn(clientDisplayNumber_).contains(u"\"shadow\""_s), Patience);
    // The client loads the drives it shares as its channels connect, before the server activates it.
    QTRY_VERIFY_WITH_TIMEOUT(serverLog_.count("is activated") > activatedBefore, Patience);
    if (ticked) {
        QTRY_VERIFY2_WITH_TIMEOUT(log().contains("Loading device service drive [usbstick-test]"), log().constData(),
                                  Patience);
    } else {
        QTest::qWait(1000);  // and some time more, for anything late
        QVERIFY2(!log().contains("device service drive"), log().constData());
    }
    endSessions(*form);
}

LANZHOU_TEST_MAIN_IN_PRIVATE_NETWORK(TestRdpSession)
#include "TestRdpSession.moc"
