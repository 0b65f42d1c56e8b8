#pragma once
#include "core/monitor/EchoHelperProtocol.h"

#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

#include <sys/types.h>

// The program's side of the echo helper (lanzhou-echo, see EchoHelperProtocol.h): a probe sweep that
// may open no ICMP socket of its own sends its echo requests through the helper, which alone may be
// given CAP_NET_RAW.
class EchoHelper
{
public:
    // Starts the helper for one address family (AF_INET or AF_INET6) and waits up to waitMs for its
    // raw socket. Null when the program file is missing or the helper has no socket; *why says why.
    static std::unique_ptr<EchoHelper> Start(const QString& program, int family, int waitMs, QString* why);
    // Closes the channel and ends the helper at once.
    ~EchoHelper();
    EchoHelper(const EchoHelper&) = delete;
    EchoHelper& operator=(const EchoHelper&) = delete;

    // The descriptor to wait on for messages from the helper.
    int Channel() const { return channel_; }
    pid_t Pid() const { return pid_; }

    enum class SendResult
    {
        Handed,  // the helper has it
        Full,    // no room in the channel now: try again after reading
        Gone     // the helper has ended
    };
    // One ICMP message for the address (4 or 16 bytes).
    SendResult Send(QByteArrayView address, QByteArrayView message);

    // The views hold until the next Receive.
    struct Message
    {
        char Kind = 0;  // EchoHelperProtocol::Reply or Refused
        QByteArrayView Address;
        QByteArrayView Icmp;
    };
    // The next message from the helper, without waiting; none when nothing waits. A helper that has
    // ended gives none again and again: Ended() tells.
    std::optional<Message> Receive();
    bool Ended() const { return ended_; }

private:
    EchoHelper(int channel, pid_t pid, int family);

    int channel_;
    pid_t pid_;
    qsizetype addressBytes_;
    bool ended_ = false;
    char buffer_[1 + 16 + EchoHelperProtocol::MaxMessage];  // a kind, an address and the longest message
};
