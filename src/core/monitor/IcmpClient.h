#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <stdexcept>

enum TMyReplyStatusTypes
{
    rsEcho,
    rsError,
    rsTimeOut,
    rsErrorUnreachable,
    rsErrorTTLExceeded,
    rsErrorPacketTooBig,
    rsErrorParameter,
    rsErrorDatagramConversion,
    rsErrorSecurityFailure,
    rsSourceQuench,
    rsRedirect,
    rsTimeStamp,
    rsInfoRequest,
    rsAddressMaskRequest,
    rsTraceRoute,
    rsMobileHostReg,
    rsMobileHostRedir,
    rsIPv6WhereAreYou,
    rsIPv6IAmHere,
    rsSKIP
};

enum class TIdIPVersion
{
    Id_IPv4,
    Id_IPv6
};

// A received ICMP message that cannot be taken apart: too short, or of a type the client does not know.
class EIdIcmpException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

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

// The outcome of one ping, overwritten by the next.
struct TMyReplyStatus
{
    qint32 BytesReceived = 0;
    QString FromIpAddress;
    QString ToIpAddress;
    quint8 MsgType = 0;
    quint8 MsgCode = 0;
    quint16 SequenceId = 0;
    quint32 MsRoundTripTime = 0;
    quint8 TimeToLive = 0;
    TMyReplyStatusTypes ReplyStatusType = rsEcho;
    qint32 PacketNumber = 0;
    QString HostName;
    QString Msg;
    QString RedirectTo;
};

// What a received datagram is compared with: the sequence number of the request, the address it
// was sent to, and the tick count at the time of decoding.
struct TIcmpExpectation
{
    quint16 SeqNo = 0;
    QString Target;  // an echo reply counts only when it comes from here
    quint64 Now = 0;
};

// Where an IPv6 datagram came from and went to; the socket reports these beside the ICMPv6 message.
struct TIPv6Envelope
{
    QString From;
    QString To;
    quint8 HopLimit = 0;
};

// The echo request: type, code, checksum, identifier, sequence, 8-byte send time and at most
// packetSize bytes of the payload; identifier, sequence and time least significant byte first.
// IPv4 messages carry their checksum; IPv6 ones leave it to the socket.
QByteArray BuildEchoRequest(TIdIPVersion version, quint16 identifier, quint16 sequence, quint64 sendTick,
                            const QString& payload, int packetSize);
// The Internet checksum (RFC 1071) as it is stored at offset 2, least significant byte first.
quint16 IcmpChecksum(QByteArrayView message);
// Bytes the receive buffer holds for a request of payloadSize bytes.
int ReceiveBufferSize(TIdIPVersion version, int payloadSize);

// Decodes one IPv4 datagram (IPv4 header first) of `received` bytes at the start of the receive
// buffer. Always sets ReplyStatusType by the ICMP type (and replyData for echo messages); on a match
// fills the rest of status and returns true. Throws EIdIcmpException for a datagram shorter than its
// header plus 8 and for an ICMP type it does not know.
bool DecodeIPv4Reply(QByteArrayView buffer, qsizetype received, const TIcmpExpectation& expect, TMyReplyStatus& status,
                     QString& replyData);
// Decodes one ICMPv6 message (no IP header) of `received` bytes at the start of the receive buffer.
bool DecodeIPv6Reply(QByteArrayView buffer, qsizetype received, const TIPv6Envelope& envelope,
                     const TIcmpExpectation& expect, TMyReplyStatus& status);

// The millisecond tick count the client times with (monotonic).
quint64 IcmpTickCount();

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
        DatagramSocket = 2
    };
    using TOnReplyEvent = std::function<void(TMyIdIcmpClient& ASender, const TMyReplyStatus& AReplyStatus)>;

    TMyIdIcmpClient();
    ~TMyIdIcmpClient();
    TMyIdIcmpClient(const TMyIdIcmpClient&) = delete;
    TMyIdIcmpClient& operator=(const TMyIdIcmpClient&) = delete;

    // Which kinds of ICMP socket clients of this process may try, a combination of SocketKind;
    // by default both. Tests narrow it to reach the fallbacks.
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
