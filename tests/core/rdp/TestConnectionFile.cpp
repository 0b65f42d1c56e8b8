// The connection file's text, its name, the client's switches and the protected password.
#include "platform/Platform.h"
#include "core/rdp/ProtectedPassword.h"
#include "core/rdp/ConnectionFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

ConnectionFileOptions sampleOptions()
{
    ConnectionFileOptions options;
    options.Resolution = u"1024x768"_s;
    options.Warnings = 2;
    options.LocalDisk = true;
    options.ShowWallpaper = false;
    options.FullScreen = false;
    return options;
}

QStringList linesStartingWith(const QStringList& lines, const QString& prefix)
{
    QStringList result;
    for (const QString& line : lines) {
        if (line.startsWith(prefix))
            result << line;
    }
    return result;
}

QByteArray unprotect(const QString& hex)
{
    return Platform::UnprotectForUser(QByteArray::fromHex(hex.toLatin1())).value_or("<not readable>");
}

mode_t modeOf(const QString& path)
{
    struct stat info
    {
    };
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode;
}

}  // namespace

class TestConnectionFile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void sampleFileByteForByte();
    void localDisks_data();
    void localDisks();
    void resolutions_data();
    void resolutions();
    void maximizedFillsTheScreenBelowTheCaptionAndTaskbar();
    void unreadableResolutionIsAnError_data();
    void unreadableResolutionIsAnError();
    void warningLine_data();
    void warningLine();
    void optionLines();
    void emptyPortKeepsTheColon();
    void valuesCannotBreakALine_data();
    void valuesCannotBreakALine();

    void fileNames_data();
    void fileNames();
    void clientSwitches_data();
    void clientSwitches();
    void sessionTitle_data();
    void sessionTitle();
    void batchLines();

    void bytesToHex_data();
    void bytesToHex();
    void protectedPasswordReadsBackForThisUserOnly_data();
    void protectedPasswordReadsBackForThisUserOnly();
    void protectionKeyIsPrivate();
    void foreignOrLooseKeyFileIsNotUsed();

    void connectionFolderIsPrivate();
    void connectionFolderRefusesALink();
    void sharedTemporaryFolderTakenByALink();
    void privateFileReplacesWithoutFollowingLinks();

private:
    QTemporaryDir home_;
};

void TestConnectionFile::initTestCase()
{
    QVERIFY(home_.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.filePath(u"config"_s)));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home_.filePath(u"run"_s)));
    QVERIFY(QDir().mkpath(home_.filePath(u"run"_s)));
}

void TestConnectionFile::sampleFileByteForByte()
{
    const QByteArray expected = "desktopwidth:i:1024\r\n"
                                "desktopheight:i:768\r\n"
                                "winposstr:s:0,1,0,0,1044,808\r\n"
                                "connection type:i:7\r\n"
                                "autoreconnection enabled:i:1\r\n"
                                "session bpp:i:32\r\n"
                                "prompt for credentials:i:0\r\n"
                                "negotiate security layer:i:1\r\n"
                                "remoteapplicationmode:i:0\r\n"
                                "gatewayusagemethod:i:4\r\n"
                                "gatewaycredentialssource:i:4\r\n"
                                "compression:i:1\r\n"
                                "keyboardhook:i:2\r\n"
                                "redirectclipboard:i:1\r\n"
                                "redirectdrives:i:1\r\n"
                                "devicestoredirect:s:\r\n"
                                "redirectprinters:i:0\r\n"
                                "redirectcomports:i:0\r\n"
                                "redirectsmartcards:i:0\r\n"
                                "displayconnectionbar:i:1\r\n"
                                "autoreconnection enabled:i:1\r\n"
                                "autoreconnection enabled:i:2\r\n"
                                "domain:s:\r\n"
                                "alternate shell:s:\r\n"
                                "shell working directory:s:\r\n"
                                "disable full window drag:i:1\r\n"
                                "disable menu anims:i:1\r\n"
                                "disable themes:i:0 \r\n"
                                "disable cursor setting:i:0\r\n"
                                "Use Multimon:i:0\r\n"
                                "bitmapcachepersistenable:i:1\r\n"
                                "authentication level:i:2\r\n"
                                "prompt for credentials:i:0\r\n"
                                "promptcredentialonce:i:1\r\n"
                                "full address:s:10.0.0.5:3389\r\n"
                                "username:s:Administrator\r\n"
                                "password 51:b:01AB\r\n"
                                "audiomode:i:2\r\n"
                                "drivestoredirect:s:*\r\n"
                                "disable wallpaper:i:1\r\n"
                                "screen mode id:i:1\r\n"
                                "allow font smoothing:i:1\r\n"
                                "disable themes:i:1\r\n";
    const QStringList lines = RdpFile::Lines(sampleOptions(), u"10.0.0.5"_s, u"3389"_s, u"Administrator"_s, u"01AB"_s);
    QCOMPARE(lines.size(), 43);
    QCOMPARE(RdpFile::Encode(lines), expected);
}

void TestConnectionFile::localDisks_data()
{
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("redirect");
    QTest::addColumn<QString>("list");
    QTest::newRow("ticked: every local drive") << true << u"redirectdrives:i:1"_s << u"drivestoredirect:s:*"_s;
#ifdef Q_OS_WIN
    QTest::newRow("not ticked") << false << u"redirectdrives:i:1"_s << u"drivestoredirect:s:"_s;
#else
    // FreeRDP would share every removable medium for "1" and an empty list.
    QTest::newRow("not ticked: none") << false << u"redirectdrives:i:0"_s << u"drivestoredirect:s:"_s;
#endif
}

void TestConnectionFile::localDisks()
{
    QFETCH(bool, ticked);
    QFETCH(QString, redirect);
    QFETCH(QString, list);
    ConnectionFileOptions options = sampleOptions();
    options.LocalDisk = ticked;
    const QStringList lines = RdpFile::Lines(options, u"10.0.0.5"_s, u"3389"_s, u"a"_s, u"01AB"_s);
    QCOMPARE(lines.size(), 43);
    QCOMPARE(lines[14], redirect);  // where the design puts it
    QCOMPARE(linesStartingWith(lines, u"redirectdrives"_s), QStringList{redirect});
    QCOMPARE(linesStartingWith(lines, u"drivestoredirect"_s), QStringList{list});
}

void TestConnectionFile::resolutions_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("window");
    QTest::newRow("800x600") << u"800x600"_s << u"800"_s << u"600"_s << u"820,640"_s;
    QTest::newRow("1366x768") << u"1366x768"_s << u"1366"_s << u"768"_s << u"1386,808"_s;
    QTest::newRow("1920x1080") << u"1920x1080"_s << u"1920"_s << u"1080"_s << u"1940,1120"_s;
    QTest::newRow("blanks around the numbers") << u" 1280 x 720 "_s << u"1280"_s << u"720"_s << u"1300,760"_s;
}

void TestConnectionFile::resolutions()
{
    QFETCH(QString, item);
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(QString, window);
    ConnectionFileOptions options = sampleOptions();
    options.Resolution = item;
    const QStringList lines = RdpFile::Lines(options, u"h"_s, u"1"_s, u"a"_s, {});
    QCOMPARE(lines.mid(0, 3), QStringList({u"desktopwidth:i:"_s + width, u"desktopheight:i:"_s + height,
                                           u"winposstr:s:0,1,0,0,"_s + window}));
}

void TestConnectionFile::maximizedFillsTheScreenBelowTheCaptionAndTaskbar()
{
    ConnectionFileOptions options = sampleOptions();
    options.Maximized = true;
    options.Resolution = u"最大化"_s;
    options.ScreenWidth = 1920;
    options.ScreenHeight = 1080;
    options.CaptionHeight = 23;
    options.TaskbarHeight = 40;
    const QStringList lines = RdpFile::Lines(options, u"h"_s, u"1"_s, u"a"_s, {});
    QCOMPARE(lines.mid(0, 2), QStringList({u"desktopwidth:i:1920"_s, u"desktopheight:i:1017"_s}));
    QVERIFY(linesStartingWith(lines, u"winposstr"_s).isEmpty());
    QCOMPARE(lines.size(), 42);
}

void TestConnectionFile::unreadableResolutionIsAnError_data()
{
    QTest::addColumn<QString>("item");
    QTest::newRow("no x") << u"1024"_s;
    QTest::newRow("word") << u"widex768"_s;
    QTest::newRow("empty height") << u"1024x"_s;
    QTest::newRow("second x") << u"1024x768x2"_s;
}

void TestConnectionFile::unreadableResolutionIsAnError()
{
    QFETCH(QString, item);
    ConnectionFileOptions options = sampleOptions();
    options.Resolution = item;
    QVERIFY_THROWS_EXCEPTION(RdpFileError, RdpFile::Lines(options, u"h"_s, u"1"_s, u"a"_s, {}));
}

void TestConnectionFile::warningLine_data()
{
    QTest::addColumn<int>("waring");
    QTest::addColumn<QStringList>("reconnectLines");
    const QString on = u"autoreconnection enabled:i:1"_s;
    QTest::newRow("ignored") << 0 << QStringList{on, on, u"autoreconnection enabled:i:0"_s};
    QTest::newRow("warned") << 2 << QStringList{on, on, u"autoreconnection enabled:i:2"_s};
    QTest::newRow("hand-edited 1") << 1 << QStringList{on, on};
    QTest::newRow("hand-edited -3") << -3 << QStringList{on, on};
}

void TestConnectionFile::warningLine()
{
    QFETCH(int, waring);
    QFETCH(QStringList, reconnectLines);
    ConnectionFileOptions options = sampleOptions();
    options.Warnings = waring;
    const QStringList lines = RdpFile::Lines(options, u"h"_s, u"1"_s, u"a"_s, {});
    QCOMPARE(linesStartingWith(lines, u"autoreconnection enabled"_s), reconnectLines);
    QCOMPARE(lines.size(), 40 + reconnectLines.size());
}

void TestConnectionFile::optionLines()
{
    ConnectionFileOptions options = sampleOptions();
    options.LocalDisk = false;
    options.ShowWallpaper = true;
    options.FullScreen = true;
    QStringList lines = RdpFile::Lines(options, u"h"_s, u"1"_s, u"a"_s, {});
    QCOMPARE(lines.mid(lines.size() - 6),
             QStringList({u"audiomode:i:2"_s, u"drivestoredirect:s:"_s, u"disable wallpaper:i:0"_s,
                          u"screen mode id:i:0"_s, u"allow font smoothing:i:1"_s, u"disable themes:i:1"_s}));
    QCOMPARE(linesStartingWith(lines, u"disable themes"_s),
             QStringList({u"disable themes:i:0 "_s, u"disable themes:i:1"_s}));
    QCOMPARE(linesStartingWith(lines, u"prompt for credentials"_s).size(), 2);
}

void TestConnectionFile::emptyPortKeepsTheColon()
{
    const QStringList lines = RdpFile::Lines(sampleOptions(), u"10.0.0.5"_s, {}, {}, {});
    QCOMPARE(linesStartingWith(lines, u"full address"_s), QStringList{u"full address:s:10.0.0.5:"_s});
    QCOMPARE(linesStartingWith(lines, u"username"_s), QStringList{u"username:s:"_s});
    QCOMPARE(linesStartingWith(lines, u"password 51"_s), QStringList{u"password 51:b:"_s});
}

void TestConnectionFile::valuesCannotBreakALine_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("user");
    // FreeRDP takes a line that starts with "/" as one of its switches.
    QTest::newRow("line feed") << u"10.0.0.5\n/drive:all,/"_s << u"admin"_s << u"10.0.0.5/drive:all,/:3389"_s
                               << u"admin"_s;
    QTest::newRow("carriage return") << u"10.0.0.5"_s << u"admin\r\n/p:x"_s << u"10.0.0.5:3389"_s << u"admin/p:x"_s;
    QTest::newRow("tab and nul") << u"10.0.0.5\t"_s << u"ad\0min"_s << u"10.0.0.5:3389"_s << u"admin"_s;
    QTest::newRow("unicode separators") << u"10.0.0.5\u2028"_s << u"ad\u2029min"_s << u"10.0.0.5:3389"_s << u"admin"_s;
    QTest::newRow("blanks stay") << u"10.0.0.5"_s << u" admin "_s << u"10.0.0.5:3389"_s << u" admin "_s;
    // The client splits at the last colon: an IPv6 address goes without brackets.
    QTest::newRow("IPv6 in brackets") << u"[fd00:1::5]"_s << u"admin"_s << u"fd00:1::5:3389"_s << u"admin"_s;
    QTest::newRow("IPv6") << u"fd00:1::5"_s << u"admin"_s << u"fd00:1::5:3389"_s << u"admin"_s;
}

void TestConnectionFile::valuesCannotBreakALine()
{
    QFETCH(QString, ip);
    QFETCH(QString, account);
    QFETCH(QString, address);
    QFETCH(QString, user);
    const QStringList lines = RdpFile::Lines(sampleOptions(), ip, u"3389"_s, account, u"AB"_s);
    QCOMPARE(lines.size(), 43);
    QCOMPARE(linesStartingWith(lines, u"full address"_s), QStringList{u"full address:s:"_s + address});
    QCOMPARE(linesStartingWith(lines, u"username"_s), QStringList{u"username:s:"_s + user});
    const QByteArray text = RdpFile::Encode(lines);
    QCOMPARE(text.count("\r\n"), 43);
    QCOMPARE(text.count('\n'), 43);
    QCOMPARE(text.count('\r'), 43);
}

void TestConnectionFile::fileNames_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << u"web1"_s << u"web1-Lanzhou.rdp"_s;
    QTest::newRow("blanks left out") << u" web 1 .local "_s << u"web1.local-Lanzhou.rdp"_s;
    QTest::newRow("quick connect") << u"临时登陆"_s << u"临时登陆-Lanzhou.rdp"_s;
    QTest::newRow("path characters") << u"../../etc/x"_s << u".._.._etc_x-Lanzhou.rdp"_s;
    QTest::newRow("windows path") << u"c:\\a\\b"_s << u"c__a_b-Lanzhou.rdp"_s;
    QTest::newRow("reserved characters") << u"a*b?c\"d<e>f|g"_s << u"a_b_c_d_e_f_g-Lanzhou.rdp"_s;
    QTest::newRow("shell characters") << u"a&b^c%PATH%!x!(y)"_s << u"a_b_c_PATH__x__y_-Lanzhou.rdp"_s;
    // Cut to fit the file system's 255 bytes, whole characters kept: 81 of 3 bytes and the tag's 12.
    QTest::newRow("too long for a file name") << QString(300, u'长') << QString(81, u'长') + u"-Lanzhou.rdp"_s;
    QTest::newRow("too long, outside the BMP") << u"𝄞"_s.repeated(80) << u"𝄞"_s.repeated(60) + u"-Lanzhou.rdp"_s;
    QTest::newRow("line break") << u"a\nb"_s << u"ab-Lanzhou.rdp"_s;
    QTest::newRow("empty") << QString() << u"-Lanzhou.rdp"_s;
}

void TestConnectionFile::fileNames()
{
    QFETCH(QString, host);
    QFETCH(QString, name);
    QCOMPARE(RdpFile::FileName(host), name);
}

void TestConnectionFile::clientSwitches_data()
{
    QTest::addColumn<int>("loginMode");
    QTest::addColumn<QString>("windows");
    QTest::addColumn<QStringList>("freerdp");
    const QString path = u"/run/user/1/lanzhou/web1-Lanzhou.rdp"_s;
    QTest::newRow("default") << 0 << path << QStringList{path, u"/cert:tofu"_s, u"/from-stdin:force"_s};
    QTest::newRow("forced 1") << 1 << u"/admin "_s + path
                              << QStringList{path, u"/admin"_s, u"/cert:tofu"_s, u"/from-stdin:force"_s};
    QTest::newRow("forced 2") << 2 << u"/console "_s + path
                              << QStringList{path, u"/admin"_s, u"/cert:tofu"_s, u"/from-stdin:force"_s};
    QTest::newRow("hand-edited") << 7 << QString() << QStringList();
}

void TestConnectionFile::clientSwitches()
{
    QFETCH(int, loginMode);
    QFETCH(QString, windows);
    QFETCH(QStringList, freerdp);
    const QString path = u"/run/user/1/lanzhou/web1-Lanzhou.rdp"_s;
    QCOMPARE(RdpFile::ClientParameters(loginMode, path), windows);
    QCOMPARE(RdpFile::ClientArguments(loginMode, path), freerdp);
}

void TestConnectionFile::sessionTitle_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("argument");  // empty: none
    QTest::newRow("host name") << u"美国洛杉矶01"_s << u"/t:美国洛杉矶01"_s;
    QTest::newRow("blanks inside") << u"web 1"_s << u"/t:web 1"_s;
    QTest::newRow("line break") << u"web\n/admin"_s << u"/t:web/admin"_s;
    QTest::newRow("blanks only") << u"  "_s << QString();
    QTest::newRow("none") << QString() << QString();
}

void TestConnectionFile::sessionTitle()
{
    QFETCH(QString, title);
    QFETCH(QString, argument);
    const QString path = u"/run/user/1/lanzhou/web1-Lanzhou.rdp"_s;
    const QStringList base{path, u"/cert:tofu"_s, u"/from-stdin:force"_s};
    QCOMPARE(RdpFile::ClientArguments(0, path, title), argument.isEmpty() ? base : base + QStringList{argument});
    QCOMPARE(RdpFile::ClientArguments(7, path, title), QStringList());
}

void TestConnectionFile::batchLines()
{
    const QString path = u"C:\\Users\\A B\\AppData\\Local\\Temp\\web1-Lanzhou.rdp"_s;
    QCOMPARE(RdpFile::Encode(RdpFile::BatchLines(RdpFile::ClientParameters(1, path))),
             QByteArray("@echo off \r\nmstsc.exe /admin C:\\Users\\A B\\AppData\\Local\\Temp\\web1-Lanzhou.rdp\r\n"));
}

void TestConnectionFile::bytesToHex_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("hex");
    QTest::newRow("00 0A FF") << QByteArray("\x00\x0a\xff", 3) << 3 << u"000AFF"_s;
    QTest::newRow("every nibble") << QByteArray::fromHex("0123456789abcdef") << 8 << u"0123456789ABCDEF"_s;
    QTest::newRow("first bytes only") << QByteArray("\x10\x20\x30", 3) << 2 << u"1020"_s;
    QTest::newRow("zero count") << QByteArray("\x10", 1) << 0 << QString();
    QTest::newRow("negative count") << QByteArray("\x10", 1) << -1 << QString();
}

void TestConnectionFile::bytesToHex()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    QFETCH(QString, hex);
    QCOMPARE(BytesToHex(bytes.constData(), count), hex);
}

void TestConnectionFile::protectedPasswordReadsBackForThisUserOnly_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("utf16le");
    QTest::newRow("two letters") << u"ab"_s << QByteArray("a\0b\0", 4);
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("chinese") << u"密码"_s << QByteArray("\xc6\x5b\x01\x78", 4);
}

void TestConnectionFile::protectedPasswordReadsBackForThisUserOnly()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, utf16le);
    const QString first = ProtectPassword(password);
    const QString second = ProtectPassword(password);
    QVERIFY(!first.isEmpty());
    QVERIFY(QRegularExpression(u"^([0-9A-F]{2})+$"_s).match(first).hasMatch());
    QVERIFY(first != second);  // a fresh blob every time
    QCOMPARE(unprotect(first), utf16le);
    QCOMPARE(unprotect(second), utf16le);

    QByteArray tampered = QByteArray::fromHex(first.toLatin1());
    tampered[tampered.size() - 1] = char(tampered.back() ^ 1);
    QVERIFY(!Platform::UnprotectForUser(tampered));
}

void TestConnectionFile::protectionKeyIsPrivate()
{
    QVERIFY(!ProtectPassword(u"x"_s).isEmpty());
    const QString folder = home_.filePath(u"config/lanzhou"_s);
    QCOMPARE(modeOf(folder) & 0777, mode_t(0700));
    QCOMPARE(modeOf(folder + u"/rdp-password.key"_s) & 0777, mode_t(0600));
    QCOMPARE(QFileInfo(folder + u"/rdp-password.key"_s).size(), 32);
}

void TestConnectionFile::foreignOrLooseKeyFileIsNotUsed()
{
    const QString blob = ProtectPassword(u"x"_s);
    const QString key = home_.filePath(u"config/lanzhou/rdp-password.key"_s);
    QVERIFY(QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    QCOMPARE(ProtectPassword(u"x"_s), QString());  // a key others can read protects nothing
    QCOMPARE(unprotect(blob), QByteArray("<not readable>"));
    QVERIFY(QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(unprotect(blob), QByteArray("x\0", 2));
}

void TestConnectionFile::connectionFolderIsPrivate()
{
    const QString folder = Platform::ConnectionFileFolder();
    QCOMPARE(folder, home_.filePath(u"run/lanzhou/"_s));
    QCOMPARE(modeOf(folder) & 0777, mode_t(0700));
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                              QFile::ExeOther));
    QCOMPARE(Platform::ConnectionFileFolder(), folder);
    QCOMPARE(modeOf(folder) & 0777, mode_t(0700));  // tightened again
}

void TestConnectionFile::connectionFolderRefusesALink()
{
    QTemporaryDir run;
    QTemporaryDir elsewhere;
    QVERIFY(QFile::link(elsewhere.path(), run.filePath(u"lanzhou"_s)));
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run.path()));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, Platform::ConnectionFileFolder());
    qputenv("XDG_RUNTIME_DIR", saved);
}

void TestConnectionFile::sharedTemporaryFolderTakenByALink()
{
    QTemporaryDir tmp;
    QTemporaryDir elsewhere;
    const QString usual = tmp.filePath(u"lanzhou-"_s + QString::number(::geteuid()));
    QVERIFY(QFile::link(elsewhere.path(), usual));
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    const QString folder = Platform::ConnectionFileFolder();
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    qputenv("TMPDIR", savedTmp);
    QVERIFY2(folder.startsWith(usual + u'-'), qPrintable(folder));
    QVERIFY(S_ISDIR(modeOf(folder)));
    QCOMPARE(modeOf(folder) & 0777, mode_t(0700));
    QVERIFY(QDir(elsewhere.path()).isEmpty());
}

void TestConnectionFile::privateFileReplacesWithoutFollowingLinks()
{
    const QString folder = Platform::ConnectionFileFolder();
    const QString path = folder + u"web1-Lanzhou.rdp"_s;
    Platform::WritePrivateFile(path, "first\r\n");
    Platform::WritePrivateFile(path, "second\r\n");
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("second\r\n"));
    QCOMPARE(modeOf(path) & 0777, mode_t(0600));

    // A link planted where the file goes is replaced, and what it points to stays as it was.
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(u"target"_s);
    QFile targetFile(target);
    QVERIFY(targetFile.open(QIODevice::WriteOnly));
    targetFile.write("untouched");
    targetFile.close();
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::link(target, path));
    Platform::WritePrivateFile(path, "third\r\n");
    QVERIFY(S_ISREG(modeOf(path)));
    QVERIFY(targetFile.open(QIODevice::ReadOnly));
    QCOMPARE(targetFile.readAll(), QByteArray("untouched"));
    QFile::remove(path);
}

QTEST_GUILESS_MAIN(TestConnectionFile)
#include "TestConnectionFile.moc"
