/*
 * Turns the --team-… arguments into one command with its options, opens the team's PostgreSQL
 * store through Open, runs the command against it and returns an exit status. Run calls parse
 * first, then checks that a connection setting exists, then dispatches. Each command opens its own
 * connection and sends any ServiceError it catches through statusOf. Push reads the local data
 * file into import rows, plans them against the servers the team already has, and applies one
 * batch only when no row is in error. Once planning starts, the passwords held in the rows are
 * overwritten on each of its three returns.
 */
#include "TeamCommands.h"

#include "CommandLine.h"
#include "core/data/DataFile.h"
#include "core/servers/FileServerService.h"
#include "core/servers/PgServerService.h"
#include "core/team/TeamSchema.h"
#include "core/team/TeamSettings.h"
#include "core/text/TextRoutines.h"
#include "core/transfer/ServerTransfer.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <optional>

namespace TeamCommands {

// Run prints this whole text to the error stream whenever parse rejects the arguments, then
// returns CommandLine::Usage.
const char* const UsageText =
    "\n"
    "团队数据库（LANZHOU_DATABASE 或设置中指定的 PostgreSQL 数据库，写法同 libpq：postgresql://主机/数据库 或 "
    "host=… dbname=…）：\n"
    "  lanzhou --team-init                                建立或升级团队数据库的表；运行者成为第一个管理员\n"
    "  lanzhou --team-join                                发布自己的公钥（没有就生成密钥对），显示公钥指纹\n"
    "  lanzhou --team-members [--group 分组]              列出成员（或分组的成员）和他们的公钥指纹\n"
    "  lanzhou --team-grant 角色 分组 [--fingerprint 指纹] 管理员把分组授权给一个成员（给出指纹时先核对）\n"
    "  lanzhou --team-revoke 角色 分组                    管理员把成员移出分组：更换分组密钥，重新加密密码\n"
    "  lanzhou --team-push [--group 分组]                 把本地数据文件的分组和服务器推送到团队数据库\n"
    "  设置了团队数据库时，--import 和 --export 也作用于团队数据库。\n"
    "\n"
    "退出状态：0 完成；1 不符合团队规则（指纹不符、没有这个成员或分组、推送有错误的行），什么都没有改动；\n"
    "2 参数错误或没有设置团队数据库；3 无法使用团队数据库、密钥文件或数据文件，或数据库拒绝；4 启动密码错误。\n";

namespace {

// One value per --team-… command; parse accepts only one per invocation and Run dispatches on it.
enum class Command
{
    Init,
    Join,
    Members,
    Grant,
    Revoke,
    Push,
};

// What parse gathers. Role and Group are filled only by a grant or revoke, and Only only by
// --group. Parse refuses a Fingerprint or an Only given with a command that does not use it.
struct Options
{
    std::optional<Command> What;
    QString Role;
    QString Group;                // the group of a grant or revoke
    // Unset means every group. It is never an empty string, because value refuses empty arguments.
    std::optional<QString> Only;  // --group
    QString Fingerprint;
};

// Walks the arguments from index 1, skipping the program name, and returns nullopt after printing
// one reason on the first problem. The checks after the loop need the whole list because
// --fingerprint or --group may come before the command.
std::optional<Options> parse(const QStringList& arguments, FILE* err)
{
    Options options;
    // Takes the argument after position i and advances i past it, so the loop does not read it
    // again. A missing, empty or --prefixed next argument counts as absent. For example,
    // "--team-grant admin --group x" takes admin as the role, then finds "--group" where the group
    // should be and reports the group as missing.
    const auto value = [&](qsizetype& i, const QString& what) -> std::optional<QString> {
        if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty() || arguments[i + 1].startsWith(u"--")) {
            CommandLine::PrintLine(err, QStringLiteral("参数 %1 后面缺少%2").arg(arguments[i], what));
            return std::nullopt;
        }
        return arguments[++i];
    };
    // Records the command. A second --team-… command is refused, even a repeat of the same one.
    const auto command = [&](Command what) {
        if (options.What) {
            CommandLine::PrintLine(err, QStringLiteral("一次只能执行一个团队命令"));
            return false;
        }
        options.What = what;
        return true;
    };
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        std::optional<QString> given;
        if (argument == u"--team-init") {
            if (!command(Command::Init))
                return std::nullopt;
        } else if (argument == u"--team-join") {
            if (!command(Command::Join))
                return std::nullopt;
        } else if (argument == u"--team-members") {
            if (!command(Command::Members))
                return std::nullopt;
        } else if (argument == u"--team-push") {
            if (!command(Command::Push))
                return std::nullopt;
        } else if (argument == u"--team-grant" || argument == u"--team-revoke") {
            // Both flags take the same two positional values right after them: role, then group.
            if (!command(argument == u"--team-grant" ? Command::Grant : Command::Revoke))
                return std::nullopt;
            const std::optional<QString> role = value(i, QStringLiteral("角色"));
            if (!role)
                return std::nullopt;
            const std::optional<QString> group = value(i, QStringLiteral("分组"));
            if (!group)
                return std::nullopt;
            options.Role = *role;
            options.Group = *group;
        } else if (argument == u"--fingerprint") {
            // A repeated --fingerprint or --group keeps the last value given.
            if (!(given = value(i, QStringLiteral("指纹"))))
                return std::nullopt;
            options.Fingerprint = *given;
        } else if (argument == u"--group") {
            if (!(given = value(i, QStringLiteral("分组"))))
                return std::nullopt;
            options.Only = *given;
        } else {
            CommandLine::PrintLine(err, QStringLiteral("不认识的参数：%1").arg(argument));
            return std::nullopt;
        }
    }
    if (!options.What) {
        CommandLine::PrintLine(err, QStringLiteral("请给出一个团队命令"));
        return std::nullopt;
    }
    if (!options.Fingerprint.isEmpty() && options.What != Command::Grant) {
        CommandLine::PrintLine(err, QStringLiteral("--fingerprint 只用于 --team-grant"));
        return std::nullopt;
    }
    // Grant and revoke take their group positionally, so --group only filters the commands that
    // list groups.
    if (options.Only && options.What != Command::Push && options.What != Command::Members) {
        CommandLine::PrintLine(err, QStringLiteral("--group 只用于 --team-push 和 --team-members"));
        return std::nullopt;
    }
    return options;
}

// ServiceError (Failed) is the database or the connection; any other kind is a rule of the team.
int statusOf(const ServiceError& e)
{
    return e.kind() == ServiceError::Failed ? CommandLine::Failed : CommandLine::InputErrors;
}

// Reads the member's key pair from the path TeamSettings gives. A TeamKeyError becomes a printed
// message and nullopt, which Open turns into a null service.
std::optional<MemberKey> memberKey(FILE* err)
{
    try {
        return MemberKey::FromFile(TeamSettings::MemberKeyPath());
    } catch (const TeamKeyError& e) {
        CommandLine::PrintLine(err, e.message());
        return std::nullopt;
    }
}

// Opens without requiring the schema, because the tables may not exist yet. initialise returns a
// version number, and the message depends on it: 0 is reported as a newly created store whose
// runner administers it, a number below TeamSchema::Version as an upgrade, and anything else as no
// change.
int init(FILE* out, FILE* err)
{
    std::unique_ptr<PgServerService> team = Open(err, false);
    if (!team)
        return CommandLine::Failed;
    try {
        const int found = team->initialise();
        // Opened again once the tables are in place, so that join runs against the finished
        // schema.
        team->open();
        // Join runs on every init, upgrades included, but its fingerprint is printed only when the
        // store was just created.
        const QString fingerprint = team->join();
        if (found == 0)
            CommandLine::PrintLine(out, QStringLiteral("已建立%1（结构版本 %2）。你是团队管理员，你的公钥指纹：%3")
                                            .arg(team->storeName())
                                            .arg(TeamSchema::Version)
                                            .arg(fingerprint));
        else if (found < TeamSchema::Version)
            CommandLine::PrintLine(out, QStringLiteral("已把%1从结构版本 %2 升级到 %3。")
                                            .arg(team->storeName())
                                            .arg(found)
                                            .arg(TeamSchema::Version));
        else
            CommandLine::PrintLine(out,
                                   QStringLiteral("%1已是结构版本 %2，没有改动。").arg(team->storeName()).arg(found));
        return CommandLine::Done;
    } catch (const ServiceError& e) {
        CommandLine::PrintLine(err, e.message());
        return statusOf(e);
    }
}

// Publishes the member's public key and prints the fingerprint that an administrator can later
// compare with --team-grant --fingerprint.
int join(FILE* out, FILE* err)
{
    std::unique_ptr<PgServerService> team = Open(err);
    if (!team)
        return CommandLine::Failed;
    try {
        const QString fingerprint = team->join();
        CommandLine::PrintLine(out, QStringLiteral("已加入%1。你的公钥指纹：%2（请把它告诉管理员，授权时核对）")
                                        .arg(team->storeName(), fingerprint));
        return CommandLine::Done;
    } catch (const ServiceError& e) {
        CommandLine::PrintLine(err, e.message());
        return statusOf(e);
    }
}

int members(const Options& options, FILE* out, FILE* err)
{
    std::unique_ptr<PgServerService> team = Open(err);
    if (!team)
        return CommandLine::Failed;
    try {
        // Without --group an empty name is passed. Each member prints as role, tab, fingerprint,
        // followed by a tab and the administrator mark for administrators.
        for (const TeamMember& member : team->members(options.Only.value_or(QString()))) {
            CommandLine::PrintLine(out, QStringLiteral("%1\t%2%3")
                                            .arg(member.Role, member.Fingerprint,
                                                 member.Administrator ? QStringLiteral("\t管理员") : QString()));
        }
        return CommandLine::Done;
    } catch (const ServiceError& e) {
        CommandLine::PrintLine(err, e.message());
        return statusOf(e);
    }
}

// grant receives the fingerprint exactly as given, which is empty when --fingerprint was absent.
int grant(const Options& options, FILE* out, FILE* err)
{
    std::unique_ptr<PgServerService> team = Open(err);
    if (!team)
        return CommandLine::Failed;
    try {
        team->grant(options.Role, options.Group, options.Fingerprint);
        QString fingerprint;
        // The printed fingerprint is read back from the group's member list after the grant. It
        // stays empty if the role is not listed, and when several entries share the role, the last
        // one wins.
        for (const TeamMember& member : team->members(options.Group)) {
            if (member.Role == options.Role)
                fingerprint = member.Fingerprint;
        }
        CommandLine::PrintLine(
            out, QStringLiteral("已把分组“%1”授权给 %2（公钥指纹 %3%4）")
                     .arg(options.Group, options.Role, fingerprint,
                          options.Fingerprint.isEmpty() ? QStringLiteral("，没有核对") : QStringLiteral("，已核对")));
        return CommandLine::Done;
    } catch (const ServiceError& e) {
        CommandLine::PrintLine(err, e.message());
        return statusOf(e);
    }
}

int revoke(const Options& options, FILE* out, FILE* err)
{
    std::unique_ptr<PgServerService> team = Open(err);
    if (!team)
        return CommandLine::Failed;
    try {
        // The message names revocation.Group rather than the typed group name.
        const TeamRevocation revocation = team->revoke(options.Role, options.Group);
        CommandLine::PrintLine(out, QStringLiteral("已把 %1 移出分组“%2”：分组密钥已更换，密码已重新加密。")
                                        .arg(options.Role, revocation.Group));
        // Each server whose password the removed member knew is listed as host name, a tab, then
        // address:port.
        if (!revocation.KnownPasswords.isEmpty()) {
            CommandLine::PrintLine(out, QStringLiteral("%1 知道下面 %2 台服务器的密码，请到服务器上修改这些密码：")
                                            .arg(options.Role)
                                            .arg(revocation.KnownPasswords.size()));
            for (const ServerRecord& server : revocation.KnownPasswords)
                CommandLine::PrintLine(out,
                                       QStringLiteral("  %1\t%2:%3").arg(server.HostName, server.Address, server.Port));
        }
        return CommandLine::Done;
    } catch (const ServiceError& e) {
        CommandLine::PrintLine(err, e.message());
        return statusOf(e);
    }
}

// Everything is read from the data file and checked before anything goes to the team. Rows in
// error stop the push with InputErrors; otherwise one batch carries every new server and group to
// apply.
int push(const Options& options, FILE* in, FILE* out, FILE* err)
{
    DataFile file;
    // A failed open has already printed its reason, and its status is passed on unchanged.
    if (const int status = CommandLine::OpenDataFile(file, in, err); status != CommandLine::Done)
        return status;
    FileServerService local(file);
    // The team store is opened only after the local file has opened.
    std::unique_ptr<PgServerService> team = Open(err);
    if (!team)
        return CommandLine::Failed;
    QList<GroupRecord> groups;
    ImportCollector collector;
    const ImportSink sink = collector.Sink();
    try {
        // Groups are matched to --group with SameText, so every local group that matches is
        // pushed.
        for (const GroupRecord& group : local.groups()) {
            if (!options.Only || SameText(group.GroupName, *options.Only))
                groups.append(group);
        }
        // A --group that names no local group is a usage error, even though the file was read
        // successfully.
        if (options.Only && groups.isEmpty()) {
            CommandLine::PrintLine(err, QStringLiteral("数据文件里没有名为“%1”的分组").arg(*options.Only));
            return CommandLine::Usage;
        }
        for (const GroupRecord& group : groups) {
            // The line counter restarts for each group and Source names that group, so a row's
            // place reads as "line n" of its local group.
            int line = 0;
            for (const ServerRecord& server : local.servers(group.GroupName).Rows) {
                ImportedServer row;
                row.Source = QStringLiteral("本地分组“%1”").arg(group.GroupName);
                row.Line = ++line;
                row.HostName = server.HostName;
                row.Address = server.Address;
                row.Port = server.PortNumber;
                row.Account = server.Account;
                row.Expiry = server.Expiry;
                row.Remark = server.Remark;
                row.Group = group.GroupName;
                // An unreadable row is kept and marked with an error rather than dropped.
                if (!server.Readable())
                    row.Error = QStringLiteral("端口或到期时间不是数字：请先在本地改好");
                try {
                    // If the password cannot be read, its message replaces any earlier error text
                    // on the row.
                    row.Password = local.password(server.ID);
                } catch (const std::exception&) {
                    row.Error = QStringLiteral("密码无法读取");
                }
                sink(std::move(row));
            }
        }
    } catch (const std::exception& e) {
        CommandLine::PrintLine(
            err,
            QStringLiteral("无法读取数据文件“%1”，什么都没有改动：%2").arg(file.Path(), QString::fromUtf8(e.what())));
        return CommandLine::Failed;
    }
    std::vector<ImportedServer>& rows = collector.Rows;
    // Overwrites each row's password in place with spaces of the same length.
    const auto wipe = [&] {
        for (ImportedServer& row : rows)
            row.Password.fill(u' ');
    };
    try {
        const ExistingServers existing = ReadExistingServers(*team);
        ImportOptions settings;
        settings.SourceGroups = true;
        // A copy into the team's list: a server the team has already stays as the team keeps it (someone
        // may have changed it since), and is counted as a duplicate.
        settings.Update = false;
        // Empty when no group was selected; otherwise the first selected group's name.
        settings.Group = groups.isEmpty() ? QString() : groups.front().GroupName;
        // Noon local time one month from today, in seconds since the epoch. For example, a run on
        // 31 January gives noon on the last day of February, because QDate::addMonths clamps to
        // the end of the month.
        settings.DefaultExpiry = QDateTime(QDate::currentDate().addMonths(1), QTime(12, 0)).toSecsSinceEpoch();
        const ImportPlan plan = PlanImport(rows, settings, existing);
        // plan.Rows runs parallel to rows, so the same index names the same row in both.
        for (size_t i = 0; i < rows.size(); ++i) {
            if (plan.Rows[i].Fate == ImportFate::Error)
                CommandLine::PrintLine(err, ImportPlace(rows[i]) + u'：' + plan.Rows[i].Reason);
        }
        // All or nothing: a single row in error means no server is pushed. The summary still
        // reports duplicates and errors, with zero added.
        if (plan.Errors > 0) {
            wipe();
            CommandLine::PrintLine(out, ImportSummary(0, 0, plan.Duplicates, plan.Errors, 0));
            CommandLine::PrintLine(err, QStringLiteral("有错误的行，没有推送任何服务器。"));
            return CommandLine::InputErrors;
        }
        // The batch is built before wipe because it still needs the passwords. The batch's own
        // copies are blanked after apply.
        ServerBatch batch = ImportBatch(rows, plan, settings);
        wipe();
        // Groups without servers go along too.
        for (const GroupRecord& group : groups) {
            const bool there = std::any_of(existing.Groups.cbegin(), existing.Groups.cend(), [&](const GroupRecord& g) {
                return SameText(g.GroupName, group.GroupName);
            });
            const bool coming = std::any_of(batch.NewGroups.cbegin(), batch.NewGroups.cend(),
                                            [&](const QString& name) { return SameText(name, group.GroupName); });
            if (!there && !coming)
                batch.NewGroups.append(group.GroupName);
        }
        const ServerChanges stored = team->apply(batch);
        for (NewServer& server : batch.Add)
            server.Password.fill(u' ');
        // Reports how many servers the store says it added, not how many rows were planned.
        CommandLine::PrintLine(out, ImportSummary(int(stored.Added.size()), 0, plan.Duplicates, 0, 0));
        return CommandLine::Done;
    } catch (const ServiceError& e) {
        wipe();
        CommandLine::PrintLine(err, QStringLiteral("推送失败，没有保存任何服务器：%1").arg(e.message()));
        return statusOf(e);
    }
}

}  // namespace

// Any argument starting with --team- selects these commands, wherever it stands. An unknown one
// such as --team-x is then refused by parse.
bool Wanted(const QStringList& arguments)
{
    return std::any_of(arguments.begin(), arguments.end(),
                       [](const QString& argument) { return argument.startsWith(u"--team-"); });
}

// Three steps, each printing its own reason and returning null when it fails: the connection
// setting, the member key, then connecting. needSchema is passed on to open; init passes false.
std::unique_ptr<PgServerService> Open(FILE* err, bool needSchema)
{
    const QString connection = TeamSettings::ConnectionString();
    if (connection.isEmpty()) {
        CommandLine::PrintLine(
            err, QStringLiteral("没有设置团队数据库：请用环境变量 %1 指定，例如 %1=postgresql://主机/数据库")
                     .arg(QLatin1StringView(TeamSettings::DatabaseVariable)));
        return nullptr;
    }
    const std::optional<MemberKey> key = memberKey(err);
    if (!key)
        return nullptr;
    auto team = std::make_unique<PgServerService>(connection, *key);
    try {
        team->open(needSchema);
    } catch (const ServiceError& e) {
        CommandLine::PrintLine(err, e.message());
        return nullptr;
    }
    return team;
}

// Bad arguments print the usage text and return Usage before any setting is read. A missing
// connection setting also returns Usage rather than Failed. Every other status comes from the
// command itself.
int Run(const QStringList& arguments, FILE* in, FILE* out, FILE* err)
{
    const std::optional<Options> options = parse(arguments, err);
    if (!options) {
        std::fputs(UsageText, err);
        return CommandLine::Usage;
    }
    if (TeamSettings::ConnectionString().isEmpty()) {
        // With an empty setting, Open prints its explanation and returns null before reading any
        // key.
        Open(err);  // says what is missing
        return CommandLine::Usage;
    }
    switch (*options->What) {
    case Command::Init:
        return init(out, err);
    case Command::Join:
        return join(out, err);
    case Command::Members:
        return members(*options, out, err);
    case Command::Grant:
        return grant(*options, out, err);
    case Command::Revoke:
        return revoke(*options, out, err);
    case Command::Push:
        return push(*options, in, out, err);
    }
    // Reached only if What holds a value outside the enumeration, since every case returns.
    return CommandLine::Usage;
}

}  // namespace TeamCommands
