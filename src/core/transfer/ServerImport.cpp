#include "core/transfer/ServerImport.h"

#include "core/data/ServerFieldLimits.h"
#include "core/rdp/ConnectionFile.h"
#include "core/text/TextRoutines.h"
#include "core/transfer/ForeignFiles.h"
#include "core/transfer/ServerTextParser.h"
#include "core/transfer/TextDecoding.h"

#include <QFile>
#include <QFileInfo>

namespace {
// Connection files and profiles are a few hundred bytes; a bigger one is no such file.
constexpr qint64 MaxProfileSize = 1 << 20;
// A list of another manager is read whole: far beyond the most servers an import takes.
constexpr qint64 MaxServerListSize = qint64(64) << 20;

ImportedServer fileError(const QString& path, const QString& reason)
{
    ImportedServer row;
    row.Source = path;
    row.Error = reason;
    return row;
}

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

bool isBlankOrControl(QChar c)
{
    return isControl(c) || c == u' ' || c == QChar(0x3000) || c == QChar(0xA0) || c == QChar(0xFEFF);
}

QString strayReason(QChar c)
{
    if (isControl(c))
        return QStringLiteral("地址中间有控制字符");
    if (isBlankOrControl(c))
        return QStringLiteral("地址中间有空格");
    return QStringLiteral("地址中间有不该出现的字符“%1”").arg(c);
}

// Group names compare as the group list compares them: without regard to letter case.
QString groupKey(const QString& name)
{
    return name.toCaseFolded();
}

void fail(ImportedServer& server, const QString& reason)
{
    if (server.Error.isEmpty())
        server.Error = reason;
}
}  // namespace

QString ImportPlace(const ImportedServer& server)
{
    const QString line = QStringLiteral("第 %1 行").arg(server.Line);
    if (server.Source.isEmpty())
        return line;
    const QString file = QFileInfo(server.Source).fileName();
    return server.Line > 0 ? file + u' ' + line : file;
}

bool ReadImportFile(const QString& path, const ImportSink& sink, const std::function<void(qint64, qint64)>& progress,
                    const std::atomic<bool>* cancel)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        sink(fileError(path, QStringLiteral("无法打开文件：%1").arg(file.errorString())));
        return true;
    }
    const qint64 size = file.size();
    const ImportFormat format = DetectFormat(path, file.peek(4096));
    try {
        switch (format) {
        case ImportFormat::Text: {
            const TextEncoding encoding = DetectEncoding(file);
            ServerTextParser parser(sink, path);
            const bool finished = ReadLines(
                file, encoding,
                [&parser](QStringView line, int number, bool overlong) { parser.AddLine(line, number, overlong); },
                [&](qint64 done) {
                    if (progress)
                        progress(done, size);
                },
                cancel);
            if (!finished)
                return false;
            parser.Finish();
            break;
        }
        case ImportFormat::RdpFile:
        case ImportFormat::Remmina: {
            if (size > MaxProfileSize) {
                sink(fileError(path, QStringLiteral("文件太大，不像是连接文件")));
                break;
            }
            const QString text = DecodeText(file.readAll());
            std::vector<ImportedServer> rows =
                format == ImportFormat::RdpFile ? ReadRdpFile(text, path) : ReadRemmina(text, path);
            for (ImportedServer& row : rows)
                sink(std::move(row));
            break;
        }
        case ImportFormat::RDCMan:
        case ImportFormat::MRemoteNG: {
            if (size > MaxServerListSize) {
                sink(fileError(
                    path, QStringLiteral("文件太大（超过 %1 MB），不像是服务器列表").arg(MaxServerListSize >> 20)));
                break;
            }
            std::vector<ImportedServer> rows =
                format == ImportFormat::RDCMan ? ReadRDCMan(file, path) : ReadMRemoteNG(file, path);
            for (ImportedServer& row : rows)
                sink(std::move(row));
            break;
        }
        }
    } catch (const std::exception& e) {
        sink(fileError(path, QStringLiteral("无法读取文件：%1").arg(QString::fromUtf8(e.what()))));
    }
    if (progress)
        progress(size, size);
    return true;
}

bool ReadImportText(QStringView text, const ImportSink& sink, const std::atomic<bool>* cancel,
                    const std::function<void(qint64, qint64)>& progress)
{
    ServerTextParser parser(sink);
    bool cancelled = false;
    SplitLines(text, [&](QStringView line, int number, bool overlong) {
        // Asked only every so many lines: often enough to stop within milliseconds.
        if ((number & 1023) == 0) {
            if (cancelled || (cancel && cancel->load(std::memory_order_relaxed))) {
                cancelled = true;
                return;
            }
            if (progress && !overlong)
                progress(line.data() - text.data(), text.size());
        }
        if (!cancelled)
            parser.AddLine(line, number, overlong);
    });
    if (cancelled)
        return false;
    parser.Finish();
    if (progress)
        progress(text.size(), text.size());
    return true;
}

void PrepareServer(ImportedServer& server)
{
    if (!server.Error.isEmpty())
        return;

    // The reasons name the field and never quote what it holds: in a file whose columns are out of
    // place the address or the group may be a password.
    const QString raw = TrimmedBy(server.Address, isBlankOrControl).toString();
    std::optional<int> embedded;
    const QString host = SplitHostPort(raw, embedded);
    if (host.size() != raw.size() && !embedded)
        return fail(server, QStringLiteral("地址后面的端口不是数字"));
    if (!server.Port)
        server.Port = embedded;
    const QString inner = UnbracketedAddress(host);
    if (inner.contains(u':')) {
        // The editor's cleaning removes colons, which would leave no IPv6 address: kept as written.
        if (!IsServerAddress(inner))
            return fail(server, QStringLiteral("地址不是有效的IP地址或域名"));
        server.Address = u'[' + inner + u']';
    } else {
        const QString cleaned = CleanAddress(host);
        if (cleaned.isEmpty())
            return fail(server, QStringLiteral("缺少IP地址"));
        // Taken out, it would leave another address: "10.0.0.1/24" is no 10.0.0.124.
        const auto stray = std::find_if(cleaned.begin(), cleaned.end(), IsStrayAddressCharacter);
        if (stray != cleaned.end())
            return fail(server, strayReason(*stray));
        // Digits that are no IPv4 address ("1.2.3.999", "010.0.0.1") are no host name either.
        if (!IsServerAddress(cleaned))
            return fail(server, QStringLiteral("地址不是有效的IP地址或域名"));
        server.Address = cleaned;
    }

    const int port = server.Port.value_or(DefaultServerPort);
    if (port < 1 || port > 65535) {
        // Readers stop counting at a million: a longer number is only "too large".
        return fail(server, port < 1'000'000 ? QStringLiteral("端口 %1 超出范围（1–65535）").arg(port)
                                             : QStringLiteral("端口超出范围（1–65535）"));
    }
    server.Port = port;

    QString name = server.HostName;
    name.removeIf(isControl);
    name = CleanHostName(name);
    if (name.isEmpty()) {
        name = inner;
        name.replace(u'.', u'-').replace(u':', u'-');
    }
    server.HostName = name;

    server.Account.removeIf(isControl);
    server.Account = server.Account.trimmed();
    if (server.Account.isEmpty())
        server.Account = QString::fromUtf16(DefaultServerAccount);

    if (std::any_of(server.Password.begin(), server.Password.end(), isControl))
        return fail(server, QStringLiteral("密码中有换行或其他控制字符"));

    server.Remark.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');

    server.Group = server.Group.trimmed();
    if (!server.Group.isEmpty() && !IsGroupNameAllowed(server.Group))
        return fail(server, QStringLiteral("分组名里不能有“=”或控制字符"));

    // The editor's limits: every stored server can be shown and connected to.
    if (server.HostName.size() > ServerFieldLimits::HostName)
        return fail(server, QStringLiteral("主机名称太长（最多 %1 个字符）").arg(ServerFieldLimits::HostName));
    if (server.Account.size() > ServerFieldLimits::Account)
        return fail(server, QStringLiteral("登录账号太长（最多 %1 个字符）").arg(ServerFieldLimits::Account));
    if (server.Password.toUtf8().size() > RdpFile::MaxClientPasswordBytes)
        return fail(
            server,
            QStringLiteral("登录密码太长（远程桌面客户端最多接收 %1 字节）").arg(RdpFile::MaxClientPasswordBytes));
    if (server.Remark.size() > ServerFieldLimits::Remark)
        return fail(server, QStringLiteral("备注太长（最多 %1 个字符）").arg(ServerFieldLimits::Remark));
}

ImportSink ImportCollector::Sink()
{
    return [this](ImportedServer&& row) {
        if (full_)
            return;
        if (Rows.size() + 1 >= maxRows_) {
            ImportedServer last;
            last.Source = row.Source;
            last.Line = row.Line;
            last.Error = QStringLiteral("一次最多导入 %1 行，从这里起没有读取；请分成几次导入").arg(maxRows_);
            Rows.push_back(std::move(last));
            full_ = true;
            Stop = true;
            return;
        }
        PrepareServer(row);
        Rows.push_back(std::move(row));
    };
}

bool IsGroupNameAllowed(QStringView name)
{
    return !IsBlankText(name) && !name.contains(u'=') && std::none_of(name.begin(), name.end(), isControl);
}

QString ExistingServers::Key(const QString& group, const QString& address, int port)
{
    return groupKey(group) + u'\n' + UnbracketedAddress(address).toLower() + u'\n' + QString::number(port);
}

void ExistingServers::Add(const QString& group, const QString& address, const QString& port)
{
    const std::optional<int> number = ParseInt32(port);
    Keys.insert(Key(group, address, number.value_or(0)));
}

ImportPlan PlanImport(const std::vector<ImportedServer>& servers, const ImportOptions& options,
                      const ExistingServers& existing)
{
    ImportPlan plan;
    plan.Rows.resize(servers.size());
    QHash<QString, QString> groups;  // by name without letter case: the name as stored or first met
    for (const GroupRecord& group : existing.Groups)
        groups.insert(groupKey(group.GroupName), group.GroupName);
    QHash<QString, size_t> seen;  // the rows of this import by key
    for (size_t i = 0; i < servers.size(); ++i) {
        const ImportedServer& server = servers[i];
        ImportRowPlan& row = plan.Rows[i];
        if (!server.Error.isEmpty()) {
            row.Fate = ImportFate::Error;
            row.Reason = server.Error;
            ++plan.Errors;
            continue;
        }
        QString group = options.SourceGroups && !server.Group.isEmpty() ? server.Group : options.Group;
        if (!IsGroupNameAllowed(group)) {
            row.Fate = ImportFate::Error;
            row.Reason = IsBlankText(group) ? QStringLiteral("没有可以导入的分组")
                                            : QStringLiteral("分组名“%1”里不能有“=”或控制字符").arg(group.left(80));
            ++plan.Errors;
            continue;
        }
        const QString key = groupKey(group);
        const auto known = groups.constFind(key);
        if (known != groups.constEnd()) {
            group = *known;
        } else {
            groups.insert(key, group);
            plan.NewGroups.append(group);
        }
        row.GroupName = group;
        const int port = server.Port.value_or(DefaultServerPort);
        const QString serverKey = ExistingServers::Key(group, server.Address, port);
        const auto earlier = seen.constFind(serverKey);
        if (existing.Keys.contains(serverKey)) {
            row.Reason = QStringLiteral("分组“%1”里已有 %2:%3").arg(group, server.Address).arg(port);
        } else if (earlier != seen.constEnd()) {
            row.Reason = QStringLiteral("与%1重复").arg(ImportPlace(servers[*earlier]));
        } else {
            seen.insert(serverKey, i);
        }
        if (row.Reason.isEmpty() || options.KeepDuplicates) {
            row.Fate = ImportFate::New;
            ++plan.New;
        } else {
            row.Fate = ImportFate::Duplicate;
            ++plan.Duplicates;
        }
    }
    return plan;
}

QString ImportSummary(int stored, int duplicates, int errors)
{
    return QStringLiteral("已导入 %1 台，跳过重复 %2 台，错误 %3 行").arg(stored).arg(duplicates).arg(errors);
}
