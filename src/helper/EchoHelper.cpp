// lanzhou-echo: the one part of Lanzhou that may be given CAP_NET_RAW (the Debian package gives it
// with `setcap cap_net_raw+p`). The program itself never holds that capability: a Qt program loads
// plugins, styles and input methods that the user's environment names, so a capability on it would
// pass to any code a user puts there. This helper loads nothing of the kind and reads no setting.
// It opens one raw ICMP socket, gives up every capability before it reads a byte from its caller,
// and from then on sends ICMP echo requests to unicast addresses and nothing else, within the limits
// ping sets an ordinary user, and hands back only the echo replies to requests it sent that still
// wait for them. The messages and limits are described in core/monitor/EchoHelperProtocol.h.
#include "core/monitor/EchoHelperProtocol.h"

#include <linux/capability.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {
using namespace EchoHelperProtocol;

constexpr int Channel = STDIN_FILENO;  // the program's end of the socket pair
constexpr int ReceiveBufferBytes = 4 * 1024 * 1024;
constexpr int ReadsPerRound = 256;  // then the other side gets its turn
using Clock = std::chrono::steady_clock;
constexpr Clock::duration MinInterval = std::chrono::milliseconds(MinIntervalMs);
constexpr Clock::duration ReplyWait = std::chrono::milliseconds(ReplyWaitMs);

// With `raise`: CAP_NET_RAW made effective when it is permitted. Without: every capability given up,
// for good.
bool setCapabilities(bool raise)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (raise) {
        if (syscall(SYS_capget, &header, data) != 0)
            return false;
        if (!(data[0].permitted & (1u << CAP_NET_RAW)))
            return true;  // nothing to raise: the socket call says whether it may be opened
        data[0].effective |= 1u << CAP_NET_RAW;
    }
    return syscall(SYS_capset, &header, data) == 0;
}

bool holdsNoCapability()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const __user_cap_data_struct& set : data)
        if (set.effective || set.permitted || set.inheritable)
            return false;
    return true;
}

// Standard input must be a socket pair's end: the helper is no command for a terminal.
bool startedByTheProgram()
{
    int type = 0;
    int domain = 0;
    socklen_t length = sizeof type;
    if (getsockopt(Channel, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET)
        return false;
    length = sizeof domain;
    return getsockopt(Channel, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 && domain == AF_UNIX;
}

class Helper
{
public:
    Helper(int family, int raw) : family_(family), raw_(raw), addressBytes_(family == AF_INET ? 4 : 16)
    {
        // As many as the limits let wait at once: no rehashing in the middle of a sweep's burst.
        lastSentTo_.reserve(size_t(MaxPerSecond) * MinIntervalMs / 1000);
        waiting_.reserve(size_t(MaxPerSecond) * ReplyWaitMs / 1000);
    }

    // Serves the program until it closes its end. The exit status.
    int Run()
    {
        for (;;) {
            // While replies wait for room in the channel, nothing more is read: the raw socket's
            // buffer holds the rest, and a caller that stops reading cannot make the helper grow.
            pollfd polled[2] = {{Channel, short(outbox_.empty() ? POLLIN : POLLOUT), 0},
                                {raw_, short(outbox_.empty() ? POLLIN : 0), 0}};
            if (poll(polled, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return 1;
            }
            if (!outbox_.empty()) {
                if (!flush())
                    return 0;  // the program has gone
                continue;
            }
            if (polled[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                if (!readRequests())
                    return 0;
            }
            if (polled[1].revents & POLLIN)
                readReplies();
            if (!flush())
                return 0;
        }
    }

private:
    bool readRequests()
    {
        for (int n = 0; n < ReadsPerRound; ++n) {
            const ssize_t got = recv(Channel, buffer_, sizeof buffer_, MSG_DONTWAIT);
            if (got == 0)
                return false;
            if (got < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            request(size_t(got));
        }
        return true;
    }

    void request(size_t length)
    {
        if (length < 1 + addressBytes_ || buffer_[0] != Send)
            return;  // not even an address to name in a refusal
        const unsigned char* address = buffer_ + 1;
        const unsigned char* message = address + addressBytes_;
        const size_t messageLength = length - 1 - addressBytes_;
        const unsigned char echoRequest = family_ == AF_INET ? ICMP_ECHO : ICMP6_ECHO_REQUEST;
        const Clock::time_point now = Clock::now();
        forgetExpired(now);
        const std::string destination(reinterpret_cast<const char*>(address), addressBytes_);
        bool sendable = messageLength >= 8 && messageLength <= 8 + MaxPayload && message[0] == echoRequest &&
                        message[1] == 0 && unicast(address) && !lastSentTo_.count(destination) && withinRate(now);
        if (sendable) {
            sockaddr_storage to{};
            socklen_t toLength = 0;
            if (family_ == AF_INET) {
                auto* v4 = reinterpret_cast<sockaddr_in*>(&to);
                v4->sin_family = AF_INET;
                std::memcpy(&v4->sin_addr, address, 4);
                toLength = sizeof *v4;
            } else {
                auto* v6 = reinterpret_cast<sockaddr_in6*>(&to);
                v6->sin6_family = AF_INET6;
                std::memcpy(&v6->sin6_addr, address, 16);
                toLength = sizeof *v6;
            }
            ssize_t sent;
            do
                sent = sendto(raw_, message, messageLength, 0, reinterpret_cast<const sockaddr*>(&to), toLength);
            while (sent < 0 && errno == EINTR);
            sendable = sent >= 0;
        }
        if (!sendable) {
            toProgram(Refused, address, message, messageLength);
            return;
        }
        sends_[nextSend_] = now;
        nextSend_ = (nextSend_ + 1) % sends_.size();
        sendCount_ += sendCount_ < sends_.size();
        lastSentTo_[destination] = now;
        sentOrder_.emplace_back(now, destination);
        // What its reply must carry: the source, then identifier, sequence and data as sent.
        std::string awaited = destination;
        awaited.append(reinterpret_cast<const char*>(message) + 4, messageLength - 4);
        waiting_[awaited] = now;
        waitingOrder_.emplace_back(now, std::move(awaited));
    }

    // True when fewer than MaxPerSecond requests went out in the second before `now`.
    bool withinRate(Clock::time_point now) const
    {
        return sendCount_ < sends_.size() || now - sends_[nextSend_] >= std::chrono::seconds(1);
    }

    // Destinations that may be sent to again, and requests whose reply would come too late.
    void forgetExpired(Clock::time_point now)
    {
        while (!sentOrder_.empty() && now - sentOrder_.front().first >= MinInterval) {
            const auto last = lastSentTo_.find(sentOrder_.front().second);
            if (last != lastSentTo_.end() && last->second == sentOrder_.front().first)
                lastSentTo_.erase(last);
            sentOrder_.pop_front();
        }
        while (!waitingOrder_.empty() && now - waitingOrder_.front().first >= ReplyWait) {
            const auto request = waiting_.find(waitingOrder_.front().second);
            if (request != waiting_.end() && request->second == waitingOrder_.front().first)
                waiting_.erase(request);
            waitingOrder_.pop_front();
        }
    }

    bool unicast(const unsigned char* address) const
    {
        if (family_ == AF_INET)
            return address[0] != 0 && address[0] < 224;  // not "this network", multicast or broadcast
        static const unsigned char unspecified[16] = {};
        return address[0] != 0xFF && std::memcmp(address, unspecified, 16) != 0;
    }

    void readReplies()
    {
        for (int n = 0; n < ReadsPerRound; ++n) {
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            const ssize_t got =
                recvfrom(raw_, buffer_, sizeof buffer_, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (got < 0)
                return;
            if (from.ss_family != family_)
                continue;
            const unsigned char* message = buffer_;
            size_t length = size_t(got);
            const unsigned char* source;
            if (family_ == AF_INET) {
                const size_t header = size_t(buffer_[0] & 0x0F) * 4;  // a raw IPv4 socket gives the IP header
                if (header < 20 || length < header)
                    continue;
                message += header;
                length -= header;
                source = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(&from)->sin_addr);
            } else {
                source =
                    reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in6*>(&from)->sin6_addr);
            }
            const unsigned char echoReply = family_ == AF_INET ? ICMP_ECHOREPLY : ICMP6_ECHO_REPLY;
            if (length < 8 || length > MaxMessage || message[0] != echoReply || message[1] != 0)
                continue;
            // Only the reply to a request of this helper's that still waits, and only once: what other
            // programs and users exchange is none of its caller's business, even with the same
            // identifier.
            std::string key(reinterpret_cast<const char*>(source), addressBytes_);
            key.append(reinterpret_cast<const char*>(message) + 4, length - 4);
            const auto request = waiting_.find(key);
            if (request == waiting_.end() || Clock::now() - request->second >= ReplyWait)
                continue;
            waiting_.erase(request);
            toProgram(Reply, source, message, length);
        }
    }

    void toProgram(char kind, const unsigned char* address, const unsigned char* message, size_t length)
    {
        std::string packet(1, kind);
        packet.append(reinterpret_cast<const char*>(address), addressBytes_);
        packet.append(reinterpret_cast<const char*>(message), length);
        outbox_.push_back(std::move(packet));
    }

    // False when the program has closed its end.
    bool flush()
    {
        while (!outbox_.empty()) {
            const std::string& packet = outbox_.front();
            if (send(Channel, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
                if (errno == EINTR)
                    continue;
                return errno == EAGAIN || errno == EWOULDBLOCK;
            }
            outbox_.pop_front();
        }
        return true;
    }

    const int family_;
    const int raw_;
    const size_t addressBytes_;
    // The times of the last MaxPerSecond requests sent, the oldest at nextSend_ once all are used.
    std::vector<Clock::time_point> sends_ = std::vector<Clock::time_point>(size_t(MaxPerSecond));
    size_t nextSend_ = 0;
    size_t sendCount_ = 0;
    // Destinations sent to within MinInterval, and when; in the order sent, for forgetting.
    std::unordered_map<std::string, Clock::time_point> lastSentTo_;
    std::deque<std::pair<Clock::time_point, std::string>> sentOrder_;
    // Requests that wait for their reply (by what the reply must carry), and when they were sent.
    std::unordered_map<std::string, Clock::time_point> waiting_;
    std::deque<std::pair<Clock::time_point, std::string>> waitingOrder_;
    std::deque<std::string> outbox_;
    unsigned char buffer_[1 + 16 + MaxMessage + 60];  // room for an IP header before a full message
};

int openRawSocket(int family)
{
    const int raw =
        socket(family, SOCK_RAW | SOCK_CLOEXEC, family == AF_INET ? int(IPPROTO_ICMP) : int(IPPROTO_ICMPV6));
    if (raw < 0)
        return -1;
    if (setsockopt(raw, SOL_SOCKET, SO_RCVBUF, &ReceiveBufferBytes, sizeof ReceiveBufferBytes) != 0)
        std::perror("lanzhou-echo: SO_RCVBUF");
    const int ttl = 128;
    if (family == AF_INET) {
        icmp_filter filter{~(1u << ICMP_ECHOREPLY)};  // echo replies only
        setsockopt(raw, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
        setsockopt(raw, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    } else {
        icmp6_filter filter;
        ICMP6_FILTER_SETBLOCKALL(&filter);
        ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &filter);
        setsockopt(raw, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
        setsockopt(raw, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl);
    }
    return raw;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool v4 = argc == 2 && std::strcmp(argv[1], "4") == 0;
    const bool v6 = argc == 2 && std::strcmp(argv[1], "6") == 0;
    if ((!v4 && !v6) || !startedByTheProgram()) {
        std::fputs("lanzhou-echo: Lanzhou starts this helper for its probe sweeps; it is no command of its own\n",
                   stderr);
        return 2;
    }
    // Nothing else of the caller's is kept open here.
    close_range(STDERR_FILENO + 1, ~0u, 0);

    const int family = v4 ? AF_INET : AF_INET6;
    setCapabilities(true);
    const int raw = openRawSocket(family);
    const int error = errno;
    if (!setCapabilities(false) || !holdsNoCapability()) {
        std::fputs("lanzhou-echo: the capabilities cannot be given up; ending\n", stderr);
        return 1;
    }
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    if (raw < 0) {
        char refusal[1 + sizeof error] = {Unavailable};
        std::memcpy(refusal + 1, &error, sizeof error);
        send(Channel, refusal, sizeof refusal, MSG_NOSIGNAL);
        return 1;
    }
    const char ready = Ready;
    if (send(Channel, &ready, 1, MSG_NOSIGNAL) != 1)
        return 0;
    return Helper(family, raw).Run();
}
