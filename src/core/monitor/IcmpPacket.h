#pragma once
// ICMP echo messages and their replies, as bytes: building the request, checking sums, taking
// received IPv4 datagrams and ICMPv6 messages apart. No sockets here.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <stdexcept>

enum ReplyStatusType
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

enum class IpVersion
{
    V4,
    V6
};

// A received ICMP message that cannot be taken apart: too short, or of a type the client does not know.
class IcmpError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The outcome of one ping, overwritten by the next.
struct ReplyStatus
{
    qint32 BytesReceived = 0;
    QString FromIpAddress;
    QString ToIpAddress;
    quint8 MsgType = 0;
    quint8 MsgCode = 0;
    quint16 SequenceId = 0;
    quint32 MsRoundTripTime = 0;
    quint8 TimeToLive = 0;
    ReplyStatusType Kind = rsEcho;
    qint32 PacketNumber = 0;
    QString HostName;
    QString Msg;
    QString RedirectTo;
};

// What a received datagram is compared with: the sequence number of the request, the address it
// was sent to, and the tick count at the time of decoding.
struct IcmpExpectation
{
    quint16 SeqNo = 0;
    QString Target;  // an echo reply counts only when it comes from here
    quint64 Now = 0;
};

// Where an IPv6 datagram came from and went to; the socket reports these beside the ICMPv6 message.
struct IPv6Envelope
{
    QString From;
    QString To;
    quint8 HopLimit = 0;
};

// The echo request: type, code, checksum, identifier, sequence, 8-byte send time and at most
// packetSize bytes of the payload; identifier, sequence and time least significant byte first.
// IPv4 messages carry their checksum; IPv6 ones leave it to the socket.
QByteArray BuildEchoRequest(IpVersion version, quint16 identifier, quint16 sequence, quint64 sendTick,
                            const QString& payload, int packetSize);
// The Internet checksum (RFC 1071) as it is stored at offset 2, least significant byte first.
quint16 IcmpChecksum(QByteArrayView message);
// Bytes the receive buffer holds for a request of payloadSize bytes.
int ReceiveBufferSize(IpVersion version, int payloadSize);

// Decodes one IPv4 datagram (IPv4 header first) of `received` bytes at the start of the receive
// buffer. Always sets ReplyStatusType by the ICMP type (and replyData for echo messages); on a match
// fills the rest of status and returns true. Throws IcmpError for a datagram shorter than its
// header plus 8 and for an ICMP type it does not know.
bool DecodeIPv4Reply(QByteArrayView buffer, qsizetype received, const IcmpExpectation& expect, ReplyStatus& status,
                     QString& replyData);
// Decodes one ICMPv6 message (no IP header) of `received` bytes at the start of the receive buffer.
bool DecodeIPv6Reply(QByteArrayView buffer, qsizetype received, const IPv6Envelope& envelope,
                     const IcmpExpectation& expect, ReplyStatus& status);

// The millisecond tick count the client times with (monotonic).
quint64 IcmpTickCount();
