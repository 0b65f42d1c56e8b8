#pragma once
#include <QByteArray>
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
class TStreamMarker
{
public:
    explicit TStreamMarker(QByteArrayView marker) : marker_(marker.toByteArray()) {}
    void Feed(QByteArrayView chunk);
    bool Seen() const { return seen_; }

private:
    QByteArray marker_;
    QByteArray tail_;
    bool seen_ = false;
};

// One running client, started apart from this program: it has its own session and keeps running
// when the program ends. Its output is not kept; its error output is only looked through for the
// client's report of a changed server certificate.
class TRdpClientProcess final : public QObject
{
    Q_OBJECT
public:
    // Starts the program with the arguments and hands Input to it on its standard input (the
    // bytes are wiped afterwards). Throws std::runtime_error when the program cannot be started.
    TRdpClientProcess(const QString& program, const QStringList& arguments, QByteArray& Input,
                      QObject* parent = nullptr);
    // Stops watching; the client goes on.
    ~TRdpClientProcess() override;

    qint64 Pid() const { return pid_; }
    bool Ended() const { return ended_; }

    // FreeRDP's words when a server shows another certificate than the one remembered for it.
    static constexpr QByteArrayView CertificateChangedMarker = "REMOTE HOST IDENTIFICATION HAS CHANGED";

signals:
    // The client has ended: its exit code (128 + the signal when a signal ended it), and whether it
    // refused the server because its certificate had changed.
    void Finished(int exitCode, bool certificateChanged);

private:
    void readErrors();
    void reap();

    qint64 pid_ = -1;
    bool ended_ = false;
    int errors_ = -1;
    TStreamMarker certificateChanged_{CertificateChangedMarker};
    class QSocketNotifier* notifier_ = nullptr;
};
