// Where the program finds the files installed with it: an installed tree under any prefix, and a
// program run from its build folder.
#include "core/data/ProgramFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestProgramFiles : public QObject
{
    Q_OBJECT
private slots:
    void layouts_data();
    void layouts();
};

void TestProgramFiles::layouts_data()
{
    // Paths below a scratch folder; "" stands for none.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("files");  // what the layout holds besides the program
    QTest::addColumn<QString>("dataFolder");
    QTest::addColumn<QString>("helper");
    QTest::addColumn<QString>("help");

    QTest::newRow("installed") << u"usr/bin/lanzhou"_s
                               << QStringList{u"usr/share/lanzhou/help/3389.html"_s,
                                              u"usr/libexec/lanzhou/lanzhou-echo"_s}
                               << u"usr/share/lanzhou"_s << u"usr/libexec/lanzhou/lanzhou-echo"_s
                               << u"usr/share/lanzhou/help/3389.html"_s;
    QTest::newRow("installed under another prefix")
        << u"opt/tools/bin/lanzhou"_s << QStringList{u"opt/tools/share/lanzhou/help/3389.html"_s}
        << u"opt/tools/share/lanzhou"_s << u"opt/tools/libexec/lanzhou/lanzhou-echo"_s
        << u"opt/tools/share/lanzhou/help/3389.html"_s;
    // Its help page removed: still installed, the help button then goes to the web page.
    QTest::newRow("installed, no help page")
        << u"usr/bin/lanzhou"_s << QStringList{u"usr/share/lanzhou/other"_s} << u"usr/share/lanzhou"_s
        << u"usr/libexec/lanzhou/lanzhou-echo"_s << QString();
    // A help page beside an installed program is no reason to look there.
    QTest::newRow("installed, a stray page beside it")
        << u"usr/bin/lanzhou"_s << QStringList{u"usr/share/lanzhou/other"_s, u"usr/bin/help/3389.html"_s}
        << u"usr/share/lanzhou"_s << u"usr/libexec/lanzhou/lanzhou-echo"_s << QString();
    QTest::newRow("build folder") << u"build/lanzhou"_s
                                  << QStringList{u"build/help/3389.html"_s, u"build/lanzhou-echo"_s} << QString()
                                  << u"build/lanzhou-echo"_s << u"build/help/3389.html"_s;
    // share/lanzhou of a project checkout is no installed tree for build/lanzhou.
    QTest::newRow("build folder beside a share folder")
        << u"build/lanzhou"_s << QStringList{u"share/lanzhou/help/3389.html"_s} << QString() << u"build/lanzhou-echo"_s
        << QString();
    QTest::newRow("a bin folder alone") << u"bin/lanzhou"_s << QStringList() << QString() << u"bin/lanzhou-echo"_s
                                        << QString();
}

void TestProgramFiles::layouts()
{
    QFETCH(QString, program);
    QFETCH(QStringList, files);
    QFETCH(QString, dataFolder);
    QFETCH(QString, helper);
    QFETCH(QString, help);
    QTemporaryDir dir;
    const auto at = [&](const QString& path) { return path.isEmpty() ? QString() : dir.filePath(path); };
    files.append(program);
    for (const QString& file : std::as_const(files)) {
        QVERIFY(QDir().mkpath(QFileInfo(at(file)).absolutePath()));
        QFile made(at(file));
        QVERIFY(made.open(QIODevice::WriteOnly));
    }
    QCOMPARE(ProgramFiles::InstalledDataFolder(at(program)), at(dataFolder));
    QCOMPARE(ProgramFiles::EchoHelper(at(program)), at(helper));
    QCOMPARE(ProgramFiles::HelpPage(at(program)), at(help));
}

QTEST_GUILESS_MAIN(TestProgramFiles)
#include "TestProgramFiles.moc"
