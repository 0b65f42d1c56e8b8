#include "core/data/ProgramFiles.h"

#include <QDir>
#include <QFileInfo>

// LANZHOU_BINDIR, the installed program's folder below the prefix ("bin"), and LANZHOU_BIN_TO_DATA and
// LANZHOU_BIN_TO_LIBEXEC, the paths from there to its other folders ("../share/lanzhou",
// "../libexec/lanzhou"), come from the build's install layout.

namespace {
QString programFolder(const QString& programPath)
{
    return QFileInfo(programPath).absolutePath();
}

QString below(const QString& folder, const char* relative)
{
    return QDir::cleanPath(folder + u'/' + QString::fromUtf8(relative));
}
}  // namespace

namespace ProgramFiles {

QString InstalledDataFolder(const QString& programPath)
{
    if (programPath.isEmpty())
        return {};
    const QString program = programFolder(programPath);
    if (!program.endsWith(QStringLiteral("/" LANZHOU_BINDIR)))
        return {};  // build/lanzhou, whatever lies beside the build folder
    const QString folder = below(program, LANZHOU_BIN_TO_DATA);
    return QFileInfo(folder).isDir() ? folder : QString();
}

QString EchoHelper(const QString& programPath)
{
    if (programPath.isEmpty())
        return {};
    const QString folder = programFolder(programPath);
    const QString libexec = InstalledDataFolder(programPath).isEmpty() ? folder : below(folder, LANZHOU_BIN_TO_LIBEXEC);
    return libexec + QStringLiteral("/lanzhou-echo");
}

QString HelpPage(const QString& programPath)
{
    if (programPath.isEmpty())
        return {};
    const QString installed = InstalledDataFolder(programPath);
    const QString page =
        (installed.isEmpty() ? programFolder(programPath) : installed) + QStringLiteral("/help/3389.html");
    return QFileInfo(page).isFile() ? page : QString();
}

}  // namespace ProgramFiles
