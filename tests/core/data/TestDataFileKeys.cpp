// The key of the stored passwords, through the data file alone: private files and the data folders
// that are refused, a key per installation, files of earlier versions and the user's word on short
// passwords, values bound to their servers, a copied file, the startup password as the key.
#include "core/data/DataFile.h"
#include "core/servers/FileServerService.h"
#include "core/transfer/ServerTransfer.h"
#include "support/GcmValues.h"
#include "support/StoredFile.h"

#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// A server of the default group, as the editor stores one.
ServerRecord serverRecord()
{
    ServerRecord server;
    server.ID = u"1"_s;
    server.HostName = u"h"_s;
    server.Address = u"10.0.0.1"_s;
    server.SetPort(u"3389"_s);
    server.Account = u"a"_s;
    server.SetEndDate(u"1900000000"_s);
    server.GroupID = u"gid"_s;
    server.GroupName = u"默认分组"_s;
    return server;
}

// Keeps only the permission bits, so file type and the setuid, setgid and sticky bits are dropped:
// a folder at 01777 reads as 0777. A path that cannot be stat'ed gives -1, which differs from
// every expected mode, so a missing file fails the comparison.
int modeOf(const QString& path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// Returns an empty array when the file cannot be opened, so a missing file and an empty one
// compare the same here.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opens the file through ClientData rather than DataFile, so the PWD values come back exactly as
// stored, with no key check or conversion. A server whose PWD was set to empty does not appear:
// three servers with one emptied give two values.
QStringList storedPasswords(const QString& path)
{
    ClientData data;
    data.Open(path);
    QStringList values;
    for (const StoredPassword& stored : data.ReadStoredPasswords())
        values << stored.PWD;
    return values;
}
}  // namespace

// Each slot gets a new temporary folder from init(). The data folder and the installation's
// configuration folder are chosen only through environment variables, so DataFile is exercised
// exactly as a start would find them.
class TestPasswordKeys : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void newFilesArePrivate();
    void existingFilesAreTightened();
    void equalPasswordsLookDifferent();
    void copiedFileOpensNothing();
    void upgradeOfAnEarlierFile_data();
    void upgradeOfAnEarlierFile();
    void interruptedUpgradeKeepsTheOldState();
    void earlierFileUnderAnotherKey_data();
    void earlierFileUnderAnotherKey();
    void earlierFormsInAConvertedFileAreRefused();
    void valuesAreBoundToTheirServers();
    void valuesOfTheVersionBeforeAreBoundOnce_data();
    void valuesOfTheVersionBeforeAreBoundOnce();
    void shortOlderPasswordsNeedTheUsersWord_data();
    void shortOlderPasswordsNeedTheUsersWord();
    void refusedDataPlaces_data();
    void refusedDataPlaces();
    void sharedTemporaryFolderIsRefused();
    void refusedKeyFile_data();
    void refusedKeyFile();
    void changedValueIsDetected();
    void startupPasswordIsTheKey();

private:
    // The data file, opened as a start opens it.
    struct Opened
    {
        // Declared before servers, so it is built first and is already there when servers is made
        // from it.
        DataFile file;
        FileServerService servers{file};
    };
    // Opens with an empty path; the tests then find the file at dbPath(), under the folder named
    // by LANZHOU_DATA_DIR. It is returned on the heap so a test can drop it with reset() and open
    // the same file again.
    std::unique_ptr<Opened> open();
    // Points the program at another user's configuration folder: another installation.
    void useInstallation(const QString& name);
    QString dataDir() const { return dir_->filePath(u"data"_s); }
    QString dbPath() const { return dataDir() + u"/ClientData.Dat"_s; }
    // Not cached: each call asks Platform again, so tests that switch installations get the key
    // path of the current one.
    QString keyPath() const { return Platform::InstallationKeyPath(); }

    std::unique_ptr<QTemporaryDir> dir_;
    // Set only for newFilesArePrivate, which needs the folder to be absent so that the folder's
    // mode is the one DataFile gives it.
    bool fresh_ = false;  // the data folder is not made beforehand
};

void TestPasswordKeys::init()
{
    // A fresh QTemporaryDir per test, so no data file or key file carries over from one slot to
    // the next.
    dir_ = std::make_unique<QTemporaryDir>();
    qputenv("LANZHOU_DATA_DIR", QFile::encodeName(dataDir()));
    // Clears any LANZHOU_CIPHER_KEY left by a test that set it, so each slot starts with the
    // built-in key unless it sets one itself.
    qunsetenv(PasswordCipher::KeySetting);
    useInstallation(u"first"_s);
    fresh_ = QTest::currentTestFunction() == QByteArrayView("newFilesArePrivate");
    // The folder is made here with the process's default mode, which existingFilesAreTightened and
    // refusedDataPlaces then change.
    if (!fresh_)
        QVERIFY(QDir().mkpath(dataDir()));
    // Set before every slot, so every password-derived key in these tests uses this same cost
    // pair.
    PasswordVault::SetDefaultPasswordCost({1, 8192});
}

void TestPasswordKeys::cleanup()
{
    qunsetenv("LANZHOU_DATA_DIR");
    qunsetenv(PasswordCipher::KeySetting);
    // Deleting the QTemporaryDir removes the whole tree, data and installation folders alike.
    // XDG_CONFIG_HOME is left set; the next init() points it at the new folder.
    dir_.reset();
}

void TestPasswordKeys::useInstallation(const QString& name)
{
    // Each name gets its own configuration folder under the temporary folder, so "first" and
    // "second" have separate key files within one test.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_->filePath(name + u"/config"_s)));
}

std::unique_ptr<TestPasswordKeys::Opened> TestPasswordKeys::open()
{
    auto opened = std::make_unique<Opened>();
    // An empty path: DataFile places the file itself, under LANZHOU_DATA_DIR.
    opened->file.Open(QString());
    return opened;
}

void TestPasswordKeys::newFilesArePrivate()
{
    QVERIFY(!QFile::exists(dataDir()));
    auto opened = open();
    // The data folder and the key's folder must be the owner's alone (0700), and the data file and
    // the key file must be owner read-write only (0600). The key file must hold exactly 32 bytes.
    QCOMPARE(modeOf(dataDir()), 0700);
    QCOMPARE(modeOf(dbPath()), 0600);
    QCOMPARE(modeOf(keyPath()), 0600);
    QCOMPARE(modeOf(QFileInfo(keyPath()).absolutePath()), 0700);
    QCOMPARE(bytesOf(keyPath()).size(), 32);
    // A journal made by a write has the file's mode.
    opened->file.Data().db().executeScript(u"PRAGMA journal_mode=WAL; UPDATE Global SET PPI=3;"_s);
    QCOMPARE(modeOf(dbPath() + u"-wal"_s), 0600);
    const std::optional<FieldKeyRecord> record = opened->file.Data().ReadFieldKey();
    QVERIFY(record);
    // The record names where the key came from; a new file takes its key from the installation.
    QCOMPARE(record->Source, u"installation"_s);
    QVERIFY(!record->KeyId.isEmpty());
    // The key's hex text must not occur anywhere in the data file, so having the file alone does
    // not give away the key.
    QVERIFY(!bytesOf(dbPath()).contains(bytesOf(keyPath()).toHex()));
}

void TestPasswordKeys::existingFilesAreTightened()
{
    {
        // The scope closes StoredFile's connection before the permissions are widened and DataFile
        // opens the file.
        StoredFile(dbPath()).server(u"1"_s, u"默认分组"_s, 0);
    }
    // 0755 for the folder and 0644 for the file; open() must bring them down to 0700 and 0600 and
    // still read what was stored.
    QVERIFY(QFile::setPermissions(dataDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                 QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    QVERIFY(
        QFile::setPermissions(dbPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    QCOMPARE(modeOf(dbPath()), 0644);
    auto opened = open();
    QCOMPARE(modeOf(dataDir()), 0700);
    QCOMPARE(modeOf(dbPath()), 0600);
    // StoredFile's value for server "1" reads back as "pwd1", so the key survives the tightening.
    QCOMPARE(opened->file.DecryptPassword(storedPasswords(dbPath()).value(0), u"1"_s), u"pwd1"_s);
}

void TestPasswordKeys::equalPasswordsLookDifferent()
{
    QStringList stored;
    // Two starts of "first" with the data folder removed each time give a new file under the same
    // installation key. "second" then gives a new key. Same plaintext and server ID must still
    // give three different values.
    for (const QString& installation : {u"first"_s, u"first"_s, u"second"_s}) {
        useInstallation(installation);
        QDir(dataDir()).removeRecursively();
        auto opened = open();
        const QString value = opened->file.EncryptPassword(u"123456"_s, u"1"_s);
        QVERIFY(PasswordVault::IsCurrentForm(value));
        QCOMPARE(opened->file.DecryptPassword(value, u"1"_s), u"123456"_s);
        QVERIFY(!stored.contains(value));
        stored << value;
    }
    // Nor does the password's length, but in steps of 16 characters.
    auto opened = open();
    // The value for 1 character and the value for 15 characters have the same length, while 16
    // characters crosses into the next step and gives a longer value.
    QCOMPARE(opened->file.EncryptPassword(u"1"_s, u"1"_s).size(),
             opened->file.EncryptPassword(u"123456789012345"_s, u"1"_s).size());
    QVERIFY(opened->file.EncryptPassword(u"1"_s, u"1"_s).size() <
            opened->file.EncryptPassword(u"1234567890123456"_s, u"1"_s).size());
}

void TestPasswordKeys::copiedFileOpensNothing()
{
    {
        auto opened = open();
        // The scope closes the file, so the bytes read next are what was committed.
        opened->file.Data().InsertServer(serverRecord(), opened->file.EncryptPassword(u"secret"_s, u"1"_s), 0);
    }
    const QByteArray before = bytesOf(dbPath());
    // The other configuration folder has no key file, so DataFile finds a data file whose key it
    // does not have.
    useInstallation(u"another"_s);  // the file alone, copied to another user or machine
    DataFile file;
    try {
        file.Open(QString());
        QFAIL("a file under another key was opened");
    } catch (const DataKeyError& e) {
        // The message must say that the key does not match the data file.
        QVERIFY2(e.message().contains(u"密钥与数据文件不符"_s), qPrintable(e.message()));
    }
    QCOMPARE(bytesOf(dbPath()), before);  // nothing changed
    // After the refused open, reading the stored value still throws rather than returning
    // anything.
    QVERIFY_THROWS_EXCEPTION(PasswordReadError, file.DecryptPassword(storedPasswords(dbPath()).value(0), u"1"_s));
}

void TestPasswordKeys::upgradeOfAnEarlierFile_data()
{
    // An empty setting means the earlier file was written under the built-in key; 64 characters of
    // '7' are passed as LANZHOU_CIPHER_KEY. The source column is what the new key record must
    // name.
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<QString>("source");
    QTest::newRow("under the built-in key") << QByteArray() << u"installation"_s;
    QTest::newRow("under LANZHOU_CIPHER_KEY") << QByteArray(64, '7') << u"setting"_s;
}

void TestPasswordKeys::upgradeOfAnEarlierFile()
{
    QFETCH(QByteArray, setting);
    QFETCH(QString, source);
    if (!setting.isEmpty())
        qputenv(PasswordCipher::KeySetting, setting);
    QStringList older;
    {
        StoredFile earlier(dbPath(), u"100"_s, StoredFile::EarlierVersion);
        for (const char16_t* id : {u"1", u"2", u"3"})
            earlier.server(QString::fromUtf16(id), u"默认分组"_s, 0);
        older = storedPasswords(dbPath());
        // The earlier file reads with the old cipher under the current environment, so the
        // conversion starts from values that are known to read.
        QCOMPARE(PasswordCipher::FromEnvironment().Decrypt(older[0]), u"pwd1"_s);
    }
    auto opened = open();
    const QStringList now = storedPasswords(dbPath());
    QCOMPARE(now.size(), 3);
    for (int i = 0; i < now.size(); ++i) {
        // Each value is converted to the current form and bound to its own server: index i reads
        // under ID i+1, for example now[2] under "3" gives "pwd3".
        QVERIFY(PasswordVault::IsCurrentForm(now[i]));
        QCOMPARE(opened->file.DecryptPassword(now[i], QString::number(i + 1)), u"pwd%1"_s.arg(i + 1));
    }
    const std::optional<FieldKeyRecord> record = opened->file.Data().ReadFieldKey();
    QVERIFY(record);
    QCOMPARE(record->Source, source);
    // Converting does not set a startup password.
    QVERIFY(opened->file.Settings().SoftPwd.isEmpty());
}

void TestPasswordKeys::interruptedUpgradeKeepsTheOldState()
{
    {
        StoredFile earlier(dbPath(), u"100"_s, StoredFile::EarlierVersion);
        for (const char16_t* id : {u"1", u"2", u"3"})
            earlier.server(QString::fromUtf16(id), u"默认分组"_s, 0);
        // The trigger aborts any update of server 3, so the conversion fails partway, after
        // servers 1 and 2 may already have been rewritten.
        earlier.data.db().executeScript(u"create trigger injected before update on Servers when new.ID='3' "
                                        "begin select raise(abort, 'injected failure'); end;"_s);
    }
    const QStringList older = storedPasswords(dbPath());
    // open() must throw DatabaseError and leave nothing half-converted.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, open());
    QCOMPARE(storedPasswords(dbPath()), older);  // every value as it was, still readable the old way
    {
        ClientData data;
        data.Open(dbPath());
        // No key record was written either, so the record and the rewritten values are committed
        // together or not at all.
        QVERIFY(!data.ReadFieldKey());
        data.db().executeScript(u"drop trigger injected;"_s);
    }
    // With the trigger gone, the same earlier file converts fully at the next open.
    auto opened = open();  // the next start does it whole
    QCOMPARE(opened->file.DecryptPassword(storedPasswords(dbPath()).value(2), u"3"_s), u"pwd3"_s);
}

void TestPasswordKeys::earlierFileUnderAnotherKey_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("started");
    // Each row writes the earlier file under one key and starts under another: setting against
    // built-in, built-in against setting, and two different settings.
    QTest::newRow("written with the setting, started without") << QByteArray(64, '7') << QByteArray();
    QTest::newRow("written without the setting, started with it") << QByteArray() << QByteArray(64, '7');
    QTest::newRow("another setting") << QByteArray(64, '7') << QByteArray(64, 'a');
}

void TestPasswordKeys::earlierFileUnderAnotherKey()
{
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, started);
    {
        if (!written.isEmpty())
            qputenv(PasswordCipher::KeySetting, written);
        StoredFile earlier(dbPath(), u"100"_s, StoredFile::EarlierVersion);
        for (const char16_t* id : {u"1", u"2", u"3"})
            earlier.server(QString::fromUtf16(id), u"默认分组"_s, 0);
        // Server 3 gets a longer value of mixed scripts, which must come through the conversion
        // intact in the last check.
        earlier.data.db().execute(u"UPDATE Servers SET PWD = ? WHERE ID = '3'"_s,
                                  earlier.encrypt(u"密码Пароль！"_s, u"3"_s));
        // Unset once the file is written, so the key at start is chosen only by the "started"
        // column.
        qunsetenv(PasswordCipher::KeySetting);
    }
    const QByteArray before = bytesOf(dbPath());
    if (!started.isEmpty())
        qputenv(PasswordCipher::KeySetting, started);
    {
        DataFile file;
        try {
            file.Open(QString());
            QFAIL("passwords that do not read under this key were stored anew");
        } catch (const DataKeyError& e) {
            // The message must name LANZHOU_CIPHER_KEY and say the file was not changed; the byte
            // comparison below checks the latter.
            QVERIFY2(e.message().contains(u"LANZHOU_CIPHER_KEY"_s), qPrintable(e.message()));
            QVERIFY2(e.message().contains(u"没有被改动"_s), qPrintable(e.message()));
        }
    }
    QCOMPARE(bytesOf(dbPath()), before);
    // Started as they were written, the same file opens with every password.
    qunsetenv(PasswordCipher::KeySetting);
    if (!written.isEmpty())
        qputenv(PasswordCipher::KeySetting, written);
    auto opened = open();
    const QStringList now = storedPasswords(dbPath());
    QCOMPARE(opened->file.DecryptPassword(now.value(0), u"1"_s), u"pwd1"_s);
    QCOMPARE(opened->file.DecryptPassword(now.value(2), u"3"_s), u"密码Пароль！"_s);
}

void TestPasswordKeys::earlierFormsInAConvertedFileAreRefused()
{
    // A file of this version into which values of earlier forms were put from outside: one under
    // another key, one under the public built-in key (a password of the planter's choice), one in the
    // unbound form under the file's own key (taken from a copy of the file from before).
    QStringList planted;
    {
        StoredFile file(dbPath());
        for (const char16_t* id : {u"1", u"2", u"3", u"4"})
            file.server(QString::fromUtf16(id), u"默认分组"_s, 0);
        // The three values are: one under a 64-character setting key, one under the built-in key,
        // and one sealed in the unbound form under the file's current key. They go to servers 1 to
        // 3; server 4 keeps its normal value.
        planted << PasswordCipher(PasswordCipher::ParseKey(QByteArray(64, '7'))).Encrypt(u"pwd1"_s)
                << PasswordCipher::FromEnvironment().Encrypt(u"planted"_s)
                << GcmValues::Seal(StoredFile::currentKey(), u"pwd3"_s, "lanzhou.pwd", PasswordVault::UnboundMark);
        for (int i = 0; i < planted.size(); ++i)
            file.data.db().execute(u"UPDATE Servers SET PWD = ? WHERE ID = ?"_s, planted[i], QString::number(i + 1));
    }
    auto opened = open();
    const QStringList now = storedPasswords(dbPath());
    // Opening a file that is already converted does not rewrite older forms into readable ones.
    QCOMPARE(now.mid(0, 3), planted);  // left as they are: no start makes them readable
    for (int i = 0; i < planted.size(); ++i)
        QVERIFY_THROWS_EXCEPTION(PasswordReadError, opened->file.DecryptPassword(now[i], QString::number(i + 1)));
    QCOMPARE(opened->file.DecryptPassword(now.value(3), u"4"_s), u"pwd4"_s);
    try {
        ExportServers(opened->servers, QString(), true);
        QFAIL("a refused password was exported");
    } catch (const ServerPasswordUnreadable& e) {
        // Export with passwords stops at the first refused server and names it with StoredFile's
        // host and address for ID 1.
        QVERIFY2(e.message().startsWith(u"服务器 host1（127.0.3.1:3389）保存的密码无法读取"_s),
                 qPrintable(e.message()));
    }
    // Exporting without passwords still yields all four servers.
    QCOMPARE(ExportServers(opened->servers, QString(), false).size(), 4);  // without passwords all is there
    // And the next start leaves them as they are too.
    opened.reset();
    opened = open();
    QCOMPARE(storedPasswords(dbPath()).mid(0, 3), planted);
}

void TestPasswordKeys::valuesAreBoundToTheirServers()
{
    {
        StoredFile file(dbPath());
        for (const char16_t* id : {u"1", u"2"})
            file.server(QString::fromUtf16(id), u"默认分组"_s, 0);
    }
    auto opened = open();
    // Index 1 is server "2", whose value reads as "pwd2" before the swap.
    QCOMPARE(ExportServers(opened->servers, QString(), true).value(1).Password, u"pwd2"_s);
    // Someone who may write the file swaps the two values: neither reads for the other server.
    const QStringList values = storedPasswords(dbPath());
    for (int i = 0; i < 2; ++i) {
        // i = 0 writes server 2's value into row 1, and i = 1 writes server 1's value into row 2.
        opened->file.Data().db().execute(u"UPDATE Servers SET PWD = ? WHERE ID = ?"_s, values[1 - i],
                                         QString::number(i + 1));
    }
    const QStringList swapped = storedPasswords(dbPath());
    QCOMPARE(swapped, (QStringList{values[1], values[0]}));
    QVERIFY_THROWS_EXCEPTION(PasswordReadError, opened->file.DecryptPassword(swapped.value(0), u"1"_s));
    QVERIFY_THROWS_EXCEPTION(PasswordReadError, opened->file.DecryptPassword(swapped.value(1), u"2"_s));
    // The value still reads under the ID it was sealed for, whichever row holds it now.
    QCOMPARE(opened->file.DecryptPassword(swapped.value(0), u"2"_s), u"pwd2"_s);  // where they came from
    // One value bound to another server is enough for the export with passwords to fail.
    QVERIFY_THROWS_EXCEPTION(ServerPasswordUnreadable, ExportServers(opened->servers, QString(), true));
}

void TestPasswordKeys::valuesOfTheVersionBeforeAreBoundOnce_data()
{
    // An empty password means the file's key is the installation's; otherwise the row's startup
    // password guards the key.
    QTest::addColumn<QString>("startupPassword");  // empty: the installation's key
    QTest::newRow("under the installation's key") << QString();
    QTest::newRow("under the startup password's key") << u"开门"_s;
}

void TestPasswordKeys::valuesOfTheVersionBeforeAreBoundOnce()
{
    QFETCH(QString, startupPassword);
    // A file as the version before left it: the key record without the binding, every value unbound.
    {
        StoredFile file(dbPath());
        for (const char16_t* id : {u"1", u"2", u"3"})
            file.server(QString::fromUtf16(id), u"默认分组"_s, 0);
        // Server 2's password is emptied, so the conversion has an empty value to pass over.
        file.data.db().execute(u"UPDATE Servers SET PWD = '' WHERE ID = '2'"_s);
        if (!startupPassword.isEmpty())
            file.startupPassword(startupPassword);
        file.asVersionBefore();
        // Index 1 is server 3's value, since server 2's empty value is not listed.
        QVERIFY(PasswordVault::IsUnboundForm(storedPasswords(dbPath()).value(1)));
    }
    const QByteArray before = bytesOf(dbPath());
    auto opened = open();
    if (!startupPassword.isEmpty()) {
        // With a startup password the key is not available before the password is checked, so the
        // open changes no byte and conversion waits.
        QVERIFY(opened->file.NeedsStartupPassword());
        QCOMPARE(bytesOf(dbPath()), before);  // nothing before the password
        QVERIFY(opened->file.CheckStartupPassword(startupPassword));
    }
    const QStringList now = storedPasswords(dbPath());
    // Two values: servers 1 and 3. Server 2 stays without a password.
    QCOMPARE(now.size(), 2);
    QVERIFY(PasswordVault::IsCurrentForm(now[0]) && PasswordVault::IsCurrentForm(now[1]));
    QCOMPARE(opened->file.DecryptPassword(now[0], u"1"_s), u"pwd1"_s);
    QCOMPARE(opened->file.DecryptPassword(now[1], u"3"_s), u"pwd3"_s);
    // Server 3's value no longer reads for server 1, so the conversion bound each value to its
    // server.
    QVERIFY_THROWS_EXCEPTION(PasswordReadError, opened->file.DecryptPassword(now[1], u"1"_s));
    // The key record's scheme is updated along with the values.
    QCOMPARE(opened->file.Data().ReadFieldKey()->Scheme, u"aes-256-gcm+id"_s);
    // Once: the next start finds nothing to do.
    opened.reset();
    const QByteArray converted = bytesOf(dbPath());
    opened = open();
    if (!startupPassword.isEmpty())
        QVERIFY(opened->file.CheckStartupPassword(startupPassword));
    QCOMPARE(storedPasswords(dbPath()), now);
    // Not even a byte differs after the second start, so nothing is rewritten twice.
    QCOMPARE(bytesOf(dbPath()), converted);
}

void TestPasswordKeys::shortOlderPasswordsNeedTheUsersWord_data()
{
    QTest::addColumn<QByteArray>("written");  // the LANZHOU_CIPHER_KEY of the earlier version
    QTest::addColumn<QByteArray>("started");
    QTest::addColumn<QString>("startupPassword");  // of the earlier version; it confirms the key
    // Only the last two rows write and start under the same key. The last row has an earlier
    // startup password, which confirms that key without asking.
    QTest::newRow("written with the setting, started without") << QByteArray(64, '7') << QByteArray() << QString();
    QTest::newRow("another setting") << QByteArray(64, '7') << QByteArray(64, 'a') << QString();
    QTest::newRow("the right key, but too short to tell") << QByteArray() << QByteArray() << QString();
    QTest::newRow("the right key, confirmed by the startup password") << QByteArray() << QByteArray() << u"开门"_s;
}

void TestPasswordKeys::shortOlderPasswordsNeedTheUsersWord()
{
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, started);
    QFETCH(QString, startupPassword);
    // Builds the earlier cipher: the built-in key when the setting is empty, otherwise the parsed
    // setting.
    const auto legacyKey = [](const QByteArray& setting) {
        return PasswordCipher(setting.isEmpty() ? PasswordCipher::BuiltInKey() : PasswordCipher::ParseKey(setting));
    };
    // One-character passwords that also read as typed text under the key of the start, so that the
    // check of what the values look like cannot tell the keys apart.
    QStringList passwords;
    // Keeps the letters whose encryption under the written key decrypts under the started key to
    // text that LooksTyped accepts. When the two keys are equal this is simply the first letters
    // that pass; the test needs three.
    for (char16_t c = u'a'; c <= u'z' && passwords.size() < 3; ++c) {
        const QString password(QChar{c});
        if (PasswordVault::LooksTyped(legacyKey(started).Decrypt(legacyKey(written).Encrypt(password))))
            passwords << password;
    }
    QCOMPARE(passwords.size(), 3);
    {
        if (!written.isEmpty())
            qputenv(PasswordCipher::KeySetting, written);
        StoredFile earlier(dbPath(), u"100"_s, StoredFile::EarlierVersion);
        for (int i = 0; i < passwords.size(); ++i) {
            const QString id = QString::number(i + 1);
            // Each server gets ID i+1, so later checks can name host1 to host3.
            earlier.server(id, u"默认分组"_s, i);
            earlier.data.db().execute(u"UPDATE Servers SET PWD = ? WHERE ID = ?"_s, earlier.encrypt(passwords[i], id),
                                      id);
        }
        if (!startupPassword.isEmpty())
            earlier.startupPassword(startupPassword);
        qunsetenv(PasswordCipher::KeySetting);
    }
    const QByteArray before = bytesOf(dbPath());
    if (!started.isEmpty())
        qputenv(PasswordCipher::KeySetting, started);
    DataFile file;
    if (!startupPassword.isEmpty()) {
        // The startup password confirms the key, so the open succeeds and conversion happens once
        // the password is checked.
        file.Open(QString());
        QVERIFY(file.CheckStartupPassword(startupPassword));
    } else {
        try {
            file.Open(QString());
            QFAIL("passwords too short to judge the key by were converted without a word");
        } catch (const OlderKeyUnconfirmed& e) {
            // Without confirmation the open lists every affected server by host and address. It
            // asks a question naming host2, says to start without parameters, and says nothing was
            // changed. This holds even for the row whose key is right.
            QCOMPARE(e.Servers, (QStringList{u"host1（127.0.3.1:3389）"_s, u"host2（127.0.3.2:3389）"_s,
                                             u"host3（127.0.3.3:3389）"_s}));
            QVERIFY(e.Question.contains(u"host2（127.0.3.2:3389）"_s));
            QVERIFY2(e.message().contains(u"不带参数"_s), qPrintable(e.message()));
            QVERIFY2(e.message().contains(u"没有被改动"_s), qPrintable(e.message()));
        }
        QCOMPARE(bytesOf(dbPath()), before);
        // The user's word: converted under the key at hand, whatever it reads as.
        file.ConfirmOlderKey();
        QCOMPARE(file.Data().ReadServers(u"默认分组"_s).Rows.size(), 3);
    }
    const QStringList now = storedPasswords(dbPath());
    QCOMPARE(now.size(), 3);
    for (int i = 0; i < now.size(); ++i) {
        QVERIFY(PasswordVault::IsCurrentForm(now[i]));
        const QString read = file.DecryptPassword(now[i], QString::number(i + 1));
        // A value reads back as its original password only when the written and started keys
        // match. With "7…" written and "a…" started, the stored result is whatever the wrong key
        // decrypted to, so both sides are false.
        QCOMPARE(read == passwords[i], written == started);
    }
}

void TestPasswordKeys::refusedDataPlaces_data()
{
    // folderMode is applied to the data folder. foreignFolder hands the folder to nobody,
    // foreignFile is a name made beside the data file by nobody, and reason is the text the
    // refusal must contain.
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("foreignFolder");   // the folder belongs to another user
    QTest::addColumn<QString>("foreignFile");  // a file beside the data file that another user made
    QTest::addColumn<QString>("reason");
    const QString othersWrite = u"其他用户也可以写入"_s;
    const QString anotherUser = u"属于另一个用户"_s;
    QTest::newRow("others may write the folder") << 0777 << false << QString() << othersWrite;
    QTest::newRow("others may write the folder, sticky") << 01777 << false << QString() << othersWrite;
    // A folder the group may write is refused with the same reason as one that others may write.
    QTest::newRow("the group may write the folder") << 0770 << false << QString() << othersWrite;
    QTest::newRow("another user's folder") << 0755 << true << QString() << anotherUser;
    QTest::newRow("another user's open folder with a journal of theirs")
        << 0777 << true << u"ClientData.Dat-wal"_s << anotherUser;
    QTest::newRow("another user's journal in the user's folder")
        << 0700 << false << u"ClientData.Dat-wal"_s << anotherUser;
    QTest::newRow("another user's data file") << 0700 << false << u"ClientData.Dat"_s << anotherUser;
    QTest::newRow("another user's lock") << 0700 << false << u"ClientData.Dat.lock"_s << anotherUser;
}

void TestPasswordKeys::refusedDataPlaces()
{
    QFETCH(int, folderMode);
    QFETCH(bool, foreignFolder);
    QFETCH(QString, foreignFile);
    QFETCH(QString, reason);
    // nobody is only dereferenced in rows that need another user, and those rows are skipped when
    // it is missing.
    const passwd* nobody = ::getpwnam("nobody");
    if ((foreignFolder || !foreignFile.isEmpty()) && (::geteuid() != 0 || !nobody))
        QSKIP("another user's files can be made only as root, with the user nobody");
    const QByteArray folder = QFile::encodeName(dataDir());
    QVERIFY(::chmod(folder.constData(), mode_t(folderMode)) == 0);
    if (!foreignFile.isEmpty()) {
        // Made by the other user, readable and writable for all, as one who hopes to read along.
        const QByteArray planted = QFile::encodeName(dataDir() + u'/' + foreignFile);
        // O_EXCL fails if the name already exists. The mode passed here is reduced by the umask,
        // so the chmod below sets 0666 exactly.
        const int fd = ::open(planted.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        QVERIFY(fd >= 0);
        ::close(fd);
        QVERIFY(::chmod(planted.constData(), 0666) == 0);
        QVERIFY(::chown(planted.constData(), nobody->pw_uid, nobody->pw_gid) == 0);
    }
    if (foreignFolder)
        QVERIFY(::chown(folder.constData(), nobody->pw_uid, nobody->pw_gid) == 0);
    // Hidden files are included, so any journal or lock made by the open would show up.
    const QStringList filesBefore = QDir(dataDir()).entryList(QDir::Files | QDir::Hidden);
    DataFile file;
    try {
        file.Open(QString());
        QFAIL("a data folder that is not the user's alone was used");
    } catch (const DataPlaceRefused& e) {
        QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        // The folder is named when it is the folder at fault, either because of its mode or
        // because it is foreign. Otherwise the foreign file is named, for example
        // ".../ClientData.Dat.lock".
        const QString named = foreignFile.isEmpty() || foreignFolder ? dataDir() : dataDir() + u'/' + foreignFile;
        QVERIFY2(e.message().contains(u"“"_s + named + u"”"_s), qPrintable(e.message()));
    }
    // Nothing made, opened for writing or tightened.
    QCOMPARE(QDir(dataDir()).entryList(QDir::Files | QDir::Hidden), filesBefore);
    // Masked like modeOf, so the 01777 row compares as 0777: the folder was not tightened.
    QCOMPARE(modeOf(dataDir()), folderMode & 0777);
    if (!foreignFile.isEmpty())
        QCOMPARE(bytesOf(dataDir() + u'/' + foreignFile), QByteArray());
    // The refusal comes before any database connection is opened.
    QVERIFY(!file.Data().db().isOpen());
}

void TestPasswordKeys::sharedTemporaryFolderIsRefused()
{
    // /tmp belongs to root and everyone may write in it: refused for root and every other user.
    struct stat tmp
    {
    };
    QVERIFY(::stat("/tmp", &tmp) == 0);
    const bool dataFileBefore = QFile::exists(u"/tmp/ClientData.Dat"_s);
    // The refusal must follow from the folder's own owner and mode, not from the user running the
    // test; cleanup() unsets the variable afterwards.
    qputenv("LANZHOU_DATA_DIR", "/tmp");
    DataFile file;
    try {
        file.Open(QString());
        QFAIL("the shared temporary folder was used as the data folder");
    } catch (const DataPlaceRefused& e) {
        QVERIFY2(e.message().contains(u"“/tmp”"_s), qPrintable(e.message()));
    }
    struct stat after
    {
    };
    QVERIFY(::stat("/tmp", &after) == 0);
    // Compares the whole st_mode, sticky bit included.
    QCOMPARE(after.st_mode, tmp.st_mode);  // never tightened, also not by root
    // A data file is neither made nor removed in /tmp.
    QCOMPARE(QFile::exists(u"/tmp/ClientData.Dat"_s), dataFileBefore);
}

void TestPasswordKeys::refusedKeyFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("reason");
    // A readable key file is refused with advice to chmod 600; one of 16 bytes is refused because
    // it is not 32 bytes.
    QTest::newRow("others may read it") << QByteArray(32, 'k') << 0644 << u"chmod 600"_s;
    QTest::newRow("not 32 bytes") << QByteArray(16, 'k') << 0600 << u"32 字节"_s;
}

void TestPasswordKeys::refusedKeyFile()
{
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(QString, reason);
    QVERIFY(QDir().mkpath(QFileInfo(keyPath()).absolutePath()));
    // The folder is limited to its owner, so only the key file's content and mode vary between
    // rows.
    QFile::setPermissions(QFileInfo(keyPath()).absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        QFile key(keyPath());
        QVERIFY(key.open(QIODevice::WriteOnly));
        key.write(content);
    }
    // chmod after writing, because the mode QFile creates the file with depends on the umask.
    QVERIFY(::chmod(QFile::encodeName(keyPath()).constData(), mode_t(mode)) == 0);
    DataFile file;
    try {
        file.Open(QString());
        QFAIL("a refused key file was used");
    } catch (const DataKeyError& e) {
        QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        QVERIFY2(e.message().contains(keyPath()), qPrintable(e.message()));
    }
    QCOMPARE(bytesOf(keyPath()), content);  // never overwritten
    QCOMPARE(modeOf(keyPath()), mode);
    // The refusal comes before a data file is created, so no file exists under a key other than
    // the refused one.
    QVERIFY(!QFile::exists(dbPath()));  // and no file made under another key
}

void TestPasswordKeys::changedValueIsDetected()
{
    auto opened = open();
    QString value = opened->file.EncryptPassword(u"secret"_s, u"1"_s);
    // Drops four leading characters and decodes the rest as Base64. The value is rebuilt below
    // with PasswordVault::Mark in front.
    QByteArray sealed = QByteArray::fromBase64(value.mid(4).toLatin1());
    // Flips the lowest bit of one sealed byte; the authenticated value must then fail to read
    // rather than yield other text.
    sealed[14] = char(sealed[14] ^ 1);
    value = PasswordVault::Mark.toString() + QString::fromLatin1(sealed.toBase64());
    QVERIFY_THROWS_EXCEPTION(PasswordReadError, opened->file.DecryptPassword(value, u"1"_s));
}

void TestPasswordKeys::startupPasswordIsTheKey()
{
    {
        auto opened = open();
        opened->file.Data().InsertServer(serverRecord(), opened->file.EncryptPassword(u"secret"_s, u"1"_s), 0);
        // Setting the startup password rewrites the stored settings. The password itself must not
        // appear in plain text in them.
        opened->file.SetStartupPassword(u"开门"_s);
        QVERIFY(!opened->file.Settings().SoftPwd.isEmpty());
        QVERIFY(!opened->file.Settings().SoftPwd.contains(u"开门"_s));
    }
    const QByteArray keyFile = bytesOf(keyPath());
    const QByteArray before = bytesOf(dbPath());
    // Three starts: the original installation, another with a copy of the key file, and another
    // with no key file. The installation key is not enough in any of them.
    for (const QString& installation : {u"first"_s, u"copied with its key file"_s, u"copied alone"_s}) {
        useInstallation(installation);
        if (installation.contains(u"key file"_s)) {
            QVERIFY(QDir().mkpath(QFileInfo(keyPath()).absolutePath()));
            QFile copy(keyPath());
            QVERIFY(copy.open(QIODevice::WriteOnly));
            copy.write(keyFile);
            // 0600 is set, since a key file that others may read is refused.
            copy.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        }
        auto opened = open();
        DataFile& file = opened->file;
        QVERIFY2(file.NeedsStartupPassword(), qPrintable(installation));
        const QString value = storedPasswords(dbPath()).value(0);
        // Before the password is checked, no stored value can be read.
        QVERIFY_THROWS_EXCEPTION(PasswordReadError, file.DecryptPassword(value, u"1"_s));
        QVERIFY(!file.CheckStartupPassword(u"开"_s));
        // Clearing the startup password is refused while the key is locked.
        QVERIFY_THROWS_EXCEPTION(DataKeyError, file.SetStartupPassword(QString()));
        // The wrong password and the refused clearing leave the file unchanged byte for byte.
        QCOMPARE(bytesOf(dbPath()), before);
        QVERIFY(file.CheckStartupPassword(u"开门"_s));
        QCOMPARE(file.DecryptPassword(value, u"1"_s), u"secret"_s);
    }
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestPasswordKeys)

#include "TestDataFileKeys.moc"
