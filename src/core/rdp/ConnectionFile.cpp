/*
 * Builds the text of a Remote Desktop connection file and the commands that open it. OptionsFor
 * turns stored settings into ConnectionFileOptions, and Lines writes the file's settings from
 * those options and the server's fields. FileName and Encode give the file's name and its
 * CRLF-ended bytes. ClientParameters with BatchLines, or ClientArguments, start the Windows client
 * or FreeRDP with the file. The server fields and the window title pass through LineValue, so none
 * of them can start a new line.
 */
#include "core/rdp/ConnectionFile.h"

#include "core/data/ClientDataFile.h"
#include "core/text/TextRoutines.h"

#include <QStringEncoder>

using namespace Qt::StringLiterals;

namespace {

// The client takes the port from after the last colon and the address from before it, so an IPv6
// address stands without its brackets: "fd00::1:3389". In brackets it would be looked up as a name.
QString FullAddress(const QString& address, const QString& port)
{
    return UnbracketedAddress(address) + u':' + port;
}

// Surrounding blanks are allowed, so " 900" gives 900, while "", "9a" or a value that overflows
// int throws RdpFileError.
int dimension(QStringView text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        throw RdpFileError("resolution is not a whole number");
    return value;
}

QString number(int value)
{
    return QString::number(value);
}

}  // namespace

namespace RdpFile {

QStringList Resolutions()
{
    return {u"800x600"_s,  u"1024x768"_s, u"1152x864"_s, u"1280x720"_s,  u"1280x768"_s,  u"1280x960"_s, u"1366x720"_s,
            u"1366x768"_s, u"1400x900"_s, u"1600x900"_s, u"1680x1080"_s, u"1920x1080"_s, u"最大化"_s};
}

// A stored index outside the list falls back to DefaultResolution. For example, -1 or 20 gives
// "1400x900", and index 12, the last item, sets Maximized.
ConnectionFileOptions OptionsFor(const ConnectionSettings& settings)
{
    const QStringList sizes = Resolutions();
    const int index =
        settings.Resolution >= 0 && settings.Resolution < sizes.size() ? settings.Resolution : DefaultResolution;
    ConnectionFileOptions options;
    options.Maximized = index == sizes.size() - 1;
    options.Resolution = sizes[index];
    options.Warnings = settings.Warnings;
    options.LocalDisk = settings.LocalDisk;
    options.ShowWallpaper = settings.ShowWallpaper;
    options.FullScreen = settings.FullScreen;
    return options;
}

// Drops every Other_Control character (CR, LF and tab among them) and U+2028/U+2029, so "a\r\nb"
// becomes "ab". All other characters are kept in order.
QString LineValue(const QString& value)
{
    QString result;
    result.reserve(value.size());
    for (const QChar c : value) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            continue;
        result.append(c);
    }
    return result;
}

QString DrivesLine(bool localDisks)
{
#ifdef Q_OS_WIN
    Q_UNUSED(localDisks);
    return u"redirectdrives:i:1"_s;  // mstsc shares only the drives that drivestoredirect names
#else
    // FreeRDP shares every removable medium, also one plugged in later, when this says 1 and
    // drivestoredirect is empty: no local drive reaches the server unless the box is ticked.
    return localDisks ? u"redirectdrives:i:1"_s : u"redirectdrives:i:0"_s;
#endif
}

QStringList Lines(const ConnectionFileOptions& options, const QString& IP, const QString& Port, const QString& Account,
                  const QString& PasswordBlob)
{
    QStringList lines;
    lines.reserve(48);
    // Maximized takes the full screen width and subtracts the title bar and taskbar from the
    // height. For example, 1920x1080 with a caption of 30 and a taskbar of 40 gives 1920x1010.
    if (options.Maximized) {
        const int height = options.ScreenHeight - options.CaptionHeight - options.TaskbarHeight;
        lines << u"desktopwidth:i:"_s + number(options.ScreenWidth) << u"desktopheight:i:"_s + number(height);
    } else {
        const qsizetype x = options.Resolution.indexOf(u'x');
        if (x < 0)
            throw RdpFileError("resolution without an x");
        const int width = dimension(QStringView(options.Resolution).left(x));
        const int height = dimension(QStringView(options.Resolution).mid(x + 1));
        // The window position adds 20 to the width and 40 to the height, so "1400x900" writes
        // winposstr 0,1,0,0,1420,940.
        lines << u"desktopwidth:i:"_s + number(width) << u"desktopheight:i:"_s + number(height)
              << u"winposstr:s:0,1,0,0,"_s + number(width + 20) + u',' + number(height + 40);
    }
    lines << u"connection type:i:7"_s << u"autoreconnection enabled:i:1"_s << u"session bpp:i:32"_s
          << u"prompt for credentials:i:0"_s << u"negotiate security layer:i:1"_s << u"remoteapplicationmode:i:0"_s
          << u"gatewayusagemethod:i:4"_s << u"gatewaycredentialssource:i:4"_s << u"compression:i:1"_s
          << u"keyboardhook:i:2"_s << u"redirectclipboard:i:1"_s << DrivesLine(options.LocalDisk)
          << u"devicestoredirect:s:"_s << u"redirectprinters:i:0"_s << u"redirectcomports:i:0"_s
          << u"redirectsmartcards:i:0"_s << u"displayconnectionbar:i:1"_s << u"autoreconnection enabled:i:1"_s;
    // Only Warnings 0 and 2 add a line here; any other value adds nothing.
    if (options.Warnings == 0)
        lines << u"autoreconnection enabled:i:0"_s;
    else if (options.Warnings == 2)
        lines << u"autoreconnection enabled:i:2"_s;
    // The server's certificate is checked (level 2) rather than accepted whatever it is.
    lines << u"domain:s:"_s << u"alternate shell:s:"_s << u"shell working directory:s:"_s
          << u"disable full window drag:i:1"_s << u"disable menu anims:i:1"_s << u"disable themes:i:0 "_s
          << u"disable cursor setting:i:0"_s << u"Use Multimon:i:0"_s << u"bitmapcachepersistenable:i:1"_s
          << u"authentication level:i:2"_s << u"prompt for credentials:i:0"_s << u"promptcredentialonce:i:1"_s;
    // IP and Port are cleaned separately before FullAddress joins them at the last colon.
    lines << u"full address:s:"_s + FullAddress(LineValue(IP), LineValue(Port)) << u"username:s:"_s + LineValue(Account)
          << u"password 51:b:"_s + LineValue(PasswordBlob);
    lines << u"audiomode:i:2"_s << (options.LocalDisk ? u"drivestoredirect:s:*"_s : u"drivestoredirect:s:"_s)
          << (options.ShowWallpaper ? u"disable wallpaper:i:0"_s : u"disable wallpaper:i:1"_s)
          << (options.FullScreen ? u"screen mode id:i:0"_s : u"screen mode id:i:1"_s) << u"allow font smoothing:i:1"_s
          << u"disable themes:i:1"_s;
    return lines;
}

// Blanks are removed and unsafe characters become '_', so "My Host:1" becomes
// "MyHost_1-Lanzhou.rdp".
QString FileName(const QString& HostName)
{
    QString name = LineValue(HostName);
    name.remove(u' ');
    for (QChar& c : name) {
        // Path and file-name characters, and what a command shell would act on in the unquoted path.
        if (QStringView(u"/\\:*?\"<>|&^%!()").contains(c))
            c = u'_';
    }
    // A name fits the file system (255 bytes): a host name too long for it is cut, whole characters kept.
    const QString tail = QString::fromUtf16(MakerTag) + u".rdp"_s;
    // The tail "-Lanzhou.rdp" takes 12 bytes of UTF-8, which leaves 243 bytes for the host name.
    const qsizetype room = MaxFileNameBytes - tail.toUtf8().size();
    while (name.toUtf8().size() > room)
        name.chop(name.size() >= 2 && name.back().isLowSurrogate() ? 2 : 1);
    return name + tail;
}

QByteArray Encode(const QStringList& lines)
{
    // Uses the locale's 8-bit encoding, which is the form the Windows client reads without a
    // byte-order mark.
    QStringEncoder encoder(QStringConverter::System);
    QByteArray result;
    for (const QString& line : lines) {
        result += encoder.encode(line);
        result += "\r\n";
    }
    return result;
}

// Modes 1 and 2 put their switch before the path. Any other mode returns an empty string, so the
// batch line carries no file.
QString ClientParameters(int LoginMode, const QString& path)
{
    switch (LoginMode) {
    case 0:
        return path;
    case 1:
        return u"/admin "_s + path;
    case 2:
        return u"/console "_s + path;
    default:
        return {};
    }
}

QStringList BatchLines(const QString& clientParameters)
{
    // The trailing space after "off" is kept as it is, and the client line is mstsc.exe followed
    // by the parameters.
    return {u"@echo off "_s, u"mstsc.exe "_s + clientParameters};
}

QStringList ClientArguments(int LoginMode, const QString& path, const QString& title)
{
    // Remembers the certificate on first use and refuses a changed one later, and reads the
    // password from standard input. The title is added only when it is non-empty after cleaning
    // and trimming.
    QStringList checks{u"/cert:tofu"_s, u"/from-stdin:force"_s};
    const QString shownTitle = LineValue(title).trimmed();
    if (!shownTitle.isEmpty())
        checks << u"/t:"_s + shownTitle;
    switch (LoginMode) {
    case 0:
        return QStringList{path} + checks;
    case 1:
    case 2:
        // Mode 2 passes the same "/admin" switch as mode 1.
        return QStringList{path, u"/admin"_s} + checks;
    default:
        return {};
    }
}

}  // namespace RdpFile
