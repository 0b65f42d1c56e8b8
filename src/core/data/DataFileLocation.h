#pragma once
#include <QString>

inline constexpr char16_t DatabaseFileName[] = u"ClientData.Dat";

// The database file beside a program file, by the rule the Windows build keeps it by:
// the directory is the path up to its last separator (or, with backslashes, a drive colon); that
// separator is dropped unless it follows a colon or another separator (a drive root), and the
// separator and the file name are appended. With '\\' the colon counts as a delimiter too.
QString DatabasePathBeside(const QString& programPath, QChar separator);

// The database file for a program file, before any setting is applied: beside the program on
// Windows; on Linux beside a program run from its build folder when that folder is writable, else
// (and always for an installed program) in the user's data folder.
QString DefaultDatabasePath(const QString& programPath);
// Makes a missing data folder (and the folders above it) with the final one only the user's.
void MakeDataFolder(const QString& folder);

// Where this run keeps its database: in the folder LANZHOU_DATA_DIR names, when set (created when
// missing); else where the platform keeps it (DefaultDatabasePath).
QString ResolveDatabasePath(const QString& programPath);
