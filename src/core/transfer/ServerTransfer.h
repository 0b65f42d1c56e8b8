#pragma once
#include "core/servers/ServerRecord.h"
#include "core/transfer/ServerExport.h"
#include "core/transfer/ServerImport.h"

#include <QStringList>

#include <vector>

class ServerService;

// Import and export through the server service, so that both work the same on every store.

// What the store holds that an import compares its rows with.
ExistingServers ReadExistingServers(ServerService& servers);
// The rows the plan calls new and the changes of the rows it calls updates, as one batch for the
// store, with the groups they need.
ServerBatch ImportBatch(const std::vector<ImportedServer>& rows, const ImportPlan& plan, const ImportOptions& options);

// The servers of one group, or of every group (in the groups' order, then those of no group) when
// groupName is empty. Passwords in clear only withPasswords; left empty otherwise.
QList<ExportedServer> ExportServers(ServerService& servers, const QString& groupName, bool withPasswords);
// Writes them as CSV into a file that only its owner can read; returns how many. Never writes over
// one of ownFiles (the data file and its journals): throws then, as when the file cannot be written.
int ExportServersToFile(ServerService& servers, const QString& path, const QString& groupName, bool withPasswords,
                        const QStringList& ownFiles);
