#pragma once
#include "core/servers/ServerRecord.h"
#include "core/transfer/ImportedServer.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

// Reading an import, checking its rows the way the server editor checks a server, and deciding
// the fate of each row: stored as new, skipped as a duplicate, or an error with its reason.

using ImportSink = std::function<void(ImportedServer&&)>;

inline constexpr int DefaultServerPort = 3389;
inline constexpr char16_t DefaultServerAccount[] = u"Administrator";

// Reads one file of any kind DetectFormat knows; the rows go to sink as they are found, each with the
// file as its Source, and what is passed over to passed (may be empty). Never throws: a file that
// cannot be opened or decoded gives one error row. progress (may be empty) gets the bytes read and
// the file's size; cancel (may be null) stops the reading. Returns false when it was cancelled.
bool ReadImportFile(const QString& path, const ImportSink& sink,
                    const std::function<void(qint64 done, qint64 total)>& progress = {},
                    const std::atomic<bool>* cancel = nullptr, const PassedOverSink& passed = {});
// Reads pasted text (a provider's delivery text or CSV); rows carry no Source. progress (may be
// empty) gets the characters read and the text's length now and then.
bool ReadImportText(QStringView text, const ImportSink& sink, const std::atomic<bool>* cancel = nullptr,
                    const std::function<void(qint64 done, qint64 total)>& progress = {},
                    const PassedOverSink& passed = {});

// How many of each kind were passed over.
struct PassedOverCounts
{
    std::array<int, size_t(PassedOverKind::Count)> Of{};
    int& operator[](PassedOverKind kind) { return Of[size_t(kind)]; }
    int operator[](PassedOverKind kind) const { return Of[size_t(kind)]; }
    int Total() const;
};

// The rows of an import as they are read, each checked by PrepareServer. It keeps at most MaxRows
// rows: the next one ends in an error row there and the reading stops, so that memory stays bounded
// (a row takes about half a kilobyte) whatever the size of the source. What readers pass over is
// counted, and the first MaxPassedKept of it kept to be shown.
class ImportCollector
{
public:
    static constexpr size_t MaxRows = 200000;
    static constexpr size_t MaxPassedKept = 10000;
    explicit ImportCollector(size_t maxRows = MaxRows) : maxRows_(maxRows) {}

    std::vector<ImportedServer> Rows;
    std::vector<PassedOverItem> Passed;
    PassedOverCounts PassedCounts;
    // Stops the readers: give it to them as their cancel flag. Set when the collector is full, and
    // by anyone who wants the reading to stop.
    std::atomic<bool> Stop{false};

    ImportSink Sink();
    PassedOverSink PassedSink();
    bool Full() const { return full_; }

private:
    size_t maxRows_;
    bool full_ = false;
};

// The server editor's cleaning and checks for one row, plus what an import needs besides: the
// address loses blanks and stray characters at its ends and is refused with one inside (an IPv6
// address keeps its colons and is written in brackets), must be an IPv4 or IPv6 address or a host
// name, and may carry the port; the port is 1 to 65535 (3389 when none is given); the host name is
// cleaned like the editor's, and is the address itself when the source gives none; an empty
// account is "Administrator"; a password may be empty but holds no line break; a group name passes
// IsGroupNameAllowed. A row that fails gets its Error, which names the field, not what it holds.
// NameMade and AccountMade say which fields were filled in.
void PrepareServer(ImportedServer& server);

// A group name an import or the command line may use: more than blanks, no "=" (the group list
// keeps name "=" identifier pairs) and no control character.
bool IsGroupNameAllowed(QStringView name);

// What the data file already holds, as far as an import needs it.
struct ExistingServers
{
    // A stored server as an import compares it; Known is false when only where it is is known (its
    // group, address and port): such a server is never updated, only matched.
    struct Server
    {
        QString ID, HostName, Account, EndDate, Remark;
        bool Known = false;
    };
    QList<GroupRecord> Groups;
    QHash<QString, QList<Server>> Servers;  // by Key, in the group's order
    // Reads the stored password of the server with this identifier for the comparison; none when it
    // cannot be read. Called only for servers that an imported row with a password matches.
    std::function<std::optional<QString>(const QString& id)> ReadPassword;

    // Group names compare without regard to letter case (as the group list compares them), addresses
    // without regard to case and brackets.
    static QString Key(const QString& group, const QString& address, int port);
    void Add(const QString& group, const QString& address, const QString& port);
    void Add(const ServerRecord& record);
};

struct ImportOptions
{
    QString Group;                // where rows go that name no group (or all rows, without SourceGroups)
    bool SourceGroups = false;    // rows go to the groups their source names, made when missing
    bool KeepDuplicates = false;  // rows that match a stored server are stored as new servers too
    bool Update = true;           // rows that match a stored server change it where they differ
    qint64 DefaultExpiry = 0;     // for rows without an expiry, seconds since 1970 UTC
};

enum class ImportFate : quint8
{
    New,
    Duplicate,
    Error,
    Update,
};

// The fields an update can change.
enum class ImportField : quint8
{
    HostName,
    Account,
    Password,
    Expiry,
    Remark,
};

// One field an update changes: what is stored and what comes in, as shown (dates as yyyy-MM-dd);
// both empty for the password, which is never shown.
struct FieldChange
{
    ImportField Field;
    QString Old;
    QString New;
};

struct ImportRowPlan
{
    ImportFate Fate = ImportFate::Error;
    QString GroupName;  // as stored, when the group exists
    QString Reason;     // the error, with what it is a duplicate, or what an update changes
    QString UpdateID;   // the stored server an update changes
    QList<FieldChange> Changes;
};

struct ImportPlan
{
    std::vector<ImportRowPlan> Rows;  // one for each row of the import, in the same order
    int New = 0;
    int Updates = 0;
    int Duplicates = 0;
    int Errors = 0;
    QStringList NewGroups;  // groups the new rows need that do not exist yet
};

// Decides each prepared row's fate. An error stays one. A row matches a stored server of its group
// with the same address and port, and the same account when both have one (a row carries no account
// when the default was filled in); then it updates that server when it carries a host name, account,
// password, expiry or remark that differs and options.Update is set, and is a duplicate otherwise; with
// KeepDuplicates it is new instead. A row that an earlier row of the import matches the same way is a
// duplicate (new with KeepDuplicates). Every other row is new.
ImportPlan PlanImport(const std::vector<ImportedServer>& servers, const ImportOptions& options,
                      const ExistingServers& existing);

// "主机名称：web → web-1；登录密码：已更改"
QString ChangesText(const QList<FieldChange>& changes);
QString FieldCaption(ImportField field);

// "已导入 N 台，更新 U 台，跳过重复 M 台，错误 K 行，略过 L 行"
QString ImportSummary(int stored, int updated, int duplicates, int errors, int passedOver);
// What was passed over, by kind, and the passwords left empty, by why: "略过 37 个非远程桌面连接、
// 2 个没有地址的连接；3 个密码只能在原来的机器上读出，已留空". Empty when there is nothing to say.
QString PassedOverSummary(const PassedOverCounts& passed, const std::vector<ImportedServer>& rows);
// What a kind of passed-over item is called in the preview: "没有服务器信息" …
QString PassedOverKindText(PassedOverKind kind);
