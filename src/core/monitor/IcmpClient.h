#pragma once
#include "core/monitor/IcmpPacket.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <stdexcept>

// A failure of name resolution or of the socket under the client.
class EIdSocketError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The host name could not be resolved; nothing was sent.
class EIdHostNotFound : public EIdSocketError
{
public:
    using EIdSocketError::EIdSocketError;
};

// Sends ICMP echo requests and waits a bounded time for the reply that belongs to each. On Linux
// it uses a raw socket when the process may open one, else the unprivileged ICMP datagram socket;
// when neither is allowed, every ping ends at once with a timeout result, so the caller falls back
// on whatever else it tries for a silent host.
class TMyIdIcmpClient
{
public:
    enum SocketKind
    {
        RawSocket = 1,
        DatagramSocket = 2,
        EchoHelper = 4  // probe sweeps only: the raw socket of the echo helper program (lanzhou-echo)
    };
    using TOnReplyEvent = std::function<void(TMyIdIcmpClient& ASender, const TMyReplyStatus& AReplyStatus)>;

    TMyIdIcmpClient();
    ~TMyIdIcmpClient();
    TMyIdIcmpClient(const TMyIdIcmpClient&) = delete;
    TMyIdIcmpClient& operator=(const TMyIdIcmpClient&) = delete;

    // Which kinds of ICMP socket clients of this process may try, a combination of SocketKind;
    // by default all. Tests narrow it to reach the fallbacks.
    static void SetAllowedSockets(int kinds);
    static int AllowedSockets();

    // One echo exchange with Host; raises OnReply once before it returns. Errors are thrown.
    void Ping(const QString& ABuffer = QString(), quint16 SequenceID = 0);
    // Waits for the reply to the request just sent, never longer than ATimeOut ms.
    const TMyReplyStatus& Receive(int ATimeOut);

    int PacketSize() const { return packetSize_; }
    void SetPacketSize(int value) { packetSize_ = value < 0 ? 0 : value > 1024 ? 1024 : value; }
    quint16 SequenceNumber() const { return wSeqNo; }
    const TMyReplyStatus& ReplyStatus() const { return status_; }
    const QString& ReplyData() const { return replyData_; }
    // The socket kind the last ping used: RawSocket, DatagramSocket or 0 (none could be opened).
    int SocketInUse() const { return lastKind_; }
    // The request the last ping sent, as built (before the datagram socket's identifier rewrite).
    const QByteArray& LastRequest() const { return request_; }

    QString Host;
    quint16 Port = 0;
    TIdIPVersion IPVersion = TIdIPVersion::Id_IPv4;
    int ReceiveTimeout = 5000;
    TOnReplyEvent OnReply;

    // For the caller's own use; the client never reads them.
    QString ID;
    qint32 Row = 0;
    QString GroupName;

private:
    QString resolve() const;
    bool openSocket();
    void closeSocket();
    void send(const QString& address);
    // One datagram into the receive buffer within waitMs; the byte count, 0 when none came.
    qsizetype receiveOne(int waitMs, TIPv6Envelope& envelope);
    void timeoutResult(quint64 start);

    int packetSize_ = 32;
    quint16 wSeqNo = 3489;
    int fd_ = -1;
    int kind_ = 0;
    int lastKind_ = 0;
    QString target_;
    QByteArray request_;
    QByteArray receiveBuffer_;
    TMyReplyStatus status_;
    QString replyData_;
};
