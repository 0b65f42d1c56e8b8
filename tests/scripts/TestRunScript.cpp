// Where scripts/run.sh keeps the data: the part of the script that chooses the folder and moves a data
// file from the build folder, run by bash as the script runs it, over a scratch home and build folder.
#include "core/data/Database.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {
const QString Scripts = QStringLiteral(SCRIPTS_DIR);

struct Ran
{
    int Status = -1;
    QString Output;   // standard output and error
    QString DataDir;  // LANZHOU_DATA_DIR as the program would get it
};

// use_user_data_dir of scripts/common.sh, as run.sh calls it, with HOME and the settings given.
Ran useUserDataDir(const QString& home, const QString& build, const QString& xdgDataHome, const QString& setting)
{
    QProcess bash;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home);
    environment.remove(u"XDG_DATA_HOME"_s);
    if (!xdgDataHome.isEmpty())
        environment.insert(u"XDG_DATA_HOME"_s, xdgDataHome);
    environment.remove(u"LANZHOU_DATA_DIR"_s);
    if (!setting.isEmpty())
        environment.insert(u"LANZHOU_DATA_DIR"_s, setting);
    bash.setProcessEnvironment(environment);
    bash.setProcessChannelMode(QProcess::MergedChannels);
    bash.start(u"bash"_s, {u"-c"_s,
                           u"source \"$0/common.sh\" && use_user_data_dir \"$1\" && "
                           "printf 'LANZHOU_DATA_DIR=%s\\n' \"$(printenv LANZHOU_DATA_DIR)\""_s,
                           Scripts, build});
    Ran ran;
    if (!bash.waitForFinished(30000))
        return ran;
    ran.Status = bash.exitCode();
    const QStringList lines = QString::fromLocal8Bit(bash.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        if (line.startsWith(u"LANZHOU_DATA_DIR="_s))
            ran.DataDir = line.mid(17);
        else
            ran.Output += line + u'\n';
    }
    return ran;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList servers(const QString& path)
{
    Database db;
    db.open(path);
    QStringList ips;
    Statement rows = db.prepare(u"SELECT IP FROM Servers ORDER BY IP"_s);
    while (rows.next())
        ips.append(rows.text(0));
    return ips;
}

int modeOf(const QString& path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

enum Old
{
    NoFile,
    Closed,   // as a program that ended leaves it
    WithLog,  // with changes still in its write-ahead log, as a program that was killed leaves it
    InUse     // held by a running program
};
}  // namespace

class TestRunScript : public QObject
{
    Q_OBJECT
private slots:
    void dataFolder_data();
    void dataFolder();
};

void TestRunScript::dataFolder_data()
{
    QTest::addColumn<int>("old");         // what the build folder holds
    QTest::addColumn<bool>("newExists");  // a data file in the user's folder already
    QTest::addColumn<bool>("xdg");        // XDG_DATA_HOME set
    QTest::addColumn<bool>("setting");    // LANZHOU_DATA_DIR set
    QTest::addColumn<bool>("moved");
    QTest::addColumn<QString>("said");  // what the script says besides where the data is

    QTest::newRow("no data file in the build folder") << int(NoFile) << false << false << false << false << QString();
    QTest::newRow("a data file from before")
        << int(Closed) << false << false << false << true << u"Moved the data file"_s;
    QTest::newRow("with changes in its write-ahead log")
        << int(WithLog) << false << false << false << true << u"Moved the data file"_s;
    QTest::newRow("to XDG_DATA_HOME") << int(Closed) << false << true << false << true << u"Moved the data file"_s;
    QTest::newRow("a data file in the user's folder already")
        << int(Closed) << true << false << false << false << u"exists already"_s;
    QTest::newRow("in use by a program started from the build folder")
        << int(InUse) << false << false << false << false << u"has it open"_s;
    QTest::newRow("LANZHOU_DATA_DIR set") << int(Closed) << false << false << true << false << QString();
}

void TestRunScript::dataFolder()
{
    QFETCH(int, old);
    QFETCH(bool, newExists);
    QFETCH(bool, xdg);
    QFETCH(bool, setting);
    QFETCH(bool, moved);
    QFETCH(QString, said);

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString home = scratch.filePath(u"home"_s);
    const QString build = scratch.filePath(u"build"_s);
    const QString xdgDataHome = xdg ? scratch.filePath(u"xdg-data"_s) : QString();
    const QString configured = setting ? scratch.filePath(u"configured"_s) : QString();
    const QString userFolder = (xdg ? xdgDataHome : home + u"/.local/share"_s) + u"/lanzhou"_s;
    const QString expectedFolder = setting ? configured : userFolder;
    QVERIFY(QDir().mkpath(home) && QDir().mkpath(build));
    const QString oldFile = build + u"/ClientData.Dat"_s;
    const QString newFile = userFolder + u"/ClientData.Dat"_s;

    QStringList stored;
    if (old != NoFile) {
        // Made elsewhere and copied in, so that its write-ahead log can be copied while still open.
        const QString made = scratch.filePath(u"made.Dat"_s);
        Database db;
        db.open(made);
        db.useWriteAheadLog();
        db.executeScript(u"CREATE TABLE Servers (IP TEXT); INSERT INTO Servers VALUES ('10.0.0.1');"
                         "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA wal_autocheckpoint=0;"_s);
        db.execute(u"INSERT INTO Servers VALUES ('10.0.0.2')"_s);
        stored = {u"10.0.0.1"_s, u"10.0.0.2"_s};
        if (old == WithLog) {
            QVERIFY(QFile(made + u"-wal"_s).size() > 0);
            QVERIFY(QFile::copy(made + u"-wal"_s, oldFile + u"-wal"_s));
        } else {
            db.close();  // the log is folded into the file
        }
        QVERIFY(QFile::copy(made, oldFile));
    }
    QLockFile running(oldFile + u".lock"_s);
    if (old == InUse)
        QVERIFY(running.lock());
    if (newExists) {
        QVERIFY(QDir().mkpath(userFolder));
        QFile other(newFile);
        QVERIFY(other.open(QIODevice::WriteOnly) && other.write("the user's own data") > 0);
    }
    const QByteArray oldBefore = contents(oldFile);
    const QByteArray newBefore = contents(newFile);

    const Ran ran = useUserDataDir(home, build, xdgDataHome, configured);
    QCOMPARE(ran.Status, 0);
    QCOMPARE(ran.DataDir, expectedFolder);
    QVERIFY2(ran.Output.contains(u"Data file: "_s + expectedFolder + u"/ClientData.Dat"_s), qPrintable(ran.Output));
    if (said.isEmpty())
        QVERIFY2(!ran.Output.contains(u"Moved"_s) && !ran.Output.contains(u"Note"_s), qPrintable(ran.Output));
    else
        QVERIFY2(ran.Output.contains(said) && ran.Output.contains(oldFile), qPrintable(ran.Output));

    if (moved) {
        for (const QString& left : {oldFile, oldFile + u"-wal"_s, oldFile + u"-shm"_s, oldFile + u".lock"_s})
            QVERIFY2(!QFile::exists(left), qPrintable(left));
        QVERIFY2(ran.Output.contains(newFile), qPrintable(ran.Output));
        QCOMPARE(servers(newFile), stored);  // the write-ahead log's changes too
        QCOMPARE(modeOf(newFile), 0600);
        QCOMPARE(modeOf(userFolder), 0700);
        QCOMPARE(QDir(userFolder).entryList(QDir::Files | QDir::Hidden), QStringList({u"ClientData.Dat"_s}));
        // Once: the next start says nothing of it and leaves the file as it is.
        const QByteArray movedFile = contents(newFile);
        const Ran again = useUserDataDir(home, build, xdgDataHome, configured);
        QCOMPARE(again.Status, 0);
        QVERIFY2(!again.Output.contains(u"Moved"_s) && !again.Output.contains(u"Note"_s), qPrintable(again.Output));
        QCOMPARE(contents(newFile), movedFile);
    } else {
        // Nothing replaced, nothing taken away.
        QCOMPARE(QFile::exists(oldFile), old != NoFile);
        QCOMPARE(contents(oldFile), oldBefore);
        QCOMPARE(QFile::exists(newFile), newExists);
        QCOMPARE(contents(newFile), newBefore);
    }
}

QTEST_GUILESS_MAIN(TestRunScript)

#include "TestRunScript.moc"
