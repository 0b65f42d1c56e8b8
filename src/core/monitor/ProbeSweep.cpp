// The concurrent probe sweep (POSIX): one poll loop over the sweep's ICMP sockets and its TCP
// connects, and name lookups on threads of their own.
#include "core/monitor/ProbeSweep.h"

#include "core/Logging.h"
#include "core/data/ProgramFiles.h"
#include "core/monitor/EchoHelper.h"
#include "core/monitor/IcmpPacket.h"

#include <QCoreApplication>
#include <QHash>

#include <arpa/inet.h>
#include <linux/icmp.h>
#include <netdb.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace {
std::atomic<int> allowedSockets{ProbeSweep::RawSocket | ProbeSweep::DatagramSocket | ProbeSweep::EchoHelperSocket};
}  // namespace

void ProbeSweep::SetAllowedSockets(int kinds)
{
    allowedSockets = kinds;
}

int ProbeSweep::AllowedSockets()
{
    return allowedSockets;
}

namespace {

constexpr int ReceiveBufferBytes = 4 * 1024 * 1024;  // a burst of thousands of replies fits
constexpr int SendsPerRound = 128;                   // then the replies are read, so none overflow
constexpr int PollSliceMs = 10;                      // the longest wait before stop is asked again
constexpr int MaxLookupThreads = 16;                 // name lookups under way at once, process-wide
constexpr int HelperStartMs = 1000;                  // the echo helper opens its socket at once or never

std::mutex helperMutex;
QString helperProgram;  // empty: the one installed with this program
std::atomic<bool> noIcmpReported{false};

struct Address
{
    int Family = 0;
    sockaddr_storage Socket{};
    socklen_t Length = 0;

    // The raw address bytes: 4 for IPv4, 16 for IPv6.
    QByteArrayView Bytes() const
    {
        if (Family == AF_INET)
            return {reinterpret_cast<const char*>(&reinterpret_cast<const sockaddr_in*>(&Socket)->sin_addr), 4};
        return {reinterpret_cast<const char*>(&reinterpret_cast<const sockaddr_in6*>(&Socket)->sin6_addr), 16};
    }
    void SetPort(quint16 port)
    {
        if (Family == AF_INET)
            reinterpret_cast<sockaddr_in*>(&Socket)->sin_port = htons(port);
        else
            reinterpret_cast<sockaddr_in6*>(&Socket)->sin6_port = htons(port);
    }
};

// An address written as digits (IPv4, or IPv6 with or without brackets); none for a name.
std::optional<Address> numericAddress(const QString& host)
{
    QByteArray text = host.trimmed().toLatin1();
    if (text.startsWith('[') && text.endsWith(']'))
        text = text.mid(1, text.size() - 2);
    Address address;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address.Socket);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.Socket);
    if (inet_pton(AF_INET, text.constData(), &v4->sin_addr) == 1) {
        address.Family = v4->sin_family = AF_INET;
        address.Length = sizeof(sockaddr_in);
        return address;
    }
    if (inet_pton(AF_INET6, text.constData(), &v6->sin6_addr) == 1) {
        address.Family = v6->sin6_family = AF_INET6;
        address.Length = sizeof(sockaddr_in6);
        return address;
    }
    return std::nullopt;
}

// The name's first IPv4 address, else its first IPv6 address; none when it has neither.
std::optional<Address> lookUp(const QByteArray& name)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (name.isEmpty() || getaddrinfo(name.constData(), nullptr, &hints, &found) != 0)
        return std::nullopt;
    std::optional<Address> chosen;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family != AF_INET && a->ai_family != AF_INET6)
            continue;
        if (!chosen || (chosen->Family == AF_INET6 && a->ai_family == AF_INET)) {
            chosen = Address{};
            chosen->Family = a->ai_family;
            std::memcpy(&chosen->Socket, a->ai_addr, a->ai_addrlen);
            chosen->Length = a->ai_addrlen;
        }
        if (chosen->Family == AF_INET)
            break;
    }
    freeaddrinfo(found);
    return chosen;
}

std::atomic<int> lookupThreads{0};

// Names looked up on detached threads. The sweep never waits for one: a lookup still running when
// the sweep ends finishes on its own, and the shared state lives until its last thread lets go.
class Lookups
{
public:
    explicit Lookups(const QList<QByteArray>& names) : state_(std::make_shared<State>())
    {
        state_->Waiting.assign(names.begin(), names.end());
        int started = 0;
        while (started < int(names.size()) && reserveThread(started == 0)) {
            ++started;
            try {
                std::thread([state = state_] { work(*state); }).detach();
            } catch (const std::system_error& e) {
                --lookupThreads;
                --started;
                qCWarning(lcProbe) << "no thread for name lookups:" << e.what();
                break;
            }
        }
        if (started == 0)
            failAll();
    }
    ~Lookups() { state_->Cancelled = true; }
    Lookups(const Lookups&) = delete;
    Lookups& operator=(const Lookups&) = delete;

    // The lookups finished since the last call.
    std::vector<std::pair<QByteArray, std::optional<Address>>> Collect()
    {
        std::lock_guard lock(state_->Mutex);
        return std::exchange(state_->Done, {});
    }

private:
    struct State
    {
        std::mutex Mutex;
        std::deque<QByteArray> Waiting;
        std::vector<std::pair<QByteArray, std::optional<Address>>> Done;
        std::atomic<bool> Cancelled{false};
    };

    // One of the lookup threads of the process; the first of a sweep may go beyond the limit, so that
    // every sweep's names are looked up.
    static bool reserveThread(bool first)
    {
        int running = lookupThreads.load();
        do {
            if (running >= MaxLookupThreads && !first)
                return false;
        } while (!lookupThreads.compare_exchange_weak(running, running + 1));
        return true;
    }

    static void work(State& state)
    {
        for (;;) {
            QByteArray name;
            {
                std::lock_guard lock(state.Mutex);
                if (state.Cancelled || state.Waiting.empty())
                    break;
                name = state.Waiting.front();
                state.Waiting.pop_front();
            }
            std::optional<Address> address = lookUp(name);
            std::lock_guard lock(state.Mutex);
            state.Done.emplace_back(name, address);
        }
        --lookupThreads;
    }
    void failAll()
    {
        std::lock_guard lock(state_->Mutex);
        for (const QByteArray& name : state_->Waiting)
            state_->Done.emplace_back(name, std::nullopt);
        state_->Waiting.clear();
    }

    std::shared_ptr<State> state_;
};

// A descriptor closed with its owner.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

bool unavailable(int error)
{
    return error == EPERM || error == EACCES || error == EPROTONOSUPPORT || error == ESOCKTNOSUPPORT ||
           error == EAFNOSUPPORT;
}

// The sweep's ICMP socket for one family: raw when permitted, else the datagram socket, else the
// echo helper's raw socket.
struct IcmpSocket
{
    Descriptor Fd;
    std::unique_ptr<EchoHelper> Helper;
    int Kind = 0;  // ProbeSweep::RawSocket, DatagramSocket, EchoHelper, or 0 when none could be had
    bool Tried = false;

    // What poll waits on for replies.
    int Waitable() const { return Helper ? Helper->Channel() : Fd.get(); }
};

void openIcmpSocket(IcmpSocket& icmp, int family, int allowed)
{
    icmp.Tried = true;
    const int protocol = family == AF_INET ? int(IPPROTO_ICMP) : int(IPPROTO_ICMPV6);
    for (const int kind : {int(ProbeSweep::RawSocket), int(ProbeSweep::DatagramSocket)}) {
        if (!(allowed & kind))
            continue;
        const int type = kind == ProbeSweep::RawSocket ? SOCK_RAW : SOCK_DGRAM;
        Descriptor fd(::socket(family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol));
        if (fd.get() < 0) {
            if (!unavailable(errno))
                throw SocketError(std::string("socket: ") + std::strerror(errno));
            continue;
        }
        if (kind == ProbeSweep::RawSocket) {
            // Every ICMP message of the machine arrives on a raw socket; bursts need room.
            if (setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUFFORCE, &ReceiveBufferBytes, sizeof ReceiveBufferBytes) != 0)
                setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &ReceiveBufferBytes, sizeof ReceiveBufferBytes);
            if (family == AF_INET) {
                icmp_filter filter{~(1u << ICMP_ECHOREPLY)};  // echo replies only
                setsockopt(fd.get(), SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
            } else {
                icmp6_filter filter;
                ICMP6_FILTER_SETBLOCKALL(&filter);
                ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &filter);
                setsockopt(fd.get(), IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
            }
        }
        const int ttl = 128;
        if (family == AF_INET)
            setsockopt(fd.get(), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
        else
            setsockopt(fd.get(), IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl);
        icmp.Fd = std::move(fd);
        icmp.Kind = kind;
        return;
    }
    if (!(allowed & ProbeSweep::EchoHelperSocket))
        return;
    QString why;
    icmp.Helper = EchoHelper::Start(ProbeSweep::EchoHelperProgram(), family, HelperStartMs, &why);
    if (icmp.Helper) {
        icmp.Kind = ProbeSweep::EchoHelperSocket;
        return;
    }
    // Said once: the status column then shows no round-trip times, only what TCP finds.
    if (!noIcmpReported.exchange(true))
        qCWarning(lcProbe) << "no ICMP socket may be opened, the servers are probed by TCP alone:" << why;
}

// One echo request, shared by every target with the same address, port and host text.
struct Request
{
    QByteArray Message;  // the ICMP message as sent
    int Family = 0;
    int Socket = -1;  // index of the ICMP socket
    quint64 QueuedAt = 0;
    quint64 SentAt = 0;
    quint64 Deadline = 0;
    bool Answered = false;
    bool Echoed = false;  // answered by an echo reply, RoundTripMs after it was sent
    quint32 RoundTripMs = 0;
    std::vector<int> Targets;
};

struct Target
{
    enum Phase
    {
        LookingUp,
        EchoWait,
        ConnectQueued,
        Connecting,
        Finished
    };
    Phase State = LookingUp;
    std::optional<Address> Where;
    QByteArray Payload;
    int Request = -1;
    Descriptor Connect;
    quint64 ConnectDeadline = 0;
};

// What an echo reply is matched by: family, source address, sequence and echoed data.
QByteArray replyKey(int family, QByteArrayView address, QByteArrayView message)
{
    QByteArray key;
    key.reserve(1 + address.size() + message.size());
    key.append(char(family));
    key.append(address);
    key.append(message.sliced(6));  // sequence, then the echoed send time and payload
    return key;
}

class Sweep
{
public:
    Sweep(const QList<ProbeTarget>& targets, const ProbeSweep::Options& options, const ProbeSweep::StopRequested& stop,
          const ProbeSweep::Deliver& deliver)
        : input_(targets), options_(options), stop_(stop), deliver_(deliver), targets_(size_t(targets.size()))
    {
        allowed_ = options.SocketKinds >= 0 ? options.SocketKinds : ProbeSweep::AllowedSockets();
        maxInFlight_ = options.MaxInFlight > 0 ? options.MaxInFlight : ProbeSweep::InFlightFor(openFileLimit());
        identifier_ = quint16(::getpid() & 0xFFFF);
    }

    void Run()
    {
        start();
        lastDelivery_ = IcmpTickCount();
        while (finished_ < int(targets_.size())) {
            if (stop_ && stop_())
                return;
            collectLookups();
            sendEchoes();
            startConnects();
            wait();
            readReplies();
            const quint64 now = IcmpTickCount();
            expireEchoes(now);
            finishConnects(now);
            if (now - lastDelivery_ >= quint64(options_.BatchMs)) {
                lastDelivery_ = now;
                deliver_(std::exchange(outcomes_, {}));
            }
        }
        if (!(stop_ && stop_()))
            deliver_(std::exchange(outcomes_, {}));
    }

private:
    static long openFileLimit()
    {
        rlimit limit{};
        return getrlimit(RLIMIT_NOFILE, &limit) == 0 ? long(limit.rlim_cur) : 1024;
    }

    void start()
    {
        QList<QByteArray> names;
        for (int i = 0; i < int(targets_.size()); ++i) {
            Target& target = targets_[size_t(i)];
            target.Payload = input_[i].Host.toLatin1().left(options_.PayloadBytes);
            if (std::optional<Address> address = numericAddress(input_[i].Host)) {
                addressed(i, *address);
                continue;
            }
            const QByteArray name = input_[i].Host.trimmed().toUtf8();
            if (!waitingForName_.contains(name))
                names.append(name);
            waitingForName_[name].push_back(i);
        }
        if (!names.isEmpty()) {
            lookupDeadline_ = IcmpTickCount() + quint64(std::max(0, options_.LookupWaitMs));
            lookups_ = std::make_unique<Lookups>(names);
        }
    }

    void collectLookups()
    {
        if (!lookups_)
            return;
        if (IcmpTickCount() >= lookupDeadline_) {
            // Names still not looked up: their servers count as unreachable, their lookups end unheeded.
            takeLookups();
            for (const std::vector<int>& waiting : std::as_const(waitingForName_))
                for (const int i : waiting)
                    finish(i, ProbeOutcome::Disconnected);
            waitingForName_.clear();
            lookups_.reset();
            return;
        }
        takeLookups();
    }

    void takeLookups()
    {
        for (auto& [name, address] : lookups_->Collect()) {
            for (const int i : waitingForName_.take(name)) {
                if (address)
                    addressed(i, *address);
                else
                    finish(i, ProbeOutcome::Disconnected);  // no address: no connect can be tried either
            }
        }
    }

    // The target's address is known: its echo request is made (or shared), or it goes to TCP.
    void addressed(int i, const Address& address)
    {
        Target& target = targets_[size_t(i)];
        target.Where = address;
        target.Where->SetPort(input_[i].Port);
        IcmpSocket& icmp = address.Family == AF_INET ? v4_ : v6_;
        if (!icmp.Tried)
            openIcmpSocket(icmp, address.Family, allowed_);
        if (icmp.Kind == 0) {
            queueConnect(i);
            return;
        }
        // Servers with the same address, port and host text share one request and its answer. The
        // echo helper sends one request per address every 100 ms, so through it the servers of one
        // address share one request whatever their ports and texts.
        QByteArray shared;
        shared.append(char(address.Family)).append(address.Bytes());
        if (icmp.Kind != ProbeSweep::EchoHelperSocket)
            shared.append(char(input_[i].Port & 0xFF)).append(char(input_[i].Port >> 8)).append(target.Payload);
        auto known = waitingRequest_.find(shared.toStdString());
        if (known != waitingRequest_.end() && !requests_[size_t(known->second)].Answered) {
            requests_[size_t(known->second)].Targets.push_back(i);
        } else if (known != waitingRequest_.end() && icmp.Kind == ProbeSweep::EchoHelperSocket) {
            // Looked up after the address was answered: that answer stands for this server too.
            const Request& answered = requests_[size_t(known->second)];
            if (answered.Echoed)
                finish(i, ProbeOutcome::Echo, answered.RoundTripMs);
            else
                queueConnect(i);
            return;
        } else {
            Request request;
            request.Family = address.Family;
            request.QueuedAt = IcmpTickCount();
            request.Targets.push_back(i);
            requests_.push_back(std::move(request));
            waitingRequest_[shared.toStdString()] = int(requests_.size()) - 1;
            unsent_.push_back(int(requests_.size()) - 1);
        }
        target.State = Target::EchoWait;
    }

    void sendEchoes()
    {
        sendBlocked_ = false;
        for (int sent = 0; sent < SendsPerRound && !unsent_.empty(); ++sent) {
            const int r = unsent_.front();
            Request& request = requests_[size_t(r)];
            const Target& first = targets_[size_t(request.Targets.front())];
            const int port = input_[request.Targets.front()].Port;
            IcmpSocket& icmp = request.Family == AF_INET ? v4_ : v6_;
            const IpVersion version = request.Family == AF_INET ? IpVersion::V4 : IpVersion::V6;
            const quint64 now = IcmpTickCount();
            request.Message = BuildEchoRequest(version, identifier_, quint16(port), now,
                                               QString::fromLatin1(first.Payload), options_.PayloadBytes);
            if (!sendEcho(icmp, *first.Where, request.Message)) {
                if (errno == EAGAIN || errno == ENOBUFS || errno == EINTR) {
                    // The socket is full for now: the rest go out in a later round, and those that
                    // could not go out within the echo wait are probed by TCP instead.
                    sendBlocked_ = true;
                    while (!unsent_.empty() &&
                           requests_[size_t(unsent_.front())].QueuedAt + quint64(options_.EchoWaitMs) <= now) {
                        noEcho(requests_[size_t(unsent_.front())]);
                        unsent_.pop_front();
                    }
                    return;
                }
                // This address cannot be reached by ICMP from here: its servers go to TCP at once.
                unsent_.pop_front();
                noEcho(request);
                continue;
            }
            unsent_.pop_front();
            request.SentAt = now;
            request.Deadline = now + quint64(options_.EchoWaitMs);
            replies_[replyKey(request.Family, first.Where->Bytes(), request.Message).toStdString()] = r;
            echoDeadlines_.push_back(r);
        }
    }

    // False with errno set when the message did not go out.
    static bool sendEcho(IcmpSocket& icmp, Address to, const QByteArray& message)
    {
        if (icmp.Helper) {
            switch (icmp.Helper->Send(to.Bytes(), message)) {
            case EchoHelper::SendResult::Handed:
                return true;
            case EchoHelper::SendResult::Full:
                errno = EAGAIN;
                return false;
            case EchoHelper::SendResult::Gone:
                errno = EPIPE;
                return false;
            }
        }
        to.SetPort(0);
        return ::sendto(icmp.Fd.get(), message.constData(), size_t(message.size()), 0,
                        reinterpret_cast<const sockaddr*>(&to.Socket), to.Length) >= 0;
    }

    void readReplies()
    {
        for (IcmpSocket* icmp : {&v4_, &v6_}) {
            if (icmp->Kind == 0)
                continue;
            const int family = icmp == &v4_ ? AF_INET : AF_INET6;
            // Bounded, so that a flood of foreign ICMP cannot hold the loop.
            for (int n = 0; n < 8192; ++n) {
                if (icmp->Helper) {
                    const std::optional<EchoHelper::Message> got = icmp->Helper->Receive();
                    if (!got)
                        break;
                    if (got->Kind == EchoHelperProtocol::Reply)
                        matchReply(*icmp, family, got->Address, got->Icmp);
                    else
                        refused(family, got->Address, got->Icmp);
                    continue;
                }
                sockaddr_storage from{};
                socklen_t fromLength = sizeof from;
                const ssize_t got = ::recvfrom(icmp->Fd.get(), buffer_, sizeof buffer_, MSG_DONTWAIT,
                                               reinterpret_cast<sockaddr*>(&from), &fromLength);
                if (got < 0)
                    break;
                if (from.ss_family != family)
                    continue;
                QByteArrayView message(buffer_, got);
                if (family == AF_INET && icmp->Kind == ProbeSweep::RawSocket) {
                    const qsizetype header = got > 0 ? (quint8(buffer_[0]) & 0x0F) * 4 : 0;
                    if (header < 20 || got < header)
                        continue;
                    message = message.sliced(header);
                }
                Address source;
                source.Family = family;
                source.Socket = from;
                matchReply(*icmp, family, source.Bytes(), message);
            }
            if (icmp->Helper && icmp->Helper->Ended()) {
                // Its requests get no answer now: their servers are not kept waiting for one.
                qCWarning(lcProbe) << "the echo helper ended during a sweep";
                icmp->Helper.reset();
                icmp->Kind = 0;
                for (Request& request : requests_)
                    if (request.Family == family && !request.Answered)
                        noEcho(request);
            }
        }
    }

    void matchReply(const IcmpSocket& icmp, int family, QByteArrayView source, QByteArrayView message)
    {
        if (message.size() < 8)
            return;
        const quint8 echoReply = family == AF_INET ? 0 : 129;
        if (quint8(message[0]) != echoReply || message[1] != 0)
            return;
        // The datagram socket's kernel puts its own identifier in; on a raw socket it must be ours.
        if (icmp.Kind != ProbeSweep::DatagramSocket &&
            (quint8(message[4]) != (identifier_ & 0xFF) || quint8(message[5]) != (identifier_ >> 8)))
            return;
        const auto found = replies_.find(replyKey(family, source, message).toStdString());
        if (found == replies_.end())
            return;
        Request& request = requests_[size_t(found->second)];
        const quint64 now = IcmpTickCount();
        // Read only after the echo wait (a busy machine can hold this loop up): too late, as a
        // reply that comes after the wait is; expireEchoes sends its servers to TCP.
        if (request.Answered || now >= request.Deadline)
            return;
        request.Answered = true;
        const quint32 ms = quint32(now - request.SentAt);
        request.Echoed = true;
        request.RoundTripMs = ms;
        for (const int i : request.Targets)
            finish(i, ProbeOutcome::Echo, ms);
    }

    // The echo helper did not send this request: its servers go to TCP at once.
    void refused(int family, QByteArrayView address, QByteArrayView message)
    {
        if (message.size() < 8)
            return;
        const auto found = replies_.find(replyKey(family, address, message).toStdString());
        if (found != replies_.end())
            noEcho(requests_[size_t(found->second)]);
    }

    // No echo will come for the request: its servers are probed by TCP.
    void noEcho(Request& request)
    {
        if (request.Answered)
            return;
        request.Answered = true;
        for (const int i : request.Targets)
            queueConnect(i);
    }

    void expireEchoes(quint64 now)
    {
        while (!echoDeadlines_.empty()) {
            Request& request = requests_[size_t(echoDeadlines_.front())];
            if (!request.Answered && request.Deadline > now)
                break;
            echoDeadlines_.pop_front();
            noEcho(request);  // too late now
        }
    }

    void queueConnect(int i)
    {
        targets_[size_t(i)].State = Target::ConnectQueued;
        connectQueue_.push_back(i);
    }

    void startConnects()
    {
        while (!connectQueue_.empty() && int(connecting_.size()) < maxInFlight_) {
            const int i = connectQueue_.front();
            Target& target = targets_[size_t(i)];
            Descriptor fd(::socket(target.Where->Family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
            if (fd.get() < 0) {
                if ((errno == EMFILE || errno == ENFILE) && !connecting_.empty()) {
                    maxInFlight_ = std::max(1, int(connecting_.size()));  // wait for some to end
                    return;
                }
                connectQueue_.pop_front();
                finish(i, ProbeOutcome::Disconnected);
                continue;
            }
            connectQueue_.pop_front();
            if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&target.Where->Socket), target.Where->Length) ==
                0) {
                finish(i, ProbeOutcome::Connected);
            } else if (errno == EINPROGRESS) {
                target.Connect = std::move(fd);
                target.ConnectDeadline = IcmpTickCount() + quint64(options_.ConnectWaitMs);
                target.State = Target::Connecting;
                connecting_.push_back(i);
            } else {
                finish(i, ProbeOutcome::Disconnected);  // refused, unreachable
            }
        }
    }

    void wait()
    {
        quint64 now = IcmpTickCount();
        quint64 next = now + PollSliceMs;
        if (!echoDeadlines_.empty())
            next = std::min(next, requests_[size_t(echoDeadlines_.front())].Deadline);
        for (const int i : connecting_)
            next = std::min(next, targets_[size_t(i)].ConnectDeadline);
        if ((!unsent_.empty() && !sendBlocked_) || (!connectQueue_.empty() && int(connecting_.size()) < maxInFlight_))
            next = now;  // more to send: only look at what has arrived
        else if (!unsent_.empty())
            next = std::min(next, now + 1);  // the socket was full: a moment for it to drain
        polled_.clear();
        for (IcmpSocket* icmp : {&v4_, &v6_})
            if (icmp->Kind != 0)
                polled_.push_back({icmp->Waitable(), POLLIN, 0});
        for (const int i : connecting_)
            polled_.push_back({targets_[size_t(i)].Connect.get(), POLLOUT, 0});
        const int timeout = int(next > now ? next - now : 0);
        if (polled_.empty()) {
            if (timeout > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
            return;
        }
        if (::poll(polled_.data(), nfds_t(polled_.size()), timeout) < 0 && errno != EINTR)
            throw SocketError(std::string("poll: ") + std::strerror(errno));
    }

    void finishConnects(quint64 now)
    {
        // polled_ lists the ICMP sockets first, then connecting_ in order.
        const size_t first = polled_.size() - connecting_.size();
        std::vector<int> still;
        still.reserve(connecting_.size());
        for (size_t k = 0; k < connecting_.size(); ++k) {
            const int i = connecting_[k];
            Target& target = targets_[size_t(i)];
            const short events = first + k < polled_.size() ? polled_[first + k].revents : 0;
            if (events & (POLLOUT | POLLERR | POLLHUP)) {
                int error = 0;
                socklen_t length = sizeof error;
                getsockopt(target.Connect.get(), SOL_SOCKET, SO_ERROR, &error, &length);
                finish(i, error == 0 ? ProbeOutcome::Connected : ProbeOutcome::Disconnected);
            } else if (target.ConnectDeadline <= now) {
                finish(i, ProbeOutcome::Disconnected);
            } else {
                still.push_back(i);
            }
        }
        connecting_ = std::move(still);
        polled_.clear();
    }

    void finish(int i, ProbeOutcome::Kind what, quint32 ms = 0)
    {
        Target& target = targets_[size_t(i)];
        if (target.State == Target::Finished)
            return;
        target.State = Target::Finished;
        target.Connect.reset();
        outcomes_.push_back({i, what, ms});
        ++finished_;
    }

    const QList<ProbeTarget>& input_;
    const ProbeSweep::Options& options_;
    const ProbeSweep::StopRequested& stop_;
    const ProbeSweep::Deliver& deliver_;
    int allowed_ = 0;
    int maxInFlight_ = 1;
    quint16 identifier_ = 0;

    std::vector<Target> targets_;
    int finished_ = 0;
    std::vector<ProbeOutcome> outcomes_;
    quint64 lastDelivery_ = 0;

    std::unique_ptr<Lookups> lookups_;
    quint64 lookupDeadline_ = 0;
    bool sendBlocked_ = false;  // the last round's sends found the socket full
    QHash<QByteArray, std::vector<int>> waitingForName_;

    IcmpSocket v4_;
    IcmpSocket v6_;
    std::vector<Request> requests_;
    std::unordered_map<std::string, int> waitingRequest_;  // by address, port and host text
    std::unordered_map<std::string, int> replies_;         // by what the reply must carry
    std::deque<int> unsent_;
    std::deque<int> echoDeadlines_;  // requests in the order they were sent, so by deadline

    std::deque<int> connectQueue_;
    std::vector<int> connecting_;
    std::vector<pollfd> polled_;
    char buffer_[2048];
};

}  // namespace

void ProbeSweep::SetEchoHelperProgram(const QString& program)
{
    std::lock_guard lock(helperMutex);
    helperProgram = program;
}

QString ProbeSweep::EchoHelperProgram()
{
    {
        std::lock_guard lock(helperMutex);
        if (!helperProgram.isEmpty())
            return helperProgram;
    }
    return ProgramFiles::EchoHelper(QCoreApplication::applicationFilePath());
}

void ProbeSweep::Run(const QList<ProbeTarget>& targets, const Options& options, const StopRequested& stop,
                     const Deliver& deliver)
{
    Sweep sweep(targets, options, stop, deliver);
    sweep.Run();
}

int ProbeSweep::InFlightFor(long openFiles)
{
    // Room is left for the program's own files, sockets and the client processes' pipes.
    return int(std::clamp<long>(openFiles - 256, 16, 4096));
}

long RaiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, 1 << 20);
    if (limit.rlim_cur < wanted) {
        rlimit raised = limit;
        raised.rlim_cur = wanted;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return long(limit.rlim_cur);
}
