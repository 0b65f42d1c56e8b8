#pragma once
#include <QString>
#include <QStringList>

#include <stdexcept>

// The data file cannot be kept where it is: its folder or a file beside it is not the user's alone.
// The message names the folder or file and what is wrong; nothing was changed.
class DataPlaceRefused : public std::runtime_error
{
public:
    explicit DataPlaceRefused(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// Throws DataPlaceRefused when the data file at dataPath may not be used (Platform::DataPlaceProblem).
void RefuseUntrustedDataPlace(const QString& dataPath);

// A file the program writes on the user's word (an export, a backup) may not go where it was asked.
// The message says why, for the user; nothing was touched.
class WriteTargetRefused : public std::runtime_error
{
public:
    explicit WriteTargetRefused(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The program's own files, which nothing written on the user's word may replace: the data file at
// dataPath with its journals and its lock, and every file of the program's configuration folder (the
// key files, the window's settings).
QStringList ProgramOwnFiles(const QString& dataPath);

// The one rule for every file the program writes on the user's word: the target must be a new file,
// an existing regular file or a link (which is replaced, never followed), and none of the program's
// own files, also not through a link or another spelling of the path. Throws WriteTargetRefused
// otherwise: a folder, a device, a FIFO, a socket, or one of the program's own files.
void CheckWriteTarget(const QString& path, const QString& dataPath);
