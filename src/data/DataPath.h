#pragma once
#include <QString>

inline constexpr char16_t DatabaseFileName[] = u"ClientData.Dat";

// The database file beside a program file, by the directory rule of the original Windows program:
// the directory is the path up to its last separator (or, with backslashes, a drive colon); that
// separator is dropped unless it follows a colon or another separator (a drive root), and the
// separator and the file name are appended. With '\\' the colon counts as a delimiter too.
QString DatabasePathBeside(const QString& programPath, QChar separator);

// Where this run keeps its database on Linux: LANZHOU_DATA_DIR when set; else beside the program
// when that folder is writable; else $XDG_DATA_HOME/lanzhou (~/.local/share/lanzhou).
// The chosen folder is created when missing.
QString ResolveDatabasePath(const QString& programPath);
