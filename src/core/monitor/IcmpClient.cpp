#include "core/monitor/IcmpClient.h"

#include <arpa/inet.h>
#include <linux/icmp.h>
#include <netdb.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

namespace {
std::atomic<int> allowedSockets{TMyIdIcmpClient::RawSocket | TMyIdIcmpClient::DatagramSocket};

constexpr int ReceiveBufferBytes = 4 * 1024 * 1024;  // a burst of hundreds of replies fits

// Reads beyond the received bytes give 0, like the zero-filled receive buffer they lie in.
struct Bytes
{
    QByteArrayView data;
    quint8 at(qsizetype i) const { return i >= 0 && i < data.size() ? quint8(data[i]) : 0; }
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
    return address;
}

bool sameAddress(const QString& a, const QString& b)
{
    return !a.isEmpty() && canonical(a) == canonical(b);
}

// The outcome of an IPv4 ICMP type; none for a type the client does not know.
std::optional<TMyReplyStatusTypes> ipv4Status(quint8 type)
{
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

[[noreturn]] void socketError(const char* what)
{
    throw EIdSocketError(std::string(what) + ": " + std::strerror(errno));
}

bool unavailable(int error)
{
    return error == EPERM || error == EACCES || error == EPROTONOSUPPORT || error == ESOCKTNOSUPPORT ||
           error == EAFNOSUPPORT;
}
}  // namespace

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

QByteArray BuildEchoRequest(TIdIPVersion version, quint16 identifier, quint16 sequence, quint64 sendTick,
                            const QString& payload, int packetSize)
{
    const qsizetype n = std::min<qsizetype>(payload.size(), std::max(packetSize, 0));
    QByteArray message(16 + n, '\0');
    message[0] = char(version == TIdIPVersion::Id_IPv4 ? 8 : 128);
    message[4] = char(identifier & 0xFF);
    message[5] = char(identifier >> 8);
    message[6] = char(sequence & 0xFF);
    message[7] = char(sequence >> 8);
    for (int k = 0; k < 8; ++k)
        message[8 + k] = char(sendTick >> (8 * k) & 0xFF);
    for (qsizetype k = 0; k < n; ++k)
        message[16 + k] = payload.at(k).toLatin1();
    if (version == TIdIPVersion::Id_IPv4) {
        const quint16 sum = IcmpChecksum(message);
        message[2] = char(sum & 0xFF);
        message[3] = char(sum >> 8);
    }
    return message;
}

int ReceiveBufferSize(TIdIPVersion version, int payloadSize)
{
    return 16 + payloadSize + (version == TIdIPVersion::Id_IPv4 ? 20 : 80);
}

bool DecodeIPv4Reply(QByteArrayView buffer, qsizetype received, const TIcmpExpectation& expect, TMyReplyStatus& status,
                     QString& replyData)
{
    const Bytes b{buffer.first(std::min(received, buffer.size()))};
    const qsizetype n = received;
    const qsizetype L = n > 0 ? (b.at(0) & 0x0F) * 4 : 0;
    // A raw socket gets every ICMP message of the machine: one that another host sent is none of
    // this ping's business, so it can neither answer nor end the wait.
    const bool foreign = n >= 20 && !sameAddress(b.dotted(12), expect.Target);
    if (L < 20 || n < L + 8) {
        if (foreign)
            return false;
        throw EIdIcmpException("Not enough bytes received");
    }
    const quint8 type = b.at(L);
    const quint8 code = b.at(L + 1);
    const std::optional<TMyReplyStatusTypes> kind = ipv4Status(type);
    if (!kind) {
        if (foreign)
            return false;
        throw EIdIcmpException("Non-echo type response received");
    }
    status.ReplyStatusType = *kind;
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
    if (sequence != expect.SeqNo)
        return false;
    const QString from = b.dotted(12);
    // Every raw socket sees every ICMP message of the machine, and the requests of one sweep
    // usually share a sequence number (the common port): an echo counts only when it is a reply
    // from the address that was asked, and an echo request (our own, on loopback) never does.
    if (type == 8 || (type == 0 && !sameAddress(from, expect.Target)))
        return false;

    status.BytesReceived = qint32(n - (echo ? 36 : 28));
    status.FromIpAddress = from;
    status.ToIpAddress = b.dotted(16);
    status.MsgType = type;
    status.MsgCode = code;
    status.SequenceId = sequence;
    status.MsRoundTripTime = quint32(roundTrip);
    status.TimeToLive = b.at(8);
    if (const QString text = ipv4Message(type, code); !text.isNull())
        status.Msg = text;
    if (type == 5)
        status.RedirectTo = b.dotted(L + 4);
    return true;
}

bool DecodeIPv6Reply(QByteArrayView buffer, qsizetype received, const TIPv6Envelope& envelope,
                     const TIcmpExpectation& expect, TMyReplyStatus& status)
{
    const Bytes b{buffer.first(std::min(received, buffer.size()))};
    const qsizetype n = received;
    if (n < 8)
        throw EIdIcmpException("Not enough bytes received");
    const quint8 type = b.at(0);
    const quint8 code = b.at(1);
    switch (type) {
    case 128:
    case 129:
        status.ReplyStatusType = rsEcho;
        break;
    case 1:
        status.ReplyStatusType = rsErrorUnreachable;
        break;
    case 2:
        status.ReplyStatusType = rsErrorPacketTooBig;
        break;
    case 3:
        status.ReplyStatusType = rsErrorTTLExceeded;
        break;
    case 4:
        status.ReplyStatusType = rsErrorParameter;
        break;
    default:
        status.ReplyStatusType = rsError;
    }
    status.MsgType = type;
    status.MsgCode = code;
    // An error report is read once more 8 bytes further on, where the message it reports on begins.
    const qsizetype header = type < 128 ? 8 : 0;
    const qsizetype P = header + 8;
    const quint16 sequence = quint16(b.le(header + 6, 2));
    const quint32 field = quint32(b.le(header + 4, 4));
    const quint64 roundTrip = expect.Now - b.le(P, 8);
    if (sequence != expect.SeqNo)
        return false;
    if (type == 128 || (type == 129 && !sameAddress(envelope.From, expect.Target)))
        return false;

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

quint64 IcmpTickCount()
{
    using namespace std::chrono;
    return quint64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

TMyIdIcmpClient::TMyIdIcmpClient() = default;

TMyIdIcmpClient::~TMyIdIcmpClient()
{
    closeSocket();
}

void TMyIdIcmpClient::SetAllowedSockets(int kinds)
{
    allowedSockets = kinds;
}

int TMyIdIcmpClient::AllowedSockets()
{
    return allowedSockets;
}

QString TMyIdIcmpClient::resolve() const
{
    const int family = IPVersion == TIdIPVersion::Id_IPv4 ? AF_INET : AF_INET6;
    const QByteArray name = Host.toUtf8();
    unsigned char raw[sizeof(in6_addr)];
    if (inet_pton(family, name.constData(), raw) == 1)
        return Host;
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_RAW;
    addrinfo* found = nullptr;
    if (name.isEmpty() || getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || !found)
        throw EIdHostNotFound("Host not found: " + name.toStdString());
    char text[INET6_ADDRSTRLEN] = {};
    const void* address = family == AF_INET
                              ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr)
                              : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(found->ai_addr)->sin6_addr);
    inet_ntop(family, address, text, sizeof text);
    freeaddrinfo(found);
    return QString::fromLatin1(text);
}

bool TMyIdIcmpClient::openSocket()
{
    if (fd_ >= 0)
        return true;
    const bool v4 = IPVersion == TIdIPVersion::Id_IPv4;
    const int family = v4 ? AF_INET : AF_INET6;
    const int protocol = v4 ? int(IPPROTO_ICMP) : int(IPPROTO_ICMPV6);
    const int allowed = AllowedSockets();
    if (allowed & RawSocket) {
        fd_ = ::socket(family, SOCK_RAW | SOCK_CLOEXEC, protocol);
        if (fd_ >= 0)
            kind_ = RawSocket;
        else if (!unavailable(errno))
            socketError("socket");
    }
    if (fd_ < 0 && (allowed & DatagramSocket)) {
        fd_ = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
        if (fd_ >= 0)
            kind_ = DatagramSocket;
        else if (!unavailable(errno))
            socketError("socket");
    }
    if (fd_ < 0) {
        kind_ = 0;
        return false;
    }
    const int on = 1;
    const int ttl = 128;
    if (kind_ == RawSocket) {
        // The machine's whole ICMP traffic arrives here; the default buffer overflows in a burst.
        if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &ReceiveBufferBytes, sizeof ReceiveBufferBytes) != 0)
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &ReceiveBufferBytes, sizeof ReceiveBufferBytes);
    }
    if (v4) {
        setsockopt(fd_, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
        if (kind_ == RawSocket) {
            icmp_filter filter{1u << ICMP_ECHO};  // copies of echo requests, our own included, stay out
            setsockopt(fd_, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
        } else {
            setsockopt(fd_, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
            setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        }
    } else {
        setsockopt(fd_, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl);
        setsockopt(fd_, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on);
        setsockopt(fd_, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on);
        if (kind_ == RawSocket) {
            icmp6_filter filter;
            ICMP6_FILTER_SETPASSALL(&filter);
            ICMP6_FILTER_SETBLOCK(ICMP6_ECHO_REQUEST, &filter);
            setsockopt(fd_, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
        }
    }
    return true;
}

void TMyIdIcmpClient::closeSocket()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void TMyIdIcmpClient::send(const QString& address)
{
    const QByteArray text = address.toLatin1();
    sockaddr_storage to{};
    socklen_t length;
    if (IPVersion == TIdIPVersion::Id_IPv4) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&to);
        v4->sin_family = AF_INET;
        if (inet_pton(AF_INET, text.constData(), &v4->sin_addr) != 1)
            throw EIdSocketError("Bad address: " + text.toStdString());
        length = sizeof(sockaddr_in);
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&to);
        v6->sin6_family = AF_INET6;
        if (inet_pton(AF_INET6, text.constData(), &v6->sin6_addr) != 1)
            throw EIdSocketError("Bad address: " + text.toStdString());
        length = sizeof(sockaddr_in6);
    }
    if (::sendto(fd_, request_.constData(), size_t(request_.size()), 0, reinterpret_cast<sockaddr*>(&to), length) < 0)
        socketError("sendto");
}

qsizetype TMyIdIcmpClient::receiveOne(int waitMs, TIPv6Envelope& envelope)
{
    pollfd ready{fd_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, std::max(waitMs, 0));
    if (polled < 0 && errno != EINTR)
        socketError("poll");
    if (polled <= 0)
        return 0;

    const bool v4 = IPVersion == TIdIPVersion::Id_IPv4;
    // The datagram socket hands over the ICMP message alone: room is left in front of it for the
    // IPv4 header that the decoder expects and that is rebuilt below.
    const qsizetype front = v4 && kind_ == DatagramSocket ? 20 : 0;
    QByteArray data(receiveBuffer_.size() + 64, '\0');
    sockaddr_storage from{};
    alignas(cmsghdr) char control[256];
    iovec part{data.data() + front, size_t(data.size() - front)};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(fd_, &message, MSG_DONTWAIT);
    if (got < 0) {
        if (errno == EAGAIN || errno == EINTR)
            return 0;
        socketError("recvmsg");
    }

    quint8 hops = 0;
    char destination[INET6_ADDRSTRLEN] = "0.0.0.0";
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) {
            int value;
            std::memcpy(&value, CMSG_DATA(c), sizeof value);
            hops = quint8(value);
        } else if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            inet_ntop(AF_INET, &info.ipi_addr, destination, sizeof destination);
        } else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT) {
            int value;
            std::memcpy(&value, CMSG_DATA(c), sizeof value);
            hops = quint8(value);
        } else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) {
            in6_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            inet_ntop(AF_INET6, &info.ipi6_addr, destination, sizeof destination);
        }
    }
    if (!v4) {
        char source[INET6_ADDRSTRLEN] = "::0";
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&from)->sin6_addr, source, sizeof source);
        envelope = {QString::fromLatin1(source), QString::fromLatin1(destination), hops};
    } else if (front) {
        data[0] = char(0x45);
        data[8] = char(hops);
        data[9] = char(IPPROTO_ICMP);
        std::memcpy(data.data() + 12, &reinterpret_cast<sockaddr_in*>(&from)->sin_addr, 4);
        in_addr to{};
        inet_pton(AF_INET, destination, &to);
        std::memcpy(data.data() + 16, &to, 4);
    }
    // What does not fit the receive buffer is cut off, as a receive into that buffer would.
    const qsizetype n = std::min<qsizetype>(front + got, receiveBuffer_.size());
    receiveBuffer_.fill('\0');
    std::memcpy(receiveBuffer_.data(), data.constData(), size_t(n));
    return n;
}

void TMyIdIcmpClient::timeoutResult(quint64 start)
{
    const QString none = IPVersion == TIdIPVersion::Id_IPv4 ? QStringLiteral("0.0.0.0") : QStringLiteral("::0");
    status_.MsRoundTripTime = quint32(IcmpTickCount() - start);
    status_.BytesReceived = 0;
    status_.FromIpAddress = none;
    status_.ToIpAddress = none;
    status_.MsgType = 0;
    status_.SequenceId = wSeqNo;
    status_.TimeToLive = 0;
    status_.ReplyStatusType = rsTimeOut;
    status_.Msg = QStringLiteral("Timeout");
}

const TMyReplyStatus& TMyIdIcmpClient::Receive(int ATimeOut)
{
    receiveBuffer_.fill('\0');
    const quint64 start = IcmpTickCount();
    for (;;) {
        const qint64 left = qint64(ATimeOut) - qint64(IcmpTickCount() - start);
        TIPv6Envelope envelope;
        const qsizetype n = receiveOne(int(std::max<qint64>(left, 0)), envelope);
        if (n == 0) {
            if (left > 0 && IcmpTickCount() - start < quint64(ATimeOut))
                continue;  // woken without a datagram (a signal): the time is not up yet
            timeoutResult(start);
            return status_;
        }
        status_.ReplyStatusType = rsError;
        const TIcmpExpectation expect{wSeqNo, target_, IcmpTickCount()};
        const bool matched = IPVersion == TIdIPVersion::Id_IPv4
                                 ? DecodeIPv4Reply(receiveBuffer_, n, expect, status_, replyData_)
                                 : DecodeIPv6Reply(receiveBuffer_, n, envelope, expect, status_);
        if (matched)
            return status_;
        timeoutResult(start);
        if (IcmpTickCount() - start >= quint64(std::max(ATimeOut, 0)))
            return status_;
    }
}

void TMyIdIcmpClient::Ping(const QString& ABuffer, quint16 SequenceID)
{
    const QString address = resolve();
    if (SequenceID != 0)
        wSeqNo = SequenceID;
    target_ = address;
    const int n = int(std::min<qsizetype>(ABuffer.size(), packetSize_));
    request_ = BuildEchoRequest(IPVersion, quint16(::getpid() & 0xFFFF), wSeqNo, IcmpTickCount(), ABuffer, packetSize_);
    receiveBuffer_ = QByteArray(ReceiveBufferSize(IPVersion, n), '\0');
    if (openSocket()) {
        lastKind_ = kind_;
        send(address);
        Receive(ReceiveTimeout);
        closeSocket();
    } else {
        // No ICMP socket may be opened here: report a silent host at once, without waiting.
        lastKind_ = 0;
        timeoutResult(IcmpTickCount());
    }
    if (OnReply)
        OnReply(*this, status_);
    ++wSeqNo;
}
