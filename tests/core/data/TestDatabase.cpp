// The database wrapper and the rule that places ClientData.Dat.
#include "core/data/DataFileLocation.h"
#include "core/data/Database.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// QTest runs these private slots in the order declared, and each slot with a _data twin runs once
// per row that twin adds, fetching that row's columns by name.
class TestDatabase : public QObject
{
    Q_OBJECT
private slots:
    void pathBesideProgram_data();
    void pathBesideProgram();
    void resolvedPath();

    void boundValuesRoundTrip();
    void boundValuesStoreLikeQuotedLiterals_data();
    void boundValuesStoreLikeQuotedLiterals();
    void columnsByNameIgnoreCase();
    void nullReadsAsEmptyAndZero();
    void failuresRaise();
    void transactionRollsBackOnError();
};

void TestDatabase::pathBesideProgram_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("database");
    // Inside these literals each doubled backslash is one character, so the drive-root row expects
    // C: followed by two backslashes and then ClientData.Dat.
    const QChar win = u'\\';
    const QChar posix = u'/';
    QTest::newRow("folder") << u"C:\\Tools\\Lanzhou.exe"_s << win << u"C:\\Tools\\ClientData.Dat"_s;
    QTest::newRow("deep folder") << u"D:\\a\\b\\c\\x.exe"_s << win << u"D:\\a\\b\\c\\ClientData.Dat"_s;
    // The rows pin the result exactly, odd cases included: a drive root or a doubled separator
    // before the file name leaves two separators ahead of ClientData.Dat, a bare name gets a
    // leading separator, and C: with no backslash gets one.
    QTest::newRow("drive root keeps its backslash") << u"C:\\Lanzhou.exe"_s << win << u"C:\\\\ClientData.Dat"_s;
    QTest::newRow("drive without backslash") << u"C:Lanzhou.exe"_s << win << u"C:\\ClientData.Dat"_s;
    QTest::newRow("share") << u"\\\\srv\\share\\x.exe"_s << win << u"\\\\srv\\share\\ClientData.Dat"_s;
    QTest::newRow("doubled backslash is a root") << u"C:\\a\\\\x.exe"_s << win << u"C:\\a\\\\\\ClientData.Dat"_s;
    QTest::newRow("bare name") << u"x.exe"_s << win << u"\\ClientData.Dat"_s;
    // Only the separator passed in splits the path: the forward slash stays inside a name, so the
    // cut falls at the backslash after C: and the drive-root result follows.
    QTest::newRow("slashes are plain characters on Windows") << u"C:\\a/b.exe"_s << win << u"C:\\\\ClientData.Dat"_s;
    QTest::newRow("posix folder") << u"/opt/lanzhou/lanzhou"_s << posix << u"/opt/lanzhou/ClientData.Dat"_s;
    QTest::newRow("posix root") << u"/lanzhou"_s << posix << u"/ClientData.Dat"_s;
    // With the POSIX separator a colon is no drive marker, and a program in the root gives a
    // single slash, unlike the Windows drive root.
    QTest::newRow("posix colon is a plain character") << u"/a:b/lanzhou"_s << posix << u"/a:b/ClientData.Dat"_s;
    QTest::newRow("posix non-ASCII folder")
        << u"/home/张三/岚舟/lanzhou"_s << posix << u"/home/张三/岚舟/ClientData.Dat"_s;
}

void TestDatabase::pathBesideProgram()
{
    QFETCH(QString, program);
    QFETCH(QChar, separator);
    QFETCH(QString, database);
    // Whole strings are compared, so the helper must keep the given separator and any doubled
    // separators exactly as they come.
    QCOMPARE(DatabasePathBeside(program, separator), database);
}

void TestDatabase::resolvedPath()
{
    // Every path below lives under this temporary folder, which is removed with its contents when
    // the test returns.
    QTemporaryDir dir;
    const QString programDir = dir.filePath(u"bin"_s);
    QVERIFY(QDir().mkpath(programDir));
    const QString program = programDir + u"/lanzhou"_s;

    // The environment setting wins over the program's own folder, and the folder it names, two
    // levels not yet present, must be created by the resolver.
    qputenv("LANZHOU_DATA_DIR", dir.filePath(u"data/sub"_s).toUtf8());
    QCOMPARE(ResolveDatabasePath(program), dir.filePath(u"data/sub/ClientData.Dat"_s));
    QVERIFY2(QFileInfo(dir.filePath(u"data/sub"_s)).isDir(), "the configured folder is created");

    // An empty value counts as not set, so the file goes beside the program, whose bin folder
    // exists.
    qputenv("LANZHOU_DATA_DIR", QByteArray());
    QCOMPARE(ResolveDatabasePath(program), programDir + u"/ClientData.Dat"_s);

    // A program folder that cannot take the file falls back to the user's data folder.
    qputenv("XDG_DATA_HOME", dir.filePath(u"xdg"_s).toUtf8());
    // This program's folder was never made, so the resolver falls back to XDG_DATA_HOME plus
    // lanzhou and creates that folder.
    QCOMPARE(ResolveDatabasePath(dir.filePath(u"missing/lanzhou"_s)), dir.filePath(u"xdg/lanzhou/ClientData.Dat"_s));
    QVERIFY(QFileInfo(dir.filePath(u"xdg/lanzhou"_s)).isDir());

    // An installed program (its shared files in <prefix>/share/lanzhou) keeps the file in the user's
    // data folder even where it could write beside itself, as root can in /usr/bin.
    const QString installed = dir.filePath(u"usr/bin/lanzhou"_s);
    QVERIFY(QDir().mkpath(dir.filePath(u"usr/bin"_s)));
    QVERIFY(QDir().mkpath(dir.filePath(u"usr/share/lanzhou"_s)));
    QCOMPARE(ResolveDatabasePath(installed), dir.filePath(u"xdg/lanzhou/ClientData.Dat"_s));
    // For an installed copy the resolver must not create the file beside the program, though
    // usr/bin exists.
    QVERIFY(!QFileInfo::exists(dir.filePath(u"usr/bin/ClientData.Dat"_s)));
    // An explicit folder still wins over the installed rule.
    qputenv("LANZHOU_DATA_DIR", dir.filePath(u"chosen"_s).toUtf8());
    QCOMPARE(ResolveDatabasePath(installed), dir.filePath(u"chosen/ClientData.Dat"_s));
    // Environment variables are process-wide, so both are reset before the next slot runs; the
    // folders they point into vanish with the temporary folder.
    qputenv("LANZHOU_DATA_DIR", QByteArray());
    qunsetenv("XDG_DATA_HOME");
}

namespace {
// Gives each test its own empty database file with table T; dir is declared before db, so the
// folder exists when db opens and is destroyed only after db.
struct ScratchDb
{
    QTemporaryDir dir;
    Database db;
    ScratchDb()
    {
        db.open(dir.filePath(u"t.db"_s));
        // The four columns carry different SQLite affinities: varchar(255) and Text give text
        // affinity, integer gives integer affinity, and Memo, matching no affinity keyword, gives
        // numeric affinity.
        db.executeScript(u"create table T( a varchar (255), m Memo, t Text, i integer);"_s);
    }
};
}  // namespace

void TestDatabase::boundValuesRoundTrip()
{
    ScratchDb s;
    // The value mixes a quote, a statement break, a comment marker, CJK text and a character
    // needing a surrogate pair in UTF-16, so splicing into SQL text or a lossy encoding would
    // change or lose the row.
    const QString tricky = u"O'Brien'; DROP TABLE T; -- 岚舟 \U0001F600"_s;
    s.db.execute(u"INSERT INTO T (a, m) VALUES (?, ?)"_s, tricky, tricky);
    Statement q = s.db.prepare(u"SELECT * FROM T WHERE a=?"_s);
    // bindAll fills the placeholders in order; the match must find exactly the one inserted row,
    // which the last next() confirms.
    q.bindAll(tricky);
    QVERIFY(q.next());
    QCOMPARE(q.text(u"a"_s), tricky);
    QCOMPARE(q.text(u"m"_s), tricky);
    QVERIFY(!q.next());
}

void TestDatabase::boundValuesStoreLikeQuotedLiterals_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("leading zeros") << u"0001"_s;
    QTest::newRow("decimal") << u"1.50"_s;
    QTest::newRow("text") << u"Administrator"_s;
    QTest::newRow("blank padded number") << u" 42 "_s;
    // A null QString must store as empty text like the literal '' does, not as NULL, since typeof
    // is compared and the WHERE count below must reach two.
    QTest::newRow("empty") << QString();
    QTest::newRow("huge number") << u"99999999999999999999"_s;
}

// A value bound as text must be stored exactly as the same value written as a quoted literal,
// column affinity included: Memo columns turn number-like text into numbers.
void TestDatabase::boundValuesStoreLikeQuotedLiterals()
{
    QFETCH(QString, value);
    ScratchDb s;
    QString literal = value;
    literal.replace(u"'"_s, u"''"_s);
    // The literal row doubles each quote as SQL requires while the bound row passes the raw value;
    // for 0001 the Memo column's numeric affinity stores the literal as integer 1, so the bound
    // text must become integer 1 too, while a and t keep 0001.
    s.db.executeScript(u"INSERT INTO T (a, m, t) VALUES ('%1', '%1', '%1');"_s.arg(literal));
    s.db.execute(u"INSERT INTO T (a, m, t) VALUES (?, ?, ?)"_s, value, value, value);
    Statement q = s.db.prepare(u"SELECT typeof(a) ta, a, typeof(m) tm, m, typeof(t) tt, t FROM T"_s);
    QVERIFY(q.next());
    QStringList first;
    // Six columns: the type name and then the value of a, m and t in turn, read by index.
    for (int c = 0; c < 6; ++c)
        first << q.text(c);
    QVERIFY(q.next());
    QStringList second;
    for (int c = 0; c < 6; ++c)
        second << q.text(c);
    QCOMPARE(second, first);
    // The same comparison holds in a WHERE clause.
    Statement w = s.db.prepare(u"SELECT count(*) FROM T WHERE m=?"_s);
    w.bindAll(value);
    QVERIFY(w.next());
    // Both rows must match the bound value, so a bound comparison follows the same conversion as a
    // bound insert.
    QCOMPARE(w.integer(0), 2);
}

void TestDatabase::columnsByNameIgnoreCase()
{
    ScratchDb s;
    // execute takes parameters of mixed types, here a string and an int.
    s.db.execute(u"INSERT INTO T (a, i) VALUES (?, ?)"_s, u"x"_s, 7);
    Statement q = s.db.prepare(u"SELECT * FROM T"_s);
    QVERIFY(q.next());
    // Lookup by name ignores case, and an integer value read as text comes back as its decimal
    // digits.
    QCOMPARE(q.text(u"A"_s), u"x"_s);
    QCOMPARE(q.integer(u"I"_s), 7);
    QCOMPARE(q.text(u"I"_s), u"7"_s);
    // An unknown name gives -1 from column(), but a typed reader given that name throws
    // DatabaseError.
    QCOMPARE(q.column(u"nope"_s), -1);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q.text(u"nope"_s));
}

void TestDatabase::nullReadsAsEmptyAndZero()
{
    ScratchDb s;
    // Only a is given, and as NULL, so both a and i are NULL in the one row.
    s.db.executeScript(u"INSERT INTO T (a) VALUES (NULL);"_s);
    Statement q = s.db.prepare(u"SELECT * FROM T"_s);
    QVERIFY(q.next());
    QVERIFY(q.isNull(q.column(u"a"_s)));
    // NULL text reads as a null QString and NULL integer as 0, so only isNull tells NULL apart
    // from those values.
    QCOMPARE(q.text(u"a"_s), QString());
    QCOMPARE(q.integer(u"i"_s), 0);
}

void TestDatabase::failuresRaise()
{
    ScratchDb s;
    // Each failure surfaces as DatabaseError: a bad statement at prepare, a duplicate table in a
    // script, use of a Database never opened, and opening a directory, which fails at open itself.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, s.db.prepare(u"SELECT * FROM Missing"_s));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, s.db.executeScript(u"create table T(a);"_s));
    Database closed;
    QVERIFY_THROWS_EXCEPTION(DatabaseError, closed.prepare(u"SELECT 1"_s));
    Database folder;
    QVERIFY_THROWS_EXCEPTION(DatabaseError, folder.open(s.dir.path()));

    // A file that is not a database fails on first use, with the engine's reason.
    QFile junk(s.dir.filePath(u"junk.Dat"_s));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    Database bad;
    // Opening a junk file succeeds because SQLite reads the file header only on first use, so the
    // error comes from prepare.
    bad.open(junk.fileName());
    try {
        bad.prepare(u"SELECT * FROM Global"_s);
        QFAIL("reading a file that is not a database must fail");
    } catch (const DatabaseError& e) {
        // The engine's own message travels in the exception, and QVERIFY2 prints it if the
        // expected words are missing.
        QVERIFY2(e.message().contains(u"not a database"_s), qPrintable(e.message()));
    }
}

void TestDatabase::transactionRollsBackOnError()
{
    ScratchDb s;
    // The body throws after its first insert succeeds; transaction must roll back and let the
    // DatabaseError through, so the count below stays 0.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, s.db.transaction([&] {
        s.db.execute(u"INSERT INTO T (a) VALUES (?)"_s, u"kept?"_s);
        s.db.executeScript(u"INSERT INTO Missing VALUES (1);"_s);
    }));
    Statement q = s.db.prepare(u"SELECT count(*) FROM T"_s);
    QVERIFY(q.next());
    QCOMPARE(q.integer(0), 0);

    // A commit that fails leaves no transaction open behind it.
    s.db.executeScript(u"PRAGMA foreign_keys=ON;"
                       "create table P(k integer primary key);"
                       "create table C(k integer references P(k) deferrable initially deferred);"_s);
    // The deferred foreign key is checked only at COMMIT, so the orphan child insert itself
    // succeeds and the error must come from the commit.
    QVERIFY_THROWS_EXCEPTION(DatabaseError,
                             s.db.transaction([&] { s.db.executeScript(u"INSERT INTO C VALUES (7);"_s); }));
    s.db.executeScript(u"BEGIN; ROLLBACK;"_s);  // would fail inside a transaction left open

    // A body that returns normally commits; the count is 1 because the earlier kept? row was
    // rolled back.
    s.db.transaction([&] { s.db.execute(u"INSERT INTO T (a) VALUES (?)"_s, u"kept"_s); });
    Statement r = s.db.prepare(u"SELECT count(*) FROM T"_s);
    QVERIFY(r.next());
    QCOMPARE(r.integer(0), 1);
}

// Builds a main that runs the slots under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestDatabase)
#include "TestDatabase.moc"
