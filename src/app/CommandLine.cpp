/*
 * Runs the scripted commands (import, export, backup, and the team commands passed on to
 * TeamCommands) and turns each outcome into a Status exit code. Run checks for team commands
 * first, then parses the arguments, prints usage or help, and runs a backup without opening any
 * store. Otherwise it picks the store: a team database when a connection string is set, or this
 * user's data file opened through OpenDataFile. The store goes to import or exportTo as a Store.
 * Import reads every file into one collector, plans the rows against the stored servers, and
 * stores only when no row has an error.
 */
#include "CommandLine.h"

#include "TeamCommands.h"
#include "core/data/DataFile.h"
#include "core/data/DataFileBackup.h"
#include "core/data/DataFileLocation.h"
#include "core/servers/FileServerService.h"
#include "core/servers/PgServerService.h"
#include "core/team/TeamSettings.h"
#include "core/transfer/ServerTransfer.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFileInfo>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace CommandLine {
namespace {

// Imports keeps every --import in the order given. Export and Backup each take a single value.
// Group stays unset rather than empty when --group is absent, because value() never accepts an
// empty argument.
struct Options
{
    QStringList Imports;
    QString Export;
    QString Backup;
    std::optional<QString> Group;
    bool SourceGroups = false;
    bool KeepDuplicates = false;
    bool NoUpdate = false;
    bool WithPasswords = false;
    bool Help = false;
};

// The list a command works on, and how messages name it.
struct Store
{
    // Held by reference, so a Store must not outlive the service that Run builds it around.
    ServerService& Servers;
    QString Place;     // "数据文件“…”" or the team database
    QString DataPath;  // the data file of this user, beside which the program's own files lie
};

// Printed to err after any argument error, and to out for --help, followed there by the team
// commands' usage.
const char* const UsageText =
    "用法：\n"
    "  lanzhou --import 文件 [--import 文件…] [--group 分组] [--source-groups] [--no-update | --keep-duplicates]\n"
    "  lanzhou --export 文件 [--group 分组] [--with-passwords]\n"
    "  lanzhou --backup 文件\n"
    "\n"
    "  --import 文件        导入服务器：服务商的交付文本、CSV、.rdp、RDCMan(.rdg)、mRemoteNG(confCons.xml)、\n"
    "                       Remmina(.remmina)；有错误的行时什么都不导入\n"
    "  --group 分组         "
    "导入到这个分组（没有就新建；不写时为第一个分组）；导出只导出这个分组（不写时导出全部分组）\n"
    "  --source-groups      按文件里写的分组导入，没有的分组新建\n"
    "  --no-update          同一分组里已有的服务器（地址、端口相同，账号相同或一方没有账号）不更新，\n"
    "                       跳过；不写时更新它们的到期时间、密码、主机名称和备注（只更新文件里写了的）\n"
    "  --keep-duplicates    同一分组里已有的服务器也作为新服务器导入\n"
    "  --export 文件        导出为 CSV（UTF-8）；新文件只有自己可以读取；窗口开着时也可以导出\n"
    "  --with-passwords     导出时包含明文密码\n"
    "  --backup 文件        把数据文件备份到这个文件（只有自己可以读取）；窗口开着时也可以备份\n"
    "\n"
    "导出和备份不会替换程序自己的文件（数据文件、密钥文件等）、文件夹或设备。\n"
    "退出状态：0 全部完成；1 有错误的行或没有服务器，什么都没有导入；2 参数错误；\n"
    "3 无法读写数据文件、导出文件或备份文件；4 启动密码错误。\n";

// Starts at index 1 to skip the program name, then checks how the options combine. Each rejection
// prints its reason to err and returns nullopt, which Run answers with the usage text and Usage.
std::optional<Options> parse(const QStringList& arguments, FILE* err)
{
    Options options;
    // Takes the next argument as the option's value and moves i past it. A missing, empty or
    // "--"-prefixed next argument is refused, so `--export --group` fails instead of exporting to
    // a file called --group.
    const auto value = [&](qsizetype& i) -> std::optional<QString> {
        if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty() || arguments[i + 1].startsWith(u"--")) {
            PrintLine(err, QStringLiteral("参数 %1 后面缺少值").arg(arguments[i]));
            return std::nullopt;
        }
        return arguments[++i];
    };
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        std::optional<QString> given;
        if (argument == u"--import") {
            if (!(given = value(i)))
                return std::nullopt;
            options.Imports << *given;
        } else if (argument == u"--export") {
            if (!(given = value(i)))
                return std::nullopt;
            if (!options.Export.isEmpty()) {
                PrintLine(err, QStringLiteral("只能导出到一个文件"));
                return std::nullopt;
            }
            options.Export = *given;
        } else if (argument == u"--backup") {
            if (!(given = value(i)))
                return std::nullopt;
            if (!options.Backup.isEmpty()) {
                PrintLine(err, QStringLiteral("只能备份到一个文件"));
                return std::nullopt;
            }
            options.Backup = *given;
        } else if (argument == u"--group") {
            if (!(given = value(i)))
                return std::nullopt;
            // A repeated --group keeps the last value given.
            options.Group = *given;
        } else if (argument == u"--source-groups") {
            options.SourceGroups = true;
        } else if (argument == u"--keep-duplicates") {
            options.KeepDuplicates = true;
        } else if (argument == u"--no-update") {
            options.NoUpdate = true;
        } else if (argument == u"--with-passwords") {
            options.WithPasswords = true;
        } else if (argument == u"--help" || argument == u"-h") {
            options.Help = true;
        } else {
            PrintLine(err, QStringLiteral("不认识的参数：%1").arg(argument));
            return std::nullopt;
        }
    }
    // Help skips the combination checks below; unknown arguments were already refused in the loop.
    if (options.Help)
        return options;
    // A backup takes none of the options listed here and returns before the import and export
    // checks.
    if (!options.Backup.isEmpty()) {
        if (!options.Imports.isEmpty() || !options.Export.isEmpty() || options.Group || options.SourceGroups ||
            options.KeepDuplicates || options.WithPasswords) {
            PrintLine(err, QStringLiteral("--backup 只能单独使用"));
            return std::nullopt;
        }
        return options;
    }
    // Exactly one of import and export must be given: `--import a --export b` and a bare `--group
    // x` are both refused.
    if (options.Imports.isEmpty() == options.Export.isEmpty()) {
        PrintLine(err, QStringLiteral("请给出 --import 或 --export 中的一个"));
        return std::nullopt;
    }
    if (!options.Export.isEmpty() && (options.SourceGroups || options.KeepDuplicates)) {
        PrintLine(err, QStringLiteral("--source-groups 和 --keep-duplicates 只用于导入"));
        return std::nullopt;
    }
    if (!options.Export.isEmpty() && options.NoUpdate) {
        PrintLine(err, QStringLiteral("--no-update 只用于导入"));
        return std::nullopt;
    }
    // The two contradict each other: one imports matching servers as new, the other skips them.
    if (options.KeepDuplicates && options.NoUpdate) {
        PrintLine(err, QStringLiteral("--keep-duplicates 和 --no-update 只能用一个"));
        return std::nullopt;
    }
    if (!options.Imports.isEmpty() && options.WithPasswords) {
        PrintLine(err, QStringLiteral("--with-passwords 只用于导出"));
        return std::nullopt;
    }
    // The group name is checked once here, so both import and export get the same rule.
    if (options.Group && !IsGroupNameAllowed(*options.Group)) {
        PrintLine(err, QStringLiteral("分组名不能为空，也不能含有“=”或控制字符"));
        return std::nullopt;
    }
    return options;
}

bool isTerminal(FILE* stream)
{
#ifdef Q_OS_WIN
    // _isatty gives nonzero for a character device; POSIX isatty gives 1 only for a terminal.
    return _isatty(_fileno(stream));
#else
    return ::isatty(::fileno(stream)) == 1;
#endif
}

// One line of the stream, without its line break; none at the end of the stream.
std::optional<QString> readLine(FILE* in)
{
    QByteArray line;
    int c;
    // Reads one byte at a time up to the newline, so bytes after it stay in the stream for the
    // next call.
    while ((c = std::fgetc(in)) != EOF && c != '\n')
        line.append(char(c));
    // End of stream with nothing read means no line. An empty line ended by a newline gives an
    // empty string.
    if (c == EOF && line.isEmpty())
        return std::nullopt;
    // Drops the carriage return of a CRLF line ending, so a password typed or piped on Windows
    // compares the same.
    if (line.endsWith('\r'))
        line.chop(1);
    QString text = QString::fromUtf8(line);
    // Overwrites the raw bytes before they are released, since this line may be the startup
    // password.
    line.fill('\0');
    return text;
}

// The typed characters are not shown: echo is off while the line is read from a terminal.
std::optional<QString> readSecret(FILE* in, FILE* err)
{
    // Piped input has no terminal mode to change, so it is read plainly and no extra newline is
    // written.
    if (!isTerminal(in))
        return readLine(in);
#ifdef Q_OS_WIN
    const HANDLE console = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // Echo goes off only when the console mode could be both read and set. Otherwise the line is
    // read with echo on and nothing is restored.
    const bool quiet = GetConsoleMode(console, &mode) && SetConsoleMode(console, mode & ~ENABLE_ECHO_INPUT);
    std::optional<QString> line = readLine(in);
    if (quiet)
        SetConsoleMode(console, mode);
#else
    termios saved{};
    const int fd = ::fileno(in);
    const bool quiet = ::tcgetattr(fd, &saved) == 0;
    if (quiet) {
        termios silent = saved;
        // Clearing ECHO hides the typed characters, while ECHONL still echoes the newline when
        // Enter is pressed.
        silent.c_lflag &= ~tcflag_t(ECHO);
        silent.c_lflag |= ECHONL;
        ::tcsetattr(fd, TCSAFLUSH, &silent);
    }
    std::optional<QString> line = readLine(in);
    // The saved settings are put back even when the read ended at end of stream.
    if (quiet)
        ::tcsetattr(fd, TCSAFLUSH, &saved);
#endif
    // Ends the line on err that the prompt started, after a terminal read.
    std::fputc('\n', err);
    return line;
}

// Allows three tries. End of input or a failure while checking stops at once with false, which
// OpenDataFile turns into WrongPassword.
bool startupPassword(DataFile& file, FILE* in, FILE* err)
{
    for (int tries = 1; tries <= 3; ++tries) {
        std::fputs("请输入启动密码：", err);
        std::fflush(err);
        const std::optional<QString> entry = readSecret(in, err);
        if (!entry) {
            PrintLine(err, QStringLiteral("没有输入启动密码，程序将退出！"));
            return false;
        }
        bool right = false;
        try {
            right = file.CheckStartupPassword(*entry);
        } catch (const std::exception& e) {
            PrintLine(err, QStringLiteral("无法读取数据文件中的密码：%1").arg(QString::fromUtf8(e.what())));
            return false;
        }
        if (right)
            return true;
        // The first two wrong entries invite a retry; the third one ends the loop.
        PrintLine(err, tries < 3 ? QStringLiteral("密码错误，请重试！") : QStringLiteral("密码错误过多，程序将退出！"));
    }
    return false;
}

// The store opened but a later read failed (a damaged or locked file, a lost connection): nothing was
// changed.
QString unreadable(const Store& store, const std::exception& e)
{
    return QStringLiteral("无法读取%1，什么都没有改动：%2").arg(store.Place, QString::fromUtf8(e.what()));
}

// A date a month from today, at noon: the expiry of rows that have none.
qint64 defaultExpiry()
{
    // QDate::addMonths clamps to the month's last day, so 31 January gives the end of February.
    // The result is local noon in seconds since the epoch.
    return QDateTime(QDate::currentDate().addMonths(1), QTime(12, 0)).toSecsSinceEpoch();
}

// Nothing is stored unless the whole plan is free of errors. Rows are planned against the servers
// as they were read just before planning.
int import(const Store& store, const Options& options, FILE* out, FILE* err)
{
    ServerService& servers = store.Servers;
    ImportCollector collector;
    const ImportSink sink = collector.Sink();
    const PassedOverSink passed = collector.PassedSink();
    for (const QString& path : options.Imports) {
        // Once the collector reports full, the remaining files are not read at all.
        if (collector.Full())
            break;
        ReadImportFile(path, sink, {}, &collector.Stop, passed);
    }
    const std::vector<ImportedServer>& rows = collector.Rows;
    ExistingServers existing;
    try {
        // A read failure here happens before anything is planned, so the store is unchanged and
        // the status is Failed.
        existing = ReadExistingServers(servers);
    } catch (const std::exception& e) {
        PrintLine(err, unreadable(store, e));
        return Failed;
    }
    ImportOptions settings;
    settings.SourceGroups = options.SourceGroups;
    settings.KeepDuplicates = options.KeepDuplicates;
    // Updating is on unless --no-update or --keep-duplicates is given; parse refuses the two
    // together.
    settings.Update = !options.NoUpdate && !options.KeepDuplicates;
    settings.DefaultExpiry = defaultExpiry();
    if (options.Group) {
        settings.Group = *options.Group;
    } else {
        // Without --group, rows go to the first stored group, or to the default group name when
        // the store has none.
        settings.Group = existing.Groups.isEmpty() ? ClientData::DefaultGroupName : existing.Groups.front().GroupName;
    }
    const ImportPlan plan = PlanImport(rows, settings, existing);
    const int passedOver = collector.PassedCounts.Total();
    // The summary, then what was passed over by kind when there was any.
    const auto summary = [&](int stored, int updated, int errors) {
        PrintLine(out, ImportSummary(stored, updated, plan.Duplicates, errors, passedOver));
        const QString skipped = PassedOverSummary(collector.PassedCounts, rows);
        if (!skipped.isEmpty())
            PrintLine(out, skipped);
    };
    // plan.Rows is indexed in step with rows. Every error row goes to err with its place before
    // the summary, so a script sees all of them in one run.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (plan.Rows[i].Fate == ImportFate::Error)
            PrintLine(err, ImportPlace(rows[i]) + u'：' + plan.Rows[i].Reason);
    }
    // A single error row stops the whole import: the summary shows nothing stored, and the status
    // is InputErrors.
    if (plan.Errors > 0) {
        summary(0, 0, plan.Errors);
        PrintLine(err, QStringLiteral("有错误的行，没有导入任何服务器。"));
        return InputErrors;
    }
    // Only a plan with no new, updated or duplicate row ends here. A file of duplicates alone goes
    // on to apply and returns Done.
    if (plan.New == 0 && plan.Updates == 0 && plan.Duplicates == 0) {
        summary(0, 0, 0);
        PrintLine(err, QStringLiteral("没有找到可以导入的服务器。"));
        return InputErrors;
    }
    try {
        // The whole batch goes through one apply call. The counts printed are those apply returns,
        // not the plan's New and Updates.
        const ServerChanges stored = servers.apply(ImportBatch(rows, plan, settings));
        summary(int(stored.Added.size()), int(stored.Changed.size()), 0);
        return Done;
    } catch (const std::exception& e) {
        PrintLine(err, QStringLiteral("导入失败，没有保存任何服务器：%1").arg(QString::fromUtf8(e.what())));
        return Failed;
    }
}

// Resolves --group to a stored group before writing, so an unknown name ends with Usage and leaves
// no file behind. An empty group asks the export for every group.
int exportTo(const Store& store, const Options& options, FILE* out, FILE* err)
{
    ServerService& servers = store.Servers;
    QString group;
    if (options.Group) {
        std::optional<GroupRecord> found;
        try {
            found = servers.findGroup(*options.Group);
        } catch (const std::exception& e) {
            PrintLine(err, unreadable(store, e));
            return Failed;
        }
        if (!found) {
            PrintLine(err, QStringLiteral("没有名为“%1”的分组").arg(*options.Group));
            return Usage;
        }
        group = found->GroupName;
    }
    try {
        // store.DataPath tells the export where the program's own files lie, so that it does not
        // write over them.
        const int count = ExportServersToFile(servers, options.Export, group, options.WithPasswords, store.DataPath);
        PrintLine(
            out,
            QStringLiteral("已导出 %1 台服务器到 %2").arg(count).arg(QFileInfo(options.Export).absoluteFilePath()));
        return Done;
    } catch (const WriteTargetRefused& e) {
        PrintLine(err, e.message());
        return Failed;
    } catch (const ServerPasswordUnreadable& e) {
        PrintLine(err, e.message());
        return Failed;
    } catch (const std::exception& e) {
        PrintLine(err, QStringLiteral("无法写入导出文件“%1”：%2").arg(options.Export, QString::fromUtf8(e.what())));
        return Failed;
    }
}

// Works from the data file's path alone, without opening it through OpenDataFile or asking for the
// startup password.
int backup(const Options& options, FILE* out, FILE* err)
{
    // Read only, and beside a running window too: the copy is one consistent state of the file.
    QString dataPath;
    try {
        dataPath = ResolveDatabasePath(QCoreApplication::applicationFilePath());
        BackupDataFile(dataPath, options.Backup);
    } catch (const DataPlaceRefused& e) {
        PrintLine(err, e.message());
        return Failed;
    } catch (const WriteTargetRefused& e) {
        PrintLine(err, e.message());
        return Failed;
    } catch (const std::exception& e) {
        PrintLine(err, QStringLiteral("无法备份数据文件“%1”到“%2”：%3").arg(dataPath, options.Backup, PlainWords(e)));
        return Failed;
    }
    PrintLine(out,
              QStringLiteral("已把数据文件 %1 备份到 %2").arg(dataPath, QFileInfo(options.Backup).absoluteFilePath()));
    return Done;
}

}  // namespace

// Scans every argument for an exact match with a command option, so `lanzhou x --export f` counts.
// `lanzhou --group x` alone does not count, because --group is not listed.
bool Wanted(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"--import", "--export", "--backup", "--help", "-h", "--team-init", "--team-join",
                                   "--team-grant", "--team-revoke", "--team-push", "--team-members"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

int OpenDataFile(DataFile& file, FILE* in, FILE* err, bool besideAWindow)
{
    Platform::WipeEnvironmentVariable(PasswordCipher::KeySetting);  // read: no trace of it stays
    // A cipher key problem found before opening ends with Failed, and the data file is not opened.
    if (!file.CipherKeyError().isEmpty()) {
        PrintLine(err, file.CipherKeyError());
        return Failed;
    }
    // The failures of opening the file, in the user's words.
    const auto opening = [&](const std::function<void()>& open) -> std::optional<int> {
        try {
            open();
            return std::nullopt;
        } catch (const AnotherInstanceRunning& e) {
            PrintLine(err, e.message());
        } catch (const DataPlaceRefused& e) {
            PrintLine(err, e.message());
        } catch (const DataKeyError& e) {
            PrintLine(err, e.message());
        } catch (const std::exception& e) {
            PrintLine(err, QStringLiteral("无法打开数据库文件“%1”：%2").arg(file.Path(), QString::fromUtf8(e.what())));
        }
        // Every caught failure prints its reason and maps to Failed; nullopt means the open
        // succeeded.
        return Failed;
    };
    bool besideWindow = false;
    // The first open is for writing. Only AnotherInstanceRunning with besideAWindow set is set
    // aside here; every other failure reaches the handlers in opening.
    std::optional<int> failed = opening([&] {
        try {
            // Not beside a running window: the two would make the same identifiers and miss each other's
            // rows.
            file.Open(QCoreApplication::applicationFilePath(), false);
        } catch (const AnotherInstanceRunning&) {
            if (!besideAWindow)
                throw;
            besideWindow = true;  // a command that only reads: beside the window, without writing anything
        }
    });
    // The read-only open goes through the same handlers, so its failures are reported in the same
    // words.
    if (!failed && besideWindow)
        failed = opening([&] { file.OpenReadOnly(QCoreApplication::applicationFilePath()); });
    if (failed)
        return *failed;
    // The password is asked for after opening, in either mode. A file without a startup password
    // returns Done here.
    if (file.NeedsStartupPassword() && !startupPassword(file, in, err))
        return WrongPassword;
    return Done;
}

int Run(const QStringList& arguments, FILE* in, FILE* out, FILE* err)
{
    // Team commands are recognised before parsing, so their arguments never reach parse.
    if (TeamCommands::Wanted(arguments))
        return TeamCommands::Run(arguments, in, out, err);
    const std::optional<Options> options = parse(arguments, err);
    if (!options) {
        std::fputs(UsageText, err);
        return Usage;
    }
    // Help goes to out with the team usage appended and succeeds, while an argument error prints
    // usage to err.
    if (options->Help) {
        std::fputs(UsageText, out);
        std::fputs(TeamCommands::UsageText, out);
        return Done;
    }
    // A backup runs before any store is chosen, so it ignores a configured team database.
    if (!options->Backup.isEmpty())
        return backup(*options, out, err);
    // A team's database, when one is named, holds the list instead of the data file.
    if (!TeamSettings::ConnectionString().isEmpty()) {
        const std::unique_ptr<PgServerService> team = TeamCommands::Open(err);
        if (!team)
            return Failed;
        // DataPath still names this user's local data file, even though the servers come from the
        // team database.
        const Store store{*team, team->storeName(), ResolveDatabasePath(QCoreApplication::applicationFilePath())};
        return options->Imports.isEmpty() ? exportTo(store, *options, out, err) : import(store, *options, out, err);
    }
    DataFile file;
    // An export only reads: it also runs beside a window that has the file open.
    if (const int status = OpenDataFile(file, in, err, !options->Export.isEmpty()); status != Done)
        return status;
    // servers borrows file, and store borrows servers; all three live until the command returns.
    FileServerService servers(file);
    const Store store{servers, QStringLiteral("数据文件“%1”").arg(file.Path()), file.Path()};
    return options->Imports.isEmpty() ? exportTo(store, *options, out, err) : import(store, *options, out, err);
}

// Writes UTF-8 whatever the console's encoding, and flushes after each line so lines on out and
// err appear in the order written.
void PrintLine(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

}  // namespace CommandLine
