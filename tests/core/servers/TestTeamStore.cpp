// The team store on a real PostgreSQL cluster that the test starts itself: the connection settings
// and their TLS rule, setting up and joining, plain messages for each kind of failed connection, two
// clients (two roles, two key pairs) that see each other's changes, a stale change refused, row-level
// security (also through psql as the member's role), granting and revoking with the group key
// replaced, identifiers made by the database, import and export, a dump without a clear password,
// and a connection that drops and comes back.
#include "core/cipher/PasswordVault.h"
#include "core/servers/PgServerService.h"
#include "core/team/PgConnection.h"
#include "core/team/TeamSchema.h"
#include "core/team/TeamSettings.h"
#include "core/transfer/ServerTransfer.h"
#include "support/PgCluster.h"
#include "support/ScopedVariable.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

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

// Everything a spy on serversChanged heard, in the order it was announced.
ServerChanges heard(const QSignalSpy& spy)
{
    ServerChanges all;
    for (const QList<QVariant>& signal : spy) {
        const ServerChanges changes = signal.at(0).value<ServerChanges>();
        all.Added += changes.Added;
        all.Changed += changes.Changed;
        all.Removed += changes.Removed;
        all.Reordered += changes.Reordered;
        all.Everything = all.Everything || changes.Everything;
    }
    return all;
}

QString serviceMessage(const std::function<void()>& work, ServiceError::Kind* kind = nullptr)
{
    try {
        work();
    } catch (const ServiceError& e) {
        if (kind)
            *kind = e.kind();
        return e.message();
    }
    return {};
}

}  // namespace

class TestTeamStore : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PgServerService> client(const QString& role, const QString& database = u"team"_s)
    {
        auto service = std::make_unique<PgServerService>(cluster_.local(role, database), key(role));
        service->open();
        return service;
    }
    MemberKey key(const QString& role) { return MemberKey::FromFile(keys_.filePath(role + u".key"_s)); }
    QString groupId(PgServerService& service, const QString& name)
    {
        const std::optional<GroupRecord> group = service.findGroup(name);
        return group ? group->ID : QString();
    }

    PgCluster cluster_;
    QTemporaryDir keys_;
    // Every clear password this test stores: none may appear in a dump.
    QStringList passwords_;

private slots:
    void initTestCase();
    void connectionSettings_data();
    void connectionSettings();
    void settingsFile();
    void passwordNeverShown_data();
    void passwordNeverShown();
    void unreadableTextHidesItsPassword_data();
    void unreadableTextHidesItsPassword();
    void setUpAndJoin();
    void failedConnections_data();
    void failedConnections();
    void changesShowInTheOther();
    void staleChangeRefused();
    void commandsOnManyServers_data();
    void commandsOnManyServers();
    void rowLevelSecurity();
    void grantAndRevoke();
    void identifiersFromTheDatabase();
    void importAndExport();
    void dumpHoldsNoPassword();
    void connectionDropsAndComesBack();
};

void TestTeamStore::initTestCase()
{
    QVERIFY(keys_.isValid());
    QVERIFY2(cluster_.start(), qPrintable(cluster_.error()));
    cluster_.admin(u"CREATE ROLE alice LOGIN PASSWORD 'alice-login-secret'"_s);
    cluster_.admin(u"CREATE ROLE bob LOGIN"_s);
    cluster_.admin(u"CREATE ROLE carol LOGIN"_s);
    cluster_.admin(u"CREATE ROLE dave LOGIN"_s);
    cluster_.admin(u"CREATE DATABASE team OWNER alice"_s);
    // dave may log in, but not into the team's database.
    cluster_.admin(u"REVOKE CONNECT ON DATABASE team FROM PUBLIC"_s);
    cluster_.admin(u"GRANT CONNECT ON DATABASE team TO alice, bob, carol"_s);
    PgServerService alice(cluster_.local(u"alice"_s, u"team"_s), key(u"alice"_s));
    alice.open(false);
    QCOMPARE(alice.initialise(), 0);
    for (const QString& role : {u"bob"_s, u"carol"_s}) {
        PgServerService member(cluster_.local(role, u"team"_s), key(role));
        member.open();
        member.join();
    }
}

void TestTeamStore::connectionSettings_data()
{
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QByteArray>("pghost");
    QTest::addColumn<QString>("service");  // the service file's lines, when the text names one
    QTest::addColumn<bool>("verifyFull");  // sslmode=verify-full added

    QTest::newRow("URI of another machine")
        << u"postgresql://db.example.com/team"_s << QByteArray() << QString() << true;
    QTest::newRow("key=value of another machine")
        << u"host=10.1.2.3 dbname=team"_s << QByteArray() << QString() << true;
    QTest::newRow("IPv6 address of another machine")
        << u"postgresql://[fd00::5]:5433/team"_s << QByteArray() << QString() << true;
    QTest::newRow("one of two hosts elsewhere")
        << u"host=localhost,db.example.com"_s << QByteArray() << QString() << true;
    QTest::newRow("socket folder") << u"host=/run/postgresql dbname=team"_s << QByteArray() << QString() << false;
    QTest::newRow("localhost") << u"postgresql://localhost/team"_s << QByteArray() << QString() << false;
    QTest::newRow("loopback") << u"host=127.0.0.5"_s << QByteArray() << QString() << false;
    QTest::newRow("IPv6 loopback") << u"host=::1 dbname=team"_s << QByteArray() << QString() << false;
    QTest::newRow("no host: the local socket") << u"dbname=team"_s << QByteArray() << QString() << false;
    QTest::newRow("the user says how") << u"host=db.example.com sslmode=require"_s << QByteArray() << QString()
                                       << false;
    QTest::newRow("the user says in the URI")
        << u"postgresql://db.example.com/team?sslmode=disable"_s << QByteArray() << QString() << false;
    QTest::newRow("PGHOST elsewhere") << u"dbname=team"_s << QByteArray("db.example.com") << QString() << true;
    QTest::newRow("PGHOST local") << u"dbname=team"_s << QByteArray("/run/postgresql") << QString() << false;
    QTest::newRow("service elsewhere") << u"service=team"_s << QByteArray()
                                       << u"[team]\nhost=db.example.com\ndbname=team\n"_s << true;
    QTest::newRow("service that says how")
        << u"service=team"_s << QByteArray() << u"[team]\nhost=db.example.com\nsslmode=verify-ca\n"_s << false;
    QTest::newRow("another service elsewhere")
        << u"service=team"_s << QByteArray() << u"[other]\nhost=db.example.com\n[team]\nhost=/tmp\n"_s << false;
}

void TestTeamStore::connectionSettings()
{
    QFETCH(QString, connection);
    QFETCH(QByteArray, pghost);
    QFETCH(QString, service);
    QFETCH(bool, verifyFull);
    QTemporaryDir folder;
    const QString serviceFile = folder.filePath(u"pg_service.conf"_s);
    QFile file(serviceFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(service.toUtf8());
    file.close();
    const ScopedVariable host("PGHOST", pghost);
    const ScopedVariable sslmode("PGSSLMODE", QByteArray());
    const ScopedVariable services("PGSERVICEFILE", QFile::encodeName(serviceFile));
    const ScopedVariable systemServices("PGSYSCONFDIR", QFile::encodeName(folder.path()));

    const QString effective = TeamSettings::EffectiveConnection(connection);
    QCOMPARE(effective.contains(u"sslmode='verify-full'"_s), verifyFull);
    // Everything the text said is still said.
    if (connection.contains(u"dbname=team"_s) || connection.endsWith(u"/team"_s))
        QVERIFY2(effective.contains(u"dbname='team'"_s), qPrintable(effective));
    // A silent network is noticed: keepalives and a time-out for unanswered data, unless said otherwise.
    QVERIFY2(effective.contains(u"keepalives_idle='15'"_s), qPrintable(effective));
    QVERIFY2(effective.contains(u"tcp_user_timeout='30000'"_s), qPrintable(effective));
    const QString own = TeamSettings::EffectiveConnection(
        connection + (connection.startsWith(u"postgresql:"_s)
                          ? (connection.contains(u'?') ? u"&"_s : u"?"_s) + u"keepalives_idle=120"_s
                          : u" keepalives_idle=120"_s));
    QVERIFY2(own.contains(u"keepalives_idle='120'"_s) && !own.contains(u"keepalives_idle='15'"_s), qPrintable(own));
}

void TestTeamStore::settingsFile()
{
    QTemporaryDir config;
    const ScopedVariable home("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const ScopedVariable variable(TeamSettings::DatabaseVariable, QByteArray());
    QCOMPARE(TeamSettings::ConnectionString(), QString());
    QVERIFY(TeamSettings::SetConnectionString(u" host=db.example.com dbname=team "_s));
    QCOMPARE(TeamSettings::ConnectionString(), u"host=db.example.com dbname=team"_s);
    QVERIFY(TeamSettings::SettingsPath().startsWith(config.path()));
    const QFile::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFile::permissions(TeamSettings::SettingsPath()) & others, QFile::Permissions());
    {
        const ScopedVariable named(TeamSettings::DatabaseVariable, "postgresql://team.example.com/list");
        QCOMPARE(TeamSettings::ConnectionString(), u"postgresql://team.example.com/list"_s);
        // What the settings file holds stays apart from it.
        QCOMPARE(TeamSettings::SavedConnectionString(), u"host=db.example.com dbname=team"_s);
    }
    TeamSettings::SetConnectionString(QString());
    QCOMPARE(TeamSettings::ConnectionString(), QString());
    QVERIFY(TeamSettings::MemberKeyPath().startsWith(config.path()));
    // A text libpq cannot read is refused with a message.
    QVERIFY_THROWS_EXCEPTION(TeamSettingsError, TeamSettings::EffectiveConnection(u"host='open"_s));
    // A configuration folder that cannot be made: the store says so (as root too).
    QFile blocker(config.filePath(u"not-a-folder"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const ScopedVariable blocked("XDG_CONFIG_HOME", QFile::encodeName(blocker.fileName()));
    QVERIFY(!TeamSettings::SetConnectionString(u"host=db.example.com dbname=team"_s));
}

void TestTeamStore::passwordNeverShown_data()
{
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("secret");  // the password in it; empty when there is none

    QTest::newRow("URI user and password")
        << u"postgresql://alice:s3cret-1@db.example.com:5433/team"_s << u"s3cret-1"_s;
    QTest::newRow("URI query") << u"postgresql://db.example.com/team?user=alice&password=s3cret-2"_s << u"s3cret-2"_s;
    QTest::newRow("key=value") << u"host=db.example.com dbname=team password=s3cret-3 user=alice"_s << u"s3cret-3"_s;
    QTest::newRow("quoted, with a blank and a quote")
        << u"host=db.example.com dbname=team password='s3 cret\\'4'"_s << u"s3 cret'4"_s;
    QTest::newRow("no password") << u"postgresql://alice@db.example.com/team"_s << QString();
    QTest::newRow("a text libpq cannot read") << u"host='db.example.com"_s << QString();
}

void TestTeamStore::unreadableTextHidesItsPassword_data()
{
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("secret");
    // Each one a text libpq refuses (a misspelt keyword, an unknown URI parameter, a quote that never
    // closes): it is never used, but it is shown in the dialog.
    QTest::newRow("misspelt keyword") << u"host=db password=s3cret-5 applicaton_name=x"_s << u"s3cret-5"_s;
    QTest::newRow("quoted, unclosed") << u"host=db password='s3 cret-6"_s << u"s3 cret-6"_s;
    QTest::newRow("URI with an unknown parameter") << u"postgresql://alice:s3cret-7@db/team?bogus=1"_s << u"s3cret-7"_s;
}

void TestTeamStore::unreadableTextHidesItsPassword()
{
    QFETCH(QString, connection);
    QFETCH(QString, secret);
    QVERIFY_THROWS_EXCEPTION(TeamSettingsError, TeamSettings::EffectiveConnection(connection));
    const QString shown = TeamSettings::WithoutPassword(connection);
    QVERIFY2(!shown.contains(secret), qPrintable(shown));
    QVERIFY2(shown.contains(QString::fromUtf16(TeamSettings::HiddenPassword)), qPrintable(shown));
}

void TestTeamStore::passwordNeverShown()
{
    QFETCH(QString, connection);
    QFETCH(QString, secret);
    const QString shown = TeamSettings::WithoutPassword(connection);
    if (secret.isEmpty()) {
        QCOMPARE(shown, connection);
        QCOMPARE(TeamSettings::WithStoredPassword(shown, connection), connection);
        return;
    }
    QVERIFY2(!shown.contains(secret), qPrintable(shown));
    QVERIFY2(shown.contains(u"password='********'"_s), qPrintable(shown));
    // Saved as shown, the stored password is back: libpq reads the very same settings.
    const QString saved = TeamSettings::WithStoredPassword(shown, connection);
    QCOMPARE(TeamSettings::EffectiveConnection(saved), TeamSettings::EffectiveConnection(connection));
    // Something else changed beside it: the stored password stays with the change.
    const QString edited = TeamSettings::WithStoredPassword(shown + u" application_name='lanzhou'"_s, connection);
    QCOMPARE(TeamSettings::EffectiveConnection(edited),
             TeamSettings::EffectiveConnection(
                 connection + (connection.startsWith(u"postgresql:"_s)
                                   ? (connection.contains(u'?') ? u"&"_s : u"?"_s) + u"application_name=lanzhou"_s
                                   : u" application_name='lanzhou'"_s)));
    // A password typed in its place is the new one.
    QString typed = shown;
    typed.replace(u"'********'"_s, u"'new-one'"_s);
    QCOMPARE(TeamSettings::WithStoredPassword(typed, connection), typed);
}

void TestTeamStore::setUpAndJoin()
{
    cluster_.admin(u"CREATE DATABASE setup OWNER alice"_s);
    PgServerService alice(cluster_.local(u"alice"_s, u"setup"_s), key(u"alice"_s));
    alice.open(false);
    QCOMPARE(alice.initialise(), 0);
    QCOMPARE(alice.initialise(), TeamSchema::Version);  // a second run changes nothing
    QCOMPARE(cluster_.psql(u"alice"_s, u"setup"_s, u"SELECT version FROM lanzhou.schema_version"_s),
             QString::number(TeamSchema::Version));
    alice.open();

    // The role that set it up is the first administrator and has joined.
    QList<TeamMember> members = alice.members();
    QCOMPARE(members.size(), 1);
    QCOMPARE(members[0].Role, u"alice"_s);
    QVERIFY(members[0].Administrator);
    QCOMPARE(members[0].Fingerprint, alice.fingerprint());
    QCOMPARE(alice.fingerprint(), MemberKey::Fingerprint(key(u"alice"_s).PublicKey()));
    QVERIFY(QRegularExpression(u"^([0-9a-f]{4} ){7}[0-9a-f]{4}$"_s).match(alice.fingerprint()).hasMatch());

    // A member joins once; joining again changes nothing.
    PgServerService bob(cluster_.local(u"bob"_s, u"setup"_s), key(u"bob"_s));
    bob.open();
    QCOMPARE(bob.join(), MemberKey::Fingerprint(key(u"bob"_s).PublicKey()));
    QCOMPARE(bob.join(), bob.fingerprint());
    members = alice.members();
    QCOMPARE(members.size(), 2);
    QCOMPARE(members[1].Role, u"bob"_s);
    QVERIFY(!members[1].Administrator);
    QCOMPARE(members[1].Fingerprint, bob.fingerprint());
    // What the database holds of a member is the public key alone.
    QCOMPARE(cluster_.admin(u"SELECT encode(public_key, 'hex') FROM lanzhou.members WHERE role = 'bob'"_s, u"setup"_s),
             QString::fromLatin1(key(u"bob"_s).PublicKey().toHex()));

    // A database newer than the program is left alone.
    cluster_.admin(u"UPDATE lanzhou.schema_version SET version = 99"_s, u"setup"_s);
    QString message = serviceMessage([&] { alice.initialise(); });
    QVERIFY2(message.contains(u"比这个程序新"_s), qPrintable(message));
    PgServerService late(cluster_.local(u"bob"_s, u"setup"_s), key(u"bob"_s));
    message = serviceMessage([&] { late.open(); });
    QVERIFY2(message.contains(u"比这个程序新"_s), qPrintable(message));
    cluster_.admin(u"UPDATE lanzhou.schema_version SET version = 1"_s, u"setup"_s);

    // A database without the team's tables says what to do.
    cluster_.admin(u"CREATE DATABASE blank OWNER alice"_s);
    PgServerService blank(cluster_.local(u"alice"_s, u"blank"_s), key(u"alice"_s));
    message = serviceMessage([&] { blank.open(); });
    QVERIFY2(message.contains(u"lanzhou --team-init"_s), qPrintable(message));

    // A superuser is not held by row-level security: it may not set up a team.
    PgServerService super(cluster_.local(PgCluster::superuser(), u"blank"_s), key(u"alice"_s));
    super.open(false);
    message = serviceMessage([&] { super.initialise(); });
    QVERIFY2(message.contains(u"超级用户"_s), qPrintable(message));
    QCOMPARE(cluster_.admin(u"SELECT count(*) FROM pg_namespace WHERE nspname = 'lanzhou'"_s, u"blank"_s), u"0"_s);
}

void TestTeamStore::failedConnections_data()
{
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("password");  // in the .pgpass file
    QTest::addColumn<QString>("said");      // empty: connects

    const QString trusted = u"sslmode=verify-full sslrootcert='%1'"_s.arg(cluster_.caCertificate());
    QTest::newRow("TLS, right password") << cluster_.tcp(u"alice"_s, u"team"_s, trusted) << u"alice-login-secret"_s
                                         << QString();
    QTest::newRow("certificate of an unknown authority")
        << cluster_.tcp(u"alice"_s, u"team"_s,
                        u"sslmode=verify-full sslrootcert='%1'"_s.arg(cluster_.otherCaCertificate()))
        << u"alice-login-secret"_s << u"TLS"_s;
    QTest::newRow("no certificate to check against")
        << cluster_.tcp(u"alice"_s, u"team"_s, u"sslmode=verify-full sslrootcert='/nonexistent/root.crt'"_s)
        << u"alice-login-secret"_s << u"TLS"_s;
    QTest::newRow("wrong password") << cluster_.tcp(u"alice"_s, u"team"_s, trusted) << u"not-the-password"_s
                                    << u"拒绝了登录"_s;
    QTest::newRow("no such role") << cluster_.tcp(u"mallory"_s, u"team"_s, trusted) << u"x"_s << u"拒绝了登录"_s;
    QTest::newRow("without TLS the server lets nobody in")
        << cluster_.tcp(u"alice"_s, u"team"_s, u"sslmode=disable"_s) << u"alice-login-secret"_s << u"拒绝了登录"_s;
    QTest::newRow("no such database") << cluster_.tcp(u"alice"_s, u"nothing"_s, trusted) << u"alice-login-secret"_s
                                      << u"不存在"_s;
    QTest::newRow("no right to connect to the database")
        << cluster_.local(u"dave"_s, u"team"_s) << QString() << u"不允许这个用户连接"_s;
    QTest::newRow("nothing on the port") << u"host=127.0.0.1 port=1 user=alice dbname=team connect_timeout=5"_s
                                         << QString() << u"连接不上"_s;
    QTest::newRow("socket folder without a server")
        << u"host=/nonexistent port=5432 user=alice dbname=team"_s << QString() << u"连接不上"_s;
}

void TestTeamStore::failedConnections()
{
    QFETCH(QString, connection);
    QFETCH(QString, password);
    QFETCH(QString, said);
    QTemporaryDir folder;
    const QString passFile = folder.filePath(u"pgpass"_s);
    QFile file(passFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(u"localhost:%1:*:*:%2\n"_s.arg(cluster_.port()).arg(password).toUtf8());
    file.close();
    QFile::setPermissions(passFile, QFile::ReadOwner | QFile::WriteOwner);
    const ScopedVariable pgpass("PGPASSFILE", QFile::encodeName(passFile));

    PgServerService service(connection, key(u"alice"_s));
    const QString message = serviceMessage([&] { service.open(); });
    if (said.isEmpty()) {
        QCOMPARE(message, QString());
        QVERIFY2(service.connectionSummary().startsWith(u"连接成功：服务器 "_s),
                 qPrintable(service.connectionSummary()));
        QVERIFY(service.connectionSummary().endsWith(u" 个分组可见"_s));
        PgConnection raw;
        raw.open(TeamSettings::EffectiveConnection(connection));
        QVERIFY(raw.usesTls());
        return;
    }
    QVERIFY2(message.contains(said), qPrintable(message));
    QVERIFY(!message.contains(password) || password.isEmpty());
    QVERIFY(!service.connected());
}

void TestTeamStore::changesShowInTheOther()
{
    auto alice = client(u"alice"_s);
    auto bob = client(u"bob"_s);
    QSignalSpy bobGroups(bob.get(), &ServerService::groupsChanged);
    QSignalSpy bobServers(bob.get(), &ServerService::serversChanged);

    alice->addGroup(u"运维A"_s);
    passwords_ << u"Pa55-a-1"_s << u"Pa55-a-2"_s;
    const QString first = alice->addServer(server(u"运维A"_s, u"web-1"_s, u"10.0.0.1"_s, u"Pa55-a-1"_s));
    alice->grant(u"bob"_s, u"运维A"_s, bob->fingerprint());
    // The grant reaches bob's open list: the group is there, and its passwords open with bob's key.
    QTRY_VERIFY(heard(bobServers).Everything);
    QVERIFY(!bobGroups.isEmpty());
    QVERIFY(!groupId(*bob, u"运维A"_s).isEmpty());
    QCOMPARE(bob->password(first), u"Pa55-a-1"_s);

    bobServers.clear();
    const QString second = alice->addServer(server(u"运维A"_s, u"web-2"_s, u"10.0.0.2"_s, u"Pa55-a-2"_s));
    QTRY_COMPARE_WITH_TIMEOUT(heard(bobServers).Added, QStringList{second}, 5000);

    bobServers.clear();
    ServerPatch patch;
    patch.ID = first;
    patch.Remark = u"换了机房"_s;
    alice->changeServer(patch);
    QTRY_COMPARE_WITH_TIMEOUT(heard(bobServers).Changed, QStringList{first}, 5000);
    QCOMPARE(bob->serversById({first}).value(0).Remark, u"换了机房"_s);

    bobServers.clear();
    alice->reorder(u"运维A"_s, {second, first});
    QTRY_COMPARE_WITH_TIMEOUT(heard(bobServers).Reordered, QStringList{u"运维A"_s}, 5000);
    QVERIFY(heard(bobServers).Changed.isEmpty());  // a new order is no change of the servers
    const ServerLoad load = bob->servers(u"运维A"_s);
    QCOMPARE(load.Rows.size(), 2);
    QCOMPARE(load.Rows[0].ID, second);

    bobServers.clear();
    alice->deleteServers({second});
    QTRY_COMPARE_WITH_TIMEOUT(heard(bobServers).Removed, QStringList{second}, 5000);
    QCOMPARE(bob->servers(u"运维A"_s).Rows.size(), 1);

    // A change made by bob is announced to bob once, by the command itself.
    QSignalSpy aliceServers(alice.get(), &ServerService::serversChanged);
    bobServers.clear();
    ServerPatch own;
    own.ID = first;
    own.Account = u"ops"_s;
    bob->changeServer(own);
    QCOMPARE(bobServers.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(heard(aliceServers).Changed, QStringList{first}, 5000);
    QCOMPARE(heard(bobServers).Changed, QStringList{first});
}

void TestTeamStore::commandsOnManyServers_data()
{
    QTest::addColumn<QString>("command");
    for (const char16_t* command : {u"renew", u"one date", u"move", u"password", u"delete"})
        QTest::newRow(qPrintable(QString::fromUtf16(command))) << QString::fromUtf16(command);
}

void TestTeamStore::commandsOnManyServers()
{
    QFETCH(QString, command);
    auto alice = client(u"alice"_s);
    auto bob = client(u"bob"_s);
    const QString from = u"批量-"_s + command;
    const QString into = u"转入-"_s + command;
    alice->addGroup(from);
    alice->addGroup(into);
    alice->grant(u"bob"_s, from);
    alice->grant(u"bob"_s, into);
    const qint64 now = 1'800'000'000;
    ServerBatch batch;
    for (int i = 0; i < 300; ++i) {
        NewServer made = server(from, u"m%1"_s.arg(i), u"10.7.%1.%2"_s.arg(i / 200).arg(i % 200), u"Pa55-m%1"_s.arg(i));
        made.Server.SetEndDate(QString::number(i % 4 == 0 ? now - 86400 * (i % 9 + 1) : now + 7200 * (i + 1)));
        batch.Add.append(made);
    }
    for (int i = 0; i < 20; ++i)
        batch.Add.append(server(into, u"n%1"_s.arg(i), u"10.8.0.%1"_s.arg(i + 1), u"Pa55-n%1"_s.arg(i)));
    const QStringList ids = alice->apply(batch).Added;
    QStringList targets;  // every third, from the end to the start: the order of the command
    for (qsizetype i = 299; i >= 0; i -= 3)
        targets << ids[i];
    QHash<QString, ServerRecord> before;
    for (const ServerRecord& server : alice->serversById(ids))
        before.insert(server.ID, server);
    const auto run = [&] {
        if (command == u"renew")
            alice->renew(targets, 1, now);
        else if (command == u"one date")
            alice->setEndDate(targets, now + 400 * 86400);
        else if (command == u"move")
            alice->moveServers(targets, into);
        else if (command == u"password")
            alice->setPassword(targets, u"Pa55-新"_s);
        else
            alice->deleteServers(targets);
    };
    const auto stored = [&] {
        return cluster_.admin(u"SELECT string_agg(concat_ws('|', id, group_id, end_date, password, sort_id), ',' "
                              "ORDER BY id) FROM lanzhou.servers"_s,
                              u"team"_s);
    };

    // A failure at the last server's row leaves every row as it was.
    const QString unchanged = stored();
    cluster_.admin(u"CREATE FUNCTION lanzhou.stop() RETURNS trigger LANGUAGE plpgsql AS "
                   "$$BEGIN RAISE EXCEPTION 'injected'; END$$"_s,
                   u"team"_s);
    cluster_.admin(u"CREATE TRIGGER stop BEFORE UPDATE OR DELETE ON lanzhou.servers FOR EACH ROW "
                   "WHEN (old.id = '%1') EXECUTE FUNCTION lanzhou.stop()"_s.arg(targets.last()),
                   u"team"_s);
    QSignalSpy aliceHeard(alice.get(), &ServerService::serversChanged);
    QVERIFY_THROWS_EXCEPTION(ServiceError, run());
    QCOMPARE(stored(), unchanged);
    QCOMPARE(aliceHeard.size(), 0);
    cluster_.admin(u"DROP TRIGGER stop ON lanzhou.servers"_s, u"team"_s);
    cluster_.admin(u"DROP FUNCTION lanzhou.stop()"_s, u"team"_s);

    // Stored whole: announced once to alice, and heard by bob.
    QSignalSpy bobHeard(bob.get(), &ServerService::serversChanged);
    run();
    QCOMPARE(aliceHeard.size(), 1);
    const ServerChanges own = aliceHeard.first().at(0).value<ServerChanges>();
    QCOMPARE(command == u"delete" ? own.Removed : own.Changed, targets);
    const QSet<QString> expected(targets.begin(), targets.end());
    const auto heardIds = [&] {
        const ServerChanges all = heard(bobHeard);
        const QStringList& list = command == u"delete" ? all.Removed : all.Changed;
        return QSet<QString>(list.begin(), list.end());
    };
    QTRY_COMPARE_WITH_TIMEOUT(heardIds(), expected, 5000);

    QHash<QString, ServerRecord> after;
    for (const ServerRecord& server : bob->serversById(ids))
        after.insert(server.ID, server);
    for (const QString& id : ids) {
        const ServerRecord& old = before[id];
        const QString oldPassword = (old.GroupName == from ? u"Pa55-m"_s : u"Pa55-n"_s) + old.HostName.mid(1);
        if (!expected.contains(id)) {
            QCOMPARE(after[id].Expiry, old.Expiry);
            QCOMPARE(after[id].GroupName, old.GroupName);
            QCOMPARE(bob->password(id), oldPassword);
            continue;
        }
        if (command == u"delete") {
            QVERIFY(!after.contains(id));
            continue;
        }
        const ServerRecord& changed = after[id];
        if (command == u"renew")
            QCOMPARE(changed.Expiry,
                     QDateTime::fromSecsSinceEpoch(std::max(*old.Expiry, now)).addMonths(1).toSecsSinceEpoch());
        else if (command == u"one date")
            QCOMPARE(changed.Expiry, now + 400 * 86400);
        QCOMPARE(changed.GroupName, command == u"move" ? into : from);
        // Readable by the other member: under the key of the group it is in now.
        QCOMPARE(bob->password(id), command == u"password" ? u"Pa55-新"_s : oldPassword);
    }
    if (command == u"move") {
        QStringList order;
        for (const ServerRecord& server : bob->servers(into).Rows)
            order << server.ID;
        QCOMPARE(order.mid(0, 20), ids.mid(300, 20));
        QCOMPARE(order.mid(20), targets);
    }
}

void TestTeamStore::staleChangeRefused()
{
    auto alice = client(u"alice"_s);
    auto bob = client(u"bob"_s);
    alice->addGroup(u"值班S"_s);
    const QString id = alice->addServer(server(u"值班S"_s, u"db-1"_s, u"10.0.1.1"_s, QString()));
    alice->grant(u"bob"_s, u"值班S"_s);
    const ServerRecord seenByAlice = alice->serversById({id}).value(0);
    const ServerRecord seenByBob = bob->serversById({id}).value(0);
    QCOMPARE(seenByBob.Version, seenByAlice.Version);

    // A new order is no change of the server: a change read before it still goes in.
    const QString other = alice->addServer(server(u"值班S"_s, u"db-2"_s, u"10.0.1.2"_s, QString()));
    alice->reorder(u"值班S"_s, {other, id});
    QCOMPARE(alice->serversById({id}).value(0).Version, seenByAlice.Version);

    ServerPatch first;
    first.ID = id;
    first.Version = seenByAlice.Version;
    first.Remark = u"alice 写的"_s;
    alice->changeServer(first);

    // bob read the row before alice changed it: refused, and the row is announced to be read anew.
    QSignalSpy bobServers(bob.get(), &ServerService::serversChanged);
    ServerPatch second;
    second.ID = id;
    second.Version = seenByBob.Version;
    second.Remark = u"bob 写的"_s;
    ServiceError::Kind kind = ServiceError::Failed;
    const QString message = serviceMessage([&] { bob->changeServer(second); }, &kind);
    QCOMPARE(kind, ServiceError::Stale);
    QCOMPARE(message, u"这台服务器刚被 alice 修改过，已显示最新内容"_s);
    QVERIFY(!bobServers.isEmpty());
    QCOMPARE(bobServers.first().at(0).value<ServerChanges>().Changed, QStringList{id});
    const ServerRecord fresh = bob->serversById({id}).value(0);
    QCOMPARE(fresh.Remark, u"alice 写的"_s);
    QCOMPARE(fresh.Version, seenByAlice.Version + 1);

    // With the version now on show, bob's change goes in.
    second.Version = fresh.Version;
    bob->changeServer(second);
    QCOMPARE(alice->serversById({id}).value(0).Remark, u"bob 写的"_s);

    // Two changes in one command are one transaction: a stale one stores neither.
    ServerBatch batch;
    ServerPatch fine;
    fine.ID = other;
    fine.Remark = u"不该保存"_s;
    ServerPatch stale = second;
    stale.Remark = u"过时的"_s;
    batch.Change = {fine, stale};
    kind = ServiceError::Failed;
    serviceMessage([&] { alice->apply(batch); }, &kind);
    QCOMPARE(kind, ServiceError::Stale);
    QCOMPARE(alice->serversById({other}).value(0).Remark, QString());
}

void TestTeamStore::rowLevelSecurity()
{
    auto alice = client(u"alice"_s);
    auto bob = client(u"bob"_s);
    alice->addGroup(u"机密B"_s);
    passwords_ << u"Pa55-b-secret"_s;
    const QString hidden = alice->addServer(server(u"机密B"_s, u"vault"_s, u"10.9.9.9"_s, u"Pa55-b-secret"_s));
    const QString hiddenGroup = groupId(*alice, u"机密B"_s);
    QVERIFY(!hiddenGroup.isEmpty());

    // Through the program.
    QCOMPARE(groupId(*bob, u"机密B"_s), QString());
    for (const ServerRecord& row : bob->allServers().Rows)
        QVERIFY(row.GroupID != hiddenGroup);
    QVERIFY(bob->serversById({hidden}).isEmpty());
    ServiceError::Kind kind = ServiceError::Failed;
    serviceMessage([&] { bob->password(hidden); }, &kind);
    QCOMPARE(kind, ServiceError::NotFound);
    ServerPatch patch;
    patch.ID = hidden;
    patch.Remark = u"bob was here"_s;
    kind = ServiceError::Failed;
    serviceMessage([&] { bob->changeServer(patch); }, &kind);  // nothing bob can see
    QCOMPARE(kind, ServiceError::NotFound);
    bob->deleteServers({hidden});
    QCOMPARE(alice->serversById({hidden}).value(0).Remark, QString());

    // Through psql as bob's role: the database itself refuses.
    const QString bobCount = cluster_.psql(u"bob"_s, u"team"_s, u"SELECT count(*) FROM lanzhou.servers"_s);
    QCOMPARE(bobCount.toInt(), bob->allServers().Rows.size());
    QCOMPARE(cluster_.psql(u"bob"_s, u"team"_s, u"SELECT count(*) FROM lanzhou.servers WHERE id = '%1'"_s.arg(hidden)),
             u"0"_s);
    QVERIFY(!cluster_.psql(u"bob"_s, u"team"_s, u"SELECT string_agg(name, ',') FROM lanzhou.groups"_s)
                 .contains(u"机密B"_s));
    cluster_.psql(u"bob"_s, u"team"_s, u"UPDATE lanzhou.servers SET remark = 'x'"_s);
    cluster_.psql(u"bob"_s, u"team"_s, u"DELETE FROM lanzhou.servers WHERE id = '%1'"_s.arg(hidden));
    QCOMPARE(alice->serversById({hidden}).size(), 1);
    QCOMPARE(alice->serversById({hidden}).value(0).Remark, QString());
    bool ok = true;
    QString said = cluster_.psql(u"bob"_s, u"team"_s,
                                 u"INSERT INTO lanzhou.servers (id, group_id, host_name, address, port, end_date) "
                                 "VALUES ('1', '%1', 'x', '10.0.0.9', 3389, 0)"_s.arg(hiddenGroup),
                                 &ok);
    QVERIFY2(!ok && said.contains(u"row-level security"_s), qPrintable(said));
    said = cluster_.psql(u"bob"_s, u"team"_s,
                         u"INSERT INTO lanzhou.group_members (group_id, role, sealed_key, key_version) "
                         "VALUES ('%1', 'bob', '\\x00', 1)"_s.arg(hiddenGroup),
                         &ok);
    QVERIFY2(!ok && said.contains(u"row-level security"_s), qPrintable(said));
    said = cluster_.psql(u"bob"_s, u"team"_s, u"UPDATE lanzhou.members SET admin = true WHERE role = 'bob'"_s, &ok);
    QVERIFY2(!ok, qPrintable(said));
    said = cluster_.psql(u"bob"_s, u"team"_s,
                         u"UPDATE lanzhou.members SET public_key = '\\x%1' WHERE role = 'alice'"_s.arg(
                             QString::fromLatin1(QByteArray(32, 'k').toHex())),
                         &ok);
    QVERIFY(cluster_.admin(u"SELECT encode(public_key, 'hex') FROM lanzhou.members WHERE role = 'alice'"_s,
                           u"team"_s) == QString::fromLatin1(key(u"alice"_s).PublicKey().toHex()));
    said = cluster_.psql(u"bob"_s, u"team"_s, u"UPDATE lanzhou.servers SET password = 'Pa55-in-clear'"_s, &ok);
    QCOMPARE(
        cluster_.admin(u"SELECT count(*) FROM lanzhou.servers WHERE password NOT LIKE 'LZ3:%' AND password <> ''"_s,
                       u"team"_s),
        u"0"_s);

    // Only administrators make groups.
    QString message = serviceMessage([&] { bob->addGroup(u"自己的组"_s); });
    QVERIFY2(message.contains(u"只有团队管理员"_s), qPrintable(message));

    // A name taken by a group one cannot see is refused without a word of that group.
    QVERIFY(cluster_.psql(u"alice"_s, u"team"_s, u"UPDATE lanzhou.members SET admin = true WHERE role = 'carol'"_s, &ok)
                .isEmpty());
    QVERIFY(ok);
    const auto demote = qScopeGuard([&] {
        cluster_.psql(u"alice"_s, u"team"_s, u"UPDATE lanzhou.members SET admin = false WHERE role = 'carol'"_s);
    });
    auto carol = client(u"carol"_s);
    kind = ServiceError::Failed;
    message = serviceMessage([&] { carol->addGroup(u"机密b"_s); }, &kind);
    QCOMPARE(kind, ServiceError::Taken);
    QCOMPARE(message, u"这个分组名称不能使用，请换一个名称"_s);
    QCOMPARE(groupId(*carol, u"机密B"_s), QString());
    // The owner of the tables (alice set them up) is held like any member: carol's own group and its
    // servers are not hers to see, through the program or psql.
    carol->addGroup(u"卡罗尔F"_s);
    const QString carols = carol->addServer(server(u"卡罗尔F"_s, u"f-1"_s, u"10.6.0.1"_s, QString()));
    QCOMPARE(groupId(*alice, u"卡罗尔F"_s), QString());
    QVERIFY(alice->serversById({carols}).isEmpty());
    QCOMPARE(
        cluster_.psql(u"alice"_s, u"team"_s, u"SELECT count(*) FROM lanzhou.servers WHERE id = '%1'"_s.arg(carols)),
        u"0"_s);
    QCOMPARE(cluster_.psql(u"alice"_s, u"team"_s, u"SELECT count(*) FROM lanzhou.groups WHERE name = '卡罗尔F'"_s),
             u"0"_s);
    // The same through an import's new groups: nothing stored.
    ServerBatch batch;
    batch.NewGroups = {u"机密B"_s};
    batch.Add = {server(u"机密B"_s, u"x"_s, u"10.0.0.7"_s, QString())};
    kind = ServiceError::Failed;
    message = serviceMessage([&] { carol->apply(batch); }, &kind);
    QCOMPARE(kind, ServiceError::Taken);
    QCOMPARE(message, u"这个分组名称不能使用，请换一个名称"_s);
    QCOMPARE(alice->servers(u"机密B"_s).Rows.size(), 1);
}

void TestTeamStore::grantAndRevoke()
{
    auto alice = client(u"alice"_s);
    auto bob = client(u"bob"_s);
    const MemberKey carolKey = key(u"carol"_s);
    alice->addGroup(u"共享C"_s);
    passwords_ << u"Pa55-c-1"_s << u"Pa55-c-3"_s << u"Pa55-c-new"_s;
    const QString s1 = alice->addServer(server(u"共享C"_s, u"c-1"_s, u"10.0.2.1"_s, u"Pa55-c-1"_s));
    const QString s2 = alice->addServer(server(u"共享C"_s, u"c-2"_s, u"10.0.2.2"_s, QString()));
    const QString s3 = alice->addServer(server(u"共享C"_s, u"c-3"_s, u"10.0.2.3"_s, u"Pa55-c-3"_s));
    const QString group = groupId(*alice, u"共享C"_s);

    // A fingerprint that is not the published key's stops the grant.
    ServiceError::Kind kind = ServiceError::Failed;
    QString message = serviceMessage([&] { alice->grant(u"carol"_s, u"共享C"_s, u"0000 1111 2222 3333"_s); }, &kind);
    QCOMPARE(kind, ServiceError::Invalid);
    QVERIFY2(message.contains(MemberKey::Fingerprint(carolKey.PublicKey())), qPrintable(message));
    QCOMPARE(alice->members(u"共享C"_s).size(), 1);
    // Typed with colons and capitals, the right one does.
    const QString typed = MemberKey::Fingerprint(carolKey.PublicKey()).toUpper().replace(u' ', u':');
    alice->grant(u"carol"_s, u"共享C"_s, typed);
    alice->grant(u"bob"_s, u"共享C"_s);
    QCOMPARE(alice->members(u"共享C"_s).size(), 3);
    {
        auto carol = client(u"carol"_s);
        QCOMPARE(carol->password(s1), u"Pa55-c-1"_s);
    }
    QCOMPARE(bob->password(s3), u"Pa55-c-3"_s);  // bob holds the key as it is now

    // A member who is no administrator can neither grant nor revoke.
    message = serviceMessage([&] { bob->grant(u"carol"_s, u"共享C"_s); });
    QVERIFY2(message.contains(u"只有团队管理员"_s), qPrintable(message));
    message = serviceMessage([&] { bob->revoke(u"carol"_s, u"共享C"_s); });
    QVERIFY2(message.contains(u"只有团队管理员"_s), qPrintable(message));

    const QStringList sealedBefore =
        cluster_
            .admin(u"SELECT encode(sealed_key, 'hex') || ' ' || key_version FROM lanzhou.group_members "
                   "WHERE role = 'carol' AND group_id = '%1'"_s.arg(group),
                   u"team"_s)
            .split(u' ');
    QCOMPARE(sealedBefore.size(), 2);
    const QString cipherBefore =
        cluster_.admin(u"SELECT password FROM lanzhou.servers WHERE id = '%1'"_s.arg(s1), u"team"_s);

    const TeamRevocation revocation = alice->revoke(u"carol"_s, u"共享C"_s);
    QCOMPARE(revocation.Group, u"共享C"_s);
    QStringList known;
    for (const ServerRecord& server : revocation.KnownPasswords)
        known.append(server.ID);
    QCOMPARE(known, (QStringList{s1, s3}));  // c-2 has no password to change

    // carol sees the group no more.
    auto carol = client(u"carol"_s);
    QCOMPARE(groupId(*carol, u"共享C"_s), QString());
    kind = ServiceError::Failed;
    serviceMessage([&] { carol->password(s1); }, &kind);
    QCOMPARE(kind, ServiceError::NotFound);

    // Her old sealed key still opens the old group key, which opens the old cipher text but none of
    // the passwords as they are stored now.
    const int oldVersion = sealedBefore[1].toInt();
    const GroupKey old = GroupKey::Unseal(carolKey, QByteArray::fromHex(sealedBefore[0].toLatin1()), group, oldVersion);
    QCOMPARE(old.Decrypt(cipherBefore, s1), u"Pa55-c-1"_s);
    const QString cipherAfter =
        cluster_.admin(u"SELECT password FROM lanzhou.servers WHERE id = '%1'"_s.arg(s1), u"team"_s);
    QVERIFY(cipherAfter.startsWith(u"LZ3:"_s));
    QVERIFY(cipherAfter != cipherBefore);
    QVERIFY_THROWS_EXCEPTION(PasswordReadError, old.Decrypt(cipherAfter, s1));
    QCOMPARE(cluster_.admin(u"SELECT key_version FROM lanzhou.groups WHERE id = '%1'"_s.arg(group), u"team"_s),
             QString::number(oldVersion + 1));
    // A sealed key copied to another group's row is refused when opened.
    QVERIFY_THROWS_EXCEPTION(TeamKeyError, GroupKey::Unseal(carolKey, QByteArray::fromHex(sealedBefore[0].toLatin1()),
                                                            groupId(*alice, u"运维A"_s), oldVersion));
    // A value moved to another server's row does not read there.
    QVERIFY_THROWS_EXCEPTION(PasswordReadError, old.Decrypt(cipherBefore, s3));

    // The database itself refuses a password written under the replaced key (a client that read the
    // old key just before the revocation): its version is not the group's.
    bool ok = true;
    const QString said = cluster_.psql(
        u"bob"_s, u"team"_s,
        u"UPDATE lanzhou.servers SET password = '%1', key_version = %2 WHERE id = '%3'"_s.arg(cipherBefore)
            .arg(oldVersion)
            .arg(s3),
        &ok);
    QVERIFY2(!ok && said.contains(u"was replaced"_s), qPrintable(said));
    // The members who stay read on with the new key, the one that kept the old one in memory too;
    // and a password written with the old key in memory goes under the new one.
    QCOMPARE(bob->password(s1), u"Pa55-c-1"_s);
    QCOMPARE(bob->password(s2), QString());
    QCOMPARE(alice->password(s3), u"Pa55-c-3"_s);
    bob->setPassword({s2}, u"Pa55-c-new"_s);
    QCOMPARE(alice->password(s2), u"Pa55-c-new"_s);

    // The last member cannot be removed: nobody could read the passwords any more.
    alice->revoke(u"bob"_s, u"共享C"_s);
    kind = ServiceError::Failed;
    message = serviceMessage([&] { alice->revoke(u"alice"_s, u"共享C"_s); }, &kind);
    QCOMPARE(kind, ServiceError::Invalid);
    QCOMPARE(alice->password(s2), u"Pa55-c-new"_s);

    // A member whose group keys are sealed to a published key cannot swap it unseen.
    const MemberKey otherKey = MemberKey::FromFile(keys_.filePath(u"bob-second.key"_s));
    alice->grant(u"bob"_s, u"共享C"_s);
    PgServerService second(cluster_.local(u"bob"_s, u"team"_s), otherKey);
    second.open();
    message = serviceMessage([&] { second.join(); });
    QVERIFY2(message.contains(u"另一个公钥"_s), qPrintable(message));
}

void TestTeamStore::identifiersFromTheDatabase()
{
    auto alice = client(u"alice"_s);
    auto bob = client(u"bob"_s);
    alice->addGroup(u"编号D"_s);
    alice->grant(u"bob"_s, u"编号D"_s);
    // Two clients add at once, batch after batch; every identifier is the database's, and new.
    QStringList ids;
    for (int round = 0; round < 5; ++round) {
        for (PgServerService* client : {alice.get(), bob.get()}) {
            ServerBatch batch;
            for (int i = 0; i < 40; ++i)
                batch.Add.append(server(u"编号D"_s, u"h"_s, u"10.1.%1.%2"_s.arg(round).arg(i), QString()));
            ids += client->apply(batch).Added;
        }
    }
    QCOMPARE(ids.size(), 400);
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 400);
    for (const QString& id : ids) {
        bool number = false;
        QVERIFY(id.toLongLong(&number) > 0 && number);
        QVERIFY(QRegularExpression(u"^[0-9]{1,19}$"_s).match(id).hasMatch());
    }
    // A group made by the database has such an identifier too, and lists in stored order.
    QVERIFY(groupId(*alice, u"编号D"_s).toLongLong() > 0);
    const ServerLoad load = alice->servers(u"编号D"_s);
    QCOMPARE(load.Rows.size(), 400);
    QCOMPARE(load.Rows.first().ID, ids.first());
    QCOMPARE(load.Rows.last().ID, ids.last());
}

void TestTeamStore::importAndExport()
{
    auto alice = client(u"alice"_s);
    passwords_ << u"Pa55-imp-1"_s << u"Pa55-imp-2"_s;
    const QString text = u"IP,端口,账号,密码,分组\n10.5.0.1,3389,administrator,Pa55-imp-1,导入E\n"
                         "10.5.0.2,3390,admin,Pa55-imp-2,导入E\n"_s;
    const auto importOnce = [&] {
        ImportCollector collector;
        ReadImportText(text, collector.Sink());
        ImportOptions options;
        options.Group = u"运维A"_s;
        options.SourceGroups = true;
        options.DefaultExpiry = 1893456000;
        const ImportPlan plan = PlanImport(collector.Rows, options, ReadExistingServers(*alice));
        const ServerChanges stored = alice->apply(ImportBatch(collector.Rows, plan, options));
        return std::make_pair(plan, stored);
    };
    auto [plan, stored] = importOnce();
    QCOMPARE(plan.Errors, 0);
    QCOMPARE(plan.New, 2);
    QCOMPARE(plan.NewGroups, QStringList{u"导入E"_s});
    QCOMPARE(stored.Added.size(), 2);
    QCOMPARE(alice->password(stored.Added[0]), u"Pa55-imp-1"_s);
    // The same text again: duplicates of what the team list holds.
    auto [again, none] = importOnce();
    QCOMPARE(again.New, 0);
    QCOMPARE(again.Duplicates, 2);
    QVERIFY(none.Added.isEmpty());

    QTemporaryDir folder;
    const QString path = folder.filePath(u"export.csv"_s);
    QCOMPARE(ExportServersToFile(*alice, path, u"导入E"_s, true, {}), 2);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString csv = QString::fromUtf8(file.readAll());
    QVERIFY2(csv.contains(u"导入E,10.5.0.1,10.5.0.1,3389,administrator,Pa55-imp-1"_s), qPrintable(csv));
    QVERIFY(csv.contains(u"10.5.0.2,3390,admin,Pa55-imp-2"_s));
    // Exported and imported back into the team list: all of it are duplicates.
    ImportCollector back;
    QVERIFY(ReadImportFile(path, back.Sink()));
    ImportOptions options;
    options.Group = u"导入E"_s;
    options.SourceGroups = true;
    QCOMPARE(PlanImport(back.Rows, options, ReadExistingServers(*alice)).Duplicates, 2);
}

void TestTeamStore::dumpHoldsNoPassword()
{
    QVERIFY(passwords_.size() >= 8);
    const QByteArray dump = cluster_.dump(u"team"_s);
    QVERIFY2(dump.contains("CREATE TABLE lanzhou.servers"), dump.left(400).constData());
    QVERIFY(dump.contains("LZ3:"));
    for (const QString& password : passwords_) {
        QVERIFY2(!dump.contains(password.toUtf8()), qPrintable(password));
        // Nor in any other encoding a reader might try.
        QVERIFY(!dump.contains(password.toUtf8().toBase64()));
        QVERIFY(!dump.contains(password.toUtf8().toHex()));
    }
}

void TestTeamStore::connectionDropsAndComesBack()
{
    auto bob = client(u"bob"_s);
    QSignalSpy connection(bob.get(), &PgServerService::connectionChanged);
    QSignalSpy servers(bob.get(), &ServerService::serversChanged);
    const int before = bob->servers(u"运维A"_s).Rows.size();
    QVERIFY(cluster_.restart());
    QVERIFY(connection.wait(10000));
    QCOMPARE(connection.first().at(0).toBool(), false);
    // While it is away, changes are refused with the message, and nothing waits for the network.
    const QString message =
        serviceMessage([&] { bob->addServer(server(u"运维A"_s, u"late"_s, u"10.0.0.99"_s, QString())); });
    QCOMPARE(message, u"团队数据库连接中断，正在重连…"_s);
    // Back by itself, and every view is told to read anew.
    QTRY_COMPARE_WITH_TIMEOUT(connection.size(), 2, 15000);
    QCOMPARE(connection.last().at(0).toBool(), true);
    QVERIFY(heard(servers).Everything);
    QCOMPARE(bob->servers(u"运维A"_s).Rows.size(), before);
    // And it listens again.
    auto alice = client(u"alice"_s);
    servers.clear();
    const QString added = alice->addServer(server(u"运维A"_s, u"after"_s, u"10.0.0.98"_s, QString()));
    QTRY_COMPARE_WITH_TIMEOUT(heard(servers).Added, QStringList{added}, 5000);
}

QTEST_GUILESS_MAIN(TestTeamStore)
#include "TestTeamStore.moc"
