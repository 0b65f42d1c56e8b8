// The server service over the data file: every command checked, stored in one transaction and
// announced once with the identifiers it touched; where servers that enter a group go.
#include "support/StoredFile.h"

#include "core/data/DataFile.h"
#include "core/servers/FileServerService.h"
#include "core/servers/ServerServiceSwitch.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// A server of a group, with an address made from its name.
NewServer newServer(const QString& name, const QString& group, qint64 endDate = Now + 30 * 86400)
{
    NewServer server;
    server.Server.HostName = name;
    server.Server.Address = u"10.9.0."_s + QString::number(qHash(name) % 250 + 1);
    server.Server.SetPort(u"3389"_s);
    server.Server.Account = u"admin"_s;
    server.Server.SetEndDate(QString::number(endDate));
    server.Server.GroupName = group;
    server.Password = u"pw-"_s + name;
    return server;
}

// Every stored row, field by field, in the order of the table.
QStringList storedRows(ClientData& data)
{
    QStringList rows;
    Statement query = data.db().prepare(
        u"SELECT ID, HostName, IP, Port, Account, EndDate, Descr, PWD, SortID, GroupID, GroupName FROM Servers "
        "ORDER BY rowid"_s);
    while (query.next()) {
        QStringList fields;
        for (int c = 0; c < 11; ++c)
            fields << query.text(c);
        rows << fields.join(u'|');
    }
    return rows;
}

QStringList hostNames(const ServerLoad& load)
{
    QStringList names;
    for (const ServerRecord& server : load.Rows)
        names << server.HostName;
    return names;
}
}  // namespace

class TestServerService : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void everyCommandIsAnnouncedOnceWithItsServers();
    void serversThatEnterAGroupGoLast();
    void refusedCommandsStoreNothing_data();
    void refusedCommandsStoreNothing();
    void renewalFromEachServersOwnExpiry();
    void newPasswordForSeveral();
    void commandsOnManyServers_data();
    void commandsOnManyServers();
    void groupsByNameWithoutLetterCase_data();
    void groupsByNameWithoutLetterCase();
    void groupCommandsKeepTheirRules();
    void serversSharingAnIdentifierGetTheirOwn();
    void aSwitchPassesEverythingToTheStoreInUse();

private:
    FileServerService& open();

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<DataFile> file_;
    std::unique_ptr<FileServerService> servers_;
};

void TestServerService::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    qputenv("LANZHOU_DATA_DIR", QFile::encodeName(dir_->path()));
}

void TestServerService::cleanup()
{
    servers_.reset();
    file_.reset();
    qunsetenv("LANZHOU_DATA_DIR");
}

FileServerService& TestServerService::open()
{
    servers_.reset();
    file_ = std::make_unique<DataFile>();
    file_->Open(QString());
    servers_ = std::make_unique<FileServerService>(*file_);
    return *servers_;
}

void TestServerService::everyCommandIsAnnouncedOnceWithItsServers()
{
    FileServerService& servers = open();
    servers.addGroup(u"香港"_s);
    // The window and a second view hear the same notices, in the same order.
    QSignalSpy window(&servers, &ServerService::serversChanged);
    QSignalSpy second(&servers, &ServerService::serversChanged);
    QSignalSpy groups(&servers, &ServerService::groupsChanged);
    const auto last = [&] { return window.last().at(0).value<ServerChanges>(); };

    const QString a = servers.addServer(newServer(u"a"_s, u"默认分组"_s));
    QCOMPARE(window.size(), 1);
    QCOMPARE(last().Added, QStringList{a});
    QVERIFY(last().Changed.isEmpty() && last().Removed.isEmpty());

    ServerBatch batch;
    for (const char16_t* name : {u"b", u"c", u"d"})
        batch.Add.append(newServer(QString::fromUtf16(name), u"默认分组"_s));
    const ServerChanges imported = servers.apply(batch);
    QCOMPARE(window.size(), 2);
    QCOMPARE(imported.Added.size(), 3);
    QCOMPARE(last().Added, imported.Added);  // in the order they were stored
    QCOMPARE(hostNames(servers.servers(u"默认分组"_s)), (QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s}));

    ServerPatch patch;
    patch.ID = a;
    patch.Remark = u"changed"_s;
    servers.changeServer(patch);
    QCOMPARE(window.size(), 3);
    QCOMPARE(last().Changed, QStringList{a});

    servers.moveServers({imported.Added[2], imported.Added[0]}, u"香港"_s);
    QCOMPARE(window.size(), 4);
    QCOMPARE(last().Changed, (QStringList{imported.Added[2], imported.Added[0]}));
    QCOMPARE(hostNames(servers.servers(u"香港"_s)), (QStringList{u"d"_s, u"b"_s}));

    servers.deleteServers({a, imported.Added[1]});
    QCOMPARE(window.size(), 5);
    QCOMPARE(last().Removed, (QStringList{a, imported.Added[1]}));

    servers.reorder(u"香港"_s, {imported.Added[0], imported.Added[2]});
    QCOMPARE(window.size(), 6);
    QCOMPARE(last().Reordered, QStringList{u"香港"_s});
    QCOMPARE(hostNames(servers.servers(u"香港"_s)), (QStringList{u"b"_s, u"d"_s}));

    // A rename is a change of the group and of every server in it.
    const QString hongKong = servers.findGroup(u"香港"_s)->ID;
    servers.renameGroup(hongKong, u"HK"_s);
    QCOMPARE(groups.size(), 1);
    QCOMPARE(window.size(), 7);
    QStringList renamed = last().Changed;
    renamed.sort();
    QStringList expected{imported.Added[0], imported.Added[2]};
    expected.sort();
    QCOMPARE(renamed, expected);
    QCOMPARE(servers.servers(u"HK"_s).Rows.size(), 2);

    QCOMPARE(second.size(), window.size());
    for (qsizetype i = 0; i < window.size(); ++i) {
        const auto one = window.at(i).at(0).value<ServerChanges>();
        const auto other = second.at(i).at(0).value<ServerChanges>();
        QCOMPARE(other.Added, one.Added);
        QCOMPARE(other.Changed, one.Changed);
        QCOMPARE(other.Removed, one.Removed);
        QCOMPARE(other.Reordered, one.Reordered);
    }
}

void TestServerService::serversThatEnterAGroupGoLast()
{
    FileServerService& servers = open();
    ServerBatch five;
    for (int i = 1; i <= 5; ++i)
        five.Add.append(newServer(u"s"_s + QString::number(i), u"默认分组"_s));
    const QStringList ids = servers.apply(five).Added;
    servers.deleteServers({ids[1], ids[2]});  // s2 and s3 go, leaving gaps
    servers.addServer(newServer(u"new6"_s, u"默认分组"_s));
    servers.addServer(newServer(u"new7"_s, u"默认分组"_s));
    const QStringList order = {u"s1"_s, u"s4"_s, u"s5"_s, u"new6"_s, u"new7"_s};
    QCOMPARE(hostNames(servers.servers(u"默认分组"_s)), order);
    Statement positions = file_->Data().db().prepare(u"SELECT SortID FROM Servers ORDER BY SortID"_s);
    QList<qint64> sortIds;
    while (positions.next())
        sortIds << positions.integer(0);
    QCOMPARE(sortIds, (QList<qint64>{0, 3, 4, 5, 6}));  // no two alike

    // A server moved into a group goes after its last one, as the editor's change of group does.
    servers.addGroup(u"other"_s);
    servers.addServer(newServer(u"o1"_s, u"other"_s));
    ServerPatch patch;
    patch.ID = ids[0];
    patch.GroupName = u"OTHER"_s;  // the group's name in any letter case
    servers.changeServer(patch);
    QCOMPARE(hostNames(servers.servers(u"other"_s)), (QStringList{u"o1"_s, u"s1"_s}));

    // And so after the next start.
    open();
    QCOMPARE(hostNames(servers_->servers(u"默认分组"_s)), order.mid(1));
}

void TestServerService::refusedCommandsStoreNothing_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("no address") << u"address"_s << u"10.0.0.1/24"_s;
    QTest::newRow("IPv6 outside brackets") << u"address"_s << u"fd00::1"_s;
    QTest::newRow("port zero") << u"port"_s << u"0"_s;
    QTest::newRow("port too large") << u"port"_s << u"65536"_s;
    QTest::newRow("blank host name") << u"host"_s << u"  "_s;
    QTest::newRow("long host name") << u"host"_s << QString(65, u'h');
    QTest::newRow("long account") << u"account"_s << QString(257, u'a');
    QTest::newRow("long remark") << u"remark"_s << QString(4001, u'r');
    QTest::newRow("long password") << u"password"_s << QString(171, u'密');  // 513 bytes of UTF-8
    QTest::newRow("group with =") << u"group"_s << u"a=b"_s;
    QTest::newRow("no such group") << u"group"_s << u"nowhere"_s;
}

void TestServerService::refusedCommandsStoreNothing()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    FileServerService& servers = open();
    QSignalSpy announced(&servers, &ServerService::serversChanged);
    NewServer server = newServer(u"x"_s, u"默认分组"_s);
    if (field == u"address")
        server.Server.Address = value;
    else if (field == u"port")
        server.Server.SetPort(value);
    else if (field == u"host")
        server.Server.HostName = value;
    else if (field == u"account")
        server.Server.Account = value;
    else if (field == u"remark")
        server.Server.Remark = value;
    else if (field == u"password")
        server.Password = value;
    else
        server.Server.GroupName = value;
    // A batch with a good server before the bad one: all or nothing.
    ServerBatch batch;
    batch.Add = {newServer(u"good"_s, u"默认分组"_s), server};
    QVERIFY_THROWS_EXCEPTION(ServiceError, servers.apply(batch));
    QCOMPARE(servers.allServers().Rows.size(), 0);
    QCOMPARE(announced.size(), 0);
    // A change of a stored server is checked the same way.
    const QString id = servers.addServer(newServer(u"good"_s, u"默认分组"_s));
    ServerPatch patch;
    patch.ID = id;
    if (field == u"address")
        patch.Address = value;
    else if (field == u"port")
        patch.Port = value.toInt();
    else if (field == u"host")
        patch.HostName = value;
    else if (field == u"account")
        patch.Account = value;
    else if (field == u"remark")
        patch.Remark = value;
    else if (field == u"password")
        patch.Password = value;
    else
        patch.GroupName = value;
    QVERIFY_THROWS_EXCEPTION(ServiceError, servers.changeServer(patch));
    QCOMPARE(servers.serversById({id}).front().HostName, u"good"_s);
    QCOMPARE(servers.password(id), u"pw-good"_s);
}

void TestServerService::renewalFromEachServersOwnExpiry()
{
    FileServerService& servers = open();
    const auto local = [](int y, int m, int d) {
        return QDateTime(QDate(y, m, d), QTime(23, 59, 59)).toSecsSinceEpoch();
    };
    const qint64 now = local(2027, 1, 15);
    const QString later = servers.addServer(newServer(u"later"_s, u"默认分组"_s, local(2027, 3, 31)));
    const QString expired = servers.addServer(newServer(u"expired"_s, u"默认分组"_s, local(2027, 1, 13)));
    const QString unreadable = servers.addServer(newServer(u"unreadable"_s, u"默认分组"_s));
    file_->Data().db().execute(u"UPDATE Servers SET EndDate='soon' WHERE ID=?"_s, unreadable);
    QSignalSpy announced(&servers, &ServerService::serversChanged);
    servers.renew({later, expired, unreadable}, 1, now);
    QCOMPARE(announced.size(), 1);
    const auto expiry = [&](const QString& id) { return servers.serversById({id}).front().Expiry; };
    QCOMPARE(expiry(later), local(2027, 4, 30));  // the month's end stays the month's end
    QCOMPARE(expiry(expired), QDateTime::fromSecsSinceEpoch(now).addMonths(1).toSecsSinceEpoch());
    QCOMPARE(expiry(unreadable), QDateTime::fromSecsSinceEpoch(now).addMonths(1).toSecsSinceEpoch());
    servers.renew({later}, 12, now);
    QCOMPARE(expiry(later), local(2028, 4, 30));
    servers.setEndDate({later, expired}, local(2030, 1, 1));
    QCOMPARE(expiry(later), local(2030, 1, 1));
    QCOMPARE(expiry(expired), local(2030, 1, 1));
}

void TestServerService::newPasswordForSeveral()
{
    FileServerService& servers = open();
    const QString a = servers.addServer(newServer(u"a"_s, u"默认分组"_s));
    const QString b = servers.addServer(newServer(u"b"_s, u"默认分组"_s));
    const QString c = servers.addServer(newServer(u"c"_s, u"默认分组"_s));
    servers.setPassword({a, c}, u"新密码-1"_s);
    QCOMPARE(servers.password(a), u"新密码-1"_s);
    QCOMPARE(servers.password(b), u"pw-b"_s);
    QCOMPARE(servers.password(c), u"新密码-1"_s);
    // Stored enciphered, each value of its own.
    Statement stored = file_->Data().db().prepare(u"SELECT PWD FROM Servers WHERE ID IN (?, ?)"_s);
    stored.bindAll(a, c);
    QStringList values;
    while (stored.next())
        values << stored.text(0);
    QCOMPARE(values.size(), 2);
    QVERIFY(values[0] != values[1]);
    QVERIFY(!values[0].contains(u"新密码"_s));
}

void TestServerService::commandsOnManyServers_data()
{
    QTest::addColumn<QString>("command");
    for (const char16_t* command : {u"renew", u"one date", u"move", u"password", u"delete"})
        QTest::newRow(qPrintable(QString::fromUtf16(command))) << QString::fromUtf16(command);
}

void TestServerService::commandsOnManyServers()
{
    QFETCH(QString, command);
    FileServerService& servers = open();
    servers.addGroup(u"香港"_s);
    const qint64 now = Now;
    // 600 servers in the default group, every fifth expired; 50 in 香港.
    ServerBatch batch;
    for (int i = 0; i < 600; ++i)
        batch.Add.append(
            newServer(u"d%1"_s.arg(i), u"默认分组"_s, i % 5 == 0 ? now - 86400 * (i % 7 + 1) : now + 3600 * (i + 1)));
    for (int i = 0; i < 50; ++i)
        batch.Add.append(newServer(u"h%1"_s.arg(i), u"香港"_s));
    const QStringList ids = servers.apply(batch).Added;
    // Every third server of the default group, from the end to the start: the order of the command.
    QStringList targets;
    for (qsizetype i = 599; i >= 0; i -= 3)
        targets << ids[i];
    QHash<QString, ServerRecord> before;
    for (const ServerRecord& server : servers.allServers().Rows)
        before.insert(server.ID, server);

    const auto run = [&] {
        if (command == u"renew")
            servers.renew(targets, 1, now);
        else if (command == u"one date")
            servers.setEndDate(targets, now + 400 * 86400);
        else if (command == u"move")
            servers.moveServers(targets, u"香港"_s);
        else if (command == u"password")
            servers.setPassword(targets, u"新密码-2"_s);
        else
            servers.deleteServers(targets);
    };

    // A failure at the last server's row stores nothing, not even for the servers before it.
    const QStringList stored = storedRows(file_->Data());
    file_->Data().db().execute(u"CREATE TRIGGER stop_update BEFORE UPDATE ON Servers WHEN old.ID = '%1' "
                               "BEGIN SELECT RAISE(ABORT, 'injected'); END"_s.arg(targets.last()));
    file_->Data().db().execute(u"CREATE TRIGGER stop_delete BEFORE DELETE ON Servers WHEN old.ID = '%1' "
                               "BEGIN SELECT RAISE(ABORT, 'injected'); END"_s.arg(targets.last()));
    QSignalSpy announced(&servers, &ServerService::serversChanged);
    QVERIFY_THROWS_EXCEPTION(ServiceError, run());
    QCOMPARE(storedRows(file_->Data()), stored);
    QCOMPARE(announced.size(), 0);
    file_->Data().db().executeScript(u"DROP TRIGGER stop_update; DROP TRIGGER stop_delete;"_s);

    // Then once more, stored whole: one announcement with every server it touched.
    run();
    QCOMPARE(announced.size(), 1);
    const ServerChanges changes = announced.first().at(0).value<ServerChanges>();
    QCOMPARE(command == u"delete" ? changes.Removed : changes.Changed, targets);
    const QSet<QString> touched(targets.begin(), targets.end());
    QHash<QString, ServerRecord> after;
    for (const ServerRecord& server : servers.allServers().Rows)
        after.insert(server.ID, server);
    for (const QString& id : ids) {
        const ServerRecord& old = before[id];
        if (!touched.contains(id)) {
            // The others as they were, passwords too.
            QCOMPARE(after[id].EndDate, old.EndDate);
            QCOMPARE(after[id].GroupName, old.GroupName);
            QCOMPARE(servers.password(id), u"pw-"_s + old.HostName);
            continue;
        }
        if (command == u"delete") {
            QVERIFY(!after.contains(id));
            continue;
        }
        const ServerRecord& server = after[id];
        if (command == u"renew") {
            // A month on from its own expiry, or from now when it has passed.
            const qint64 from = std::max(*old.Expiry, now);
            QCOMPARE(server.Expiry, QDateTime::fromSecsSinceEpoch(from).addMonths(1).toSecsSinceEpoch());
        } else if (command == u"one date") {
            QCOMPARE(server.Expiry, now + 400 * 86400);
        } else if (command == u"move") {
            QCOMPARE(server.GroupName, u"香港"_s);
            QCOMPARE(server.GroupID, servers.findGroup(u"香港"_s)->ID);
        } else {
            QCOMPARE(servers.password(id), u"新密码-2"_s);
        }
        if (command != u"move")
            QCOMPARE(server.GroupName, old.GroupName);
        if (command != u"password")
            QCOMPARE(servers.password(id), u"pw-"_s + old.HostName);
    }
    if (command == u"move") {
        // After the group's own servers, in the order of the command.
        QStringList order;
        for (const ServerRecord& server : servers.servers(u"香港"_s).Rows)
            order << server.ID;
        QCOMPARE(order.mid(0, 50), ids.mid(600, 50));
        QCOMPARE(order.mid(50), targets);
    }
    if (command == u"delete")
        QCOMPARE(after.size(), ids.size() - targets.size());
}

void TestServerService::groupsByNameWithoutLetterCase_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("id");
    QTest::newRow("exact") << u"Web"_s << u"1"_s;
    QTest::newRow("other case") << u"abc"_s << u"2"_s;
    QTest::newRow("first of two") << u"dup"_s << u"4"_s;
    QTest::newRow("Chinese") << u"默认分组"_s << u"6"_s;
    QTest::newRow("missing") << u"nothing"_s << QString();
    QTest::newRow("blanks count") << u" Web"_s << QString();
}

void TestServerService::groupsByNameWithoutLetterCase()
{
    QFETCH(QString, name);
    QFETCH(QString, id);
    {
        StoredFile stored(dir_->filePath(u"ClientData.Dat"_s), u"6"_s);
        stored.data.db().execute(u"DELETE FROM Grouping"_s);
        const QStringList names = {u"Web"_s, u"ABC"_s, u"a=b"_s, u"DUP"_s, u"dup"_s, u"默认分组"_s};
        for (int i = 0; i < names.size(); ++i)
            stored.group(QString::number(i + 1), names[i]);
    }
    FileServerService& servers = open();
    const std::optional<GroupRecord> found = servers.findGroup(name);
    QCOMPARE(found ? found->ID : QString(), id);
}

void TestServerService::groupCommandsKeepTheirRules()
{
    FileServerService& servers = open();
    const GroupRecord web = servers.addGroup(u"Web"_s);
    QVERIFY_THROWS_EXCEPTION(ServiceError, servers.addGroup(u"WEB"_s));  // taken in another case
    servers.addServer(newServer(u"w1"_s, u"Web"_s));
    try {
        servers.deleteGroup(web.ID);
        QFAIL("a group with servers was deleted");
    } catch (const ServiceError& e) {
        QCOMPARE(e.kind(), ServiceError::InUse);
    }
    try {
        servers.renameGroup(web.ID, u"默认分组"_s);
        QFAIL("a group took another one's name");
    } catch (const ServiceError& e) {
        QCOMPARE(e.kind(), ServiceError::Taken);
    }
    servers.renameGroup(web.ID, u"网站"_s);
    QCOMPARE(servers.servers(u"网站"_s).Rows.front().GroupName, u"网站"_s);
    QCOMPARE(servers.servers(u"网站"_s).Rows.front().GroupID, web.ID);
    const GroupRecord empty = servers.addGroup(u"empty"_s);
    servers.deleteGroup(empty.ID);
    QVERIFY(!servers.findGroup(u"empty"_s));
    QCOMPARE(servers.groups().size(), 2);
}

void TestServerService::serversSharingAnIdentifierGetTheirOwn()
{
    {
        // Two runs of an earlier version in the same second made the same identifier twice; each
        // password is bound to it.
        StoredFile stored(dir_->filePath(u"ClientData.Dat"_s));
        stored.server(u"7"_s, u"默认分组"_s, 0);
        stored.server(u"8"_s, u"默认分组"_s, 1);
        stored.server(u"5"_s, u"默认分组"_s, 2);
        stored.server(u"9"_s, u"默认分组"_s, 3);
        stored.data.db().execute(u"UPDATE Servers SET ID='7', PWD=? WHERE ID='8'"_s, stored.encrypt(u"pwd8"_s, u"7"_s));
        stored.data.db().execute(u"UPDATE Servers SET ID='7', PWD=? WHERE ID='9'"_s, stored.encrypt(u"pwd9"_s, u"7"_s));
    }
    FileServerService& servers = open();
    const ServerLoad load = servers.servers(u"默认分组"_s);
    QCOMPARE(load.Rows.size(), 4);
    QCOMPARE(load.Rows[0].ID, u"7"_s);  // the first keeps its identifier
    QCOMPARE(load.Rows[2].ID, u"5"_s);  // one without a twin keeps its own
    QCOMPARE(QSet<QString>({load.Rows[0].ID, load.Rows[1].ID, load.Rows[2].ID, load.Rows[3].ID}).size(), 4);
    QCOMPARE(servers.password(load.Rows[0].ID), u"pwd7"_s);
    QCOMPARE(servers.password(load.Rows[1].ID), u"pwd8"_s);
    QCOMPARE(servers.password(load.Rows[2].ID), u"pwd5"_s);
    QCOMPARE(servers.password(load.Rows[3].ID), u"pwd9"_s);
    // Deleting one leaves the others.
    servers.deleteServers({load.Rows[1].ID});
    QCOMPARE(servers.servers(u"默认分组"_s).Rows.size(), 3);
}

void TestServerService::aSwitchPassesEverythingToTheStoreInUse()
{
    // Two data files, each behind its own store.
    DataFile firstFile;
    firstFile.Open(QString());
    auto firstStore = std::make_unique<FileServerService>(firstFile);
    FileServerService& first = *firstStore;
    first.addGroup(u"第一"_s);
    QTemporaryDir otherDir;
    qputenv("LANZHOU_DATA_DIR", QFile::encodeName(otherDir.path()));
    DataFile secondFile;
    secondFile.Open(QString());
    auto secondStore = std::make_unique<FileServerService>(secondFile);
    secondStore->addGroup(u"第二"_s);
    FileServerService* second = secondStore.get();

    ServerServiceSwitch switched(std::move(firstStore));
    QSignalSpy servers(&switched, &ServerService::serversChanged);
    QSignalSpy groups(&switched, &ServerService::groupsChanged);
    QCOMPARE(switched.storeName(), u"本地数据文件"_s);
    QVERIFY(switched.findGroup(u"第一"_s));
    QVERIFY(!switched.findGroup(u"第二"_s));

    // A command through the switch is checked, stored in the store in use and announced once.
    const QString a = switched.addServer(newServer(u"a"_s, u"第一"_s));
    QCOMPARE(servers.size(), 1);
    QCOMPARE(servers.last().at(0).value<ServerChanges>().Added, QStringList{a});
    QCOMPARE(hostNames(first.servers(u"第一"_s)), QStringList{u"a"_s});
    QCOMPARE(switched.password(a), u"pw-a"_s);
    QVERIFY_THROWS_EXCEPTION(ServiceError, switched.addServer(newServer(u"b"_s, u"没有这个分组"_s)));
    QCOMPARE(servers.size(), 1);
    // What the store announces by itself (another client's change, on a team's list) is passed on once.
    first.addGroup(u"又一个"_s);
    QCOMPARE(groups.size(), 1);
    first.addServer(newServer(u"c"_s, u"第一"_s));
    QCOMPARE(servers.size(), 2);

    // Another store in use: reads, commands and announcements are its own, and nothing is announced
    // for the switch itself.
    switched.setStore(std::move(secondStore));
    QCOMPARE(servers.size(), 2);
    QVERIFY(!switched.findGroup(u"第一"_s));
    const QString d = switched.addServer(newServer(u"d"_s, u"第二"_s));
    QCOMPARE(hostNames(second->servers(u"第二"_s)), QStringList{u"d"_s});
    QCOMPARE(servers.size(), 3);
    QCOMPARE(servers.last().at(0).value<ServerChanges>().Added, QStringList{d});
    switched.renameGroup(switched.findGroup(u"第二"_s)->ID, u"第三"_s);
    QCOMPARE(groups.size(), 2);
    QCOMPARE(second->groups().value(1).GroupName, u"第三"_s);
    QVERIFY(&switched.store() == second);
    // The first store went with the switch to the second; its file is as the commands left it.
    QCOMPARE(hostNames(FileServerService(firstFile).servers(u"第一"_s)), (QStringList{u"a"_s, u"c"_s}));
}

QTEST_GUILESS_MAIN(TestServerService)
#include "TestServerService.moc"
