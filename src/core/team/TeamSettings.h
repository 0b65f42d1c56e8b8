#pragma once
#include <QString>
#include <QStringList>

#include <optional>

// Where a team's list is kept: a PostgreSQL connection in libpq's own forms (a URI
// "postgresql://…" or "key=value …"; PGHOST, PGUSER, PGPASSFILE/.pgpass, the service file and the
// other PG* variables fill in what it leaves out), and the member's own key file. Both are this
// user's alone: the environment (LANZHOU_DATABASE) or the user's settings file, never the data file.
namespace TeamSettings {

// The variable that names the team database; it wins over the settings file.
inline constexpr const char* DatabaseVariable = "LANZHOU_DATABASE";

// The settings file of the team connection: team.ini in the user's configuration folder.
QString SettingsPath();
// The connection named by LANZHOU_DATABASE, else by the settings file; empty when neither names one
// (the list is then the data file's).
QString ConnectionString();
// The connection stored in the settings file alone, whatever LANZHOU_DATABASE says.
QString SavedConnectionString();
// Stores the connection in the settings file (the empty text removes it). False when the file could
// not be written.
bool SetConnectionString(const QString& connection);

// The file of this user's team key pair (its secret half): team-member.key in the user's
// configuration folder, private to the user like the installation's key.
QString MemberKeyPath();

// The connection as it will be used: the text given, with "sslmode=verify-full" added when the
// server it reaches is not on this machine and nobody said how TLS is to be used (in the text, in
// PGSSLMODE or in the service the text names), and a time-out of 10 s for connecting unless one is
// given (connect_timeout, PGCONNECT_TIMEOUT), and TCP keepalives and a user time-out of 30 s unless
// the text or its service sets them. Throws TeamSettingsError for a text libpq cannot read.
QString EffectiveConnection(const QString& connection);

// What a password in a connection text is shown as.
inline constexpr char16_t HiddenPassword[] = u"********";
// The connection text as it may be shown: a password in it (libpq's "password", also that of a URI)
// replaced by HiddenPassword, in the key=value form; the text as it is when it holds no password.
// A text libpq cannot read is shown with whatever follows "password=" or a URI's "user:" hidden.
QString WithoutPassword(const QString& connection);
// A text edited from WithoutPassword(stored): where its password is still HiddenPassword, the stored
// text's password is put back (key=value form); any other text as it is.
QString WithStoredPassword(const QString& edited, const QString& stored);

// Whether libpq would reach the server on this machine: no host (the local socket), a socket
// folder, "localhost", 127.0.0.0/8 or ::1. Every host of a list must be local.
bool IsLocalHost(const QString& hosts);

}  // namespace TeamSettings

// A connection text that libpq cannot read; the message is for the user and holds no password.
class TeamSettingsError : public std::runtime_error
{
public:
    explicit TeamSettingsError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};
