#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <stdexcept>

struct ConnectionSettings;

// What a connection file says besides the server: the options of the main window at the moment of
// the launch and the screen it is made for.
struct ConnectionFileOptions
{
    QString Resolution;      // "W x H" item text; ignored when Maximized
    bool Maximized = false;  // the list's last item, "最大化"
    int ScreenWidth = 0;
    int ScreenHeight = 0;
    int CaptionHeight = 0;
    int TaskbarHeight = 0;
    int Warnings = 2;  // 0: errors ignored, 2: warned; anything else writes no warning line
    bool LocalDisk = false;
    bool ShowWallpaper = false;
    bool FullScreen = false;
};

class RdpFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

namespace RdpFile {

// The window sizes of the "分辨率：" list, by the index that is stored; the last one is "最大化".
QStringList Resolutions();
// "1400x900": what a stored index outside the list stands for.
inline constexpr int DefaultResolution = 8;
// The options of the stored settings; the screen's measures are left to the caller.
ConnectionFileOptions OptionsFor(const ConnectionSettings& settings);

// Text between the host name and ".rdp" in a connection file's name.
inline constexpr char16_t MakerTag[] = u"-Lanzhou";

// The lines of a connection file, in order. PasswordBlob is the protected password in hexadecimal.
// A value never brings a line break or another control character into the file: they are left
// out. Throws RdpFileError when the resolution is not two whole numbers around an "x".
QStringList Lines(const ConnectionFileOptions& options, const QString& IP, const QString& Port, const QString& Account,
                  const QString& PasswordBlob);

// A value as it may stand in one line: control characters and line or paragraph separators removed.
QString LineValue(const QString& value);
// Whether the client may share local drives: mstsc's file keeps "redirectdrives:i:1" (it shares what
// "drivestoredirect" names); for FreeRDP it follows the "加载本地磁盘" box.
QString DrivesLine(bool localDisks);

// The longest password the client reads from its standard input, in bytes of UTF-8 (FreeRDP reads
// it into 512 bytes, the line's end and the terminator included).
inline constexpr qsizetype MaxClientPasswordBytes = 510;
// The longest file name the file systems take, in bytes of UTF-8.
inline constexpr qsizetype MaxFileNameBytes = 255;

// The file name for a server: its host name without blanks, the maker tag and ".rdp". Characters
// that would leave the folder, are not allowed in a file name or mean something to the command
// shell that runs the batch file become "_". A host name too long for a file name is cut so that
// the whole name fits MaxFileNameBytes.
QString FileName(const QString& HostName);

// Each line followed by CR LF, in the system's 8-bit encoding, without a byte-order mark.
QByteArray Encode(const QStringList& lines);

// The switches of the Remote Desktop client of Windows before the connection file: "/admin " for
// login mode 1, "/console " for 2; any other mode starts the client without the file.
QString ClientParameters(int LoginMode, const QString& path);

// The two lines of the hidden batch file that starts the Windows client.
QStringList BatchLines(const QString& clientParameters);

// The arguments for FreeRDP's client: the connection file, "/admin" for login modes 1 and 2, the
// server's certificate remembered on first use and checked after, the password read from the
// standard input, the session window's title (without control characters; none when empty).
// Empty for any other login mode, as for the Windows client.
QStringList ClientArguments(int LoginMode, const QString& path, const QString& title = {});

}  // namespace RdpFile
