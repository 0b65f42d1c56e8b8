#pragma once
#include <QStringList>

#include <cstdio>
#include <memory>

class PgServerService;

// The team's database from the command line, for scripts as well as by hand. The database is the one
// LANZHOU_DATABASE names (or the user's settings), in libpq's forms; the member's key pair is kept in
// the user's configuration folder and made by the first command that needs it.
//   lanzhou --team-init                              create or upgrade the tables; you administer them
//   lanzhou --team-join                              publish your public key, print its fingerprint
//   lanzhou --team-members [--group NAME]            members (of a group) and their key fingerprints
//   lanzhou --team-grant ROLE GROUP [--fingerprint FP]
//   lanzhou --team-revoke ROLE GROUP
//   lanzhou --team-push [--group NAME]               the data file's groups and servers into the team's
// Exit statuses as the other commands: 0 done; 1 refused by the team's rules (a fingerprint that does
// not match, no such member or group, a push with rows in error), nothing changed; 2 the arguments
// (or a missing team database) make no sense; 3 the database, the key file or the data file could not
// be used, or the database refused; 4 the startup password was not given.
namespace TeamCommands {

extern const char* const UsageText;

// True when the arguments name one of the --team-… commands.
bool Wanted(const QStringList& arguments);
int Run(const QStringList& arguments, FILE* in, FILE* out, FILE* err);

// The team's list, connected (its tables are there and of this version unless !needSchema); null
// after the reason went to `err`.
std::unique_ptr<PgServerService> Open(FILE* err, bool needSchema = true);

}  // namespace TeamCommands
