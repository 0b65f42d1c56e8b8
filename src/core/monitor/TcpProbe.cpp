/*
 * Checks whether a TCP connection can be made, using a non-blocking connect bounded by poll. The
 * host is resolved with getaddrinfo, and only the first address returned is tried. The socket is
 * closed before the lookup list is freed.
 */
#include "core/monitor/TcpProbe.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

bool TcpConnect(const QString& host, quint16 port, int timeoutMs)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray name = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    // An empty name, a failed lookup or an empty result returns false before any socket is opened.
    if (name.isEmpty() || getaddrinfo(name.constData(), service.constData(), &hints, &found) != 0 || !found)
        return false;
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    bool connected = false;
    if (fd >= 0) {
        if (::connect(fd, found->ai_addr, found->ai_addrlen) == 0) {
            connected = true;
        } else if (errno == EINPROGRESS) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            pollfd ready{fd, POLLOUT, 0};
            for (;;) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                // The wait shrinks on each retry, and a spent deadline becomes 0, so a timeoutMs
                // of 0 gives a single immediate check.
                const int polled = ::poll(&ready, 1, int(std::max<qint64>(left.count(), 0)));
                // A signal restarts the wait only while time remains. A timeout or any other error
                // leaves connected false.
                if (polled < 0 && errno == EINTR && left.count() > 0)
                    continue;
                if (polled > 0) {
                    int error = 0;
                    socklen_t size = sizeof error;
                    // Writability alone is not success: SO_ERROR holds the result of the connect,
                    // and it is 0 only when the connect was accepted.
                    connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
                }
                break;
            }
        }
        ::close(fd);
    }
    freeaddrinfo(found);
    return connected;
}
