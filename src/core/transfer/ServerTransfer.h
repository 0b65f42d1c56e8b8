#pragma once
#include "core/servers/ServerRecord.h"
#include "core/transfer/ServerExport.h"
#include "core/transfer/ServerImport.h"

#include <QStringList>

#include <stdexcept>
#include <vector>

class ServerService;

// Import and export through the server service, so that both work the same on every store.

// What the store holds that an import compares its rows with.
ExistingServers ReadExistingServers(ServerService& servers);
// The rows the plan calls new and the changes of the rows it calls updates, as one batch for the
// store, with the groups they need.
ServerBatch ImportBatch(const std::vector<ImportedServer>& rows, const ImportPlan& plan, const ImportOptions& options);

// A server's stored password cannot be read for an export: it was changed, belongs to another server
// or is under another key. The message names the server, for the user; nothing was written.
class ServerPasswordUnreadable : public std::runtime_error
{
public:
    explicit ServerPasswordUnreadable(const ServerRecord& server);
    QString message() const { return QString::fromStdString(what()); }
};

// The servers of one group, or of every group (in the groups' order, then those of no group) when
// groupName is empty. Passwords in clear only withPasswords; left empty otherwise. Throws
// ServerPasswordUnreadable when one of them cannot be read.
QList<ExportedServer> ExportServers(ServerService& servers, const QString& groupName, bool withPasswords);
// Writes them as CSV into a file that only its owner can read; returns how many. Throws
// WriteTargetRefused for a target that no file written on the user's word may take (one of the
// program's own files beside the data file at dataPath, a folder, a device), and std::runtime_error
// when the file cannot be written.
int ExportServersToFile(ServerService& servers, const QString& path, const QString& groupName, bool withPasswords,
                        const QString& dataPath);
