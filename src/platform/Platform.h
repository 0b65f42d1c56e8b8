#pragma once
#include <QString>
#include <QtGlobal>

// The few services that differ between Linux and Windows. Each has one implementation per
// platform, in posix/ and win32/; CMake picks the one to build.
namespace Platform {

// Seconds since 1970-01-01 00:00:00 of the local wall clock read as if it were UTC.
qint64 LocalWallClockSeconds();

// Whether this user may create files in the folder.
bool IsWritableFolder(const QString& folder);

// The database file for a program file, before any setting is applied: beside the program on
// Windows; on Linux beside it when that folder is writable, else in the user's data folder.
QString DefaultDatabasePath(const QString& programPath);

}  // namespace Platform
