#pragma once
#include <QString>

#include <optional>

// What an import changes in one stored server, found by its identifier: only the fields the
// imported row itself carries and that differ; a field left empty (nullopt) stays as it is stored.
struct ServerUpdate
{
    QString ID;
    std::optional<QString> HostName;
    std::optional<QString> Account;
    std::optional<QString> Password;  // the stored form: cipher text
    std::optional<QString> EndDate;   // seconds since 1970-01-01 UTC, as the Servers table holds them
    std::optional<QString> Remark;
};
