/*
 * Links the server service with import and export: it gathers the stored servers and groups that
 * an import is weighed against, turns an import plan into one batch of additions and changes, and
 * reads servers out for export, with or without passwords, writing them as CSV. ImportBatch pairs
 * plan.Rows[i] with rows[i], so the plan must come from the same rows in the same order. Passwords
 * read for export are filled with blanks once they are no longer needed, whether the export
 * succeeds or fails.
 */
#include "core/transfer/ServerTransfer.h"

#include "core/Logging.h"
#include "core/cipher/PasswordVault.h"
#include "core/data/DataFilePlace.h"
#include "core/servers/ServerService.h"
#include "platform/Platform.h"

#include <QFileInfo>

// The message names the server through ServerLabel and says that nothing was exported, because
// ExportServers gives up the whole list at the first unreadable password.
ServerPasswordUnreadable::ServerPasswordUnreadable(const ServerRecord& server)
    : std::runtime_error(QStringLiteral("服务器 %1保存的密码无法读取（它被改动过、属于另一台服务器，"
                                        "或是用另一个密钥保存的），所以没有导出任何内容。\n"
                                        "请在“修改(F3)”里重新输入这台服务器的密码，或导出时不包含密码。")
                             .arg(ServerLabel(server))
                             .toStdString())
{}

ExistingServers ReadExistingServers(ServerService& servers)
{
    ExistingServers existing;
    existing.Groups = servers.groups();
    for (const ServerRecord& server : servers.allServers().Rows)
        existing.Add(server);
    // Read only for a stored server that an imported password is compared with, never kept.
    existing.ReadPassword = [&servers](const QString& id) -> std::optional<QString> {
        try {
            return servers.password(id);
        } catch (const std::exception& e) {
            qCWarning(lcDb) << "a stored password could not be read for an import:" << e.what();
            return std::nullopt;
        }
    };
    return existing;
}

ServerBatch ImportBatch(const std::vector<ImportedServer>& rows, const ImportPlan& plan, const ImportOptions& options)
{
    ServerBatch batch;
    batch.NewGroups = plan.NewGroups;
    batch.Add.reserve(plan.New);
    // Stops at the shorter of the two lists, so rows without a plan entry are not imported.
    for (size_t i = 0; i < rows.size() && i < plan.Rows.size(); ++i) {
        const ImportRowPlan& row = plan.Rows[i];
        const ImportedServer& source = rows[i];
        if (row.Fate == ImportFate::Update) {
            // Only the fields the row itself carries and that differ.
            ServerPatch patch;
            patch.ID = row.UpdateID;
            for (const FieldChange& change : row.Changes) {
                switch (change.Field) {
                case ImportField::HostName:
                    patch.HostName = source.HostName;
                    break;
                case ImportField::Account:
                    patch.Account = source.Account;
                    break;
                case ImportField::Password:
                    patch.Password = source.Password;
                    break;
                case ImportField::Expiry:
                    // A row whose expiry was not read takes the default, just as a new server does
                    // below.
                    patch.EndDate = source.Expiry.value_or(options.DefaultExpiry);
                    break;
                case ImportField::Remark:
                    patch.Remark = source.Remark;
                    break;
                }
            }
            batch.Change.append(std::move(patch));
            continue;
        }
        // Any fate other than Update and New adds nothing to the batch.
        if (row.Fate != ImportFate::New)
            continue;
        NewServer server;
        server.Server.HostName = source.HostName;
        server.Server.Address = source.Address;
        // A missing port becomes DefaultServerPort, stored as text.
        server.Server.SetPort(QString::number(source.Port.value_or(DefaultServerPort)));
        server.Server.Account = source.Account;
        server.Server.SetEndDate(QString::number(source.Expiry.value_or(options.DefaultExpiry)));
        server.Server.Remark = source.Remark;
        server.Server.GroupName = row.GroupName;
        server.Password = source.Password;
        batch.Add.append(std::move(server));
    }
    return batch;
}

QList<ExportedServer> ExportServers(ServerService& servers, const QString& groupName, bool withPasswords)
{
    // An empty group name exports the servers of every group.
    const ServerLoad load = groupName.isEmpty() ? servers.allServers() : servers.servers(groupName);
    QList<ExportedServer> exported;
    exported.reserve(load.Rows.size());
    for (const ServerRecord& record : load.Rows) {
        QString password;
        if (withPasswords) {
            try {
                password = servers.password(record.ID);
            } catch (const PasswordReadError&) {
                // The passwords gathered so far are blanked before the throw, so no list with some
                // of them is handed back.
                for (ExportedServer& server : exported)
                    server.Password.fill(u' ');
                throw ServerPasswordUnreadable(record);
            }
        }
        exported.append({record.GroupName, record.HostName, record.Address, record.Port, record.Account, password,
                         record.EndDate, record.Remark});
    }
    return exported;
}

int ExportServersToFile(ServerService& servers, const QString& path, const QString& groupName, bool withPasswords,
                        const QString& dataPath)
{
    // The export takes the place of the file it is given: never one of the program's own files, a
    // folder or a device.
    CheckWriteTarget(path, dataPath);
    // This can throw before anything is written, leaving the target file untouched.
    QList<ExportedServer> exported = ExportServers(servers, groupName, withPasswords);
    QByteArray bytes = ServersCsv(exported);
    const auto wipe = [&] {
        for (ExportedServer& server : exported)
            server.Password.fill(u' ');
        // The CSV bytes hold the same passwords in clear text, so they are blanked as well.
        std::fill(bytes.begin(), bytes.end(), ' ');
    };
    try {
        Platform::WritePrivateFile(path, bytes);
    } catch (...) {
        wipe();
        throw;
    }
    wipe();
    // The number of servers written, with or without passwords.
    return int(exported.size());
}
