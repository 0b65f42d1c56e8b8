// Starting the Remote Desktop client apart from the program and watching how it ends.
#include "core/rdp/RdpClient.h"

#include <QDir>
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

    void handsArgumentsAndInputAndKeepsTheCipherKey();
    void endings_data();
    void endings();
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

void TestRdpClient::handsArgumentsAndInputAndKeepsTheCipherKey()
{
    const QString out = dir_.filePath(u"record"_s);
    const QString program = script(dir_, u"record.sh"_s,
                                   "out=\"" + QFile::encodeName(out) +
                                       "\"\n"
                                       "for a in \"$@\"; do echo \"[$a]\"; done > \"$out.args\"\n"
                                       "cat > \"$out.input\"\n"
                                       "env > \"$out.env\"\n");
    qputenv("LANZHOU_CIPHER_KEY", QByteArray(64, 'a'));
    QByteArray input = "pass word\n";
    TRdpClientProcess client(program, {u"/tmp/a b-Lanzhou.rdp"_s, u"/cert:tofu"_s}, input);
    qunsetenv("LANZHOU_CIPHER_KEY");
    QCOMPARE(input, QByteArray(10, '\0'));  // the caller's copy is wiped
    QSignalSpy finished(&client, &TRdpClientProcess::Finished);
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.first().at(0).toInt(), 0);
    QCOMPARE(contentOf(out + u".args"_s), QByteArray("[/tmp/a b-Lanzhou.rdp]\n[/cert:tofu]\n"));
    QCOMPARE(contentOf(out + u".input"_s), QByteArray("pass word\n"));
    const QByteArray environment = contentOf(out + u".env"_s);
    QVERIFY(environment.contains("PATH="));
    QVERIFY(!environment.contains("LANZHOU_CIPHER_KEY"));
}

void TestRdpClient::endings_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("certificateChanged");
    const QByteArray warning = "echo '@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @' >&2\n";
    QTest::newRow("session closed") << QByteArray("exit 0\n") << 0 << false;
    QTest::newRow("wrong password") << QByteArray("echo 'ERRCONNECT_LOGON_FAILURE' >&2\nexit 147\n") << 147 << false;
    QTest::newRow("changed certificate") << warning + "exit 143\n" << 143 << true;
    QTest::newRow("marker but success") << warning + "exit 0\n" << 0 << false;
    QTest::newRow("killed") << QByteArray("kill -TERM $$\n") << 128 + SIGTERM << false;
    QTest::newRow("much output") << QByteArray("i=0; while [ $i -lt 2000 ]; do echo line $i >&2; i=$((i+1)); done\n"
                                               "exit 3\n")
                                 << 3 << false;
}

void TestRdpClient::endings()
{
    QFETCH(QByteArray, body);
    QFETCH(int, exitCode);
    QFETCH(bool, certificateChanged);
    QByteArray input;
    TRdpClientProcess client(script(dir_, u"ending.sh"_s, body), {}, input);
    QSignalSpy finished(&client, &TRdpClientProcess::Finished);
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toInt(), exitCode);
    QCOMPARE(finished.first().at(1).toBool(), certificateChanged);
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
        TStreamMarker marker(TRdpClientProcess::CertificateChangedMarker);
        marker.Feed(QByteArrayView(stream).first(split));
        marker.Feed(QByteArrayView(stream).sliced(split));
        QVERIFY2(marker.Seen() == seen, qPrintable(u"split at %1"_s.arg(split)));
    }
    TStreamMarker bytes(TRdpClientProcess::CertificateChangedMarker);
    for (const char c : stream)
        bytes.Feed(QByteArrayView(&c, 1));
    QCOMPARE(bytes.Seen(), seen);
}

void TestRdpClient::missingProgramThrows()
{
    QByteArray input = "secret\n";
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, TRdpClientProcess(dir_.filePath(u"no-such-client"_s), {}, input));
    QCOMPARE(input, QByteArray(7, '\0'));
    const QString notExecutable = dir_.filePath(u"plain.txt"_s);
    QFile(notExecutable).open(QIODevice::WriteOnly);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, TRdpClientProcess(notExecutable, {}, input));
}

void TestRdpClient::clientOutlivesTheWatcherInItsOwnSession()
{
    QByteArray input;
    qint64 pid = -1;
    {
        TRdpClientProcess client(script(dir_, u"long.sh"_s, "exec sleep 30\n"), {}, input);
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
