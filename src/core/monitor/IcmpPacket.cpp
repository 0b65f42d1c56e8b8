/*
 * Builds ICMP echo requests and decodes whatever comes back, for IPv4 and IPv6, with no socket
 * code of its own. BuildEchoRequest writes the header, then the sending time from IcmpTickCount,
 * then the payload, with every multi-byte field little-endian. The decoders read the sequence and
 * that time back and compare them, and the sender's address in canonical text, with an
 * IcmpExpectation. They return false for a message that is not this exchange's and true after
 * filling ReplyStatus, and the IPv4 decoder also throws IcmpError for a short or unknown message.
 * Out-of-range reads give zero bytes rather than failing.
 */
#include "core/monitor/IcmpPacket.h"

#ifdef Q_OS_WIN
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <chrono>
#include <optional>

namespace {
// Any read outside the view gives 0, so the decoders can read fixed offsets of a short packet
// without checking bounds; such fields simply come out as zero.
struct Bytes
{
    QByteArrayView data;
    quint8 at(qsizetype i) const { return i >= 0 && i < data.size() ? quint8(data[i]) : 0; }
    // Little-endian, as BuildEchoRequest writes its fields. Example: bytes 0x34 0x12 at i with
    // width 2 give 0x1234.
    quint64 le(qsizetype i, int width) const
    {
        quint64 value = 0;
        for (int k = width - 1; k >= 0; --k)
            value = value << 8 | at(i + k);
        return value;
    }
    QString dotted(qsizetype i) const
    {
        return QStringLiteral("%1.%2.%3.%4").arg(at(i)).arg(at(i + 1)).arg(at(i + 2)).arg(at(i + 3));
    }
};

// The address in one canonical text form, so that "::1" and "0::1" compare equal; other text as it is.
QString canonical(const QString& address)
{
    const QByteArray text = address.toLatin1();
    unsigned char raw[sizeof(in6_addr)];
    char out[INET6_ADDRSTRLEN];
    if (inet_pton(AF_INET, text.constData(), raw) == 1 && inet_ntop(AF_INET, raw, out, sizeof out))
        return QString::fromLatin1(out);
    if (inet_pton(AF_INET6, text.constData(), raw) == 1 && inet_ntop(AF_INET6, raw, out, sizeof out))
        return QString::fromLatin1(out);
    // Text that parses in neither family is compared as it stands.
    return address;
}

bool sameAddress(const QString& a, const QString& b)
{
    // An empty first address never matches, not even another empty one.
    return !a.isEmpty() && canonical(a) == canonical(b);
}

// The outcome of an IPv4 ICMP type; none for a type the client does not know.
std::optional<ReplyStatusType> ipv4Status(quint8 type)
{
    // A request and its reply type share one outcome. An unknown type gives none, which the IPv4
    // decoder turns into a throw, or ignores for a foreign packet.
    switch (type) {
    case 0:
    case 8:
        return rsEcho;
    case 3:
        return rsErrorUnreachable;
    case 5:
        return rsRedirect;
    case 11:
        return rsErrorTTLExceeded;
    case 12:
        return rsErrorParameter;
    case 13:
    case 14:
        return rsTimeStamp;
    case 15:
    case 16:
        return rsInfoRequest;
    case 17:
    case 18:
        return rsAddressMaskRequest;
    case 30:
        return rsTraceRoute;
    case 31:
        return rsErrorDatagramConversion;
    case 32:
        return rsMobileHostRedir;
    case 33:
        return rsIPv6WhereAreYou;
    case 34:
        return rsIPv6IAmHere;
    case 35:
    case 36:
        return rsMobileHostReg;
    case 40:
        return rsErrorSecurityFailure;
    default:
        return std::nullopt;
    }
}

using CodeText = std::pair<int, const char*>;

// The text a table gives for a code; null when the code is not listed.
QString textForCode(quint8 code, std::initializer_list<CodeText> table)
{
    // The first matching entry wins. The result is a null QString, not merely an empty one, when
    // no entry matches; callers test isNull.
    for (const auto& [c, text] : table)
        if (c == code)
            return QString::fromLatin1(text);
    return QString();
}

// The text for a matched IPv4 message; a null text leaves the earlier one in place.
QString ipv4Message(quint8 type, quint8 code)
{
    const auto pick = [code](std::initializer_list<CodeText> table) { return textForCode(code, table); };
    switch (type) {
    case 0:
    case 8:
        return QStringLiteral("Echo");
    case 3:
        return pick({{0, "net unreachable;"},
                     {1, "host unreachable;"},
                     {2, "protocol unreachable;"},
                     {4, "Fragmentation Needed and Don't Fragment was Set"},
                     {5, "Source Route Failed"},
                     {6, "Destination Network Unknown"},
                     {7, "Destination Host Unknown"},
                     {8, "Source Host Isolated"},
                     {9, "Communication with Destination Network is Administratively Prohibited"},
                     {10, "Communication with Destination Host is Administratively Prohibited"},
                     {11, "Destination Network Unreachable for Type of Service"},
                     {12, "Destination Host Unreachable for Type of Service"},
                     {13, "Communication Administratively Prohibited"},
                     {14, "Host Precedence Violation"},
                     {15, "Precedence cutoff in effect"}});
    case 5:
        return pick({{0, "Redirect datagrams for the Network."},
                     {1, "Redirect datagrams for the Host."},
                     {2, "Redirect datagrams for the Type of Service and Network."},
                     {3, "Redirect datagrams for the Type of Service and Host."}});
    case 11:
        return pick({{0, "time to live exceeded in transit"}, {1, "fragment reassembly time exceeded."}});
    case 12:
        // The code byte is shown where the text says offset.
        return QStringLiteral("Parameter Problem (offset %1)").arg(code);
    case 13:
    case 14:
        return QStringLiteral("Timestamp");
    case 15:
    case 16:
        return QStringLiteral("Information Request");
    case 17:
    case 18:
        return QStringLiteral("Address Mask Request");
    case 30:
        return pick(
            {{0, "Outbound Packet successfully forwarded"}, {1, "No route for Outbound Packet; packet discarded"}});
    case 31:
        return pick({{0, "Unknown or unspecified error"},
                     {1, "Don't Convert option present"},
                     {2, "Unknown mandatory option present"},
                     {3, "Known unsupported option present"},
                     {4, "Unsupported transport protocol"},
                     {5, "Overall length exceeded"},
                     {6, "IP header length exceeded"},
                     {7, "Transport protocol > 255"},
                     {8, "Port conversion out of range"},
                     {9, "Transport header length exceeded"},
                     {10, "32 Bit Rollover missing and ACK set"},
                     {11, "Unknown mandatory transport option present"}});
    case 32:
        return QStringLiteral("Mobile Host Redirect");
    case 33:
        return QStringLiteral("IPv6 Where-Are-You");
    case 34:
        return QStringLiteral("IPv6 I-Am-Here");
    case 35:
    case 36:
        return QStringLiteral("Mobile Registration");
    case 40:
        return pick({{0, "Bad SPI"},
                     {1, "Authentication Failed"},
                     {2, "Decompression Failed"},
                     {3, "Decryption Failed"},
                     {4, "Need Authentication"},
                     {5, "Need Authorization"}});
    }
    // Types without a case give a null text, so status.Msg keeps its earlier value.
    return QString();
}

QString ipv6Message(quint8 type, quint8 code, quint32 field)
{
    const auto pick = [code](std::initializer_list<CodeText> table) { return textForCode(code, table); };
    switch (type) {
    case 1:
        return pick({{0, "no route to destination"},
                     {1, "Communication Administratively Prohibited"},
                     {3, "host unreachable;"},
                     {4, "protocol unreachable;"},
                     {5, "source address failed ingress/egress policy"},
                     {6, "reject route to destination"}});
    case 2:
        // field is the four bytes after type, code and checksum of the ICMPv6 header.
        return QStringLiteral("Packet Too Big (MTU = %1)").arg(qint32(field));
    case 3:
        return pick({{0, "hop limit exceeded in transit"}, {1, "fragment reassembly time exceeded."}});
    case 4:
        return pick({{0, "erroneous header field encountered (offset %1)"},
                     {1, "unrecognized Next Header type encountered (offset %1)"},
                     {2, "unrecognized IPv6 option encountered (offset %1)"}})
            .arg(qint32(field));
    case 128:
    case 129:
        return QStringLiteral("Echo");
    }
    return QString();
}
}  // namespace

// A one's-complement sum of 16-bit words read low byte first, with an odd last byte added alone.
// Folding twice absorbs every carry. Example: sum 0x2FFFE folds to 0x10000, then to 0x10001, and
// the result is 0xFFFE. Stored low byte first, the swapped word order gives the same bytes as a
// sum over network-order words.
quint16 IcmpChecksum(QByteArrayView message)
{
    quint32 sum = 0;
    qsizetype i = 0;
    for (; i + 1 < message.size(); i += 2)
        sum += quint8(message[i]) | quint32(quint8(message[i + 1])) << 8;
    if (i < message.size())
        sum += quint8(message[i]);
    sum = (sum >> 16) + (sum & 0xFFFF);
    sum += sum >> 16;
    return quint16(~sum);
}

// Layout: type (8 for IPv4, 128 for ICMPv6), code 0, checksum, identifier, sequence, the 8-byte
// send tick, then the payload. The payload is cut to packetSize, and a negative packetSize means
// none. Example: payload "abc" with packetSize 2 gives 18 bytes.
QByteArray BuildEchoRequest(IpVersion version, quint16 identifier, quint16 sequence, quint64 sendTick,
                            const QString& payload, int packetSize)
{
    const qsizetype n = std::min<qsizetype>(payload.size(), std::max(packetSize, 0));
    QByteArray message(16 + n, '\0');
    message[0] = char(version == IpVersion::V4 ? 8 : 128);
    message[4] = char(identifier & 0xFF);
    message[5] = char(identifier >> 8);
    message[6] = char(sequence & 0xFF);
    message[7] = char(sequence >> 8);
    for (int k = 0; k < 8; ++k)
        message[8 + k] = char(sendTick >> (8 * k) & 0xFF);
    for (qsizetype k = 0; k < n; ++k)
        message[16 + k] = payload.at(k).toLatin1();
    // The ICMPv6 checksum stays zero: it covers a pseudo-header of both addresses, which the
    // kernel fills in for ICMPv6 sockets.
    if (version == IpVersion::V4) {
        const quint16 sum = IcmpChecksum(message);
        message[2] = char(sum & 0xFF);
        message[3] = char(sum >> 8);
    }
    return message;
}

// 16 bytes of header and send tick, plus the payload, plus room in front: 20 bytes for IPv4, 80
// for IPv6. Example: IPv4 with 32 bytes of payload gives 68.
int ReceiveBufferSize(IpVersion version, int payloadSize)
{
    return 16 + payloadSize + (version == IpVersion::V4 ? 20 : 80);
}

bool DecodeIPv4Reply(QByteArrayView buffer, qsizetype received, const IcmpExpectation& expect, ReplyStatus& status,
                     QString& replyData)
{
    const Bytes b{buffer.first(std::min(received, buffer.size()))};
    const qsizetype n = received;
    // The header length is the low nibble of the first byte in 32-bit words: 0x45 gives 20.
    const qsizetype L = n > 0 ? (b.at(0) & 0x0F) * 4 : 0;
    // A raw socket gets every ICMP message of the machine: one that another host sent is none of
    // this ping's business, so it can neither answer nor end the wait.
    const bool foreign = n >= 20 && !sameAddress(b.dotted(12), expect.Target);
    // A packet too short for the IP header plus the 8-byte ICMP header throws, unless another host
    // sent it.
    if (L < 20 || n < L + 8) {
        if (foreign)
            return false;
        throw IcmpError("Not enough bytes received");
    }
    const quint8 type = b.at(L);
    const quint8 code = b.at(L + 1);
    const std::optional<ReplyStatusType> kind = ipv4Status(type);
    if (!kind) {
        if (foreign)
            return false;
        throw IcmpError("Non-echo type response received");
    }
    status.Kind = *kind;
    const bool echo = type == 0 || type == 8;
    if (echo)
        replyData = QString::fromLatin1(buffer.sliced(std::min(L + 8, buffer.size())));

    quint16 sequence;
    quint64 roundTrip;
    if (echo) {
        sequence = quint16(b.le(L + 6, 2));
        roundTrip = expect.Now - b.le(L + 8, 8);
    } else if (type == 13 || type == 14) {
        sequence = quint16(b.le(L + 6, 2));
        roundTrip = 0;  // the timestamps of these messages give no usable time
    } else {
        sequence = quint16(b.le(L + 14, 2));
        roundTrip = expect.Now - b.le(L + 16, 8);
    }
    // A different sequence belongs to another exchange, so the wait goes on.
    if (sequence != expect.SeqNo)
        return false;
    const QString from = b.dotted(12);
    // Every raw socket sees every ICMP message of the machine, and the requests of one sweep
    // usually share a sequence number (the common port): an echo counts only when it is a reply
    // from the address that was asked, and an echo request (our own, on loopback) never does.
    if (type == 8 || (type == 0 && !sameAddress(from, expect.Target)))
        return false;

    // For an echo, 36 is a 20-byte IP header, the 8-byte ICMP header and the 8-byte tick. Example:
    // 68 bytes received give 32.
    status.BytesReceived = qint32(n - (echo ? 36 : 28));
    status.FromIpAddress = from;
    status.ToIpAddress = b.dotted(16);
    status.MsgType = type;
    status.MsgCode = code;
    status.SequenceId = sequence;
    status.MsRoundTripTime = quint32(roundTrip);
    // Byte 8 of the IP header: the real one from a raw socket, or the one receiveOne rebuilt.
    status.TimeToLive = b.at(8);
    if (const QString text = ipv4Message(type, code); !text.isNull())
        status.Msg = text;
    // A redirect carries the gateway address in bytes 4–7 of the ICMP header.
    if (type == 5)
        status.RedirectTo = b.dotted(L + 4);
    return true;
}

// The buffer starts with the ICMPv6 message itself; the addresses and hop limit come from the
// envelope. Unknown types become rsError instead of throwing, and only a packet shorter than 8
// bytes throws.
bool DecodeIPv6Reply(QByteArrayView buffer, qsizetype received, const IPv6Envelope& envelope,
                     const IcmpExpectation& expect, ReplyStatus& status)
{
    const Bytes b{buffer.first(std::min(received, buffer.size()))};
    const qsizetype n = received;
    if (n < 8)
        throw IcmpError("Not enough bytes received");
    const quint8 type = b.at(0);
    const quint8 code = b.at(1);
    switch (type) {
    case 128:
    case 129:
        status.Kind = rsEcho;
        break;
    case 1:
        status.Kind = rsErrorUnreachable;
        break;
    case 2:
        status.Kind = rsErrorPacketTooBig;
        break;
    case 3:
        status.Kind = rsErrorTTLExceeded;
        break;
    case 4:
        status.Kind = rsErrorParameter;
        break;
    default:
        status.Kind = rsError;
    }
    status.MsgType = type;
    status.MsgCode = code;
    // An error report is read once more 8 bytes further on, where the message it reports on begins.
    const qsizetype header = type < 128 ? 8 : 0;
    const qsizetype P = header + 8;
    const quint16 sequence = quint16(b.le(header + 6, 2));
    const quint32 field = quint32(b.le(header + 4, 4));
    // Computed before the checks; it is used only when the message matches.
    const quint64 roundTrip = expect.Now - b.le(P, 8);
    if (sequence != expect.SeqNo)
        return false;
    if (type == 128 || (type == 129 && !sameAddress(envelope.From, expect.Target)))
        return false;

    // P + 8 covers the header and the send tick. Example: a 48-byte echo reply gives 48 − 16 = 32.
    status.BytesReceived = qint32(n - (P + 8));
    status.SequenceId = sequence;
    status.MsRoundTripTime = quint32(roundTrip);
    status.TimeToLive = envelope.HopLimit;
    status.FromIpAddress = envelope.From;
    status.ToIpAddress = envelope.To;
    if (const QString text = ipv6Message(type, code, field); !text.isNull())
        status.Msg = text;
    return true;
}

// A steady clock in milliseconds that never runs backwards; its starting point is arbitrary, so
// only differences between two readings mean anything.
quint64 IcmpTickCount()
{
    using namespace std::chrono;
    return quint64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
