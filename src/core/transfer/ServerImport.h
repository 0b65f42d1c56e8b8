#pragma once
#include "core/data/ClientDataFile.h"
#include "core/transfer/ImportedServer.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

// Reading an import, checking its rows the way the server editor checks a server, and deciding
// the fate of each row: stored as new, skipped as a duplicate, or an error with its reason.

using ImportSink = std::function<void(ImportedServer&&)>;

inline constexpr int DefaultServerPort = 3389;
inline constexpr char16_t DefaultServerAccount[] = u"Administrator";

// Reads one file of any kind DetectFormat knows; the rows go to sink as they are found, each with the
// file as its Source. Never throws: a file that cannot be opened or decoded gives one error row.
// progress (may be empty) gets the bytes read and the file's size; cancel (may be null) stops the
// reading. Returns false when it was cancelled.
bool ReadImportFile(const QString& path, const ImportSink& sink,
                    const std::function<void(qint64 done, qint64 total)>& progress = {},
                    const std::atomic<bool>* cancel = nullptr);
// Reads pasted text (a provider's delivery text or CSV); rows carry no Source. progress (may be
// empty) gets the characters read and the text's length now and then.
bool ReadImportText(QStringView text, const ImportSink& sink, const std::atomic<bool>* cancel = nullptr,
                    const std::function<void(qint64 done, qint64 total)>& progress = {});

// The rows of an import as they are read, each checked by PrepareServer. It keeps at most MaxRows:
// a bigger import ends in an error row there and the reading stops, so that memory stays bounded
// (a row takes about half a kilobyte) whatever the size of the source.
class ImportCollector
{
public:
    static constexpr size_t MaxRows = 200000;
    explicit ImportCollector(size_t maxRows = MaxRows) : maxRows_(maxRows) {}

    std::vector<ImportedServer> Rows;
    // Stops the readers: give it to them as their cancel flag. Set when the collector is full, and
    // by anyone who wants the reading to stop.
    std::atomic<bool> Stop{false};

    ImportSink Sink();
    bool Full() const { return full_; }

private:
    size_t maxRows_;
    bool full_ = false;
};

// The server editor's cleaning and checks for one row, plus what an import needs besides: the
// address loses blanks and stray characters at its ends and is refused with one inside (an IPv6
// address keeps its colons and is written in brackets), must be an IPv4 or IPv6 address or a host
// name, and may carry the port; the port is 1 to 65535 (3389 when none is given); the host name is
// cleaned like the editor's, and made from the address when the source gives none; an empty
// account is "Administrator"; a password may be empty but holds no line break; a group name passes
// IsGroupNameAllowed. A row that fails gets its Error, which names the field, not what it holds.
void PrepareServer(ImportedServer& server);

// A group name an import or the command line may use: more than blanks, no "=" (the group list
// keeps name "=" identifier pairs) and no control character.
bool IsGroupNameAllowed(QStringView name);

// What the data file already holds, as far as an import needs it.
struct ExistingServers
{
    QList<GroupRecord> Groups;
    QSet<QString> Keys;  // of every stored server, made by Key

    // Group names compare without regard to letter case (as the group list compares them), addresses
    // without regard to case and brackets.
    static QString Key(const QString& group, const QString& address, int port);
    void Add(const QString& group, const QString& address, const QString& port);
};

struct ImportOptions
{
    QString Group;                // where rows go that name no group (or all rows, without SourceGroups)
    bool SourceGroups = false;    // rows go to the groups their source names, made when missing
    bool KeepDuplicates = false;  // duplicates are stored too
    qint64 DefaultExpiry = 0;     // for rows without an expiry, seconds since 1970 UTC
};

enum class ImportFate : quint8
{
    New,
    Duplicate,
    Error,
};

struct ImportRowPlan
{
    ImportFate Fate = ImportFate::Error;
    QString GroupName;  // as stored, when the group exists
    QString Reason;     // the error, or with what it is a duplicate
};

struct ImportPlan
{
    std::vector<ImportRowPlan> Rows;  // one for each row of the import, in the same order
    int New = 0;
    int Duplicates = 0;
    int Errors = 0;
    QStringList NewGroups;  // groups the new rows need that do not exist yet
};

// Decides each prepared row's fate: an error stays one; a row whose group already holds its address
// and port, or that an earlier row of the import already brought, is a duplicate (stored anyway with
// KeepDuplicates); every other row is new.
ImportPlan PlanImport(const std::vector<ImportedServer>& servers, const ImportOptions& options,
                      const ExistingServers& existing);

// "已导入 N 台，跳过重复 M 台，错误 K 行"
QString ImportSummary(int stored, int duplicates, int errors);
