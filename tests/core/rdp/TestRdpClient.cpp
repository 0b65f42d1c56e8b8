// Starting the Remote Desktop client apart from the program and watching how it ends.
#include "core/rdp/RdpClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A client stand-in: a shell script with the given body, run as "sh -c".
QString script(const QTemporaryDir& dir, const QString& name, const QByteArray& body)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool alive(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0;
}

}  // namespace

class TestRdpClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void handsArgumentsAndInputAndKeepsTheSecrets();
    void endings_data();
    void endings();
    void sessionOutcomes_data();
    void sessionOutcomes();
    void markerAcrossPieces_data();
    void markerAcrossPieces();
    void missingProgramThrows();
    void clientOutlivesTheWatcherInItsOwnSession();
    void findsTheClient();

    void forgetsOnlyThatServer();
    void forgettingWithoutAListIsFine();

private:
    QTemporaryDir dir_;
};

void TestRdpClient::initTestCase()
{
    QVERIFY(dir_.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath(u"config"_s)));
}

void TestRdpClient::handsArgumentsAndInputAndKeepsTheSecrets()
{
    const QString out = dir_.filePath(u"record"_s);
    const QString program = script(dir_, u"record.sh"_s,
                                   "out=\"" + QFile::encodeName(out) +
                                       "\"\n"
                                       "for a in \"$@\"; do echo \"[$a]\"; done > \"$out.args\"\n"
                                       "cat > \"$out.input\"\n"
                                       "env > \"$out.env\"\n");
    // The secrets of this program's environment: the passwords' key, a team database's connection
    // text (which may hold its password) and libpq's password.
    const char* const secrets[] = {"LANZHOU_CIPHER_KEY", "LANZHOU_DATABASE", "PGPASSWORD"};
    qputenv("LANZHOU_CIPHER_KEY", QByteArray(64, 'a'));
    qputenv("LANZHOU_DATABASE", "postgresql://alice:s3cret@db.example/team");
    qputenv("PGPASSWORD", "s3cret");
    QByteArray input = "pass word\n";
    RdpClientProcess client(program, {u"/tmp/a b-Lanzhou.rdp"_s, u"/cert:tofu"_s}, input);
    for (const char* secret : secrets)
        qunsetenv(secret);
    QCOMPARE(input, QByteArray(10, '\0'));  // the caller's copy is wiped
    QSignalSpy finished(&client, &RdpClientProcess::Finished);
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.first().at(0).value<ClientEnd>().ExitCode, 0);
    QCOMPARE(contentOf(out + u".args"_s), QByteArray("[/tmp/a b-Lanzhou.rdp]\n[/cert:tofu]\n"));
    QCOMPARE(contentOf(out + u".input"_s), QByteArray("pass word\n"));
    const QByteArray environment = contentOf(out + u".env"_s);
    QVERIFY(environment.contains("PATH="));
    for (const char* secret : secrets)
        QVERIFY2(!environment.contains(secret), secret);
    QVERIFY(!environment.contains("s3cret"));
}

void TestRdpClient::endings_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("certificateChanged");
    const QByteArray warning = "echo '@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @' >&2\n";
    QTest::newRow("session closed") << QByteArray("exit 0\n") << 0 << 0 << false;
    QTest::newRow("wrong password") << QByteArray("echo 'ERRCONNECT_LOGON_FAILURE' >&2\nexit 147\n") << 147 << 0
                                    << false;
    QTest::newRow("changed certificate") << warning + "exit 143\n" << 143 << 0 << true;
    QTest::newRow("marker but success") << warning + "exit 0\n" << 0 << 0 << false;
    // A signal is told apart from an exit status of the same number (143 is also FreeRDP's TLS failure).
    QTest::newRow("killed") << QByteArray("kill -TERM $$\n") << -1 << int(SIGTERM) << false;
    QTest::newRow("crashed") << QByteArray("kill -SEGV $$\n") << -1 << int(SIGSEGV) << false;
    QTest::newRow("much output") << QByteArray("i=0; while [ $i -lt 2000 ]; do echo line $i >&2; i=$((i+1)); done\n"
                                               "exit 3\n")
                                 << 3 << 0 << false;
}

void TestRdpClient::endings()
{
    QFETCH(QByteArray, body);
    QFETCH(int, exitCode);
    QFETCH(int, signal);
    QFETCH(bool, certificateChanged);
    QByteArray input;
    QElapsedTimer watch;
    watch.start();
    RdpClientProcess client(script(dir_, u"ending.sh"_s, body), {}, input);
    QSignalSpy finished(&client, &RdpClientProcess::Finished);
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.size(), 1);
    const auto end = finished.first().at(0).value<ClientEnd>();
    QCOMPARE(end.ExitCode, exitCode);
    QCOMPARE(end.Signal, signal);
    QCOMPARE(end.CertificateChanged, certificateChanged);
    QVERIFY(end.RanMs >= 0 && end.RanMs <= watch.elapsed());
}

void TestRdpClient::sessionOutcomes_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("certificateChanged");
    QTest::addColumn<qint64>("ranMs");
    QTest::addColumn<int>("outcome");
    using O = SessionOutcome;
    const qint64 soon = 800;
    // FreeRDP 2's exit statuses (client/X11/xfreerdp.h).
    QTest::newRow("closed") << 0 << 0 << false << soon << int(O::Closed);
    QTest::newRow("disconnected") << 1 << 0 << false << soon << int(O::Closed);
    QTest::newRow("logged off") << 2 << 0 << false << soon << int(O::Closed);
    QTest::newRow("disconnected by the user") << 11 << 0 << false << soon << int(O::Closed);
    QTest::newRow("cancelled") << 145 << 0 << false << soon << int(O::Closed);
    QTest::newRow("authentication failure") << 132 << 0 << false << soon << int(O::LogonRefused);
    QTest::newRow("logon failure") << 134 << 0 << false << soon << int(O::LogonRefused);
    QTest::newRow("wrong password") << 154 << 0 << false << soon << int(O::LogonRefused);
    QTest::newRow("locked out") << 135 << 0 << false << soon << int(O::AccountBlocked);
    QTest::newRow("account disabled") << 151 << 0 << false << soon << int(O::AccountBlocked);
    QTest::newRow("password expired") << 148 << 0 << false << soon << int(O::PasswordExpired);
    QTest::newRow("access denied") << 155 << 0 << false << soon << int(O::AccessDenied);
    QTest::newRow("connection failed") << 131 << 0 << false << soon << int(O::ConnectionDropped);
    QTest::newRow("transport failed") << 147 << 0 << false << soon << int(O::ConnectionDropped);
    QTest::newRow("DNS name not found") << 140 << 0 << false << soon << int(O::NameNotFound);
    QTest::newRow("DNS error") << 139 << 0 << false << soon << int(O::NameNotFound);
    QTest::newRow("TLS failed") << 143 << 0 << false << soon << int(O::SecureChannelFailed);
    QTest::newRow("certificate changed") << 143 << 0 << true << soon << int(O::CertificateChanged);
    QTest::newRow("certificate changed late") << 143 << 0 << true << qint64(600000) << int(O::CertificateChanged);
    QTest::newRow("licence") << 18 << 0 << false << soon << int(O::LicenceError);
    QTest::newRow("unknown") << 255 << 0 << false << soon << int(O::ClientFailed);
    QTest::newRow("crashed") << -1 << int(SIGSEGV) << false << soon << int(O::ClientFailed);
    QTest::newRow("killed") << -1 << int(SIGTERM) << false << soon << int(O::Closed);
    // A session that ran and then ended, however, is not reported.
    QTest::newRow("failure after a session") << 147 << 0 << false << SessionFailureWindowMs + 1 << int(O::Closed);
    QTest::newRow("failure at the window's end") << 154 << 0 << false << SessionFailureWindowMs << int(O::LogonRefused);
}

void TestRdpClient::sessionOutcomes()
{
    QFETCH(int, exitCode);
    QFETCH(int, signal);
    QFETCH(bool, certificateChanged);
    QFETCH(qint64, ranMs);
    QFETCH(int, outcome);
    const ClientEnd end{exitCode, signal, certificateChanged, ranMs};
    QCOMPARE(int(SessionOutcomeOf(end)), outcome);
    const QString text = SessionFailureText(SessionOutcomeOf(end), end, u"3389"_s, false);
    const bool told = outcome != int(SessionOutcome::Closed) && outcome != int(SessionOutcome::CertificateChanged);
    QCOMPARE(!text.isEmpty(), told);
}

void TestRdpClient::markerAcrossPieces_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<bool>("seen");
    QTest::newRow("marker") << QByteArray("x\n@ WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! @\ny") << true;
    QTest::newRow("at the very end") << QByteArray("REMOTE HOST IDENTIFICATION HAS CHANGED") << true;
    QTest::newRow("other words") << QByteArray("REMOTE HOST IDENTIFICATION HAS NOT CHANGED") << false;
    QTest::newRow("broken up") << QByteArray("REMOTE HOST IDENTIFICATION\nHAS CHANGED") << false;
}

void TestRdpClient::markerAcrossPieces()
{
    QFETCH(QByteArray, stream);
    QFETCH(bool, seen);
    // Whole, in two pieces split at every place, and byte by byte.
    for (qsizetype split = 0; split <= stream.size(); ++split) {
        StreamMarker marker(RdpClientProcess::CertificateChangedMarker);
        marker.Feed(QByteArrayView(stream).first(split));
        marker.Feed(QByteArrayView(stream).sliced(split));
        QVERIFY2(marker.Seen() == seen, qPrintable(u"split at %1"_s.arg(split)));
    }
    StreamMarker bytes(RdpClientProcess::CertificateChangedMarker);
    for (const char c : stream)
        bytes.Feed(QByteArrayView(&c, 1));
    QCOMPARE(bytes.Seen(), seen);
}

void TestRdpClient::missingProgramThrows()
{
    QByteArray input = "secret\n";
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, RdpClientProcess(dir_.filePath(u"no-such-client"_s), {}, input));
    QCOMPARE(input, QByteArray(7, '\0'));
    const QString notExecutable = dir_.filePath(u"plain.txt"_s);
    QFile(notExecutable).open(QIODevice::WriteOnly);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, RdpClientProcess(notExecutable, {}, input));
}

void TestRdpClient::clientOutlivesTheWatcherInItsOwnSession()
{
    QByteArray input;
    qint64 pid = -1;
    {
        RdpClientProcess client(script(dir_, u"long.sh"_s, "exec sleep 30\n"), {}, input);
        pid = client.Pid();
        QVERIFY(alive(pid));
        QCOMPARE(qint64(::getsid(pid_t(pid))), pid);
    }
    QTest::qWait(100);
    QVERIFY(alive(pid));  // the manager going away does not end a session
    QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
    int status = 0;
    QCOMPARE(qint64(::waitpid(pid_t(pid), &status, 0)), pid);
}

void TestRdpClient::findsTheClient()
{
    const QString program = script(dir_, u"client.sh"_s, "exit 0\n");
    QCOMPARE(FindRdpClient(program), program);
    QCOMPARE(FindRdpClient(dir_.filePath(u"absent"_s)), QString());
    QCOMPARE(FindRdpClient(u"sh"_s), QStandardPaths::findExecutable(u"sh"_s));
    QCOMPARE(FindRdpClient(u"surely-no-such-rdp-client"_s), QString());

    qputenv("LANZHOU_RDP_CLIENT", QFile::encodeName(program));
    QCOMPARE(RdpClientProgram(), program);
    qputenv("LANZHOU_RDP_CLIENT", "");
    QCOMPARE(RdpClientProgram(), u"xfreerdp"_s);
    qunsetenv("LANZHOU_RDP_CLIENT");
    QCOMPARE(RdpClientProgram(), u"xfreerdp"_s);
}

void TestRdpClient::forgetsOnlyThatServer()
{
    const QString folder = dir_.filePath(u"config/freerdp"_s);
    QVERIFY(QDir().mkpath(folder));
    QFile list(folder + u"/known_hosts2"_s);
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("127.0.0.1 33891 57:63 Q04= Q04=\n"
               "web1.example 3389 aa:bb Q04= Q04=\n"
               "127.0.0.1 3389 cc:dd Q04= Q04=\n"
               "127.0.0.10 33891 ee:ff Q04= Q04=\n");
    list.close();

    QVERIFY(ForgetServerCertificate(u"127.0.0.1"_s, u"33891"_s));
    QVERIFY(ForgetServerCertificate(u"WEB1.example"_s, QString()));  // no port means the usual one
    QCOMPARE(contentOf(list.fileName()),
             QByteArray("127.0.0.1 3389 cc:dd Q04= Q04=\n127.0.0.10 33891 ee:ff Q04= Q04=\n"));
}

void TestRdpClient::forgettingWithoutAListIsFine()
{
    QTemporaryDir empty;
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(empty.path()));
    QVERIFY(ForgetServerCertificate(u"10.0.0.5"_s, u"3389"_s));
    QVERIFY(!QFile::exists(empty.filePath(u"freerdp/known_hosts2"_s)));
    qputenv("XDG_CONFIG_HOME", saved);
}

QTEST_GUILESS_MAIN(TestRdpClient)
#include "TestRdpClient.moc"
