/*
 * Copies the data file with SQLite's online backup, either from a database already open or from
 * the file at a path, opened read-only; both paths check the target first and write through a
 * temporary file.
 */
#include "core/data/DataFileBackup.h"

#include "core/data/ClientDataFile.h"
#include "core/data/DataFilePlace.h"
#include "core/data/Database.h"
#include "platform/Platform.h"

void BackupDatabase(Database& source, const QString& dataPath, const QString& target)
{
    CheckWriteTarget(target, dataPath);
    // The backup goes into the temporary path handed in, so a failed copy leaves the target as it
    // was.
    Platform::WritePrivateFileWith(target, [&](const QString& temporary) { source.backupTo(temporary); });
}

void BackupDataFile(const QString& dataPath, const QString& target)
{
    RefuseUntrustedDataPlace(dataPath);
    // A missing or zero-length file has nothing to back up; it is refused before anything is
    // opened.
    if (ClientData::NeedsCreation(dataPath))
        throw std::runtime_error(
            QStringLiteral("数据文件“%1”不存在，或是空的：没有可以备份的内容。").arg(dataPath).toStdString());
    CheckWriteTarget(target, dataPath);
    Database source;
    source.openReadOnly(dataPath);
    BackupDatabase(source, dataPath, target);
}
