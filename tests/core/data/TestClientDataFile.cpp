// The statements on ClientData.Dat: creation, settings, groups and the server list.
#include "core/data/ClientDataFile.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Each test function gets a new temporary folder from init(). created() makes the file there and
// keeps it in data_, so the reference it returns stays valid for the rest of that test function.
class TestClientDataFile : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test function and each data row. data_ is reset before dir_ is replaced, so
    // the open file is closed before its folder is deleted.
    void init();

    void needsCreation();
    void createdSchemaMatchesTheCreationScript();
    void creationRollsBackAFailingStatement();
    void failedFirstCreationIsRepeatedNextTime();

    void settingsLoaded_data();
    void settingsLoaded();
    void writeSettingStoresOneColumn_data();
    void writeSettingStoresOneColumn();
    void eraseKeepsGroupsAndSettings();

    void eraseIsAllOrNothing();
    void softPwdStoredAsGiven();
    void groupsInInsertionOrder();
    void serversOfOneGroupBySortId();
    void serverLoadMarksABadRow_data();
    void serverLoadMarksABadRow();
    void numberLikeAccountsReadBackAsNumbers();

    void serverWritesStoreTextAsGiven();
    void updateAndDeleteCountTheirRows();
    void renameIsAllOrNothing_data();
    void renameIsAllOrNothing();
    void serverOrderWrittenWhole();
    void failedServerOrderKeepsTheOldOne();
    void equalPositionsListInTheOrderTheRowsWereMade();
    void nextPositionIsAfterTheLargest();
    void allServersGroupByGroupThenThoseOfNoGroup();
    void serversAtAnAddressAndPort();

private:
    QString path() const { return dir_->filePath(u"ClientData.Dat"_s); }
    // A newly created file at path(), open for the rest of the test case.
    ClientData& created(const QString& defaultGroupId = u"1"_s);
    // Inserts with a plain statement instead of ClientData's writes, so a test can store values
    // that the class itself would not write.
    void addServer(ClientData& data, const QString& id, const QString& group, int sortId,
                   const QString& port = u"3389"_s, const QString& endDate = u"1800000000"_s,
                   const QString& account = u"Administrator"_s);

    // Declared before data_, so it is destroyed after it: the database is closed before the folder
    // goes.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ClientData> data_;
};

void TestClientDataFile::init()
{
    data_.reset();
    dir_ = std::make_unique<QTemporaryDir>();
}

ClientData& TestClientDataFile::created(const QString& defaultGroupId)
{
    data_ = std::make_unique<ClientData>();
    data_->Open(path());
    // The default group ID given here is the ID of the one group row that creation inserts.
    data_->CreateTables(defaultGroupId);
    return *data_;
}

void TestClientDataFile::addServer(ClientData& data, const QString& id, const QString& group, int sortId,
                                   const QString& port, const QString& endDate, const QString& account)
{
    // The port is bound as text, so the column's affinity decides what is stored: a number, or text
    // that the program must refuse to list. A null port stores NULL.
    Statement insert = data.db().prepare(
        u"INSERT INTO Servers (ID, HostName,IP,Port,Account,EndDate,Descr,PWD,Ping,GroupID,GroupName,SortID) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
    insert.bindAll(id, u"host "_s + id, u"10.0.0."_s + id, port, account, endDate, u"remark "_s + id, u"cGFzcw=="_s,
                   QString(), u"g"_s, group, sortId);
    // The Port parameter is the fourth "?"; binding NULL there replaces the empty text that a null
    // QString would otherwise give.
    if (port.isNull())
        insert.bindValue(4, nullptr);
    insert.execute();
}

void TestClientDataFile::needsCreation()
{
    QVERIFY(ClientData::NeedsCreation(path()));
    QFile file(path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Creation is needed both when the file is missing and when it has zero length; after
    // created() it is no longer needed.
    QVERIFY2(ClientData::NeedsCreation(path()), "a zero-length file is created like a missing one");
    created();
    QVERIFY(!ClientData::NeedsCreation(path()));
}

void TestClientDataFile::createdSchemaMatchesTheCreationScript()
{
    // The ID is the one the reference script inserts, so the two group rows can compare equal.
    ClientData& data = created(u"552869992336343045"_s);

    // The reference: the five-line creation script, run as plain text.
    Database reference;
    reference.open(dir_->filePath(u"reference.db"_s));
    reference.executeScript(
        u"create table Servers( ID varchar (255), HostName Memo, IP varchar (255), Port integer, Account Memo, "
        "EndDate varchar (255), Descr Memo, PWD Text, Ping integer, SortID integer, GroupID varchar (255), "
        "GroupName Memo);\r\n"
        "create table Grouping(  id varchar (255),  GroupName Memo);\r\n"
        "create table Global(  id integer PRIMARY KEY autoincrement,  isAdmin integer,  LocalDisk integer,  "
        "ShowWallpaper integer,  FullScreen integer,  PPI integer,  LoginMode integer,  SoftPwd Memo,  Waring "
        "integer);\r\n"
        "INSERT INTO Grouping (ID, GroupName) VALUES ('552869992336343045', '默认分组');\r\n"
        "insert into Global (isAdmin,LocalDisk,ShowWallpaper,FullScreen,PPI,LoginMode,Waring)values "
        "(0,0,0,0,8,0,2);\r\n"_s);

    // Compares the stored CREATE texts from sqlite_master, so even spacing must match the script.
    // It also compares the value types of the group row and of the settings row, not only their
    // values.
    const auto dump = [](Database& db) {
        QStringList lines;
        Statement schema = db.prepare(u"SELECT type, name, sql FROM sqlite_master ORDER BY name"_s);
        while (schema.next())
            lines << schema.text(0) + u'|' + schema.text(1) + u'|' + schema.text(2);
        Statement groups = db.prepare(u"SELECT typeof(id), id, typeof(GroupName), GroupName FROM Grouping"_s);
        while (groups.next())
            lines << QStringList{groups.text(0), groups.text(1), groups.text(2), groups.text(3)}.join(u',');
        Statement global = db.prepare(u"SELECT typeof(id), id, isAdmin, LocalDisk, ShowWallpaper, FullScreen, PPI, "
                                      "LoginMode, typeof(SoftPwd), Waring FROM Global"_s);
        while (global.next()) {
            QStringList cells;
            for (int c = 0; c < 10; ++c)
                cells << global.text(c);
            lines << cells.join(u',');
        }
        return lines;
    };
    const QStringList made = dump(data.db());
    QCOMPARE(made, dump(reference));
    // The autoincrement ID 1, PPI 8, Waring 2, and SoftPwd left NULL.
    QVERIFY(made.contains(u"integer,1,0,0,0,0,8,0,null,2"_s));
    // The group ID is stored as text even though it is all digits, because of the column's varchar
    // affinity.
    QVERIFY(made.contains(u"text,552869992336343045,text,默认分组"_s));
}

void TestClientDataFile::creationRollsBackAFailingStatement()
{
    ClientData data;
    data.Open(path());
    // A table named Global already exists, so the third CREATE of the creation fails.
    data.db().executeScript(u"create table Global(x);"_s);  // makes the third statement fail
    QVERIFY_THROWS_EXCEPTION(DatabaseError, data.CreateTables(u"1"_s));
    Statement tables = data.db().prepare(u"SELECT group_concat(name) FROM sqlite_master"_s);
    QVERIFY(tables.next());
    // Only the table made beforehand is left, so the two CREATEs before the failing one were
    // rolled back.
    QCOMPARE(tables.text(0), u"Global"_s);
}

// A first start that stops half-way leaves a file that the next start creates again.
void TestClientDataFile::failedFirstCreationIsRepeatedNextTime()
{
    {
        ClientData data;
        data.Open(path());
        // Stands for a crash during the first start: the first two tables are made inside a
        // transaction that then throws, so they are rolled back.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, data.db().transaction([&] {
            data.db().executeScript(ClientData::CreateServers + ClientData::CreateGrouping);
            throw DatabaseError(u"the machine went down"_s);
        }));
    }
    QVERIFY(ClientData::NeedsCreation(path()));
    ClientData& data = created();
    // A complete creation: the one default group and the default resolution of 8.
    QCOMPARE(data.ReadGroups().size(), 1);
    ConnectionSettings settings;
    data.ReadSettings(settings);
    QCOMPARE(settings.Resolution, 8);
}

void TestClientDataFile::settingsLoaded_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("loaded");  // LocalDisk,ShowWallpaper,FullScreen,PPI,LoginMode,SoftPwd,Waring
    QTest::newRow("new file") << QString() << u"0,0,0,8,0,,2"_s;
    QTest::newRow("every option set") << u"UPDATE Global SET isAdmin=1, LocalDisk=1, ShowWallpaper=1, FullScreen=1, "
                                         "PPI=12, LoginMode=2, SoftPwd='YQBiAA==', Waring=0;"_s
                                      << u"1,1,1,12,2,YQBiAA==,0"_s;
    // isAdmin is not loaded, and FullScreen = -1 loads as on, so any non-zero flag counts as set.
    QTest::newRow("flags other than 1") << u"UPDATE Global SET isAdmin=5, FullScreen=-1;"_s << u"0,0,1,8,0,,2"_s;
    // NULL loads as 0 and as the empty SoftPwd. With no settings row at all, every field is
    // cleared to 0 rather than kept.
    QTest::newRow("NULL columns") << u"UPDATE Global SET LocalDisk=NULL, PPI=NULL, LoginMode=5, SoftPwd=NULL, "
                                     "Waring=NULL;"_s
                                  << u"0,0,0,0,5,,0"_s;
    QTest::newRow("no settings row") << u"DELETE FROM Global;"_s << u"0,0,0,0,0,,0"_s;
}

void TestClientDataFile::settingsLoaded()
{
    QFETCH(QString, change);
    QFETCH(QString, loaded);
    ClientData& data = created();
    if (!change.isEmpty())
        data.db().executeScript(change);
    ConnectionSettings settings;  // every field starts away from what the file holds
    settings.LocalDisk = settings.ShowWallpaper = settings.FullScreen = true;
    settings.Resolution = settings.LoginMode = settings.Warnings = 7;
    settings.SoftPwd = u"stale"_s;
    data.ReadSettings(settings);
    const QStringList fields = {QString::number(settings.LocalDisk),  QString::number(settings.ShowWallpaper),
                                QString::number(settings.FullScreen), QString::number(settings.Resolution),
                                QString::number(settings.LoginMode),  settings.SoftPwd,
                                QString::number(settings.Warnings)};
    QCOMPARE(fields.join(u','), loaded);
}

void TestClientDataFile::writeSettingStoresOneColumn_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("value");
    // Each value differs from the new-file default, so a write that did nothing would show:
    // LocalDisk 0 to 1, PPI 8 to 12, LoginMode 0 to 2, Waring 2 to 0.
    QTest::newRow("LocalDisk") << int(ConnectionSettings::Column::LocalDisk) << u"LocalDisk"_s << 1;
    QTest::newRow("ShowWallpaper") << int(ConnectionSettings::Column::ShowWallpaper) << u"ShowWallpaper"_s << 1;
    QTest::newRow("FullScreen") << int(ConnectionSettings::Column::FullScreen) << u"FullScreen"_s << 1;
    QTest::newRow("PPI") << int(ConnectionSettings::Column::Resolution) << u"PPI"_s << 12;
    QTest::newRow("LoginMode") << int(ConnectionSettings::Column::LoginMode) << u"LoginMode"_s << 2;
    QTest::newRow("Waring") << int(ConnectionSettings::Column::Warnings) << u"Waring"_s << 0;
}

void TestClientDataFile::writeSettingStoresOneColumn()
{
    QFETCH(int, setting);
    QFETCH(QString, field);
    QFETCH(int, value);
    ClientData& data = created();
    const auto row = [&] {
        Statement q = data.db().prepare(
            u"SELECT isAdmin, LocalDisk, ShowWallpaper, FullScreen, PPI, LoginMode, SoftPwd, Waring FROM Global"_s);
        QStringList cells;
        while (q.next())
            for (int c = 0; c < 8; ++c)
                cells << q.text(c);
        return cells;
    };
    QStringList expected = row();
    static const QStringList order = {u"isAdmin"_s, u"LocalDisk"_s, u"ShowWallpaper"_s, u"FullScreen"_s,
                                      u"PPI"_s,     u"LoginMode"_s, u"SoftPwd"_s,       u"Waring"_s};
    // The whole row before the write with only one cell changed, so a write that touched any other
    // column fails the comparison.
    expected[order.indexOf(field)] = QString::number(value);
    data.WriteSetting(ConnectionSettings::Column(setting), value);
    QCOMPARE(row(), expected);
    Statement type = data.db().prepare(u"SELECT typeof(%1) FROM Global"_s.arg(field));
    QVERIFY(type.next());
    // The value must be stored as an integer, not as text.
    QCOMPARE(type.text(0), u"integer"_s);
    ConnectionSettings settings;
    data.ReadSettings(settings);
    QCOMPARE(settings.Get(ConnectionSettings::Column(setting)), value);
}

void TestClientDataFile::eraseKeepsGroupsAndSettings()
{
    ClientData& data = created();
    data.db().executeScript(u"INSERT INTO Grouping (ID, GroupName) VALUES ('2', 'empty group');"
                            "UPDATE Global SET SoftPwd='c2VjcmV0', PPI=3, LocalDisk=1;"_s);
    addServer(data, u"1"_s, u"默认分组"_s, 0);
    addServer(data, u"2"_s, u"empty group"_s, 0);
    data.EraseServersAndPassword();

    Statement servers = data.db().prepare(u"SELECT count(*) FROM Servers"_s);
    QVERIFY(servers.next());
    QCOMPARE(servers.integer(0), 0);
    QCOMPARE(data.ReadGroups().size(), 2);
    Statement global = data.db().prepare(u"SELECT typeof(SoftPwd), SoftPwd, PPI, LocalDisk FROM Global"_s);
    QVERIFY(global.next());
    QCOMPARE(global.text(0), u"text"_s);  // the empty text, not NULL
    // SoftPwd becomes the empty text while PPI and LocalDisk keep their values.
    QCOMPARE(global.text(1), QString());
    QCOMPARE(global.integer(2), 3);
    QCOMPARE(global.integer(3), 1);
}

void TestClientDataFile::eraseIsAllOrNothing()
{
    ClientData& data = created();
    data.WriteSoftPwd(u"c2VjcmV0"_s);
    addServer(data, u"1"_s, u"默认分组"_s, 0);
    data.db().executeScript(
        u"create trigger refuse before update on Global begin select raise(abort, 'read-only'); end;"_s);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, data.EraseServersAndPassword());

    Statement servers = data.db().prepare(u"SELECT count(*) FROM Servers"_s);
    QVERIFY(servers.next());
    QCOMPARE(servers.integer(0), 1);  // a password that stays must not lose the servers it guards
}

void TestClientDataFile::softPwdStoredAsGiven()
{
    ClientData& data = created();
    // Quotes, an SQL-like tail and CRLF must come back unchanged, which needs the value to be
    // bound rather than spliced into SQL.
    const QString stored = u"it's'; DROP TABLE Servers; --\r\nAAAA"_s;
    data.WriteSoftPwd(stored);
    ConnectionSettings settings;
    data.ReadSettings(settings);
    QCOMPARE(settings.SoftPwd, stored);
    // A null QString reads back as the empty text.
    data.WriteSoftPwd(QString());
    data.ReadSettings(settings);
    QCOMPARE(settings.SoftPwd, QString());
}

void TestClientDataFile::groupsInInsertionOrder()
{
    ClientData& data = created(u"10"_s);
    data.db().execute(u"INSERT INTO Grouping (ID, GroupName) VALUES (?, ?)"_s, u"5"_s, u"O'Brien"_s);
    data.db().execute(u"INSERT INTO Grouping (ID, GroupName) VALUES (?, ?)"_s, u"1"_s, u"aaa"_s);
    const QList<GroupRecord> groups = data.ReadGroups();
    QCOMPARE(groups.size(), 3);
    QCOMPARE(groups[0].ID, u"10"_s);
    QCOMPARE(groups[0].GroupName, u"默认分组"_s);
    QCOMPARE(groups[1].GroupName, u"O'Brien"_s);
    // The order is the order the rows were inserted, not ID or name order: the group with ID "1"
    // comes last.
    QCOMPARE(groups[2].ID, u"1"_s);
}

void TestClientDataFile::serversOfOneGroupBySortId()
{
    ClientData& data = created();
    // Inserted out of order, and "9" is in another group, so only the SortID order can give 1, 2,
    // 3.
    addServer(data, u"3"_s, u"O'Brien"_s, 2);
    addServer(data, u"1"_s, u"O'Brien"_s, 0);
    addServer(data, u"9"_s, u"other"_s, 1);
    addServer(data, u"2"_s, u"O'Brien"_s, 1);
    addServer(data, u"4"_s, u"o'brien"_s, 3);  // group names are compared exactly
    const ServerLoad load = data.ReadServers(u"O'Brien"_s);
    QVERIFY(load.Complete);
    QCOMPARE(load.Rows.size(), 3);
    QCOMPARE(load.Rows[0].ID, u"1"_s);
    QCOMPARE(load.Rows[1].ID, u"2"_s);
    QCOMPARE(load.Rows[2].ID, u"3"_s);
    const ServerRecord& first = load.Rows[0];
    QCOMPARE(first.HostName, u"host 1"_s);
    QCOMPARE(first.Address, u"10.0.0.1"_s);
    QCOMPARE(first.Port, u"3389"_s);
    QCOMPARE(first.PortNumber, 3389);
    QCOMPARE(first.EndDate, u"1800000000"_s);
    QCOMPARE(first.Expiry, 1800000000);
    QCOMPARE(data.ReadPassword(u"1"_s), u"cGFzcw=="_s);  // read apart, only where it is used
    QCOMPARE(data.ReadPassword(u"nobody"_s), std::nullopt);
    QCOMPARE(first.Remark, u"remark 1"_s);
    QCOMPARE(first.GroupID, u"g"_s);
    QCOMPARE(first.GroupName, u"O'Brien"_s);
    QVERIFY(data.ReadServers(u"nobody"_s).Rows.isEmpty());
}

void TestClientDataFile::serverLoadMarksABadRow_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("endDate");
    // 4294967296 is 2^32, one beyond what 32 bits hold. The empty or NULL expiry rows cover a
    // missing EndDate.
    QTest::newRow("port is text") << u"abc"_s << u"1800000000"_s;
    QTest::newRow("port is NULL") << QString() << u"1800000000"_s;
    QTest::newRow("port is empty") << u""_s << u"1800000000"_s;
    QTest::newRow("port is a fraction") << u"3389.5"_s << u"1800000000"_s;
    QTest::newRow("port beyond 32 bits") << u"4294967296"_s << u"1800000000"_s;
    QTest::newRow("expiry is text") << u"3389"_s << u"soon"_s;
    QTest::newRow("expiry is empty") << u"3389"_s << QString();
}

void TestClientDataFile::serverLoadMarksABadRow()
{
    QFETCH(QString, port);
    QFETCH(QString, endDate);
    ClientData& data = created();
    addServer(data, u"1"_s, u"g"_s, 0);
    addServer(data, u"2"_s, u"g"_s, 1);
    // The third of four rows is the bad one, so both the rows before it and the one after must
    // still be read.
    addServer(data, u"3"_s, u"g"_s, 2, port, endDate);
    addServer(data, u"4"_s, u"g"_s, 3);
    const ServerLoad load = data.ReadServers(u"g"_s);
    // Every row is read; the bad one is marked, with its text as stored.
    QVERIFY(load.Complete);
    QCOMPARE(load.Rows.size(), 4);
    QCOMPARE(load.Unreadable, 1);
    QCOMPARE(load.Rows[3].ID, u"4"_s);
    QVERIFY(load.Rows[3].Readable());
    const ServerRecord& bad = load.Rows[2];
    QVERIFY(!bad.Readable());
    QCOMPARE(bad.PortNumber.has_value(), port == u"3389"_s);
    QCOMPARE(bad.Expiry.has_value(), endDate == u"1800000000"_s);
    // A NULL port reads back as a null QString; any other bad value keeps its stored text.
    QCOMPARE(bad.Port, port.isNull() ? QString() : port);
    QCOMPARE(bad.EndDate, endDate.isNull() ? QString() : endDate);
}

void TestClientDataFile::numberLikeAccountsReadBackAsNumbers()
{
    ClientData& data = created();
    // Account is declared Memo, which gets numeric affinity in SQLite, so the text "0001" is
    // stored as the integer 1 and reads back as "1".
    addServer(data, u"1"_s, u"g"_s, 0, u"3389"_s, u"1800000000"_s, u"0001"_s);
    const ServerLoad load = data.ReadServers(u"g"_s);
    QCOMPARE(load.Rows.size(), 1);
    QCOMPARE(load.Rows[0].Account, u"1"_s);
}

namespace {
// Quotes, an SQL-like host name and a newline in the remark, so that every write below has to bind
// its values rather than build SQL text.
ServerRecord server(const QString& id, const QString& group)
{
    ServerRecord s;
    s.ID = id;
    s.HostName = u"it's; DROP TABLE Servers; --"_s;
    s.Address = u"10.0.0.5"_s;
    s.SetPort(u"3390"_s);
    s.Account = u"O'Neil"_s;
    s.SetEndDate(u"1800000000"_s);
    s.Remark = u"a\nb'c"_s;
    s.GroupID = u"7"_s;
    s.GroupName = group;
    return s;
}

// The first column of each result row, as text.
QStringList column(ClientData& data, const QString& sql)
{
    QStringList values;
    Statement query = data.db().prepare(sql);
    while (query.next())
        values << query.text(0);
    return values;
}
}  // namespace

void TestClientDataFile::serverWritesStoreTextAsGiven()
{
    ClientData& data = created();
    data.InsertServer(server(u"1"_s, u"O'Brien"_s), u"c2VjcmV0"_s, 3);
    QCOMPARE(data.ReadServers(u"O'Brien"_s).Rows.size(), 1);
    QCOMPARE(data.ReadServers(u"o'brien"_s).Rows.size(), 0);
    Statement row = data.db().prepare(u"SELECT HostName, Account, Descr, PWD, typeof(Port), Port, typeof(Ping), "
                                      "Ping, SortID, GroupID, GroupName, EndDate FROM Servers"_s);
    QVERIFY(row.next());
    QCOMPARE(row.text(0), u"it's; DROP TABLE Servers; --"_s);
    QCOMPARE(row.text(1), u"O'Neil"_s);
    QCOMPARE(row.text(2), u"a\nb'c"_s);
    QCOMPARE(row.text(3), u"c2VjcmV0"_s);
    QCOMPARE(row.text(4), u"integer"_s);  // as the unquoted number of the insert would store it
    QCOMPARE(row.integer(5), 3390);
    QCOMPARE(row.text(6), u"text"_s);  // the empty text, not NULL
    QCOMPARE(row.text(7), QString());
    QCOMPARE(row.integer(8), 3);
    QCOMPARE(row.text(9), u"7"_s);
    QCOMPARE(row.text(10), u"O'Brien"_s);
    QCOMPARE(row.text(11), u"1800000000"_s);

    ServerRecord changed = server(u"1"_s, u"other"_s);
    changed.HostName = u"new'name"_s;
    // The number of rows updated. The password is replaced, but SortID stays 3, because
    // UpdateServer does not take a position.
    QCOMPARE(data.UpdateServer(changed, u"bmV3"_s), 1);
    QCOMPARE(column(data, u"SELECT HostName || '|' || PWD || '|' || GroupName || '|' || SortID FROM Servers"_s),
             QStringList{u"new'name|bmV3|other|3"_s});  // the position stays
    // Without a new password the stored one stays.
    changed.Account = u"second"_s;
    QCOMPARE(data.UpdateServer(changed, std::nullopt), 1);
    QCOMPARE(column(data, u"SELECT Account || '|' || PWD FROM Servers"_s), QStringList{u"second|bmV3"_s});
}

void TestClientDataFile::updateAndDeleteCountTheirRows()
{
    ClientData& data = created();
    data.InsertServer(server(u"1"_s, u"g"_s), u"x"_s, 0);
    data.InsertServer(server(u"2"_s, u"g"_s), u"x"_s, 1);
    // An empty ID matches no row; deleting an unknown or empty ID also counts 0.
    QCOMPARE(data.UpdateServer(server(QString(), u"g"_s), u"y"_s), 0);
    QCOMPARE(data.UpdateServer(server(u"2"_s, u"g"_s), u"y"_s), 1);
    QCOMPARE(data.DeleteServer(u"3"_s), 0);
    QCOMPARE(data.DeleteServer(QString()), 0);
    QCOMPARE(data.DeleteServer(u"1"_s), 1);
    QCOMPARE(column(data, u"SELECT ID || PWD FROM Servers"_s), QStringList{u"2y"_s});
}

void TestClientDataFile::renameIsAllOrNothing_data()
{
    QTest::addColumn<QString>("refusedTable");
    QTest::newRow("servers refuse") << u"Servers"_s;
    QTest::newRow("groups refuse") << u"Grouping"_s;
    QTest::newRow("both accept") << QString();
}

void TestClientDataFile::renameIsAllOrNothing()
{
    QFETCH(QString, refusedTable);
    ClientData& data = created(u"1"_s);
    data.InsertGroup(u"2"_s, u"Old'Name"_s);
    data.InsertServer(server(u"s1"_s, u"Old'Name"_s), u"x"_s, 0);
    data.InsertServer(server(u"s2"_s, u"默认分组"_s), u"x"_s, 0);
    if (!refusedTable.isEmpty()) {
        data.db().executeScript(
            u"create trigger refuse before update on %1 begin select raise(abort, 'no'); end;"_s.arg(refusedTable));
        // RenameGroup changes the group row and its servers' GroupName in one transaction. A
        // trigger refusing either table leaves both with the old name.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, data.RenameGroup(u"2"_s, u"New"_s, u"Old'Name"_s));
    } else {
        data.RenameGroup(u"2"_s, u"New"_s, u"Old'Name"_s);
    }
    const QString name = refusedTable.isEmpty() ? u"New"_s : u"Old'Name"_s;
    QCOMPARE(column(data, u"SELECT GroupName FROM Grouping WHERE ID='2'"_s), QStringList{name});
    QCOMPARE(column(data, u"SELECT GroupName FROM Servers ORDER BY ID"_s), (QStringList{name, u"默认分组"_s}));
    QVERIFY(data.GroupHasServers(name));
    // Servers are found by the exact group name: "new" does not match "New".
    QVERIFY(!data.GroupHasServers(u"new"_s));
}

void TestClientDataFile::serverOrderWrittenWhole()
{
    ClientData& data = created();
    for (const QString& id : {u"a"_s, u"b"_s, u"c"_s})
        data.InsertServer(server(id, u"g"_s), u"x"_s, 5);  // all on the same position
    data.InsertServer(server(u"z"_s, u"other"_s), u"x"_s, 9);
    const ServerLoad before = data.ReadServers(u"g"_s);
    QCOMPARE(before.Rows.size(), 3);
    QCOMPARE(before.Rows[0].Account, u"O'Neil"_s);
    QCOMPARE(before.Rows[0].Port, u"3390"_s);
    int failedAt = -1;
    // Each ID gets its index in the list as its position: c 0, a 1, b 2. On success failedAt ends
    // at the list size, 3, and the other group's z keeps 9.
    data.WriteServerOrder({u"c"_s, u"a"_s, u"b"_s}, failedAt);
    QCOMPARE(failedAt, 3);
    QCOMPARE(column(data, u"SELECT ID || SortID FROM Servers ORDER BY ID"_s),
             (QStringList{u"a1"_s, u"b2"_s, u"c0"_s, u"z9"_s}));
    QCOMPARE(data.ReadServers(u"g"_s).Rows.first().ID, u"c"_s);
}

void TestClientDataFile::failedServerOrderKeepsTheOldOne()
{
    ClientData& data = created();
    for (int i = 0; i < 3; ++i)
        data.InsertServer(server(QString::number(i), u"g"_s), u"x"_s, i);
    // Only the update of ID "1", the second in the new order, is refused.
    data.db().executeScript(u"create trigger refuse before update on Servers when new.ID='1' "
                            "begin select raise(abort, 'no'); end;"_s);
    int failedAt = -1;
    QVERIFY_THROWS_EXCEPTION(DatabaseError, data.WriteServerOrder({u"2"_s, u"1"_s, u"0"_s}, failedAt));
    // failedAt is the index of the refused ID.
    QCOMPARE(failedAt, 1);
    QCOMPARE(column(data, u"SELECT ID || SortID FROM Servers ORDER BY ID"_s),
             (QStringList{u"00"_s, u"11"_s, u"22"_s}));  // the first update went back too
}

void TestClientDataFile::equalPositionsListInTheOrderTheRowsWereMade()
{
    // Files of earlier versions hold equal positions: they list the same way every time.
    ClientData& data = created();
    // Three rows share position 1. "first" at 0 is inserted last but still lists first; the three
    // ties keep the order they were inserted in.
    for (const QString& id : {u"b"_s, u"a"_s, u"c"_s})
        data.InsertServer(server(id, u"g"_s), u"x"_s, 1);
    data.InsertServer(server(u"first"_s, u"g"_s), u"x"_s, 0);
    const auto ids = [&] {
        QStringList result;
        for (const ServerRecord& row : data.ReadServers(u"g"_s).Rows)
            result << row.ID;
        return result;
    };
    QCOMPARE(ids(), (QStringList{u"first"_s, u"b"_s, u"a"_s, u"c"_s}));
    QCOMPARE(ids(), ids());
}

void TestClientDataFile::nextPositionIsAfterTheLargest()
{
    ClientData& data = created();
    QCOMPARE(data.NextSortId(u"g"_s), 0);
    data.InsertServer(server(u"1"_s, u"g"_s), u"x"_s, 0);
    data.InsertServer(server(u"2"_s, u"g"_s), u"x"_s, 7);
    data.InsertServer(server(u"3"_s, u"other"_s), u"x"_s, 20);
    // The largest position in the group plus one: 7 + 1 = 8 with only 2 rows. An empty group gives
    // 0, and each group is counted apart.
    QCOMPARE(data.NextSortId(u"g"_s), 8);  // not the count: positions may have gaps after deletes
    QCOMPARE(data.NextSortId(u"other"_s), 21);
    // MoveServer sets the group ID, group name and position together and returns the number of
    // rows changed; an unknown ID gives 0.
    QCOMPARE(data.MoveServer(u"1"_s, {u"9"_s, u"other"_s}, data.NextSortId(u"other"_s)), 1);
    QCOMPARE(column(data, u"SELECT GroupID || '|' || GroupName || '|' || SortID FROM Servers WHERE ID='1'"_s),
             QStringList{u"9|other|21"_s});
    QCOMPARE(data.MoveServer(u"nobody"_s, {u"9"_s, u"other"_s}, 0), 0);
}

void TestClientDataFile::allServersGroupByGroupThenThoseOfNoGroup()
{
    ClientData& data = created(u"1"_s);
    data.InsertGroup(u"2"_s, u"second"_s);
    data.InsertServer(server(u"s2"_s, u"second"_s), u"x"_s, 0);
    data.InsertServer(server(u"lost"_s, u"gone"_s), u"x"_s, 0);
    data.InsertServer(server(u"d2"_s, u"默认分组"_s), u"x"_s, 1);
    data.InsertServer(server(u"d1"_s, u"默认分组"_s), u"x"_s, 0);
    QStringList ids;
    const ServerLoad load = data.ReadAllServers();
    for (const ServerRecord& row : load.Rows)
        ids << row.ID;
    // Groups in their stored order, each by position, then servers whose group name matches no
    // group ("gone") last.
    QCOMPARE(ids, (QStringList{u"d1"_s, u"d2"_s, u"s2"_s, u"lost"_s}));
    QVERIFY(load.Complete);
    // Unknown IDs are skipped, not returned as empty rows.
    QCOMPARE(data.ReadServersById({u"s2"_s, u"nobody"_s, u"d1"_s}).size(), 2);
}

void TestClientDataFile::serversAtAnAddressAndPort()
{
    ClientData& data = created();
    ServerRecord named = server(u"1"_s, u"g"_s);
    named.Address = u"Web01.Example.com"_s;
    data.InsertServer(named, u"x"_s, 0);
    data.InsertServer(server(u"2"_s, u"g"_s), u"x"_s, 1);
    // The address is compared without letter case, the port must match, and the group name must
    // match exactly.
    QCOMPARE(data.ReadServersAt(u"g"_s, u"web01.example.COM"_s, 3390).size(), 1);  // letter case aside
    QCOMPARE(data.ReadServersAt(u"g"_s, u"web01.example.com"_s, 3389).size(), 0);
    QCOMPARE(data.ReadServersAt(u"G"_s, u"10.0.0.5"_s, 3390).size(), 0);  // the group exactly
    QCOMPARE(data.ReadServersAt(u"g"_s, u"10.0.0.5"_s, 3390).front().ID, u"2"_s);
}

QTEST_GUILESS_MAIN(TestClientDataFile)
#include "TestClientDataFile.moc"
