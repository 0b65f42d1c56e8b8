#include "core/data/DataFilePlace.h"

#include "platform/Platform.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Where a path leads once its folder is resolved: the real folder and the name in it. Two spellings
// of the same place (a folder reached through a link, "..", a relative path) give the same text.
QString placeOf(const QString& path)
{
    const QFileInfo file(path);
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    return QDir::cleanPath((folder.isEmpty() ? file.absolutePath() : folder) + u'/' + file.fileName());
}

QString refusedOwnFile(const QString& path)
{
    return QStringLiteral("“%1”是本程序自己的文件（数据文件、它的日志或锁、密钥文件或窗口设置），"
                          "不能用来保存导出或备份，否则服务器或密码将无法找回。\n请另选一个文件名。什么都没有改动。")
        .arg(QDir::toNativeSeparators(path));
}
}  // namespace

void RefuseUntrustedDataPlace(const QString& dataPath)
{
    const QString problem = Platform::DataPlaceProblem(dataPath);
    if (!problem.isEmpty())
        throw DataPlaceRefused(problem);
}

QStringList ProgramOwnFiles(const QString& dataPath)
{
    QStringList files;
    for (const char* suffix : {"", "-journal", "-wal", "-shm", ".lock"})
        files << dataPath + QLatin1StringView(suffix);
    files << Platform::InstallationKeyPath();
    const QDir config(Platform::ConfigFolder());
    for (const QString& name : config.entryList(QDir::Files | QDir::Hidden | QDir::System))
        files << config.filePath(name);
    return files;
}

void CheckWriteTarget(const QString& path, const QString& dataPath)
{
    const QFileInfo target(path);
    if (target.fileName().isEmpty() || (target.exists() && target.isDir() && !target.isSymLink()))
        throw WriteTargetRefused(
            QStringLiteral("“%1”是一个文件夹，请给出一个文件名。").arg(QDir::toNativeSeparators(path)));
    if (!target.isSymLink() && target.exists() && !target.isFile())
        throw WriteTargetRefused(
            QStringLiteral(
                "“%1”不是普通文件（而是设备、管道或套接字），程序不会用导出或备份替换它。\n请另选一个文件名。"
                "什么都没有改动。")
                .arg(QDir::toNativeSeparators(path)));
    // Anything in the program's configuration folder is its own, made yet or not.
    const QString config = placeOf(Platform::ConfigFolder() + QStringLiteral("/x"));
    const auto inConfig = [&](const QString& place) {
        return QFileInfo(place).absolutePath() == QFileInfo(config).absolutePath();
    };
    QStringList places{placeOf(path)};
    if (target.isSymLink()) {
        // The link itself is replaced, but one that leads to a file of the program says it was meant.
        const QString leadsTo = target.symLinkTarget();
        if (!leadsTo.isEmpty())
            places << placeOf(leadsTo);
    }
    QStringList own;
    for (const QString& file : ProgramOwnFiles(dataPath))
        own << placeOf(file);
    for (const QString& place : std::as_const(places)) {
        if (own.contains(place) || inConfig(place))
            throw WriteTargetRefused(refusedOwnFile(path));
    }
}
