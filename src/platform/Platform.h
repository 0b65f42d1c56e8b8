#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>

// The few services that differ between Linux and Windows. Each has one implementation per
// platform, in posix/ and win32/; CMake picks the one to build.
namespace Platform {

// Seconds since 1970-01-01 00:00:00 of the local wall clock read as if it were UTC.
qint64 LocalWallClockSeconds();

// Whether this user may create files in the folder.
bool IsWritableFolder(const QString& folder);

// Protects bytes so that only the current user can read them back (on Windows the Data Protection
// API with the description "psw"; elsewhere AES-256-GCM under a key file private to the user).
// Empty when protection fails.
std::optional<QByteArray> ProtectForUser(const QByteArray& plain);
// The bytes a blob of ProtectForUser stood for; empty when it is not one of this user's blobs.
std::optional<QByteArray> UnprotectForUser(const QByteArray& blob);

// The folder for short-lived connection files, ending in a separator: the user's temporary folder
// on Windows; elsewhere a folder that only the user can enter. Throws std::runtime_error when no
// such folder can be had.
QString ConnectionFileFolder();
// A fresh folder of its own for one launch's connection file, inside ConnectionFileFolder(), that
// only the user can enter; ends in a separator. Throws std::runtime_error when it cannot be made.
QString NewLaunchFolder();
// Removes a launch's file and its folder.
void RemoveLaunchFolder(const QString& folder);

// Creates the file anew with the content, readable only by the user, never through an existing
// link. Throws std::runtime_error on failure.
void WritePrivateFile(const QString& path, const QByteArray& content);

// The same for content that another writer puts into a file: write gets the path of a new, empty file
// beside the target that only the user can read, fills it, and the file is then made durable and put
// in the target's place. When write throws or anything fails, the new file is removed and the target
// stays as it was. Throws std::runtime_error on failure (and passes on what write throws).
void WritePrivateFileWith(const QString& path, const std::function<void(const QString& temporary)>& write);

// Why the data file at dataPath cannot be kept where it is, in the user's words and naming the
// folder or file: its folder is not a folder of this user's, or others may write in it (sticky bit or
// not); the data file, a journal beside it or its lock belongs to someone else, or is a link or no
// regular file. Empty when nothing is wrong. Nothing is changed.
QString DataPlaceProblem(const QString& dataPath);

// A folder of this user's that nobody else can enter and that is the same in every run, for the
// local socket through which a later start reaches the running program: in the user's runtime
// folder, else a folder of the user's own in the temporary folder, else one in the user's cache
// folder. Empty when there is none (or the platform names its sockets otherwise).
QString InstanceFolder();

// The key file of this installation cannot be used; the message says why, in the user's words.
class KeyFileError : public std::runtime_error
{
public:
    explicit KeyFileError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// Where the key of this installation for the passwords in the data file is kept.
QString InstallationKeyPath();
// The folder of the program's own configuration files: the key files and the window's settings.
QString ConfigFolder();
// That key: 32 bytes from the system's random source, made on first use in a file only the user can
// read, in a folder only the user can enter, never through an existing link. A file others may read,
// one that is not 32 bytes, a link or a file of someone else is refused (KeyFileError) and left as it is.
std::array<std::uint8_t, 32> InstallationKey();
// A private key of the user kept as InstallationKey keeps its own, in the file at `path` (inside the
// user's configuration folder): 32 random bytes made on first use, 0600 in a 0700 folder; refused
// (KeyFileError) and left as it is when others may read it, it is not 32 bytes, a link or someone
// else's file.
std::array<std::uint8_t, 32> PrivateKeyFile(const QString& path);

// Takes the access of others away from an existing file (0600) or folder (0700) of this user; a
// missing one is left alone. False when it could not be done.
bool MakePrivate(const QString& path, bool folder);
// Creates an empty file only the user can read and write, never through an existing link; false when
// it exists already or cannot be made.
bool CreatePrivateFile(const QString& path);

// Overwrites the value of a setting in the process's environment block, then removes the setting, so
// that neither this process's memory nor /proc shows it any more.
void WipeEnvironmentVariable(const char* name);

#ifdef Q_OS_WIN
// Asks the shell to open a file or program (verb "open", no owner window, no working folder),
// shown or hidden. The outcome is not examined.
void ShellOpen(const QString& file, const QString& parameters, bool show);
#endif

}  // namespace Platform
