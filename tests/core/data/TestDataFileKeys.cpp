// The key of the stored passwords, through the data file alone: private files, a key per
// installation, files of earlier versions, a copied file, the startup password as the key.
#include "core/data/DataFile.h"
#include "support/StoredFile.h"

#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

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

int modeOf(const QString& path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
    void olderValueUnderAnotherKeyIsKept();
    void refusedKeyFile_data();
    void refusedKeyFile();
    void changedValueIsDetected();
    void startupPasswordIsTheKey();

private:
    // The data file, opened as a start opens it.
    struct Opened
    {
        DataFile file;
    };
    std::unique_ptr<Opened> open();
    // Points the program at another user's configuration folder: another installation.
    void useInstallation(const QString& name);
    QString dataDir() const { return dir_->filePath(u"data"_s); }
    QString dbPath() const { return dataDir() + u"/ClientData.Dat"_s; }
    QString keyPath() const { return Platform::InstallationKeyPath(); }

    std::unique_ptr<QTemporaryDir> dir_;
    bool fresh_ = false;  // the data folder is not made beforehand
};

void TestPasswordKeys::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    qputenv("LANZHOU_DATA_DIR", QFile::encodeName(dataDir()));
    qunsetenv(PasswordCipher::KeySetting);
    useInstallation(u"first"_s);
    fresh_ = QTest::currentTestFunction() == QByteArrayView("newFilesArePrivate");
    if (!fresh_)
        QVERIFY(QDir().mkpath(dataDir()));
    PasswordVault::SetDefaultPasswordCost({1, 8192});
}

void TestPasswordKeys::cleanup()
{
    qunsetenv("LANZHOU_DATA_DIR");
    qunsetenv(PasswordCipher::KeySetting);
    dir_.reset();
}

void TestPasswordKeys::useInstallation(const QString& name)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_->filePath(name + u"/config"_s)));
}

std::unique_ptr<TestPasswordKeys::Opened> TestPasswordKeys::open()
{
    auto opened = std::make_unique<Opened>();
    opened->file.Open(QString());
    return opened;
}

void TestPasswordKeys::newFilesArePrivate()
{
    QVERIFY(!QFile::exists(dataDir()));
    auto opened = open();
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
    QCOMPARE(record->Source, u"installation"_s);
    QVERIFY(!record->KeyId.isEmpty());
    QVERIFY(!bytesOf(dbPath()).contains(bytesOf(keyPath()).toHex()));
}

void TestPasswordKeys::existingFilesAreTightened()
{
    {
        StoredFile(dbPath()).server(u"1"_s, u"默认分组"_s, 0);
    }
    QVERIFY(QFile::setPermissions(dataDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                 QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    QVERIFY(
        QFile::setPermissions(dbPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    QCOMPARE(modeOf(dbPath()), 0644);
    auto opened = open();
    QCOMPARE(modeOf(dataDir()), 0700);
    QCOMPARE(modeOf(dbPath()), 0600);
    QCOMPARE(opened->file.DecryptPassword(storedPasswords(dbPath()).value(0)), u"pwd1"_s);
}

void TestPasswordKeys::equalPasswordsLookDifferent()
{
    QStringList stored;
    for (const QString& installation : {u"first"_s, u"first"_s, u"second"_s}) {
        useInstallation(installation);
        QDir(dataDir()).removeRecursively();
        auto opened = open();
        const QString value = opened->file.EncryptPassword(u"123456"_s);
        QVERIFY(PasswordVault::IsCurrentForm(value));
        QCOMPARE(opened->file.DecryptPassword(value), u"123456"_s);
        QVERIFY(!stored.contains(value));
        stored << value;
    }
    // Nor does the password's length, but in steps of 16 characters.
    auto opened = open();
    QCOMPARE(opened->file.EncryptPassword(u"1"_s).size(), opened->file.EncryptPassword(u"123456789012345"_s).size());
    QVERIFY(opened->file.EncryptPassword(u"1"_s).size() < opened->file.EncryptPassword(u"1234567890123456"_s).size());
}

void TestPasswordKeys::copiedFileOpensNothing()
{
    {
        auto opened = open();
        opened->file.Data().InsertServer(serverRecord(), opened->file.EncryptPassword(u"secret"_s), 0);
    }
    const QByteArray before = bytesOf(dbPath());
    useInstallation(u"another"_s);  // the file alone, copied to another user or machine
    DataFile file;
    try {
        file.Open(QString());
        QFAIL("a file under another key was opened");
    } catch (const DataKeyError& e) {
        QVERIFY2(e.message().contains(u"密钥与数据文件不符"_s), qPrintable(e.message()));
    }
    QCOMPARE(bytesOf(dbPath()), before);  // nothing changed
    QVERIFY_THROWS_EXCEPTION(PasswordReadError, file.DecryptPassword(storedPasswords(dbPath()).value(0)));
}

void TestPasswordKeys::upgradeOfAnEarlierFile_data()
{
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
        QCOMPARE(PasswordCipher::FromEnvironment().Decrypt(older[0]), u"pwd1"_s);
    }
    auto opened = open();
    const QStringList now = storedPasswords(dbPath());
    QCOMPARE(now.size(), 3);
    for (int i = 0; i < now.size(); ++i) {
        QVERIFY(PasswordVault::IsCurrentForm(now[i]));
        QCOMPARE(opened->file.DecryptPassword(now[i]), u"pwd%1"_s.arg(i + 1));
    }
    const std::optional<FieldKeyRecord> record = opened->file.Data().ReadFieldKey();
    QVERIFY(record);
    QCOMPARE(record->Source, source);
    QVERIFY(opened->file.Settings().SoftPwd.isEmpty());
}

void TestPasswordKeys::interruptedUpgradeKeepsTheOldState()
{
    {
        StoredFile earlier(dbPath(), u"100"_s, StoredFile::EarlierVersion);
        for (const char16_t* id : {u"1", u"2", u"3"})
            earlier.server(QString::fromUtf16(id), u"默认分组"_s, 0);
        earlier.data.db().executeScript(u"create trigger injected before update on Servers when new.ID='3' "
                                        "begin select raise(abort, 'injected failure'); end;"_s);
    }
    const QStringList older = storedPasswords(dbPath());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, open());
    QCOMPARE(storedPasswords(dbPath()), older);  // every value as it was, still readable the old way
    {
        ClientData data;
        data.Open(dbPath());
        QVERIFY(!data.ReadFieldKey());
        data.db().executeScript(u"drop trigger injected;"_s);
    }
    auto opened = open();  // the next start does it whole
    QCOMPARE(opened->file.DecryptPassword(storedPasswords(dbPath()).value(2)), u"pwd3"_s);
}

void TestPasswordKeys::earlierFileUnderAnotherKey_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("started");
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
        earlier.data.db().execute(u"UPDATE Servers SET PWD = ? WHERE ID = '3'"_s, earlier.encrypt(u"密码Пароль！"_s));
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
    QCOMPARE(opened->file.DecryptPassword(now.value(0)), u"pwd1"_s);
    QCOMPARE(opened->file.DecryptPassword(now.value(2)), u"密码Пароль！"_s);
}

void TestPasswordKeys::olderValueUnderAnotherKeyIsKept()
{
    // A file of this version with values an earlier version added: one of them under another key.
    QString foreign;
    {
        StoredFile file(dbPath());
        for (const char16_t* id : {u"1", u"2"})
            file.server(QString::fromUtf16(id), u"默认分组"_s, 0);
        foreign = PasswordCipher(PasswordCipher::ParseKey(QByteArray(64, '7'))).Encrypt(u"pwd1"_s);
        file.data.db().execute(u"UPDATE Servers SET PWD = ? WHERE ID = '1'"_s, foreign);
        file.data.db().execute(u"UPDATE Servers SET PWD = ? WHERE ID = '2'"_s,
                               PasswordCipher::FromEnvironment().Encrypt(u"pwd2"_s));
    }
    auto opened = open();
    const QStringList now = storedPasswords(dbPath());
    QCOMPARE(now.value(0), foreign);  // left for the key it was written under
    QVERIFY(PasswordVault::IsCurrentForm(now.value(1)));
    QCOMPARE(opened->file.DecryptPassword(now.value(1)), u"pwd2"_s);
}

void TestPasswordKeys::refusedKeyFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("reason");
    QTest::newRow("others may read it") << QByteArray(32, 'k') << 0644 << u"chmod 600"_s;
    QTest::newRow("not 32 bytes") << QByteArray(16, 'k') << 0600 << u"32 字节"_s;
}

void TestPasswordKeys::refusedKeyFile()
{
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(QString, reason);
    QVERIFY(QDir().mkpath(QFileInfo(keyPath()).absolutePath()));
    QFile::setPermissions(QFileInfo(keyPath()).absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        QFile key(keyPath());
        QVERIFY(key.open(QIODevice::WriteOnly));
        key.write(content);
    }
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
    QVERIFY(!QFile::exists(dbPath()));  // and no file made under another key
}

void TestPasswordKeys::changedValueIsDetected()
{
    auto opened = open();
    QString value = opened->file.EncryptPassword(u"secret"_s);
    QByteArray sealed = QByteArray::fromBase64(value.mid(4).toLatin1());
    sealed[14] = char(sealed[14] ^ 1);
    value = PasswordVault::Mark.toString() + QString::fromLatin1(sealed.toBase64());
    QVERIFY_THROWS_EXCEPTION(PasswordReadError, opened->file.DecryptPassword(value));
}

void TestPasswordKeys::startupPasswordIsTheKey()
{
    {
        auto opened = open();
        opened->file.Data().InsertServer(serverRecord(), opened->file.EncryptPassword(u"secret"_s), 0);
        opened->file.SetStartupPassword(u"开门"_s);
        QVERIFY(!opened->file.Settings().SoftPwd.isEmpty());
        QVERIFY(!opened->file.Settings().SoftPwd.contains(u"开门"_s));
    }
    const QByteArray keyFile = bytesOf(keyPath());
    const QByteArray before = bytesOf(dbPath());
    for (const QString& installation : {u"first"_s, u"copied with its key file"_s, u"copied alone"_s}) {
        useInstallation(installation);
        if (installation.contains(u"key file"_s)) {
            QVERIFY(QDir().mkpath(QFileInfo(keyPath()).absolutePath()));
            QFile copy(keyPath());
            QVERIFY(copy.open(QIODevice::WriteOnly));
            copy.write(keyFile);
            copy.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        }
        auto opened = open();
        DataFile& file = opened->file;
        QVERIFY2(file.NeedsStartupPassword(), qPrintable(installation));
        const QString value = storedPasswords(dbPath()).value(0);
        QVERIFY_THROWS_EXCEPTION(PasswordReadError, file.DecryptPassword(value));
        QVERIFY(!file.CheckStartupPassword(u"开"_s));
        QVERIFY_THROWS_EXCEPTION(DataKeyError, file.SetStartupPassword(QString()));
        QCOMPARE(bytesOf(dbPath()), before);
        QVERIFY(file.CheckStartupPassword(u"开门"_s));
        QCOMPARE(file.DecryptPassword(value), u"secret"_s);
    }
}

QTEST_GUILESS_MAIN(TestPasswordKeys)

#include "TestDataFileKeys.moc"
