// The command line's import, export and backup, run as the real program in a scratch data folder
// without a display: exit statuses, the summary on standard output and the errors on standard error,
// all or nothing, the startup password from standard input and from a terminal without echo, an
// export imported back, the program's own files never replaced, data folders that are refused, and
// an export and a backup beside a running window.
#include "core/data/DataFile.h"
#include "core/servers/ServerService.h"
#include "support/GcmValues.h"
#include "support/StoredFile.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {
// The path of the program under test, fixed by the build.
const QString Program = QStringLiteral(LANZHOU_PROGRAM);

// The result of one run. status is -1 when the program did not exit normally, as after a crash.
struct Outcome
{
    int status = -1;
    QString out;
    QString err;
};

// A data folder of its own, and the data file in it once it exists.
class Folder
{
public:
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }
    // Writes a file into the folder and returns its path. A failed or short write ends the whole
    // test run.
    QString write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(file(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(name));
        return f.fileName();
    }

    // The program as a script would run it: no display, the given standard input, this data folder
    // unless dataDir names another.
    Outcome run(const QStringList& arguments, const QByteArray& input = {}, const QString& dataDir = {}) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The display variables are removed so the program cannot open a window and must work as a
        // command line. The data folder is passed through the environment, not as an argument.
        environment.remove(u"DISPLAY"_s);
        environment.remove(u"WAYLAND_DISPLAY"_s);
        environment.remove(u"QT_QPA_PLATFORM"_s);
        environment.insert(u"LANZHOU_DATA_DIR"_s, dataDir.isEmpty() ? path() : dataDir);
        process.setProcessEnvironment(environment);
        process.start(Program, arguments);
        // The input is written and the channel closed before waiting, so a program reading
        // standard input sees its end instead of waiting; the "nothing given" case relies on this.
        process.write(input);
        process.closeWriteChannel();
        // After thirty seconds qFatal ends the run, so a stuck program cannot hang the tests.
        if (!process.waitForFinished(30000))
            qFatal("the program did not end");
        // Output is read only after the program ends. A crash gives status -1, so no exit-code
        // comparison can pass by chance.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }

    // The servers as the data file holds them: "group|host|address|port|account|password", read
    // the way the program reads them (with the startup password when one is set).
    QStringList servers() const
    {
        // DataFile finds its folder through the same variable the program reads, so the variable
        // is set in this process for the open only, and the guard unsets it on every way out.
        qputenv("LANZHOU_DATA_DIR", QFile::encodeName(path()));
        const auto restore = qScopeGuard([] { qunsetenv("LANZHOU_DATA_DIR"); });
        DataFile file;
        file.Open(QString(), false);
        // Without the right password the rows' passwords could not be decrypted, so the run stops.
        if (file.NeedsStartupPassword() && !file.CheckStartupPassword(password_))
            qFatal("the startup password is not the one set");
        // Rows are ordered by group name and then by position within the group, so two folders
        // holding the same servers give equal lists.
        Statement q = file.Data().db().prepare(
            u"SELECT GroupName, HostName, IP, Port, Account, PWD, ID FROM Servers ORDER BY GroupName, SortID"_s);
        QStringList rows;
        while (q.next()) {
            // Each password is decrypted with its server's ID.
            rows << QStringList{q.text(0), q.text(1), q.text(2),
                                q.text(3), q.text(4), file.DecryptPassword(q.text(5), q.text(6))}
                        .join(u'|');
        }
        return rows;
    }

    // Sets the startup password the way the password dialog stores it (cheap to check, for tests).
    void setStartupPassword(const QString& password)
    {
        qputenv("LANZHOU_DATA_DIR", QFile::encodeName(path()));
        const auto restore = qScopeGuard([] { qunsetenv("LANZHOU_DATA_DIR"); });
        PasswordVault::SetDefaultPasswordCost({1, 8192});
        DataFile file;
        file.Open(QString(), false);
        file.SetStartupPassword(password);
        // The password is remembered so servers() can unlock the file later.
        password_ = password;
    }

private:
    QTemporaryDir dir_;
    QString password_;
};

// A missing or unreadable file gives an empty array, the same as an empty file.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What lies at a path, without following a link: its type and permission bits, and its content.
QPair<mode_t, QByteArray> foundAt(const QString& path)
{
    struct stat info
    {
    };
    // lstat reports a link as itself, so its target is never read. A path that does not exist
    // gives an empty pair, which is what "still nothing" compares against.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    // Content is read only for regular files, because opening a FIFO to read would wait for a
    // writer.
    return {info.st_mode, S_ISREG(info.st_mode) ? bytesOf(path) : QByteArray()};
}

// The program's configuration folder, as the test's environment names it.
QString configFolder()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + u"/lanzhou"_s;
}

// A program that has the data file of the folder open, as a running window has.
struct RunningWindow
{
    // The variable is needed only while Open picks the folder. The file stays open for the
    // object's lifetime, and destroying the object ends the window.
    explicit RunningWindow(const QString& folder)
    {
        qputenv("LANZHOU_DATA_DIR", QFile::encodeName(folder));
        file.Open(QString(), false);
        qunsetenv("LANZHOU_DATA_DIR");
    }
    DataFile file;
};

// Three lines: the first has no server in it and is counted as passed over, and the next two give
// two servers in two different layouts, the second of them with a date.
const QByteArray Delivery = "您好，服务器信息如下：\n"
                            "1.2.3.4:3389----administrator----Pa55\n"
                            "香港02 5.6.7.8 3390 admin Pw2 2027-01-31\n";
}  // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void importIntoANewDataFolder();
    void importWithErrorsStoresNothing();
    void importIntoANamedGroup();
    void importWithTheSourceGroups();
    void usageErrors_data();
    void usageErrors();
    void exportGroupsAndPasswords();
    void exportThatCannotBeWritten();
    void notBesideARunningWindow();
    void damagedDataFile_data();
    void damagedDataFile();
    void exportImportedBack();
    void renewalsUpdateUnlessTold();
    void whatWasPassedOverIsSaid();
    void malformedXmlSaysWhere();
    void ownFilesAreNeverReplaced_data();
    void ownFilesAreNeverReplaced();
    void exportOfAnUnreadablePassword_data();
    void exportOfAnUnreadablePassword();
    void refusedDataFolder_data();
    void refusedDataFolder();
    void shortOlderPasswordsNeedTheWindow();
    void exportBesideARunningWindow_data();
    void exportBesideARunningWindow();
    void backupBesideARunningWindow();
    void startupPasswordFromStandardInput_data();
    void startupPasswordFromStandardInput();
    void startupPasswordOnATerminalIsNotEchoed();
};

void TestCommandLine::importIntoANewDataFolder()
{
    Folder folder;
    const QString file = folder.write(u"交付.txt"_s, Delivery);
    // The first import creates the data file.
    const Outcome first = folder.run({u"--import"_s, file});
    QCOMPARE(first.err, QString());
    QCOMPARE(first.out,
             u"已导入 2 台，更新 0 台，跳过重复 0 台，错误 0 行，略过 1 行\n略过 1 行没有服务器信息的文字\n"_s);
    QCOMPARE(first.status, 0);
    // The file was made as the first start makes it: the default group holds the servers.
    QCOMPARE(folder.servers(), (QStringList{u"默认分组|1.2.3.4|1.2.3.4|3389|administrator|Pa55"_s,
                                            u"默认分组|香港02|5.6.7.8|3390|admin|Pw2"_s}));

    // The same again: every server is there already, which is no failure.
    const Outcome again = folder.run({u"--import"_s, file});
    QCOMPARE(again.out,
             u"已导入 0 台，更新 0 台，跳过重复 2 台，错误 0 行，略过 1 行\n略过 1 行没有服务器信息的文字\n"_s);
    QCOMPARE(again.status, 0);
    QCOMPARE(folder.servers().size(), 2);
}

void TestCommandLine::importWithErrorsStoresNothing()
{
    Folder folder;
    const QString good = folder.write(u"good.txt"_s, Delivery);
    const QString bad = folder.write(u"bad.txt"_s, "1.2.3.5 admin a\n\n1.2.3.999 admin b\n1.2.3.6:70000 admin c\n");
    // Two files in one run form one batch, so the errors in the second keep out both the first
    // file's servers and the valid line.
    const Outcome outcome = folder.run({u"--import"_s, good, u"--import"_s, bad});
    // Status 1, with the summary still on standard output. Each error names the file without its
    // folder and counts lines from 1.
    QCOMPARE(outcome.status, 1);
    QCOMPARE(outcome.out,
             u"已导入 0 台，更新 0 台，跳过重复 0 台，错误 2 行，略过 1 行\n略过 1 行没有服务器信息的文字\n"_s);
    QCOMPARE(outcome.err, u"bad.txt 第 3 行：第 1 项不是有效的IP地址或域名\n"
                          "bad.txt 第 4 行：端口 70000 超出范围（1–65535）\n"
                          "有错误的行，没有导入任何服务器。\n"_s);
    QCOMPARE(folder.servers(), QStringList());

    // A file that cannot be opened also gives status 1.
    const Outcome missing = folder.run({u"--import"_s, folder.file(u"nowhere.txt"_s)});
    QCOMPARE(missing.status, 1);
    QVERIFY(missing.err.startsWith(u"nowhere.txt：无法打开文件"_s));

    // Text with no server in it gives status 1, and nothing is written.
    const Outcome empty = folder.run({u"--import"_s, folder.write(u"hello.txt"_s, "您好\n")});
    QCOMPARE(empty.status, 1);
    QCOMPARE(empty.err, u"没有找到可以导入的服务器。\n"_s);
}

void TestCommandLine::importIntoANamedGroup()
{
    Folder folder;
    {
        // A group made beforehand in the data file, to be found by name.
        StoredFile stored(folder.file(u"ClientData.Dat"_s));
        stored.group(u"200"_s, u"Prod"_s);
    }
    const QString file = folder.write(u"d.txt"_s, Delivery);
    // The group is found whatever the case of the letters given, and the servers go in under its
    // stored spelling.
    QCOMPARE(folder.run({u"--import"_s, file, u"--group"_s, u"prod"_s}).status, 0);  // the group's own spelling
    QCOMPARE(folder.run({u"--import"_s, file, u"--group"_s, u"新的"_s}).status, 0);  // made when missing
    // Duplicates are judged per group, so the same servers go into both groups.
    QCOMPARE(folder.servers(),
             (QStringList{u"Prod|1.2.3.4|1.2.3.4|3389|administrator|Pa55"_s, u"Prod|香港02|5.6.7.8|3390|admin|Pw2"_s,
                          u"新的|1.2.3.4|1.2.3.4|3389|administrator|Pa55"_s, u"新的|香港02|5.6.7.8|3390|admin|Pw2"_s}));
    // Duplicates only when asked for.
    QCOMPARE(folder.run({u"--import"_s, file, u"--group"_s, u"Prod"_s, u"--keep-duplicates"_s}).out,
             u"已导入 2 台，更新 0 台，跳过重复 0 台，错误 0 行，略过 1 行\n略过 1 行没有服务器信息的文字\n"_s);
    // Two servers in each group plus the two kept duplicates.
    QCOMPARE(folder.servers().size(), 6);
}

void TestCommandLine::importWithTheSourceGroups()
{
    Folder folder;
    const QString file = QStringLiteral(FIXTURES "/servers.rdg");
    // --source-groups takes each server's group from the imported file.
    const Outcome outcome = folder.run({u"--import"_s, file, u"--source-groups"_s});
    QCOMPARE(outcome.status, 0);
    // Passwords that cannot be read here are stored empty and counted on a second line, with
    // status 0.
    QCOMPARE(outcome.out, u"已导入 3 台，更新 0 台，跳过重复 0 台，错误 0 行，略过 0 行\n"
                          "2 个密码只能在原来的机器上读出，已留空\n"_s);
    QCOMPARE(folder.servers(), (QStringList{u"我的服务器|192.0.2.50|192.0.2.50|3389|Administrator|"_s,
                                            u"纽约|ny|192.0.2.51|3399|LAB\\operator|"_s,
                                            u"美国|洛杉矶 1|la1.example.com|3390|usadmin|"_s}));
}

void TestCommandLine::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("first");  // the first line of standard error
    QTest::newRow("import without a file") << QStringList{u"--import"_s} << u"参数 --import 后面缺少值"_s;
    // A value that begins with -- counts as missing, so here --group is not taken as the export
    // file.
    QTest::newRow("an option as the file") << QStringList{u"--export"_s, u"--group"_s} << u"参数 --export 后面缺少值"_s;
    QTest::newRow("import and export") << QStringList{u"--import"_s, u"a"_s, u"--export"_s, u"b"_s}
                                       << u"请给出 --import 或 --export 中的一个"_s;
    QTest::newRow("unknown option") << QStringList{u"--import"_s, u"a"_s, u"--fast"_s} << u"不认识的参数：--fast"_s;
    // One message covers every bad group name, and the check applies to export as well as import.
    const QString groupName = u"分组名不能为空，也不能含有“=”或控制字符"_s;
    QTest::newRow("group with =") << QStringList{u"--import"_s, u"a"_s, u"--group"_s, u"a=b"_s} << groupName;
    QTest::newRow("blank group") << QStringList{u"--import"_s, u"a"_s, u"--group"_s, u" "_s} << groupName;
    QTest::newRow("group with a tab") << QStringList{u"--import"_s, u"a"_s, u"--group"_s, u"a\tb"_s} << groupName;
    QTest::newRow("group with a line break, on export")
        << QStringList{u"--export"_s, u"out.csv"_s, u"--group"_s, u"a\nb"_s} << groupName;
    QTest::newRow("passwords on import") << QStringList{u"--import"_s, u"a"_s, u"--with-passwords"_s}
                                         << u"--with-passwords 只用于导出"_s;
    QTest::newRow("source groups on export") << QStringList{u"--export"_s, u"a"_s, u"--source-groups"_s}
                                             << u"--source-groups 和 --keep-duplicates 只用于导入"_s;
    QTest::newRow("no update on export") << QStringList{u"--export"_s, u"a"_s, u"--no-update"_s}
                                         << u"--no-update 只用于导入"_s;
    QTest::newRow("no update and keeping duplicates")
        << QStringList{u"--import"_s, u"a"_s, u"--no-update"_s, u"--keep-duplicates"_s}
        << u"--keep-duplicates 和 --no-update 只能用一个"_s;
    // --backup takes no other option.
    QTest::newRow("backup and export") << QStringList{u"--backup"_s, u"a"_s, u"--export"_s, u"b"_s}
                                       << u"--backup 只能单独使用"_s;
    QTest::newRow("backup of a group") << QStringList{u"--backup"_s, u"a"_s, u"--group"_s, u"b"_s}
                                       << u"--backup 只能单独使用"_s;
    QTest::newRow("backup without a file") << QStringList{u"--backup"_s} << u"参数 --backup 后面缺少值"_s;
    // A group that does not exist is a usage error too, even though finding it needs the data
    // file.
    QTest::newRow("a group that does not exist")
        << QStringList{u"--export"_s, u"out.csv"_s, u"--group"_s, u"无此分组"_s} << u"没有名为“无此分组”的分组"_s;
}

void TestCommandLine::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, first);
    Folder folder;
    const Outcome outcome = folder.run(arguments);
    // Every usage error exits with 2 and prints nothing on standard output. Only the first line of
    // standard error is compared; later lines are not checked.
    QCOMPARE(outcome.status, 2);
    QCOMPARE(outcome.err.section(u'\n', 0, 0), first);
    QCOMPARE(outcome.out, QString());
    // No row may leave an export file behind.
    QVERIFY(!QFile::exists(folder.file(u"out.csv"_s)));
}

void TestCommandLine::exportGroupsAndPasswords()
{
    Folder folder;
    {
        StoredFile stored(folder.file(u"ClientData.Dat"_s));
        stored.group(u"200"_s, u"二组"_s);
    }
    const QString file = folder.write(u"d.txt"_s, Delivery);
    // The same two servers go into the default group and into the second group, four in all.
    QCOMPARE(folder.run({u"--import"_s, file}).status, 0);
    QCOMPARE(folder.run({u"--import"_s, file, u"--group"_s, u"二组"_s}).status, 0);

    const QString all = folder.file(u"all.csv"_s);
    const Outcome outcome = folder.run({u"--export"_s, all});
    QCOMPARE(outcome.status, 0);
    QCOMPARE(outcome.out, u"已导出 4 台服务器到 %1\n"_s.arg(all));
    QFile csv(all);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QCOMPARE(lines.size(), 6);  // the header, four servers, nothing after the last CR LF
    // The file starts with the UTF-8 byte-order mark and ends each line with CR LF; splitting on
    // LF leaves the CR at the end of each line.
    QCOMPARE(lines[0],
             QByteArray("\xEF\xBB\xBF") + u"分组,主机名称,IP地址,端口,登录账号,登录密码,到期时间,备注\r"_s.toUtf8());
    // Without --with-passwords the password column is empty, so the account is followed directly
    // by two commas.
    QVERIFY(lines[1].startsWith(u"默认分组,1.2.3.4,1.2.3.4,3389,administrator,,"_s.toUtf8()));
    QVERIFY(lines[3].startsWith(u"二组,1.2.3.4,1.2.3.4,3389,administrator,,"_s.toUtf8()));
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(all).constData(), &info), 0);
    // The export is readable and writable by its owner only.
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    csv.close();

    const QString one = folder.file(u"one.csv"_s);
    QCOMPARE(folder.run({u"--export"_s, one, u"--group"_s, u"二组"_s, u"--with-passwords"_s}).status, 0);
    QFile group(one);
    QVERIFY(group.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(group.readAll());
    // The header and the group's two servers give three CR LF.
    QCOMPARE(text.count(u"\r\n"_s), 3);
    // A date given alone in the import is exported with the time 12:00:00.
    QVERIFY(text.contains(u"二组,香港02,5.6.7.8,3390,admin,Pw2,2027-01-31 12:00:00,\r\n"_s));
}

void TestCommandLine::exportThatCannotBeWritten()
{
    Folder folder;
    const Outcome outcome = folder.run({u"--export"_s, folder.file(u"no/such/folder/out.csv"_s)});
    // The export's folder does not exist: status 3 and a message on standard error.
    QCOMPARE(outcome.status, 3);
    QVERIFY(outcome.err.startsWith(u"无法写入导出文件"_s));
}

void TestCommandLine::notBesideARunningWindow()
{
    Folder folder;
    const QString file = folder.write(u"交付.txt"_s, Delivery);
    {
        // A program has the data file open, as a running window has.
        qputenv("LANZHOU_DATA_DIR", QFile::encodeName(folder.path()));
        const auto restore = qScopeGuard([] { qunsetenv("LANZHOU_DATA_DIR"); });
        // This file is opened in the test process; the command-line run below is a second program
        // using the same file.
        DataFile running;
        int broughtToFront = 0;
        // AnotherStart counts any request to bring this open program to the front.
        QObject::connect(&running, &DataFile::AnotherStart, [&] { ++broughtToFront; });
        running.Open(QString(), false);
        const Outcome refused = folder.run({u"--import"_s, file});
        // The run is refused with status 3, and nothing was written into the open file.
        QCOMPARE(refused.status, 3);
        QVERIFY2(refused.err.contains(u"另一个岚舟服务器管理正在使用数据文件"_s), qPrintable(refused.err));
        QCOMPARE(running.Data().ReadServers(u"默认分组"_s).Rows.size(), 0);
        QTest::qWait(200);            // time for a wake-up call to arrive, were there one
        QCOMPARE(broughtToFront, 0);  // the command line does not wake the window
    }
    // Once it has ended, the same import goes in.
    QCOMPARE(folder.run({u"--import"_s, file}).status, 0);
    QCOMPARE(folder.servers().size(), 2);
}

void TestCommandLine::damagedDataFile_data()
{
    QTest::addColumn<bool>("exporting");
    QTest::newRow("import") << false;
    QTest::newRow("export of one group") << true;
}

void TestCommandLine::damagedDataFile()
{
    QFETCH(bool, exporting);
    Folder folder;
    const QString data = folder.file(u"ClientData.Dat"_s);
    {
        // The file opens, but the table of groups is gone: the first read of it fails.
        StoredFile stored(data);
        stored.data.db().execute(u"DROP TABLE Grouping"_s);
    }
    const QString out = folder.file(u"out.csv"_s);
    const Outcome outcome = exporting ? folder.run({u"--export"_s, out, u"--group"_s, u"默认分组"_s})
                                      : folder.run({u"--import"_s, folder.write(u"d.txt"_s, Delivery)});
    // Status 3, no summary, and exactly one line of error naming the data file.
    QCOMPARE(outcome.status, 3);
    QCOMPARE(outcome.out, QString());
    QVERIFY2(outcome.err.startsWith(u"无法读取数据文件“%1”，什么都没有改动："_s.arg(data)), qPrintable(outcome.err));
    QCOMPARE(outcome.err.count(u'\n'), 1);
    // Nothing was added, and no export file was started.
    QCOMPARE(folder.servers(), QStringList());
    QVERIFY(!QFile::exists(out));
}

void TestCommandLine::exportImportedBack()
{
    Folder first;
    // A fixture with its own groups, plus the delivery text, fills the first folder.
    QCOMPARE(first.run({u"--import"_s, QStringLiteral(FIXTURES "/confCons.xml"), u"--source-groups"_s}).status, 0);
    QCOMPARE(first.run({u"--import"_s, first.write(u"d.txt"_s, Delivery)}).status, 0);
    const QString exported = first.file(u"all.csv"_s);
    // The export includes passwords so they can make the round trip.
    QCOMPARE(first.run({u"--export"_s, exported, u"--with-passwords"_s}).status, 0);

    Folder second;
    const Outcome back = second.run({u"--import"_s, exported, u"--source-groups"_s});
    QCOMPARE(back.status, 0);
    // All six servers come back and none is passed over.
    QCOMPARE(back.out, u"已导入 6 台，更新 0 台，跳过重复 0 台，错误 0 行，略过 0 行\n"_s);
    // Equal lists mean that groups, hosts, ports, accounts and passwords all survived the round
    // trip.
    QCOMPARE(second.servers(), first.servers());

    // Exported again, the file is the same byte for byte.
    const QString again = second.file(u"all.csv"_s);
    QCOMPARE(second.run({u"--export"_s, again, u"--with-passwords"_s}).status, 0);
    QFile a(exported);
    QFile b(again);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    // Equal bytes also show that the order and every other field, dates and notes included, came
    // back unchanged.
    QCOMPARE(b.readAll(), a.readAll());
}

void TestCommandLine::renewalsUpdateUnlessTold()
{
    Folder folder;
    QCOMPARE(folder.run({u"--import"_s, folder.write(u"d.txt"_s, Delivery)}).status, 0);
    // The provider's renewal: new dates, and a new password for one of the two.
    const QString renewal = folder.write(u"renewal.txt"_s, "1.2.3.4:3389----administrator----Pa55----2027-05-20\n"
                                                           "香港02 5.6.7.8 3390 admin New2 2027-05-20\n");
    // Both lines match existing servers, so both count as updated, including the one with an
    // unchanged password, because its date changed.
    const Outcome renewed = folder.run({u"--import"_s, renewal});
    QCOMPARE(renewed.err, QString());
    QCOMPARE(renewed.out, u"已导入 0 台，更新 2 台，跳过重复 0 台，错误 0 行，略过 0 行\n"_s);
    QCOMPARE(renewed.status, 0);
    // The new password replaced the old one.
    QCOMPARE(folder.servers(), (QStringList{u"默认分组|1.2.3.4|1.2.3.4|3389|administrator|Pa55"_s,
                                            u"默认分组|香港02|5.6.7.8|3390|admin|New2"_s}));
    const QString csv = folder.file(u"all.csv"_s);
    QCOMPARE(folder.run({u"--export"_s, csv}).status, 0);
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray exported = file.readAll();
    // Both servers now carry the new date, and the old one is gone.
    QCOMPARE(exported.count("2027-05-20 12:00:00"), 2);
    QVERIFY(!exported.contains("2027-01-31"));

    // Told not to update: the matches are skipped as duplicates, nothing changes.
    const QString later = folder.write(u"later.txt"_s, "1.2.3.4:3389----administrator----Pa99----2028-05-20\n");
    const Outcome skipped = folder.run({u"--import"_s, later, u"--no-update"_s});
    QCOMPARE(skipped.out, u"已导入 0 台，更新 0 台，跳过重复 1 台，错误 0 行，略过 0 行\n"_s);
    QCOMPARE(skipped.status, 0);
    // The password in the later file was not taken.
    QCOMPARE(folder.servers().front(), u"默认分组|1.2.3.4|1.2.3.4|3389|administrator|Pa55"_s);
}

void TestCommandLine::whatWasPassedOverIsSaid()
{
    Folder folder;
    // A tree of another manager with 37 SSH connections, two entries without a host and one server,
    // beside files whose passwords only their machine can read.
    QByteArray tree =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Connections Name=\"Connections\" ConfVersion=\"2.6\">\n";
    // Each generated node is an SSH connection with its own host.
    for (int i = 0; i < 37; ++i)
        tree += "<Node Name=\"ssh" + QByteArray::number(i) + "\" Type=\"Connection\" Hostname=\"192.0.2." +
                QByteArray::number(i + 1) + "\" Protocol=\"SSH2\" Port=\"22\" />\n";
    // An empty host and a missing host are the two entries without an address; only the last node
    // can be imported.
    tree += "<Node Name=\"TeamViewer 1\" Type=\"Connection\" Hostname=\"\" Protocol=\"RDP\" />\n"
            "<Node Name=\"a note\" Type=\"Connection\" Protocol=\"RDP\" />\n"
            "<Node Name=\"rdp\" Type=\"Connection\" Hostname=\"192.0.2.100\" Protocol=\"RDP\" Username=\"u\" />\n"
            "</Connections>\n";
    // Three files in one run. The 39 passed over are the 37 SSH connections plus the 2 without an
    // address, and the unreadable passwords come from the two fixture files.
    const Outcome outcome =
        folder.run({u"--import"_s, folder.write(u"confCons.xml"_s, tree), u"--import"_s,
                    QStringLiteral(FIXTURES "/office.rdp"), u"--import"_s, QStringLiteral(FIXTURES "/servers.rdg")});
    QCOMPARE(outcome.err, QString());
    QCOMPARE(outcome.out, u"已导入 5 台，更新 0 台，跳过重复 0 台，错误 0 行，略过 39 行\n"
                          "略过 37 个非远程桌面连接、2 个没有地址的连接；3 个密码只能在原来的机器上读出，已留空\n"_s);
    QCOMPARE(outcome.status, 0);
    QCOMPARE(folder.servers().size(), 5);

    // Nothing but what is passed over: no server, and it says what there was.
    const Outcome none = folder.run({u"--import"_s, QStringLiteral(FIXTURES "/vnc.remmina")});
    // No server gives status 1, yet the summary and the list of what was passed over still go to
    // standard output.
    QCOMPARE(none.status, 1);
    QCOMPARE(none.out, u"已导入 0 台，更新 0 台，跳过重复 0 台，错误 0 行，略过 1 行\n略过 1 个非远程桌面连接\n"_s);
    QCOMPARE(none.err, u"没有找到可以导入的服务器。\n"_s);
}

void TestCommandLine::malformedXmlSaysWhere()
{
    Folder folder;
    const QString file =
        folder.write(u"list.xml"_s, "<?xml version=\"1.0\"?>\n<servers>\n  <server>1.2.3.4</servers>\n");
    const Outcome outcome = folder.run({u"--import"_s, file});
    QCOMPARE(outcome.status, 1);
    // The error gives the file and line, then the parser's own line and column, and the batch is
    // refused as a whole.
    QVERIFY2(outcome.err.startsWith(u"list.xml 第 3 行：XML 文件在这里出错（第 3 行第 "_s), qPrintable(outcome.err));
    QVERIFY(outcome.err.endsWith(u"有错误的行，没有导入任何服务器。\n"_s));
    QCOMPARE(folder.servers(), QStringList());
}

void TestCommandLine::ownFilesAreNeverReplaced_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("target");  // "config:" and "data:" name the program's folders
    QTest::addColumn<QString>("reason");
    const QString own = u"本程序自己的文件"_s;
    const QString notRegular = u"不是普通文件"_s;
    // Every target is tried with both commands that write a file, giving fourteen rows.
    for (const QString& command : {u"--export"_s, u"--backup"_s}) {
        const auto row = [&](const char* name) -> QTestData& {
            return QTest::addRow("%s, %s", qPrintable(command), name);
        };
        row("the passwords' key file") << command << u"config:data-password.key"_s << own;
        row("the connection passwords' key file") << command << u"config:rdp-password.key"_s << own;
        row("the data file's lock") << command << u"data:ClientData.Dat.lock"_s << own;
        row("the data file") << command << u"data:ClientData.Dat"_s << own;
        row("the write-ahead log") << command << u"data:ClientData.Dat-wal"_s << own;
        // A device and a FIFO are refused for not being regular files, not for belonging to the
        // program.
        row("the null device") << command << u"/dev/null"_s << notRegular;
        row("a FIFO") << command << u"data:fifo"_s << notRegular;
    }
}

void TestCommandLine::ownFilesAreNeverReplaced()
{
    QFETCH(QString, command);
    QFETCH(QString, target);
    QFETCH(QString, reason);
    Folder folder;
    QCOMPARE(folder.run({u"--import"_s, folder.write(u"d.txt"_s, Delivery)}).status, 0);  // the key file is made
    // The second key file may not exist yet. If it is missing, a 32-byte file readable only by its
    // owner is made, so that row has a file to protect.
    if (!QFile::exists(configFolder() + u"/rdp-password.key"_s)) {
        QFile key(configFolder() + u"/rdp-password.key"_s);
        QVERIFY(key.open(QIODevice::WriteOnly) && key.write(QByteArray(32, 'r')) == 32);
        key.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    // The FIFO for the FIFO rows, made in every row.
    QVERIFY(::mkfifo(QFile::encodeName(folder.file(u"fifo"_s)).constData(), 0600) == 0);
    // The prefixes are replaced: mid(7) drops "config:" and mid(5) drops "data:"; other targets
    // are already absolute paths.
    QString path = target;
    if (target.startsWith(u"config:"_s))
        path = configFolder() + u'/' + target.mid(7);
    else if (target.startsWith(u"data:"_s))
        path = folder.file(target.mid(5));
    // Taken before the run; for a path that does not exist yet, this is an empty pair.
    const auto before = foundAt(path);
    const QByteArray key = bytesOf(configFolder() + u"/data-password.key"_s);
    // The command gets only the path, with no other option.
    const Outcome outcome = folder.run({command, path});
    QCOMPARE(outcome.status, 3);
    QCOMPARE(outcome.out, QString());
    QVERIFY2(outcome.err.contains(reason), qPrintable(outcome.err));
    // The message names the path it refused.
    QVERIFY2(outcome.err.contains(path), qPrintable(outcome.err));
    QVERIFY(foundAt(path) == before);  // the same type, permissions and content, or still nothing
    // The password key is also checked on its own, byte for byte.
    QCOMPARE(bytesOf(configFolder() + u"/data-password.key"_s), key);
    QCOMPARE(folder.servers().size(), 2);  // and every password still reads
}

void TestCommandLine::exportOfAnUnreadablePassword_data()
{
    QTest::addColumn<QString>("change");  // what was done to the file from outside
    QTest::addColumn<QString>("named");   // the server the message names
    // The message names the first server whose password fails, in the data file's order.
    QTest::newRow("a damaged value") << u"damaged"_s << u"host2（127.0.3.2:3389）"_s;
    // After the swap, server 1 holds server 2's value, so server 1 is the first to fail.
    QTest::newRow("the values of two servers swapped") << u"swapped"_s << u"host1（127.0.3.1:3389）"_s;
    QTest::newRow("a value of the oldest form planted") << u"planted"_s << u"host2（127.0.3.2:3389）"_s;
    QTest::newRow("a value of the version before planted") << u"unbound"_s << u"host2（127.0.3.2:3389）"_s;
}

void TestCommandLine::exportOfAnUnreadablePassword()
{
    QFETCH(QString, change);
    QFETCH(QString, named);
    Folder folder;
    {
        StoredFile stored(folder.file(u"ClientData.Dat"_s));
        // Three servers with IDs 1 to 3 in the default group; only the second one's stored value
        // is changed below.
        stored.server(u"1"_s, u"默认分组"_s, 0);
        stored.server(u"2"_s, u"默认分组"_s, 1);
        stored.server(u"3"_s, u"默认分组"_s, 2);
        QStringList values;
        for (const StoredPassword& value : stored.data.ReadStoredPasswords())
            values << value.PWD;
        QString second = values[1];
        if (change == u"damaged") {
            // Keeps the first four characters as they are, decodes the rest, and flips one bit
            // inside it.
            QByteArray sealed = QByteArray::fromBase64(second.mid(4).toLatin1());
            sealed[20] = char(sealed[20] ^ 0x04);
            second = second.left(4) + QString::fromLatin1(sealed.toBase64());
        } else if (change == u"swapped") {
            // Server 1 gets server 2's value here, and server 2 gets server 1's value below.
            stored.data.db().execute(u"UPDATE Servers SET PWD = ? WHERE ID = '1'"_s, values[1]);
            second = values[0];
        } else if (change == u"planted") {
            // The value is encrypted by the older cipher set up from the environment.
            second = PasswordCipher::FromEnvironment().Encrypt(u"planted"_s);
        } else {
            // The value is sealed with the file's current key and PasswordVault::UnboundMark.
            second = GcmValues::Seal(StoredFile::currentKey(), u"planted"_s, "lanzhou.pwd", PasswordVault::UnboundMark);
        }
        // In every case, the changed value is written as server 2's.
        stored.data.db().execute(u"UPDATE Servers SET PWD = ? WHERE ID = '2'"_s, second);
    }
    const QString out = folder.file(u"out.csv"_s);
    const Outcome outcome = folder.run({u"--export"_s, out, u"--with-passwords"_s});
    // Status 3, no summary, and no partial export file.
    QCOMPARE(outcome.status, 3);
    QCOMPARE(outcome.out, QString());
    QVERIFY2(outcome.err.startsWith(u"服务器 %1保存的密码无法读取"_s.arg(named)), qPrintable(outcome.err));
    // Said in the user's words alone: no cause in English.
    static const QRegularExpression english(u"[A-Za-z]{3,}"_s);
    // The server name is removed first because host names can be Latin; any run of three or more
    // Latin letters left would be a cause not put in the user's words.
    QVERIFY2(!QString(outcome.err).remove(named).contains(english), qPrintable(outcome.err));
    QVERIFY(!QFile::exists(out));
    // Without the passwords the export goes through.
    QCOMPARE(folder.run({u"--export"_s, out}).status, 0);
}

void TestCommandLine::refusedDataFolder_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("export") << u"--export"_s;
    QTest::newRow("import") << u"--import"_s;
    QTest::newRow("backup") << u"--backup"_s;
}

void TestCommandLine::refusedDataFolder()
{
    QFETCH(QString, command);
    Folder folder;
    // Records whether /tmp already holds a data file, so the check below only asks that the run
    // did not create one.
    const bool dataFileBefore = QFile::exists(u"/tmp/ClientData.Dat"_s);
    // Only import needs an existing input file; export and backup get a path that must not appear.
    const QString file = command == u"--import" ? folder.write(u"d.txt"_s, Delivery) : folder.file(u"out"_s);
    // The data folder given is /tmp instead of this test's folder.
    const Outcome shared = folder.run({command, file}, {}, u"/tmp"_s);
    QCOMPARE(shared.status, 3);
    // Status 3, and the message names the folder.
    QVERIFY2(shared.err.contains(u"数据文件夹“/tmp”"_s), qPrintable(shared.err));
    QCOMPARE(QFile::exists(u"/tmp/ClientData.Dat"_s), dataFileBefore);
    // A folder of the user's own that others may write in: the same, and it is not tightened.
    const QString open = folder.file(u"open"_s);
    // A folder of the test's own, opened to every user with 0777.
    QVERIFY(QDir().mkdir(open));
    QVERIFY(::chmod(QFile::encodeName(open).constData(), 0777) == 0);
    const Outcome outcome = folder.run({command, file}, {}, open);
    QCOMPARE(outcome.status, 3);
    QVERIFY2(outcome.err.contains(u"数据文件夹“%1”其他用户也可以写入"_s.arg(open)), qPrintable(outcome.err));
    // Nothing was made in the folder, hidden files included.
    QCOMPARE(QDir(open).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QCOMPARE(QFileInfo(open).permissions() & QFile::WriteOther, QFile::WriteOther);
    // Neither run wrote the export or the backup.
    QVERIFY(!QFile::exists(folder.file(u"out"_s)));
}

void TestCommandLine::shortOlderPasswordsNeedTheWindow()
{
    Folder folder;
    {
        // A data file of the earlier version whose two servers hold the one-character password x,
        // encrypted by this helper's own encrypt.
        StoredFile earlier(folder.file(u"ClientData.Dat"_s), u"100"_s, StoredFile::EarlierVersion);
        for (const char16_t* id : {u"1", u"2"}) {
            earlier.server(QString::fromUtf16(id), u"默认分组"_s, 0);
            earlier.data.db().execute(u"UPDATE Servers SET PWD = ? WHERE ID = ?"_s, earlier.encrypt(u"x"_s, {}),
                                      QString::fromUtf16(id));
        }
    }
    // The data file's bytes before the run, to show that the refused export changed nothing.
    const QByteArray before = bytesOf(folder.file(u"ClientData.Dat"_s));
    const Outcome outcome = folder.run({u"--export"_s, folder.file(u"out.csv"_s), u"--with-passwords"_s});
    QCOMPARE(outcome.status, 3);
    // The message says why the export was refused and how to go on, and no export is made.
    QVERIFY2(outcome.err.contains(u"它们太短"_s), qPrintable(outcome.err));
    QVERIFY2(outcome.err.contains(u"不带参数启动 lanzhou"_s), qPrintable(outcome.err));  // how to go on
    QCOMPARE(bytesOf(folder.file(u"ClientData.Dat"_s)), before);
    QVERIFY(!QFile::exists(folder.file(u"out.csv"_s)));
}

void TestCommandLine::exportBesideARunningWindow_data()
{
    QTest::addColumn<bool>("versionBefore");  // the file's values are not bound yet
    QTest::addColumn<QString>("startupPassword");
    QTest::newRow("a file of this version") << false << QString();
    // This row adds a startup password, so the window is still at its prompt while the export
    // runs.
    QTest::newRow("a file of the version before, the window at its password prompt") << true << u"开门"_s;
}

void TestCommandLine::exportBesideARunningWindow()
{
    QFETCH(bool, versionBefore);
    QFETCH(QString, startupPassword);
    Folder folder;
    const QString data = folder.file(u"ClientData.Dat"_s);
    {
        StoredFile stored(data);
        stored.server(u"1"_s, u"默认分组"_s, 0);
        stored.server(u"2"_s, u"默认分组"_s, 1);
        if (!startupPassword.isEmpty())
            stored.startupPassword(startupPassword);
        if (versionBefore)
            stored.asVersionBefore();
    }
    // The window holds the file open for the rest of the test.
    RunningWindow running(folder.path());
    // With a startup password set, the window has not unlocked the file.
    QCOMPARE(running.file.NeedsStartupPassword(), !startupPassword.isEmpty());
    const QByteArray dataBefore = bytesOf(data);
    const QByteArray logBefore = bytesOf(data + u"-wal"_s);
    const QString out = folder.file(u"out.csv"_s);
    // The startup password, if there is one, goes to standard input as one line; without one, the
    // input is just a newline.
    const Outcome outcome = folder.run({u"--export"_s, out, u"--with-passwords"_s}, startupPassword.toUtf8() + "\n");
    // The prompt is the only thing on standard error, and it appears only when a password is set.
    QCOMPARE(outcome.err, startupPassword.isEmpty() ? QString() : u"请输入启动密码："_s);
    QCOMPARE(outcome.status, 0);
    QCOMPARE(outcome.out, u"已导出 2 台服务器到 %1\n"_s.arg(out));
    const QString csv = QString::fromUtf8(bytesOf(out));
    QVERIFY(csv.contains(u"默认分组,host1,127.0.3.1,3389,user1,pwd1,"_s));
    QVERIFY(csv.contains(u"默认分组,host2,127.0.3.2,3389,user2,pwd2,"_s));
    // Nothing written: no conversion, no values anew.
    QCOMPARE(bytesOf(data), dataBefore);
    QCOMPARE(bytesOf(data + u"-wal"_s), logBefore);
    // The field key keeps its scheme, so the export does not convert a file of the version before.
    QCOMPARE(running.file.Data().ReadFieldKey()->Scheme, versionBefore ? u"aes-256-gcm"_s : u"aes-256-gcm+id"_s);
}

void TestCommandLine::backupBesideARunningWindow()
{
    Folder folder;
    const QString data = folder.file(u"ClientData.Dat"_s);
    QCOMPARE(folder.run({u"--import"_s, folder.write(u"d.txt"_s, Delivery)}).status, 0);
    const QStringList servers = folder.servers();
    // The window is opened after the servers were read, so the list holds the file's content
    // before the window writes.
    RunningWindow running(folder.path());
    // A server the window added a moment ago is still in the write-ahead log only.
    ServerRecord added;
    added.ID = u"9"_s;
    added.HostName = u"新"_s;
    added.Address = u"10.0.0.9"_s;
    added.SetPort(u"3389"_s);
    added.Account = u"a"_s;
    added.SetEndDate(u"1900000000"_s);
    added.GroupID = u"gid"_s;
    added.GroupName = u"默认分组"_s;
    // The server is written through the open window's connection, with its password encrypted for
    // ID 9.
    running.file.Data().InsertServer(added, running.file.EncryptPassword(u"pw9"_s, u"9"_s), 5);
    // The write-ahead log is not empty, so the new row is not yet only in the main file.
    QVERIFY(QFileInfo(data + u"-wal"_s).size() > 0);
    const QByteArray dataBefore = bytesOf(data);
    Folder elsewhere;
    const QString copy = elsewhere.file(u"ClientData.Dat"_s);
    // The backup goes into another folder under the data file's name, so that folder can open it
    // as its data file.
    const Outcome outcome = folder.run({u"--backup"_s, copy});
    QCOMPARE(outcome.err, QString());
    QCOMPARE(outcome.status, 0);
    QCOMPARE(outcome.out, u"已把数据文件 %1 备份到 %2\n"_s.arg(data, copy));
    // The main file's bytes are unchanged, so the backup did not fold the log into it.
    QCOMPARE(bytesOf(data), dataBefore);
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(copy).constData(), &info), 0);
    // The backup is readable and writable by its owner only, as an export is.
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    // The copy is the whole file as it stands, new server included, and opens as a data file.
    QCOMPARE(elsewhere.servers(), servers + QStringList{u"默认分组|新|10.0.0.9|3389|a|pw9"_s});
}

void TestCommandLine::startupPasswordFromStandardInput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("wrong");  // "密码错误，请重试！" seen
    // The password contains a space, so the whole line counts, not just its first word.
    QTest::newRow("right at once") << QByteArray("开门 1\n") << 0 << 0;
    // CR LF line ends are accepted, and two wrong tries give two retry messages.
    QTest::newRow("right at the third try, CR LF") << QByteArray("a\r\nb\r\n开门 1\r\n") << 0 << 2;
    // Three wrong tries end the run with status 4, and the right fourth line is not used. The
    // third failure gives no retry message, so two are counted.
    QTest::newRow("wrong three times") << QByteArray("a\nb\nc\n开门 1\n") << 4 << 2;
    // Empty input ends the run with status 4 and no retry message.
    QTest::newRow("nothing given") << QByteArray() << 4 << 0;
}

void TestCommandLine::startupPasswordFromStandardInput()
{
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(int, wrong);
    Folder folder;
    {
        // An empty data file is made first, so there is one to set the password on.
        StoredFile stored(folder.file(u"ClientData.Dat"_s));
    }
    folder.setStartupPassword(u"开门 1"_s);
    const Outcome outcome = folder.run({u"--import"_s, folder.write(u"d.txt"_s, Delivery)}, input);
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.err.count(u"密码错误，请重试！"_s), wrong);
    // Servers were imported only when the password was accepted.
    QCOMPARE(folder.servers().size(), status == 0 ? 2 : 0);
    // The password never appears in the program's error output.
    QVERIFY(!outcome.err.contains(u"开门"_s));
}

void TestCommandLine::startupPasswordOnATerminalIsNotEchoed()
{
    Folder folder;
    {
        // An empty data file is made first, so there is one to set the password on.
        StoredFile stored(folder.file(u"ClientData.Dat"_s));
    }
    folder.setStartupPassword(u"secret-7"_s);
    const QByteArray file = QFile::encodeName(folder.write(u"d.txt"_s, Delivery));
    const QByteArray program = QFile::encodeName(Program);
    const QByteArray data = QFile::encodeName(folder.path());

    int terminal = -1;
    // forkpty gives the child a new terminal as its controlling terminal, so the program sees a
    // terminal on its standard input and output; the parent talks to it through terminal.
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    QVERIFY(child >= 0);
    // The child sets up the environment the way run does and replaces itself with the program. It
    // calls _exit with 127 only if exec failed, so none of the test process's exit handlers run.
    if (child == 0) {
        ::setenv("LANZHOU_DATA_DIR", data.constData(), 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        ::execl(program.constData(), program.constData(), "--import", file.constData(), nullptr);
        ::_exit(127);
    }
    bool reaped = false;
    // Failed checks return from the test early. The guard then kills and reaps the child so it is
    // not left waiting for the password, and in every case it closes the terminal.
    const auto reap = qScopeGuard([&] {
        if (!reaped) {  // a check failed on the way: the program must not wait for input forever
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        ::close(terminal);
    });
    QByteArray seen;
    bool answered = false;
    for (;;) {
        pollfd wait{terminal, POLLIN, 0};
        // Twenty seconds with no output ends the loop.
        if (::poll(&wait, 1, 20000) <= 0)
            break;
        char buffer[512];
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n <= 0)
            break;  // the program has ended: the terminal reports EIO
        seen.append(buffer, n);
        // The program is answered once, on the first sight of the prompt in everything read so
        // far, since the prompt can arrive split over several reads.
        if (!answered && seen.contains(u"请输入启动密码："_s.toUtf8())) {
            answered = true;
            // The program turns echo off after its prompt; the terminal's settings show when.
            const auto echoOff = [terminal] {
                termios settings{};
                return ::tcgetattr(terminal, &settings) == 0 && (settings.c_lflag & ECHO) == 0;
            };
            // Writing before echo is off would let the terminal print the password back, and the
            // check below would fail for that reason.
            QTRY_VERIFY_WITH_TIMEOUT(echoOff(), 10000);
            // Nine bytes: the password and its newline.
            QCOMPARE(::write(terminal, "secret-7\n", 9), ssize_t(9));
        }
    }
    int status = -1;
    // The child is reaped here, so the guard only closes the terminal.
    QCOMPARE(::waitpid(child, &status, 0), child);
    reaped = true;
    QVERIFY2(answered, seen.constData());
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    // Neither the terminal's echo nor the program printed the password.
    QVERIFY2(!seen.contains("secret-7"), seen.constData());
    QVERIFY(seen.contains(u"已导入 2 台"_s.toUtf8()));
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "TestCommandLine.moc"
