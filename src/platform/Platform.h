#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// The few services that differ between Linux and Windows. Each has one implementation per
// platform, in posix/ and win32/; CMake picks the one to build.
namespace Platform {

// Seconds since 1970-01-01 00:00:00 of the local wall clock read as if it were UTC.
qint64 LocalWallClockSeconds();

// Whether this user may create files in the folder.
bool IsWritableFolder(const QString& folder);

// The database file for a program file, before any setting is applied: beside the program on
// Windows; on Linux beside a program run from its build folder when that folder is writable, else
// (and always for an installed program) in the user's data folder.
QString DefaultDatabasePath(const QString& programPath);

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
// Creates the file anew with the content, readable only by the user, never through an existing
// link. Throws std::runtime_error on failure.
void WritePrivateFile(const QString& path, const QByteArray& content);

#ifdef Q_OS_WIN
// Asks the shell to open a file or program (verb "open", no owner window, no working folder),
// shown or hidden. The outcome is not examined.
void ShellOpen(const QString& file, const QString& parameters, bool show);
#endif

}  // namespace Platform
