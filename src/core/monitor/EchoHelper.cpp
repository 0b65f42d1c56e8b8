// The program's side of the echo helper (POSIX): the helper process and its socket pair.
#include "core/monitor/EchoHelper.h"

#include "core/monitor/EchoHelperProtocol.h"

#include <QFile>
#include <QFileInfo>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {
// Turns an errno value into the system's message text, read in the local 8-bit encoding.
QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
}  // namespace

// addressBytes_ is 4 for AF_INET and 16 for any other family; Receive uses it to split each
// message into an address and the rest.
EchoHelper::EchoHelper(int channel, pid_t pid, int family)
    : channel_(channel), pid_(pid), addressBytes_(family == AF_INET ? 4 : 16)
{}

EchoHelper::~EchoHelper()
{
    ::close(channel_);
    // The helper would end by itself on the closed channel; it is not waited for. Until it is
    // reaped below, its process id stays ours.
    ::kill(pid_, SIGKILL);
    // Only an interrupting signal makes waitpid run again; any other failure ends the loop.
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Returns a helper only after its first message is Ready; on every failure it returns null and,
// when why is given, writes the reason there.
std::unique_ptr<EchoHelper> EchoHelper::Start(const QString& program, int family, int waitMs, QString* why)
{
    const auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return std::unique_ptr<EchoHelper>();
    };
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        return fail(QStringLiteral("there is no echo helper at %1").arg(program));
    int pair[2];
    // SOCK_SEQPACKET keeps message boundaries, so each recv gets one whole message; the helper
    // still gets its end, because dup2 onto standard input makes a copy without the close-on-exec
    // flag.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return fail(QStringLiteral("no socket pair for the echo helper: ") + errorText(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
    const QByteArray path = QFile::encodeName(program);
    // The helper is told the address family as the single argument "4" or "6".
    char familyArgument[] = {family == AF_INET ? '4' : '6', '\0'};
    char* const arguments[] = {const_cast<char*>(path.constData()), familyArgument, nullptr};
    char* const environment[] = {nullptr};  // the helper reads no setting
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, path.constData(), &actions, nullptr, arguments, environment);
    // After this only the helper holds pair[1], so when it exits, reads on pair[0] return end of
    // file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    if (spawned != 0) {
        ::close(pair[0]);
        return fail(QStringLiteral("the echo helper %1 cannot be started: %2").arg(program, errorText(spawned)));
    }
    // Made before the wait so that on each failure below, its destructor closes pair[0] and kills
    // and reaps the process.
    std::unique_ptr<EchoHelper> helper(new EchoHelper(pair[0], pid, family));

    // Its first message says whether it has its socket.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    pollfd waiting{pair[0], POLLIN, 0};
    for (;;) {
        // The time left is worked out again each round, so a retry after EINTR does not lengthen
        // the wait: with waitMs 500 and an interruption at 300 ms, the next poll waits 200 ms;
        // past the deadline it polls without blocking.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int ready = ::poll(&waiting, 1, int(std::max<qint64>(left.count(), 0)));
        if (ready > 0)
            break;
        if (ready == 0)
            return fail(QStringLiteral("the echo helper %1 did not answer within %2 ms").arg(program).arg(waitMs));
        if (errno != EINTR)
            return fail(QStringLiteral("waiting for the echo helper failed: ") + errorText(errno));
    }
    // Ready comes as one byte and Unavailable as one byte plus an int error number; any other size
    // or kind, end of file included, counts as ended without a socket.
    char first[1 + sizeof(int)];
    const ssize_t got = ::recv(pair[0], first, sizeof first, MSG_DONTWAIT);
    if (got == 1 && first[0] == EchoHelperProtocol::Ready)
        return helper;
    if (got == ssize_t(sizeof first) && first[0] == EchoHelperProtocol::Unavailable) {
        int error = 0;
        std::memcpy(&error, first + 1, sizeof error);
        return fail(QStringLiteral("the echo helper %1 may not open a raw ICMP socket: %2 (see the README: the "
                                   "capability cap_net_raw)")
                        .arg(program, errorText(error)));
    }
    return fail(QStringLiteral("the echo helper %1 ended without a socket").arg(program));
}

// Never blocks: Full means the channel has no room now, and Gone is final because ended_ stays
// set.
EchoHelper::SendResult EchoHelper::Send(QByteArrayView address, QByteArrayView message)
{
    if (ended_)
        return SendResult::Gone;
    QByteArray packet;
    packet.reserve(1 + address.size() + message.size());
    packet.append(EchoHelperProtocol::Send).append(address).append(message);
    for (;;) {
        // MSG_NOSIGNAL turns a closed helper into an error return, which ends as Gone, instead of
        // a SIGPIPE.
        if (::send(channel_, packet.constData(), size_t(packet.size()), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
            return SendResult::Handed;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)
            return SendResult::Full;
        ended_ = true;
        return SendResult::Gone;
    }
}

// Reads without blocking until a usable message comes; the views returned point into buffer_, so
// they hold only until the next Receive.
std::optional<EchoHelper::Message> EchoHelper::Receive()
{
    while (!ended_) {
        const ssize_t got = ::recv(channel_, buffer_, sizeof buffer_, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return std::nullopt;
        // Zero bytes means the helper closed its end; like any other error, it ends the channel
        // for good.
        if (got <= 0) {
            ended_ = true;
            break;
        }
        // With IPv4 a message needs at least 5 bytes: the kind byte and a 4-byte address.
        const char kind = buffer_[0];
        if (got < 1 + addressBytes_ || (kind != EchoHelperProtocol::Reply && kind != EchoHelperProtocol::Refused))
            continue;  // nothing this side asked for
        return Message{kind, QByteArrayView(buffer_ + 1, addressBytes_),
                       QByteArrayView(buffer_ + 1 + addressBytes_, got - 1 - addressBytes_)};
    }
    return std::nullopt;
}
