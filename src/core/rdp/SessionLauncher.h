#pragma once
#include "core/rdp/ConnectionFile.h"
#include "core/rdp/RdpClient.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <stdexcept>

// One Remote Desktop session to open: the server, its password in clear, and what the connection
// file says besides.
struct SessionRequest
{
    QString ServerID;  // empty for a server typed into the quick-connect panel
    QString Address;   // as stored: an IPv6 address in brackets
    QString Port;
    QString Account;
    QString HostName;  // names the file and the session window
    QString Password;  // wiped by Launch
    int Count = 1;     // how many sessions the command opens
    ConnectionFileOptions Options;
    int LoginMode = 0;
};

// A launch that stopped before the client ran; nothing is left behind. The reason is for the user.
class LaunchError : public std::runtime_error
{
public:
    enum Kind
    {
        NoClient,  // the client program is not installed: nothing can be opened at all
        Refused,   // this server cannot be opened: its password or file
    };
    LaunchError(Kind kind, const QString& reason) : std::runtime_error(reason.toStdString()), kind_(kind) {}
    Kind kind() const { return kind_; }
    QString reason() const { return QString::fromUtf8(what()); }

private:
    Kind kind_;
};

// A session's end as the launcher reports it: the server (without its password) and how the client
// ended. The password stays sealed under a key of this run, for opening the server again.
struct SessionEnd
{
    SessionRequest Request;  // its Password is empty
    ClientEnd End;
    QByteArray SealedPassword;
};

// Opens Remote Desktop sessions: writes the connection file into a fresh folder of its own that
// only the user can enter, starts the client (the password on its standard input), and removes the
// file and its folder FileLifetimeMs later, by a timer: nothing waits. Each session's end is
// reported by SessionEnded.
class SessionLauncher final : public QObject
{
    Q_OBJECT
public:
    static constexpr int FileLifetimeMs = 500;

    explicit SessionLauncher(QObject* parent = nullptr);
    // Removes the files still waiting; the clients go on.
    ~SessionLauncher() override;

    // Opens one session and wipes the request's password. Throws LaunchError when the client could
    // not be started; nothing is left on disk then.
    void Launch(SessionRequest& request);
    // Opens the session of an earlier launch again, with its sealed password.
    void LaunchAgain(const SessionEnd& earlier);

    // Clients this launcher started that are still running.
    QList<qint64> RunningClients() const;
    // Connection files written and not removed yet.
    int PendingFiles() const { return int(pending_.size()); }

    // The name a message gives the server: "host（address:port）", or the address alone for the
    // quick-connect panel.
    static QString ServerName(const SessionRequest& request);
    // The quick-connect panel's host name.
    static const QString QuickConnectName;

signals:
    void SessionEnded(const SessionEnd& end);

private:
    void removeLater(const QString& folder, const QString& batch);
    QByteArray seal(const QString& password) const;
    QString unseal(const QByteArray& sealed) const;

    QByteArray sealKey_;
    QList<QString> pending_;  // folders (and batch files) still to be removed
};

Q_DECLARE_METATYPE(SessionEnd)
