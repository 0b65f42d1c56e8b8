// The socket side of the ICMP echo client (POSIX): raw or datagram ICMP sockets, the receive loop
// and the timeouts. The packets themselves are built and taken apart in IcmpPacket.cpp.
#include "core/monitor/IcmpClient.h"

#include <arpa/inet.h>
#include <linux/icmp.h>
#include <netdb.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {
// Shared by every client in the process and atomic, so any thread may narrow or widen it while
// others ping; by default all three kinds are allowed, though openSocket here consults only
// RawSocket and DatagramSocket.
std::atomic<int> allowedSockets{TMyIdIcmpClient::RawSocket | TMyIdIcmpClient::DatagramSocket |
                                TMyIdIcmpClient::EchoHelper};

// Requested only for the raw socket; the datagram socket keeps the system default.
constexpr int ReceiveBufferBytes = 4 * 1024 * 1024;  // a burst of hundreds of replies fits

// Reads errno, so it must be called straight after the failing call, before anything else can
// overwrite errno.
[[noreturn]] void socketError(const char* what)
{
    throw EIdSocketError(std::string(what) + ": " + std::strerror(errno));
}

// Errors meaning this kind of ICMP socket is forbidden or unsupported here; openSocket then moves
// on to the next kind instead of throwing.
bool unavailable(int error)
{
    return error == EPERM || error == EACCES || error == EPROTONOSUPPORT || error == ESOCKTNOSUPPORT ||
           error == EAFNOSUPPORT;
}
}  // namespace

TMyIdIcmpClient::TMyIdIcmpClient() = default;

TMyIdIcmpClient::~TMyIdIcmpClient()
{
    closeSocket();
}

// Takes effect at the next openSocket of each client; a socket that is already open stays as it
// is.
void TMyIdIcmpClient::SetAllowedSockets(int kinds)
{
    allowedSockets = kinds;
}

int TMyIdIcmpClient::AllowedSockets()
{
    return allowedSockets;
}

// A literal address of the chosen family comes back exactly as written; anything else is looked up
// in that family only and the first result is used. An empty name throws without a lookup, and the
// SOCK_RAW hint keeps getaddrinfo from listing each address once per socket type.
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
    // The hints fixed the family, so ai_addr is known to be the matching sockaddr type.
    const void* address = family == AF_INET
                              ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr)
                              : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(found->ai_addr)->sin6_addr);
    inet_ntop(family, address, text, sizeof text);
    freeaddrinfo(found);
    return QString::fromLatin1(text);
}

// An open socket is kept and reused. Otherwise a raw socket is tried first and a datagram socket
// second. A refusal moves on to the next kind, while any other error throws. When neither opens,
// kind_ is 0 and false is returned.
bool TMyIdIcmpClient::openSocket()
{
    if (fd_ >= 0)
        return true;
    const bool v4 = IPVersion == TIdIPVersion::Id_IPv4;
    const int family = v4 ? AF_INET : AF_INET6;
    const int protocol = v4 ? int(IPPROTO_ICMP) : int(IPPROTO_ICMPV6);
    const int allowed = AllowedSockets();
    if (allowed & RawSocket) {
        // SOCK_CLOEXEC keeps the descriptor out of programs this process starts.
        fd_ = ::socket(family, SOCK_RAW | SOCK_CLOEXEC, protocol);
        if (fd_ >= 0)
            kind_ = RawSocket;
        else if (!unavailable(errno))
            socketError("socket");
    }
    // Reached only when no raw socket was allowed or none could be opened.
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
    // SO_RCVBUFFORCE may go past the system limit but needs CAP_NET_ADMIN; when it fails,
    // SO_RCVBUF is tried, which the kernel caps at its maximum.
    if (kind_ == RawSocket) {
        // The machine's whole ICMP traffic arrives here; the default buffer overflows in a burst.
        if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &ReceiveBufferBytes, sizeof ReceiveBufferBytes) != 0)
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &ReceiveBufferBytes, sizeof ReceiveBufferBytes);
    }
    // Only the IPv4 datagram socket asks for the TTL and destination as ancillary data: receiveOne
    // rebuilds the IPv4 header from them, while a raw IPv4 socket receives the real header.
    if (v4) {
        setsockopt(fd_, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
        if (kind_ == RawSocket) {
            // ICMP_FILTER drops each type whose bit is set, so only echo requests (type 8) are
            // kept out.
            icmp_filter filter{1u << ICMP_ECHO};  // copies of echo requests, our own included, stay out
            setsockopt(fd_, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
        } else {
            setsockopt(fd_, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
            setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        }
    } else {
        // Both IPv6 kinds ask for destination and hop limit, because IPv6 sockets never hand over
        // the IP header; receiveOne builds the envelope from them.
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

// May be called any number of times; fd_ is -1 afterwards, so the next openSocket opens a new
// socket.
void TMyIdIcmpClient::closeSocket()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// The address must be a literal of the client's family, as resolve returns it, or this throws. The
// port stays zero, and only a negative result of sendto counts as failure.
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

// A zero return covers a poll timeout, an interrupting signal, or a datagram gone before recvmsg;
// MSG_DONTWAIT keeps that last case from blocking. Receive tells these apart by the clock.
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
    // Made 64 bytes larger than the receive buffer, so a longer datagram is read whole before
    // being cut to the buffer below.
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

    // The defaults stay when no ancillary data comes, as on a raw IPv4 socket, which sends none of
    // it.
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
        // 0x45 is IPv4 with a 20-byte header, the length the decoder reads back as L. The TTL goes
        // to byte 8, the protocol to byte 9, the source to bytes 12–15 and the destination to
        // bytes 16–19. The length and checksum stay zero; the decoder does not read them.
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
    // Cleared first so that no bytes of an earlier, longer datagram stay behind the new one.
    // Example: a 68-byte buffer and a 100-byte datagram give n = 68.
    receiveBuffer_.fill('\0');
    std::memcpy(receiveBuffer_.data(), data.constData(), size_t(n));
    return n;
}

// Fills status_ as a timeout: the round trip is the time since start and both addresses are the
// family's unspecified address. The sequence is the current one, so the caller can tell which ping
// timed out.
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

// Loops until a datagram matches or ATimeOut ms have passed since the call. Foreign datagrams and
// those of another sequence are skipped without ending the wait, and the decoders may throw
// IcmpError for short or unknown messages.
const TMyReplyStatus& TMyIdIcmpClient::Receive(int ATimeOut)
{
    receiveBuffer_.fill('\0');
    const quint64 start = IcmpTickCount();
    for (;;) {
        const qint64 left = qint64(ATimeOut) - qint64(IcmpTickCount() - start);
        TIPv6Envelope envelope;
        const qsizetype n = receiveOne(int(std::max<qint64>(left, 0)), envelope);
        if (n == 0) {
            // Example: ATimeOut 5000 and a signal wakes poll after 1200 ms; left is 3800 on the
            // next round.
            if (left > 0 && IcmpTickCount() - start < quint64(ATimeOut))
                continue;  // woken without a datagram (a signal): the time is not up yet
            timeoutResult(start);
            return status_;
        }
        // Set before decoding, so a decoder that throws partway does not leave an earlier outcome
        // in status_.
        status_.ReplyStatusType = rsError;
        const TIcmpExpectation expect{wSeqNo, target_, IcmpTickCount()};
        const bool matched = IPVersion == TIdIPVersion::Id_IPv4
                                 ? DecodeIPv4Reply(receiveBuffer_, n, expect, status_, replyData_)
                                 : DecodeIPv6Reply(receiveBuffer_, n, envelope, expect, status_);
        if (matched)
            return status_;
        // The unmatched datagram may have partly overwritten status_, so the timeout result is put
        // back; if time then runs out, that is what is returned. A negative ATimeOut counts as
        // zero.
        timeoutResult(start);
        if (IcmpTickCount() - start >= quint64(std::max(ATimeOut, 0)))
            return status_;
    }
}

// Resolving comes first, so a host that is not found throws before anything is sent. The payload
// is cut to packetSize_, and the receive buffer is sized to match. The identifier is the low 16
// bits of the process id, and the request carries the send tick for the round trip. When send or
// Receive throws, OnReply is not raised, the sequence does not advance and the socket stays open
// for the next ping.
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
    // Advances after every ping, including one with no socket, so consecutive pings differ; it
    // wraps from 65535 to 0.
    ++wSeqNo;
}
