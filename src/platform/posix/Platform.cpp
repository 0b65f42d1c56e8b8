/*
 * Gives the POSIX local wall-clock reading, the folder-writability test and the default data file
 * path. The path is the one beside the program only when the program has no installed data folder
 * and its folder is writable; otherwise it is in a lanzhou folder under the generic data location.
 */
#include "platform/Platform.h"

#include "core/data/DataFileLocation.h"
#include "core/data/ProgramFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <ctime>
#include <unistd.h>

namespace Platform {

qint64 LocalWallClockSeconds()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // timegm reads the local fields as if they were UTC, so at UTC+8 the result is 28800 more than
    // time() returned.
    return qint64(timegm(&local));
}

bool IsWritableFolder(const QString& folder)
{
    return ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

QString DefaultDatabasePath(const QString& programPath)
{
    // An installed program never keeps the file beside itself: /usr/bin is writable for root, and
    // shared by every user.
    if (ProgramFiles::InstalledDataFolder(programPath).isEmpty()) {
        const QString beside = DatabasePathBeside(programPath, u'/');
        if (IsWritableFolder(QFileInfo(beside).absolutePath()))
            return beside;
    }
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/lanzhou");
    MakeDataFolder(folder);
    return folder + u'/' + QString::fromUtf16(DatabaseFileName);
}

}  // namespace Platform
