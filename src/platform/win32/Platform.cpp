/*
 * Windows versions of the clock reading and folder test: localtime_s with _mkgmtime, and
 * QFileInfo's folder and writability checks.
 */
#include "platform/Platform.h"

#include <QDir>
#include <QFileInfo>

#include <ctime>

namespace Platform {

qint64 LocalWallClockSeconds()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    return qint64(_mkgmtime(&local));
}

bool IsWritableFolder(const QString& folder)
{
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable();
}

}  // namespace Platform
