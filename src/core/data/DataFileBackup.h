#pragma once
#include <QString>

class Database;

// A consistent copy of the data file, made with SQLite's online backup while the program may be
// writing it (what the write-ahead log holds is in the copy): written whole beside the target, made
// durable and put in its place, readable by its owner only. The target is checked first by the rule
// of every file written on the user's word (CheckWriteTarget: WriteTargetRefused). Throws
// DatabaseError or std::runtime_error when the copy fails; the target is then as it was.
void BackupDatabase(Database& source, const QString& dataPath, const QString& target);

// The same from the data file at dataPath, opened for reading only and closed again: beside a running
// window. Throws DataPlaceRefused when the file's folder or the file is not the user's alone, and
// std::runtime_error when there is no data file.
void BackupDataFile(const QString& dataPath, const QString& target);
