#pragma once
#include <QByteArray>
#include <QString>

class PgConnection;

// The tables of a team's list in its PostgreSQL database, in the schema "lanzhou", and their
// versions. Each version is one step; --team-init runs the missing steps in one transaction.
//
//   members        a database role that joined: its public key, whether it is an administrator
//   groups         a group: its identifier (made by the database), name, the version of its key
//   group_members  who is in a group: the group key sealed to that member's public key
//   servers        a server: its fields, the password in the "LZ2:" form under its group's key, the
//                  row version, and who changed it last
//
// Row-level security shows a role only the groups it is a member of and their servers; triggers
// keep the row versions and send a notification on the channel "lanzhou" for every change:
// "<table> <insert|update|delete|order> <id>,<id>,…" (at most 200 identifiers each).
namespace TeamSchema {

// The version this program reads and writes.
inline constexpr int Version = 1;
// The channel of the change notifications.
inline constexpr const char* Channel = "lanzhou";

// The step that brings version `version - 1` to `version` (1 is the first).
QByteArray Step(int version);

// The version the database holds: 0 when it has no schema yet. Throws PgError.
int StoredVersion(PgConnection& connection);

// Creates the schema or brings it up to Version, in the transaction the caller holds; the role that
// creates it becomes its first administrator with this public key. Returns the version found before.
// Throws PgError, and std::runtime_error with a message for the user when the database is newer than
// this program or the role may not own the team's tables.
int Upgrade(PgConnection& connection, const QByteArray& publicKey);

// The lock of one group's key: writes of passwords hold it shared, a new key holds it alone.
inline constexpr int GroupKeyLockClass = 0x4c5a4b31;  // "LZK1", as the schema's trigger takes it
// The lock of a setup or upgrade of the schema.
inline constexpr int SetupLockClass = 0x4c5a5331;  // "LZS1"

}  // namespace TeamSchema
