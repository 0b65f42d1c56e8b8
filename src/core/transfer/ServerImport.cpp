/*
 * Reads servers from files of several kinds or from pasted text and hands each row to an
 * ImportSink. ImportCollector's sink checks and normalises every row with PrepareServer and stops
 * at its row limit. PlanImport then decides each row's fate (error, new, update or duplicate) by
 * matching it against stored servers and earlier rows of the same import. The key is group,
 * address and port, plus the account. ChangesText and the summary functions turn the results into
 * messages.
 */
#include "core/transfer/ServerImport.h"

#include "core/data/ServerFieldLimits.h"
#include "core/rdp/ConnectionFile.h"
#include "core/text/TextRoutines.h"
#include "core/transfer/ForeignFiles.h"
#include "core/transfer/ServerTextParser.h"
#include "core/transfer/TextDecoding.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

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

// Only C0 controls and DEL count; characters from U+0080 to U+009F do not.
bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

bool isBlankOrControl(QChar c)
{
    // Ideographic space, no-break space and the byte-order mark also count as blanks.
    return isControl(c) || c == u' ' || c == QChar(0x3000) || c == QChar(0xA0) || c == QChar(0xFEFF);
}

QString strayReason(QChar c)
{
    // Controls are tested first because isBlankOrControl holds for them too.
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
    // The first reason is kept; a later call never overwrites it.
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

namespace {
// A file that begins as XML but is none of the lists DetectFormat knows by its start: read as XML to
// find out what it is, an RDCMan or mRemoteNG list after all or a file that is broken where the
// parser says.
std::vector<ImportedServer> readOtherXml(QFile& file, const QString& path, const ForeignReading& reading)
{
    QXmlStreamReader xml(&file);
    if (xml.readNextStartElement()) {
        const QString root = xml.name().toString();
        if (root == u"RDCMan" || root == u"Connections") {
            // The stream reader has already consumed bytes, so the file is rewound for the list
            // reader, which starts from the first byte.
            file.seek(0);
            return root == u"RDCMan" ? ReadRDCMan(file, path, reading) : ReadMRemoteNG(file, path, reading);
        }
        // Reading to the end separates a well-formed file with an unknown root from a broken one,
        // which falls through to the error below.
        while (!xml.atEnd())
            xml.readNext();
        if (!xml.hasError())
            return {
                fileError(path, QStringLiteral("这个 XML 文件不是 RDCMan 或 mRemoteNG 的服务器列表（根元素是 <%1>）")
                                    .arg(root.left(40)))};
    }
    ImportedServer row = fileError(path, QStringLiteral("XML 文件在这里出错（第 %1 行第 %2 列）：%3")
                                             .arg(xml.lineNumber())
                                             .arg(xml.columnNumber())
                                             .arg(xml.errorString()));
    // Setting Line makes ImportPlace point at the line where parsing failed.
    row.Line = int(xml.lineNumber());
    return {row};
}

bool looksLikeXml(const QString& path, QByteArrayView start)
{
    QByteArrayView head = start;
    // A UTF-8 byte-order mark is skipped, and blanks within the first 64 bytes are trimmed before
    // the test.
    if (head.startsWith("\xEF\xBB\xBF"))
        head = head.sliced(3);
    const QByteArray trimmed = head.first(std::min<qsizetype>(head.size(), 64)).toByteArray().trimmed();
    const QString suffix = QFileInfo(path).suffix().toLower();
    // "<?xml" is enough for any suffix. A bare '<' counts only for a .xml file, so other files
    // beginning with '<' stay text.
    return trimmed.startsWith("<?xml") || (trimmed.startsWith('<') && suffix == u"xml");
}
}  // namespace

// Returns false only when reading was cancelled. An unopenable file, a file too large or a
// reader's exception becomes an error row passed to the sink, and the result is still true.
bool ReadImportFile(const QString& path, const ImportSink& sink, const std::function<void(qint64, qint64)>& progress,
                    const std::atomic<bool>* cancel, const PassedOverSink& passed)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        sink(fileError(path, QStringLiteral("无法打开文件：%1").arg(file.errorString())));
        return true;
    }
    const qint64 size = file.size();
    // peek leaves the read position at the start, so every reader below sees the whole file.
    const QByteArray start = file.peek(4096);
    const ImportFormat format = DetectFormat(path, start);
    const bool otherXml = format == ImportFormat::Text && looksLikeXml(path, start);
    ForeignReading reading;
    reading.Passed = passed;
    reading.Cancel = cancel;
    if (progress)
        reading.Progress = [&progress, size](qint64 done) { progress(std::min(done, size), size); };
    try {
        switch (format) {
        case ImportFormat::Text: {
            if (otherXml) {
                if (size > MaxServerListSize) {
                    sink(fileError(
                        path, QStringLiteral("文件太大（超过 %1 MB），不像是服务器列表").arg(MaxServerListSize >> 20)));
                    break;
                }
                for (ImportedServer& row : readOtherXml(file, path, reading))
                    sink(std::move(row));
                break;
            }
            // Pasted-style text is decoded line by line. parser.Finish runs only once every line
            // was read, so a cancelled read adds nothing after the lines already given.
            const TextEncoding encoding = DetectEncoding(file);
            ServerTextParser parser(sink, path, passed);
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
            // Connection files and profiles over 1 MiB are refused whole, before any byte is
            // decoded.
            if (size > MaxProfileSize) {
                sink(fileError(path, QStringLiteral("文件太大，不像是连接文件")));
                break;
            }
            const QString text = DecodeText(file.readAll());
            std::vector<ImportedServer> rows =
                format == ImportFormat::RdpFile ? ReadRdpFile(text, path) : ReadRemmina(text, path, passed);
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
                format == ImportFormat::RDCMan ? ReadRDCMan(file, path, reading) : ReadMRemoteNG(file, path, reading);
            // A cancelled list reader returns what it read so far; those rows are dropped here,
            // not passed on.
            if (cancel && cancel->load())
                return false;
            for (ImportedServer& row : rows)
                sink(std::move(row));
            break;
        }
        }
    } catch (const std::exception& e) {
        // Any exception from a reader becomes one error row after the rows already given. Progress
        // still reaches the full size.
        sink(fileError(path, QStringLiteral("无法读取文件：%1").arg(QString::fromUtf8(e.what()))));
    }
    if (progress)
        progress(size, size);
    return true;
}

// Returns false when cancelled. SplitLines still walks every line, but once the flag is set no
// further line reaches the parser and Finish is skipped.
bool ReadImportText(QStringView text, const ImportSink& sink, const std::atomic<bool>* cancel,
                    const std::function<void(qint64, qint64)>& progress, const PassedOverSink& passed)
{
    ServerTextParser parser(sink, QString(), passed);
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

// Turns a row as read into the form that is stored. The steps run in order: address, port, host
// name, account, password, remark, group, then field limits. The first check that fails sets Error
// and ends the work, leaving later fields as read. Rows already in error are left untouched.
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
        // An IPv6 address is stored in brackets: "fd00::1" becomes "[fd00::1]".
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

    // A missing port becomes DefaultServerPort and is stored back, so Port always holds a value
    // after a row passes.
    const int port = server.Port.value_or(DefaultServerPort);
    if (port < 1 || port > 65535) {
        // Readers stop counting at a million: a longer number is only "too large".
        return fail(server, port < 1'000'000 ? QStringLiteral("端口 %1 超出范围（1–65535）").arg(port)
                                             : QStringLiteral("端口超出范围（1–65535）"));
    }
    // From here on Port is set, which PlanImport's value_or relies on only as a fallback.
    server.Port = port;

    QString name = server.HostName;
    name.removeIf(isControl);
    name = CleanHostName(name);
    // When the name is empty, the unbracketed address is used: "fd00::1", not "[fd00::1]".
    server.NameMade = name.isEmpty();
    if (server.NameMade)
        name = inner;  // the address itself, as the user knows it
    server.HostName = name;

    server.Account.removeIf(isControl);
    server.Account = server.Account.trimmed();
    // AccountMade tells PlanImport and changes that this account came from no source, so it
    // matches any stored account.
    server.AccountMade = server.Account.isEmpty();
    if (server.AccountMade)
        server.Account = QString::fromUtf16(DefaultServerAccount);

    // Unlike the host name and account, a password with a control character is refused, not
    // stripped.
    if (std::any_of(server.Password.begin(), server.Password.end(), isControl))
        return fail(server, QStringLiteral("密码中有换行或其他控制字符"));

    // Line endings become \n before the length check, so "a\r\nb\rc" becomes "a\nb\nc" and is
    // counted as stored.
    server.Remark.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');

    server.Group = server.Group.trimmed();
    if (!server.Group.isEmpty() && !IsGroupNameAllowed(server.Group))
        return fail(server, QStringLiteral("分组名里不能有“=”或控制字符"));

    // The editor's limits: every stored server can be shown and connected to.
    if (server.HostName.size() > ServerFieldLimits::HostName)
        return fail(server, QStringLiteral("主机名称太长（最多 %1 个字符）").arg(ServerFieldLimits::HostName));
    if (server.Account.size() > ServerFieldLimits::Account)
        return fail(server, QStringLiteral("登录账号太长（最多 %1 个字符）").arg(ServerFieldLimits::Account));
    // The limit is in UTF-8 bytes, so a Chinese character counts three.
    if (server.Password.toUtf8().size() > RdpFile::MaxClientPasswordBytes)
        return fail(
            server,
            QStringLiteral("登录密码太长（远程桌面客户端最多接收 %1 字节）").arg(RdpFile::MaxClientPasswordBytes));
    if (server.Remark.size() > ServerFieldLimits::Remark)
        return fail(server, QStringLiteral("备注太长（最多 %1 个字符）").arg(ServerFieldLimits::Remark));
}

int PassedOverCounts::Total() const
{
    int total = 0;
    for (int count : Of)
        total += count;
    return total;
}

ImportSink ImportCollector::Sink()
{
    // Once maxRows_ rows are held, one more error row is added at the place of the first row
    // refused, Stop is set and everything after is ignored. Rows can therefore hold maxRows_ + 1
    // entries.
    return [this](ImportedServer&& row) {
        if (full_)
            return;
        if (Rows.size() >= maxRows_) {
            // The rows kept are servers and rows in error alike; the one that says where reading
            // stopped comes on top of them.
            ImportedServer last;
            last.Source = row.Source;
            last.Line = row.Line;
            last.Error = QStringLiteral("一次最多导入 %1 台服务器，从这里起没有读取；请分成几次导入").arg(maxRows_);
            Rows.push_back(std::move(last));
            full_ = true;
            Stop = true;
            return;
        }
        // Each row is checked and normalised before it is kept, so Rows holds prepared servers or
        // errors only.
        PrepareServer(row);
        Rows.push_back(std::move(row));
    };
}

PassedOverSink ImportCollector::PassedSink()
{
    // Every item is counted by kind, but only the first MaxPassedKept are kept. Nothing more is
    // counted once the row limit was reached.
    return [this](PassedOverItem&& item) {
        if (full_)
            return;
        ++PassedCounts[item.Kind];
        if (Passed.size() < MaxPassedKept)
            Passed.push_back(std::move(item));
    };
}

bool IsGroupNameAllowed(QStringView name)
{
    // A blank name is refused as well as one containing '=' or a control character.
    return !IsBlankText(name) && !name.contains(u'=') && std::none_of(name.begin(), name.end(), isControl);
}

QString ExistingServers::Key(const QString& group, const QString& address, int port)
{
    // Since a group name cannot hold control characters, the '\n' separators cannot be confused
    // with its text. For example, ("Prod", "[FD00::1]", 3389) gives "prod\nfd00::1\n3389".
    return groupKey(group) + u'\n' + UnbracketedAddress(address).toLower() + u'\n' + QString::number(port);
}

void ExistingServers::Add(const QString& group, const QString& address, const QString& port)
{
    const std::optional<int> number = ParseInt32(port);
    // A port that is not a number is keyed as 0. The default Server has Known false, so changes
    // finds nothing to update in it.
    Servers[Key(group, address, number.value_or(0))].append(Server());
}

void ExistingServers::Add(const ServerRecord& record)
{
    const std::optional<int> number = ParseInt32(record.Port);
    Server server;
    server.ID = record.ID;
    server.HostName = record.HostName;
    server.Account = record.Account;
    server.EndDate = record.EndDate;
    server.Remark = record.Remark;
    server.Known = true;
    Servers[Key(record.GroupName, record.Address, number.value_or(0))].append(std::move(server));
}

namespace {
// The same account, or one of the two has none: an address and port with another account is
// another server. Account names compare as Windows compares them, without regard to letter case.
bool sameAccount(bool carries, const QString& account, const QString& other)
{
    // For example, "Admin" matches " admin ". A row whose account was made up, or a stored account
    // that is blank, matches any other account.
    return !carries || other.trimmed().isEmpty() || account.compare(other.trimmed(), Qt::CaseInsensitive) == 0;
}

QString dayText(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

// What of a row differs from the stored server it matches: only what the row itself carries.
QList<FieldChange> changes(const ImportedServer& row, const ExistingServers::Server& stored,
                           const ExistingServers& existing)
{
    // Fields the row made up (NameMade, AccountMade) or left empty are never reported.
    QList<FieldChange> list;
    if (!stored.Known)
        return list;
    if (!row.NameMade && row.HostName != stored.HostName)
        list.append({ImportField::HostName, stored.HostName, row.HostName});
    if (!row.AccountMade && row.Account.compare(stored.Account.trimmed(), Qt::CaseInsensitive) != 0)
        list.append({ImportField::Account, stored.Account, row.Account});
    if (!row.Password.isEmpty()) {
        // Without a password reader, or when it returns nothing, a given password always counts as
        // changed. Its old and new values are left empty so that neither is shown.
        const std::optional<QString> old =
            existing.ReadPassword ? existing.ReadPassword(stored.ID) : std::optional<QString>();
        if (!old || *old != row.Password)
            list.append({ImportField::Password, QString(), QString()});
    }
    if (row.Expiry) {
        // A renewal moves the day; the time of day a notice does not give is no change.
        const std::optional<qint64> old = ParseInt64(stored.EndDate);
        // Expiries are compared by local day only. Stored text that is not seconds shows as it is
        // and always counts as changed.
        if (!old || dayText(*old) != dayText(*row.Expiry))
            list.append({ImportField::Expiry, old ? dayText(*old) : stored.EndDate, dayText(*row.Expiry)});
    }
    if (!row.Remark.isEmpty() && row.Remark != stored.Remark)
        list.append({ImportField::Remark, stored.Remark, row.Remark});
    return list;
}
}  // namespace

ImportPlan PlanImport(const std::vector<ImportedServer>& servers, const ImportOptions& options,
                      const ExistingServers& existing)
{
    // Rows are judged in order, so which of two matching rows becomes the duplicate depends on
    // their order in the source.
    ImportPlan plan;
    plan.Rows.resize(servers.size());
    // The map starts from stored groups, so a row's "prod" takes the stored spelling "Prod". A
    // group first met in this import is listed once in NewGroups, in the spelling of its first
    // row.
    QHash<QString, QString> groups;  // by name without letter case: the name as stored or first met
    for (const GroupRecord& group : existing.Groups)
        groups.insert(groupKey(group.GroupName), group.GroupName);
    QHash<QString, QList<size_t>> seen;  // the rows of this import by key
    QHash<QString, size_t> updating;     // the row that updates a stored server, by the server's ID
    for (size_t i = 0; i < servers.size(); ++i) {
        const ImportedServer& server = servers[i];
        ImportRowPlan& row = plan.Rows[i];
        if (!server.Error.isEmpty()) {
            row.Fate = ImportFate::Error;
            row.Reason = server.Error;
            ++plan.Errors;
            continue;
        }
        // The source's group is used only when the option allows it and the row names one;
        // otherwise the chosen target group applies.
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
        const bool carries = !server.AccountMade;

        const ExistingServers::Server* stored = nullptr;
        const auto candidates = existing.Servers.constFind(serverKey);
        if (candidates != existing.Servers.constEnd()) {
            for (const ExistingServers::Server& candidate : *candidates) {
                // The first stored server under the key whose account matches is taken, even when
                // several match.
                if (sameAccount(carries, server.Account, candidate.Account)) {
                    stored = &candidate;
                    break;
                }
            }
        }
        std::optional<size_t> earlier;
        // Only rows found new are added to seen, so a later row is matched against the first new
        // row, not against other duplicates.
        QList<size_t>& before = seen[serverKey];
        for (size_t other : std::as_const(before)) {
            const ImportedServer& first = servers[other];
            if (sameAccount(carries && !first.AccountMade, server.Account, first.Account)) {
                earlier = other;
                break;
            }
        }

        bool duplicate = true;
        if (stored) {
            // When an earlier row already updates this stored server, a later one is a duplicate
            // of that row unless duplicates are kept.
            const auto updater = stored->Known ? updating.constFind(stored->ID) : updating.constEnd();
            if (!options.KeepDuplicates && updater != updating.constEnd()) {
                row.Reason = QStringLiteral("与%1重复").arg(ImportPlace(servers[*updater]));
            } else {
                row.Reason = QStringLiteral("分组“%1”里已有 %2:%3").arg(group, server.Address).arg(port);
                // An update needs both the Update option and duplicates not kept, and at least one
                // change; otherwise the row counts as a duplicate of the stored server.
                if (!options.KeepDuplicates && options.Update) {
                    row.Changes = changes(server, *stored, existing);
                    if (!row.Changes.isEmpty()) {
                        row.Fate = ImportFate::Update;
                        row.UpdateID = stored->ID;
                        row.Reason = ChangesText(row.Changes);
                        updating.insert(stored->ID, i);
                        ++plan.Updates;
                        continue;
                    }
                }
            }
        } else if (earlier) {
            row.Reason = QStringLiteral("与%1重复").arg(ImportPlace(servers[*earlier]));
        } else {
            duplicate = false;
            before.append(i);
        }
        // With KeepDuplicates every duplicate becomes New, including one matching a stored server.
        if (!duplicate || options.KeepDuplicates) {
            row.Fate = ImportFate::New;
            ++plan.New;
        } else {
            row.Fate = ImportFate::Duplicate;
            ++plan.Duplicates;
        }
    }
    return plan;
}

QString FieldCaption(ImportField field)
{
    switch (field) {
    case ImportField::HostName:
        return QStringLiteral("主机名称");
    case ImportField::Account:
        return QStringLiteral("登录账号");
    case ImportField::Password:
        return QStringLiteral("登录密码");
    case ImportField::Expiry:
        return QStringLiteral("到期时间");
    case ImportField::Remark:
        return QStringLiteral("备注");
    }
    return {};
}

// Each change is written as "field：old → new", and the password only as changed. Values show their
// first line, cut at 40 characters: "a\nb" shows as "a…", and an empty value as "（空）".
QString ChangesText(const QList<FieldChange>& changes)
{
    const auto shown = [](const QString& value) {
        const QString line = value.section(u'\n', 0, 0);
        if (value.isEmpty())
            return QStringLiteral("（空）");
        return line.size() > 40 || line.size() < value.size() ? line.left(40) + u'…' : line;
    };
    QStringList parts;
    for (const FieldChange& change : changes) {
        parts << (change.Field == ImportField::Password ? FieldCaption(change.Field) + QStringLiteral("：已更改")
                                                        : FieldCaption(change.Field) + u'：' + shown(change.Old) +
                                                              QStringLiteral(" → ") + shown(change.New));
    }
    return parts.join(u'；');
}

QString ImportSummary(int stored, int updated, int duplicates, int errors, int passedOver)
{
    return QStringLiteral("已导入 %1 台，更新 %2 台，跳过重复 %3 台，错误 %4 行，略过 %5 行")
        .arg(stored)
        .arg(updated)
        .arg(duplicates)
        .arg(errors)
        .arg(passedOver);
}

QString PassedOverKindText(PassedOverKind kind)
{
    switch (kind) {
    case PassedOverKind::Text:
        return QStringLiteral("没有服务器信息");
    case PassedOverKind::OtherProtocol:
        return QStringLiteral("不是远程桌面连接");
    case PassedOverKind::NoAddress:
        return QStringLiteral("连接没有地址");
    case PassedOverKind::Count:
        break;
    }
    return {};
}

// Counts passed-over lines by kind and withheld passwords by reason, and joins them into one
// sentence. It is empty when there is nothing to report.
QString PassedOverSummary(const PassedOverCounts& passed, const std::vector<ImportedServer>& rows)
{
    QStringList skipped;
    if (passed[PassedOverKind::Text] > 0)
        skipped << QStringLiteral("%1 行没有服务器信息的文字").arg(passed[PassedOverKind::Text]);
    if (passed[PassedOverKind::OtherProtocol] > 0)
        skipped << QStringLiteral("%1 个非远程桌面连接").arg(passed[PassedOverKind::OtherProtocol]);
    if (passed[PassedOverKind::NoAddress] > 0)
        skipped << QStringLiteral("%1 个没有地址的连接").arg(passed[PassedOverKind::NoAddress]);
    // One slot per PasswordLeftEmpty value, No through OutOfTime. The No slot is counted but never
    // shown.
    int withheld[5] = {};
    for (const ImportedServer& row : rows) {
        // Rows in error are left out, since they will not be stored.
        if (row.Error.isEmpty())
            ++withheld[int(row.Withheld)];
    }
    QStringList empty;
    if (withheld[int(PasswordLeftEmpty::OriginalMachine)] > 0)
        empty
            << QStringLiteral("%1 个密码只能在原来的机器上读出").arg(withheld[int(PasswordLeftEmpty::OriginalMachine)]);
    if (withheld[int(PasswordLeftEmpty::MasterPassword)] > 0)
        empty
            << QStringLiteral("%1 个密码受 mRemoteNG 主密码保护").arg(withheld[int(PasswordLeftEmpty::MasterPassword)]);
    if (withheld[int(PasswordLeftEmpty::Undecryptable)] > 0)
        empty << QStringLiteral("%1 个密码无法解密").arg(withheld[int(PasswordLeftEmpty::Undecryptable)]);
    if (withheld[int(PasswordLeftEmpty::OutOfTime)] > 0)
        empty << QStringLiteral("%1 个密码解密太费时，没有读取").arg(withheld[int(PasswordLeftEmpty::OutOfTime)]);
    QStringList parts;
    if (!skipped.isEmpty())
        parts << QStringLiteral("略过 ") + skipped.join(u'、');
    if (!empty.isEmpty())
        parts << empty.join(u'、') + QStringLiteral("，已留空");
    return parts.join(u'；');
}
