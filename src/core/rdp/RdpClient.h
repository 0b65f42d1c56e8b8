#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

// The Remote Desktop client program: LANZHOU_RDP_CLIENT when set, else FreeRDP's "xfreerdp".
QString RdpClientProgram();
// The program as a path that can be started; empty when it is not installed.
QString FindRdpClient(const QString& program);

// Forgets the certificate that the client remembered for a server, so that the next connection
// takes the server's present one. False when the client's list could not be rewritten.
bool ForgetServerCertificate(const QString& host, const QString& port);

// Looks for one text in a stream that arrives in pieces of any size, keeping only a short tail.
class StreamMarker
{
public:
    explicit StreamMarker(QByteArrayView marker) : marker_(marker.toByteArray()) {}
    void Feed(QByteArrayView chunk);
    bool Seen() const { return seen_; }

private:
    QByteArray marker_;
    QByteArray tail_;
    bool seen_ = false;
};

// How a client ended.
struct ClientEnd
{
    int ExitCode = -1;                // its exit status; -1 when a signal ended it
    int Signal = 0;                   // the signal that ended it; 0 when it exited
    bool CertificateChanged = false;  // it refused the server because its certificate had changed
    qint64 RanMs = 0;                 // from its start to its end
};

// What a client's end means for the user. FreeRDP's client tells by its exit status why it gave
// up; a session that opened and was closed ends with one of the first few.
enum class SessionOutcome
{
    Closed,               // a session that ended as sessions do, or was ended on purpose
    LogonRefused,         // wrong account or password
    AccountBlocked,       // locked out, disabled, expired or revoked
    PasswordExpired,      // the password must be changed first
    AccessDenied,         // the account may not log on remotely
    ConnectionDropped,    // the connection failed or broke off: the port or the logon, to be found out
    NameNotFound,         // the host name does not resolve
    CertificateChanged,   // the server showed another certificate than the one remembered
    SecureChannelFailed,  // no secure channel could be agreed
    LicenceError,         // the server's Remote Desktop licensing failed
    ClientFailed          // anything else: an error status or a crash
};

// A client that ends later than this after its start ran as a session; how it ended is not
// reported then (except a changed certificate, which is asked about whenever it happens).
inline constexpr qint64 SessionFailureWindowMs = 30000;

SessionOutcome SessionOutcomeOf(const ClientEnd& end);

// The reason in plain words, as it follows "无法连接服务器 …：". ConnectionDropped is told apart by
// whether the port answered afterwards (portAnswers). Empty for Closed and CertificateChanged.
QString SessionFailureText(SessionOutcome outcome, const ClientEnd& end, const QString& port, bool portAnswers);

// One running client, started apart from this program: it has its own session and keeps running
// when the program ends. Its output is not kept; its error output is only looked through for the
// client's report of a changed server certificate.
class RdpClientProcess final : public QObject
{
    Q_OBJECT
public:
    // Starts the program with the arguments and hands Input to it on its standard input (the
    // bytes are wiped afterwards). Throws std::runtime_error when the program cannot be started.
    RdpClientProcess(const QString& program, const QStringList& arguments, QByteArray& Input,
                     QObject* parent = nullptr);
    // Stops watching; the client goes on.
    ~RdpClientProcess() override;

    qint64 Pid() const { return pid_; }
    bool Ended() const { return ended_; }

    // FreeRDP's words when a server shows another certificate than the one remembered for it.
    static constexpr QByteArrayView CertificateChangedMarker = "REMOTE HOST IDENTIFICATION HAS CHANGED";

signals:
    // The client has ended.
    void Finished(const ClientEnd& end);

private:
    void readErrors();
    void reap();

    qint64 pid_ = -1;
    bool ended_ = false;
    int errors_ = -1;
    QElapsedTimer running_;
    StreamMarker certificateChanged_{CertificateChangedMarker};
    class QSocketNotifier* notifier_ = nullptr;
};

Q_DECLARE_METATYPE(ClientEnd)
