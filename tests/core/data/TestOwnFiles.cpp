// The program's own files and what it writes on the user's word: the one rule for export and backup
// targets (never one of the program's own files, a folder or a device), the backup of a data file in
// use, and the private folder of the socket through which a later start reaches the running program.
#include "support/StoredFile.h"

#include "core/data/DataFileBackup.h"
#include "core/data/InstanceLock.h"
#include "core/data/DataFile.h"
#include "core/servers/FileServerService.h"
#include "core/transfer/ServerTransfer.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// What lies at a path, without following a link: its type and permission bits, and its content.
struct Found
{
    mode_t Mode = 0;
    QByteArray Bytes;
    bool operator==(const Found& other) const { return Mode == other.Mode && Bytes == other.Bytes; }
};

Found foundAt(const QString& path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {info.st_mode, S_ISREG(info.st_mode) ? bytesOf(path) : QByteArray()};
}

int modeOf(const QString& path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

QStringList serverIds(const QString& path)
{
    ClientData data;
    data.Open(path);
    QStringList ids;
    for (Statement q = data.db().prepare(u"SELECT ID FROM Servers ORDER BY ID"_s); q.next();)
        ids << q.text(0);
    return ids;
}
}  // namespace

class TestOwnFiles : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void writeTargets_data();
    void writeTargets();
    void backupOfAFileInUse();
    void failedBackupKeepsTheOldCopy();
    void instanceSocketIsPrivate_data();
    void instanceSocketIsPrivate();

private:
    QString dataDir() const { return dir_->filePath(u"data"_s); }
    QString dbPath() const { return dataDir() + u"/ClientData.Dat"_s; }
    QString configDir() const { return dir_->filePath(u"config/lanzhou"_s); }
    // The data file with two servers, opened as a start opens it.
    void open();
    // The data file as it lies, opened again.
    void reopen();

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<DataFile> file_;
    std::unique_ptr<FileServerService> servers_;
};

void TestOwnFiles::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    qputenv("LANZHOU_DATA_DIR", QFile::encodeName(dataDir()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_->filePath(u"config"_s)));
    qunsetenv(PasswordCipher::KeySetting);
    QVERIFY(QDir().mkpath(dataDir()));
}

void TestOwnFiles::cleanup()
{
    servers_.reset();
    file_.reset();
    qunsetenv("LANZHOU_DATA_DIR");
    dir_.reset();
}

void TestOwnFiles::open()
{
    {
        StoredFile file(dbPath());
        file.server(u"1"_s, u"默认分组"_s, 0);
        file.server(u"2"_s, u"默认分组"_s, 1);
    }
    reopen();
}

void TestOwnFiles::reopen()
{
    servers_.reset();
    file_ = std::make_unique<DataFile>();
    file_->Open(QString());
    servers_ = std::make_unique<FileServerService>(*file_);
}

void TestOwnFiles::writeTargets_data()
{
    QTest::addColumn<QString>("target");   // relative to the scratch folder; "@" starts a path of its own
    QTest::addColumn<QString>("refused");  // a part of the message; empty: the file is written
    const QString own = u"本程序自己的文件"_s;
    const QString notRegular = u"不是普通文件"_s;
    QTest::newRow("a new file") << u"out.csv"_s << QString();
    QTest::newRow("an existing file") << u"old.csv"_s << QString();
    QTest::newRow("a link to a file, replaced") << u"link-to-old.csv"_s << QString();
    QTest::newRow("the data file") << u"data/ClientData.Dat"_s << own;
    QTest::newRow("the data file, spelt otherwise") << u"data/../data/./ClientData.Dat"_s << own;
    QTest::newRow("the data file through a linked folder") << u"data-link/ClientData.Dat"_s << own;
    QTest::newRow("a link to the data file") << u"link-to-data"_s << own;
    QTest::newRow("its write-ahead log") << u"data/ClientData.Dat-wal"_s << own;
    QTest::newRow("its rollback journal, not made yet") << u"data/ClientData.Dat-journal"_s << own;
    QTest::newRow("its lock") << u"data/ClientData.Dat.lock"_s << own;
    QTest::newRow("the passwords' key file") << u"config/lanzhou/data-password.key"_s << own;
    QTest::newRow("the connection passwords' key file") << u"config/lanzhou/rdp-password.key"_s << own;
    QTest::newRow("the window's settings") << u"config/lanzhou/window.ini"_s << own;
    QTest::newRow("a folder") << u"data"_s << u"文件夹"_s;
    QTest::newRow("a FIFO") << u"fifo"_s << notRegular;
    QTest::newRow("a device") << u"@/dev/null"_s << notRegular;
}

void TestOwnFiles::writeTargets()
{
    QFETCH(QString, target);
    QFETCH(QString, refused);
    open();
    // The program's other files as a run that connected once and kept its window leaves them.
    write(configDir() + u"/rdp-password.key"_s, QByteArray(32, 'r'));
    write(configDir() + u"/window.ini"_s, "[General]\ngeometry=1\n");
    write(dir_->filePath(u"old.csv"_s), "the export of last week\n");
    QVERIFY(QFile::link(dir_->filePath(u"old.csv"_s), dir_->filePath(u"link-to-old.csv"_s)));
    QVERIFY(QFile::link(dbPath(), dir_->filePath(u"link-to-data"_s)));
    QVERIFY(QFile::link(dataDir(), dir_->filePath(u"data-link"_s)));
    QVERIFY(::mkfifo(QFile::encodeName(dir_->filePath(u"fifo"_s)).constData(), 0600) == 0);
    file_->Data().db().execute(u"UPDATE Global SET PPI = 3"_s);  // the log holds something
    const QString path = target.startsWith(u'@') ? target.mid(1) : dir_->filePath(target);

    // The same rule for an export and for a backup.
    for (const bool backup : {false, true}) {
        QStringList watched = ProgramOwnFiles(dbPath());
        watched << path << dir_->filePath(u"old.csv"_s);
        QList<Found> before;
        for (const QString& file : std::as_const(watched))
            before << foundAt(file);
        try {
            if (backup)
                file_->BackupToFile(path);
            else
                ExportServersToFile(*servers_, path, QString(), true, file_->Path());
            QVERIFY2(refused.isEmpty(), "a target that had to be refused was written");
        } catch (const WriteTargetRefused& e) {
            QVERIFY2(!refused.isEmpty(), qPrintable(e.message()));
            QVERIFY2(e.message().contains(refused), qPrintable(e.message()));
            for (int i = 0; i < watched.size(); ++i)
                QVERIFY2(foundAt(watched[i]) == before[i], qPrintable(watched[i]));  // nothing touched
            continue;
        }
        // Written: a regular file of its own in the link's place, only the user's, the old one untouched
        // behind a link.
        const Found written = foundAt(path);
        QVERIFY(S_ISREG(written.Mode));
        QCOMPARE(written.Mode & 0777, mode_t(0600));
        QCOMPARE(written.Bytes.startsWith("SQLite format 3"), backup);
        if (target.startsWith(u"link"_s))
            QCOMPARE(bytesOf(dir_->filePath(u"old.csv"_s)), QByteArray("the export of last week\n"));
    }
    QCOMPARE(serverIds(dbPath()), (QStringList{u"1"_s, u"2"_s}));
}

void TestOwnFiles::backupOfAFileInUse()
{
    open();
    // A change the running program made a moment ago: still in the write-ahead log only.
    ServerRecord added;
    added.ID = u"3"_s;
    added.HostName = u"h3"_s;
    added.Address = u"10.0.0.3"_s;
    added.SetPort(u"3389"_s);
    added.Account = u"a"_s;
    added.SetEndDate(u"1900000000"_s);
    added.GroupID = u"gid"_s;
    added.GroupName = u"默认分组"_s;
    file_->Data().InsertServer(added, file_->EncryptPassword(u"pw3"_s, u"3"_s), 2);
    QVERIFY(QFileInfo(dbPath() + u"-wal"_s).size() > 0);
    const QByteArray dataBefore = bytesOf(dbPath());
    // From the program's own connection (the window's menu) and from a connection of its own that
    // only reads (the command line beside the window).
    const QString fromWindow = dir_->filePath(u"window-copy.dat"_s);
    const QString fromCommandLine = dir_->filePath(u"copy.dat"_s);
    write(fromCommandLine, "an older backup\n");
    file_->BackupToFile(fromWindow);
    BackupDataFile(dbPath(), fromCommandLine);
    QCOMPARE(bytesOf(dbPath()), dataBefore);  // the backup only read
    for (const QString& copy : {fromWindow, fromCommandLine}) {
        QCOMPARE(modeOf(copy), 0600);
        QCOMPARE(serverIds(copy), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
        ClientData data;
        data.Open(copy);
        Statement check = data.db().prepare(u"PRAGMA integrity_check"_s);
        QVERIFY(check.next());
        QCOMPARE(check.text(0), u"ok"_s);
        QCOMPARE(data.ReadFieldKey()->KeyId, file_->Data().ReadFieldKey()->KeyId);
    }
    // Put in place of the data file, a copy is the file as it was: its passwords read with the same key.
    servers_.reset();
    file_.reset();
    QVERIFY(QFile::remove(dbPath()) && QFile::rename(fromCommandLine, dbPath()));
    QFile::remove(dbPath() + u"-wal"_s);
    QFile::remove(dbPath() + u"-shm"_s);
    reopen();
    const QList<ExportedServer> servers = ExportServers(*servers_, QString(), true);
    QCOMPARE(servers.size(), 3);
    QCOMPARE(servers.back().Password, u"pw3"_s);
}

void TestOwnFiles::failedBackupKeepsTheOldCopy()
{
    open();
    const QString copy = dir_->filePath(u"copy.dat"_s);
    write(copy, "the backup of last week\n");
    // Files may grow to 1 KiB only: the copy fails partway, as on a full disk.
    struct rlimit before
    {
    };
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 1024;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool thrown = false;
    try {
        file_->BackupToFile(copy);
    } catch (const std::exception&) {
        thrown = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY(thrown);
    QCOMPARE(bytesOf(copy), QByteArray("the backup of last week\n"));
    QCOMPARE(QDir(dir_->path()).entryList({u".lanzhou-*"_s}, QDir::Files | QDir::Hidden), QStringList());
}

void TestOwnFiles::instanceSocketIsPrivate_data()
{
    QTest::addColumn<bool>("runtime");  // the desktop gives the user a runtime folder
    QTest::addColumn<bool>("taken");    // another user made the usual folder in the temporary folder first
    QTest::addColumn<QString>("folder");
    QTest::newRow("in the runtime folder") << true << false << u"run/lanzhou"_s;
    QTest::newRow("without a runtime folder") << false << false << u"tmp/lanzhou-%1"_s.arg(::geteuid());
    QTest::newRow("its usual folder taken by another user") << false << true << u"cache/lanzhou"_s;
}

void TestOwnFiles::instanceSocketIsPrivate()
{
    QFETCH(bool, runtime);
    QFETCH(bool, taken);
    QFETCH(QString, folder);
    const passwd* nobody = ::getpwnam("nobody");
    if (taken && (::geteuid() != 0 || !nobody))
        QSKIP("another user's folder can be made only as root, with the user nobody");
    // A temporary and a cache folder of the test's own: the machine's /tmp is left alone.
    QVERIFY(QDir().mkpath(dir_->filePath(u"tmp"_s)) && QDir().mkpath(dir_->filePath(u"run"_s)));
    QFile::setPermissions(dir_->filePath(u"run"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray oldTemporary = qgetenv("TMPDIR");
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    const auto restore = qScopeGuard([&] {
        for (const auto& [name, value] : {std::pair{"XDG_RUNTIME_DIR", oldRuntime}, std::pair{"TMPDIR", oldTemporary},
                                          std::pair{"XDG_CACHE_HOME", oldCache}}) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    });
    if (runtime)
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_->filePath(u"run"_s)));
    else
        qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(dir_->filePath(u"tmp"_s)));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir_->filePath(u"cache"_s)));
    const QString squatted = dir_->filePath(u"tmp/lanzhou-%1"_s.arg(::geteuid()));
    if (taken) {
        QVERIFY(QDir().mkdir(squatted));
        QVERIFY(::chmod(QFile::encodeName(squatted).constData(), 0777) == 0);
        QVERIFY(::chown(QFile::encodeName(squatted).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
    }

    InstanceLock first;
    QCOMPARE(first.Acquire(dbPath(), false), InstanceLock::Acquired);
    const QString name = InstanceLock::ServerName(dbPath());
    QCOMPARE(QFileInfo(name).absolutePath(), dir_->filePath(folder));
    struct stat info
    {
    };
    QVERIFY(::lstat(QFile::encodeName(name).constData(), &info) == 0);
    QVERIFY(S_ISSOCK(info.st_mode));
    QVERIFY(::stat(QFile::encodeName(QFileInfo(name).absolutePath()).constData(), &info) == 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0700));
    QCOMPARE(info.st_uid, ::geteuid());
    if (taken)
        QCOMPARE(QDir(squatted).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList());

    // A later start still finds the running program there.
    QSignalSpy woken(&first, &InstanceLock::AnotherStart);
    InstanceLock second;
    QCOMPARE(second.Acquire(dbPath(), true), InstanceLock::Woken);
    QVERIFY(woken.wait(5000));
    first.Release();
    QVERIFY(!QFileInfo::exists(name));
}

QTEST_GUILESS_MAIN(TestOwnFiles)

#include "TestOwnFiles.moc"
