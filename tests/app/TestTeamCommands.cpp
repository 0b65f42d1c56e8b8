// The team database's commands through the command line's entry point, on a real PostgreSQL cluster
// that the test starts itself: usage errors, --team-init and --team-join, the members and their
// fingerprints, --team-grant with a fingerprint that does and does not match, --team-push of a local
// data file (twice: the second time all duplicates), --import and --export on the team's list, and
// --team-revoke with the servers whose passwords the removed member knew.
#include "CommandLine.h"
#include "core/data/DataFile.h"
#include "core/servers/FileServerService.h"
#include "core/servers/PgServerService.h"
#include "core/team/TeamKeys.h"
#include "support/PgCluster.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

struct Outcome
{
    int status = -1;
    QString out;
    QString err;
};

QString readAll(FILE* file)
{
    std::rewind(file);
    QByteArray bytes;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, qsizetype(got));
    std::fclose(file);
    return QString::fromUtf8(bytes);
}

NewServer server(const QString& group, const QString& host, const QString& address, const QString& password)
{
    NewServer made;
    made.Server.HostName = host;
    made.Server.Address = address;
    made.Server.SetPort(u"3389"_s);
    made.Server.Account = u"Administrator"_s;
    made.Server.SetEndDate(u"1893456000"_s);
    made.Server.GroupName = group;
    made.Password = password;
    return made;
}

}  // namespace

class TestTeamCommands : public QObject
{
    Q_OBJECT

private:
    // A person on their own machine: their configuration folder (key files), data folder and team
    // database connection.
    void become(const QString& user, bool withDatabase = true)
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.filePath(user + u"/config"_s)));
        qputenv("LANZHOU_DATA_DIR", QFile::encodeName(home_.filePath(user + u"/data"_s)));
        QDir().mkpath(home_.filePath(user + u"/data"_s));
        if (withDatabase)
            qputenv("LANZHOU_DATABASE", cluster_.local(user, u"team"_s).toUtf8());
        else
            qunsetenv("LANZHOU_DATABASE");
    }
    Outcome run(const QString& user, const QStringList& arguments, bool withDatabase = true)
    {
        become(user, withDatabase);
        FILE* in = std::tmpfile();
        FILE* out = std::tmpfile();
        FILE* err = std::tmpfile();
        Outcome outcome;
        outcome.status = CommandLine::Run(QStringList{u"lanzhou"_s} + arguments, in, out, err);
        std::fclose(in);
        outcome.out = readAll(out);
        outcome.err = readAll(err);
        return outcome;
    }
    MemberKey keyOf(const QString& user)
    {
        return MemberKey::FromFile(home_.filePath(user + u"/config/lanzhou/team-member.key"_s));
    }
    std::unique_ptr<PgServerService> client(const QString& user)
    {
        auto service = std::make_unique<PgServerService>(cluster_.local(user, u"team"_s), keyOf(user));
        service->open();
        return service;
    }

    PgCluster cluster_;
    QTemporaryDir home_;

private slots:
    void initTestCase();
    void usage_data();
    void usage();
    void teamFromTheCommandLine();
};

void TestTeamCommands::initTestCase()
{
    QVERIFY2(cluster_.start(), qPrintable(cluster_.error()));
    cluster_.admin(u"CREATE ROLE alice LOGIN"_s);
    cluster_.admin(u"CREATE ROLE bob LOGIN"_s);
    cluster_.admin(u"CREATE DATABASE team OWNER alice"_s);
}

void TestTeamCommands::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("withDatabase");
    QTest::addColumn<QString>("said");

    QTest::newRow("grant without a role") << QStringList{u"--team-grant"_s} << true << u"缺少角色"_s;
    QTest::newRow("grant without a group") << QStringList{u"--team-grant"_s, u"bob"_s} << true << u"缺少分组"_s;
    QTest::newRow("two commands") << QStringList{u"--team-init"_s, u"--team-join"_s} << true << u"一次只能"_s;
    QTest::newRow("fingerprint of a join")
        << QStringList{u"--team-join"_s, u"--fingerprint"_s, u"ab12"_s} << true << u"--fingerprint 只用于"_s;
    QTest::newRow("group of an init") << QStringList{u"--team-init"_s, u"--group"_s, u"x"_s} << true
                                      << u"--group 只用于"_s;
    QTest::newRow("unknown argument") << QStringList{u"--team-join"_s, u"--force"_s} << true << u"不认识的参数"_s;
    QTest::newRow("no team database") << QStringList{u"--team-init"_s} << false << u"LANZHOU_DATABASE"_s;
}

void TestTeamCommands::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, withDatabase);
    QFETCH(QString, said);
    const Outcome outcome = run(u"nobody"_s, arguments, withDatabase);
    QCOMPARE(outcome.status, int(CommandLine::Usage));
    QVERIFY2(outcome.err.contains(said), qPrintable(outcome.err));
    QVERIFY(outcome.out.isEmpty());
}

void TestTeamCommands::teamFromTheCommandLine()
{
    // alice sets the team up: she is its administrator, with a key pair made on the way.
    Outcome outcome = run(u"alice"_s, {u"--team-init"_s});
    QCOMPARE(outcome.status, int(CommandLine::Done));
    const QString aliceFingerprint = MemberKey::Fingerprint(keyOf(u"alice"_s).PublicKey());
    QVERIFY2(outcome.out.contains(u"你是团队管理员"_s) && outcome.out.contains(aliceFingerprint),
             qPrintable(outcome.out));
    QCOMPARE(QFile::permissions(home_.filePath(u"alice/config/lanzhou/team-member.key"_s)) &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    outcome = run(u"alice"_s, {u"--team-init"_s});
    QCOMPARE(outcome.status, int(CommandLine::Done));
    QVERIFY2(outcome.out.contains(u"没有改动"_s), qPrintable(outcome.out));

    // bob joins and tells alice his fingerprint.
    outcome = run(u"bob"_s, {u"--team-join"_s});
    QCOMPARE(outcome.status, int(CommandLine::Done));
    const QString bobFingerprint = MemberKey::Fingerprint(keyOf(u"bob"_s).PublicKey());
    QVERIFY2(outcome.out.contains(bobFingerprint), qPrintable(outcome.out));
    outcome = run(u"alice"_s, {u"--team-members"_s});
    QCOMPARE(outcome.status, int(CommandLine::Done));
    QCOMPARE(outcome.out, u"alice\t%1\t管理员\nbob\t%2\n"_s.arg(aliceFingerprint, bobFingerprint));

    // alice pushes her data file: its groups (the empty one too) and servers, passwords under the
    // group keys; a second push finds them all there.
    become(u"alice"_s);
    {
        DataFile file;
        file.Open(QString(), false);
        FileServerService local(file);
        local.addGroup(u"本地一"_s);
        local.addGroup(u"本地空"_s);
        local.addServer(server(u"本地一"_s, u"one-1"_s, u"10.7.0.1"_s, u"Pa55-push-1"_s));
        local.addServer(server(u"本地一"_s, u"one-2"_s, u"[fd00::7]"_s, u"Pa55-push-2"_s));
    }
    outcome = run(u"alice"_s, {u"--team-push"_s, u"--group"_s, u"没有的"_s});
    QCOMPARE(outcome.status, int(CommandLine::Usage));
    outcome = run(u"alice"_s, {u"--team-push"_s});
    QCOMPARE(outcome.status, int(CommandLine::Done));
    QCOMPARE(outcome.out, u"已导入 2 台，更新 0 台，跳过重复 0 台，错误 0 行，略过 0 行\n"_s);
    outcome = run(u"alice"_s, {u"--team-push"_s, u"--group"_s, u"本地一"_s});
    QCOMPARE(outcome.status, int(CommandLine::Done));
    QCOMPARE(outcome.out, u"已导入 0 台，更新 0 台，跳过重复 2 台，错误 0 行，略过 0 行\n"_s);

    // A grant checked against a fingerprint that is not bob's changes nothing.
    outcome = run(u"alice"_s, {u"--team-grant"_s, u"bob"_s, u"本地一"_s, u"--fingerprint"_s, aliceFingerprint});
    QCOMPARE(outcome.status, int(CommandLine::InputErrors));
    QVERIFY2(outcome.err.contains(bobFingerprint), qPrintable(outcome.err));
    outcome = run(u"alice"_s, {u"--team-members"_s, u"--group"_s, u"本地一"_s});
    QCOMPARE(outcome.out, u"alice\t%1\t管理员\n"_s.arg(aliceFingerprint));
    outcome = run(u"alice"_s, {u"--team-grant"_s, u"bob"_s, u"本地一"_s, u"--fingerprint"_s, bobFingerprint});
    QCOMPARE(outcome.status, int(CommandLine::Done));
    QVERIFY2(outcome.out.contains(u"已核对"_s), qPrintable(outcome.out));
    outcome = run(u"alice"_s, {u"--team-grant"_s, u"bob"_s, u"本地空"_s});
    QCOMPARE(outcome.status, int(CommandLine::Done));
    outcome = run(u"alice"_s, {u"--team-grant"_s, u"carol"_s, u"本地空"_s});
    QCOMPARE(outcome.status, int(CommandLine::InputErrors));
    QVERIFY2(outcome.err.contains(u"--team-join"_s), qPrintable(outcome.err));

    // bob reads what alice pushed, with his own key.
    become(u"bob"_s);
    {
        auto bob = client(u"bob"_s);
        QVERIFY(bob->findGroup(u"本地空"_s).has_value());
        const ServerLoad pushed = bob->servers(u"本地一"_s);
        QCOMPARE(pushed.Rows.size(), 2);
        QCOMPARE(pushed.Rows[1].Address, u"[fd00::7]"_s);
        QCOMPARE(bob->password(pushed.Rows[0].ID), u"Pa55-push-1"_s);
        QCOMPARE(bob->password(pushed.Rows[1].ID), u"Pa55-push-2"_s);
    }
    // A member who is no administrator may not grant.
    outcome = run(u"bob"_s, {u"--team-grant"_s, u"alice"_s, u"本地一"_s});
    QCOMPARE(outcome.status, int(CommandLine::Failed));
    QVERIFY2(outcome.err.contains(u"只有团队管理员"_s), qPrintable(outcome.err));

    // Import and export work on the team's list when it is named; the data file is not touched.
    const QString delivery = home_.filePath(u"delivery.txt"_s);
    QFile text(delivery);
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("10.7.0.3:3390----administrator----Pa55-import-3\n10.7.0.1----Administrator----x\n");
    text.close();
    outcome = run(u"bob"_s, {u"--import"_s, delivery, u"--group"_s, u"本地一"_s, u"--no-update"_s});
    QCOMPARE(outcome.status, int(CommandLine::Done));
    QCOMPARE(outcome.out, u"已导入 1 台，更新 0 台，跳过重复 1 台，错误 0 行，略过 0 行\n"_s);
    const QString exported = home_.filePath(u"team.csv"_s);
    outcome = run(u"bob"_s, {u"--export"_s, exported, u"--group"_s, u"本地一"_s, u"--with-passwords"_s});
    QCOMPARE(outcome.status, int(CommandLine::Done));
    QFile csv(exported);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(csv.readAll());
    QVERIFY2(written.contains(u"Pa55-push-1"_s) && written.contains(u"Pa55-import-3"_s), qPrintable(written));
    QVERIFY(!QFile::exists(home_.filePath(u"bob/data/ClientData.Dat"_s)));

    // alice removes bob: a new key, and the servers whose passwords bob knew.
    outcome = run(u"alice"_s, {u"--team-revoke"_s, u"bob"_s, u"本地一"_s});
    QCOMPARE(outcome.status, int(CommandLine::Done));
    QVERIFY2(outcome.out.contains(u"分组密钥已更换"_s), qPrintable(outcome.out));
    QVERIFY2(outcome.out.contains(u"bob 知道下面 3 台服务器的密码"_s), qPrintable(outcome.out));
    QVERIFY(outcome.out.contains(u"one-1\t10.7.0.1:3389"_s));
    QVERIFY(outcome.out.contains(u"10.7.0.3:3390"_s));
    outcome = run(u"bob"_s, {u"--export"_s, exported, u"--group"_s, u"本地一"_s});
    QCOMPARE(outcome.status, int(CommandLine::Usage));
    QVERIFY2(outcome.err.contains(u"没有名为“本地一”的分组"_s), qPrintable(outcome.err));
    outcome = run(u"alice"_s, {u"--team-revoke"_s, u"bob"_s, u"本地一"_s});
    QCOMPARE(outcome.status, int(CommandLine::InputErrors));
}

QTEST_GUILESS_MAIN(TestTeamCommands)
#include "TestTeamCommands.moc"
