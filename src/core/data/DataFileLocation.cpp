/*
 * Chooses the path of the database file for this run. ResolveDatabasePath takes the folder from
 * LANZHOU_DATA_DIR when it is set, and otherwise asks DefaultDatabasePath. That function puts the
 * file beside the program on Windows (through DatabasePathBeside). Elsewhere, a program that is
 * not installed keeps it beside itself when that folder is writable; in every other case it goes
 * to a per-user data folder, which MakeDataFolder creates owner-only.
 */
#include "core/data/DataFileLocation.h"

#include "core/data/ProgramFiles.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString DatabasePathBeside(const QString& programPath, QChar separator)
{
    const bool windows = separator == u'\\';
    // Scans back from the last character to the nearest separator, or on Windows a drive colon;
    // cut is -1 when there is neither.
    qsizetype cut = programPath.size() - 1;
    while (cut >= 0 && programPath[cut] != separator && !(windows && programPath[cut] == u':'))
        --cut;
    // For "C:\app\prog.exe" with '\\', cut stops at the backslash before prog, so directory is
    // "C:\app\", which is then chopped to "C:\app" and gives "C:\app\ClientData.Dat".
    QString directory = programPath.left(cut + 1);
    if (directory.endsWith(separator)) {
        const qsizetype last = directory.size() - 1;
        const bool root = last > 0 && (directory[last - 1] == separator || (windows && directory[last - 1] == u':'));
        if (!root)
            directory.chop(1);
    }
    return directory + separator + QString::fromUtf16(DatabaseFileName);
}

QString DefaultDatabasePath(const QString& programPath)
{
#ifdef Q_OS_WIN
    // Always beside the program.
    return DatabasePathBeside(QDir::toNativeSeparators(programPath), u'\\');
#else
    // An installed program never keeps the file beside itself: /usr/bin is writable for root, and
    // shared by every user.
    if (ProgramFiles::InstalledDataFolder(programPath).isEmpty()) {
        const QString beside = DatabasePathBeside(programPath, u'/');
        // The check is on the folder that would hold the file, not on the file, which may not
        // exist yet.
        if (Platform::IsWritableFolder(QFileInfo(beside).absolutePath()))
            return beside;
    }
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/lanzhou");
    // The folder is created before its path is returned, so the caller can open the file in it at
    // once.
    MakeDataFolder(folder);
    return folder + u'/' + QString::fromUtf16(DatabaseFileName);
#endif
}

void MakeDataFolder(const QString& folder)
{
    // An existing folder is left exactly as it is; its permissions are not changed.
    if (QFileInfo::exists(folder))
        return;
    // Only the user's from the start, whatever the umask: a folder others could write in is refused.
    QDir().mkpath(QFileInfo(QDir::cleanPath(QDir(folder).absolutePath())).absolutePath());
    // The parents made just above use the default mode; only this last folder gets owner-only
    // permissions.
    QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString ResolveDatabasePath(const QString& programPath)
{
    const QString configured = qEnvironmentVariable("LANZHOU_DATA_DIR");
    if (configured.isEmpty())
        return DefaultDatabasePath(programPath);
    MakeDataFolder(configured);
    // A relative LANZHOU_DATA_DIR is resolved against the current working directory.
    return QDir(configured).absoluteFilePath(QString::fromUtf16(DatabaseFileName));
}
