// Sends one ICMP echo request to an IPv4 address through the echo helper and says what came of it,
// with the capabilities the helper and this program hold. The install check runs it as an ordinary
// user against a copy of the installed helper.
#include "core/monitor/EchoHelper.h"
#include "core/monitor/IcmpPacket.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>

namespace {
// Joins the CapPrm and CapEff lines of /proc/<process>/status as "CapPrm=… CapEff=…"; empty when
// the file cannot be opened. "self" names this program.
QByteArray capabilities(const QString& process)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    QByteArray found;
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("CapPrm") || line.startsWith("CapEff"))
                found += line.simplified().replace(": ", "=") + ' ';
    return found.trimmed();
}
}  // namespace

int main(int argc, char** argv)
{
    // Exit 2 means wrong usage; exit 1 means the helper could not start, the request was refused
    // or no reply came.
    if (argc != 3) {
        std::fputs("usage: echo_through_helper HELPER IPV4-ADDRESS\n", stderr);
        return 2;
    }
    // inet_pton writes four bytes for AF_INET, the same form as the reply addresses compared
    // below.
    QByteArray address(4, '\0');
    if (inet_pton(AF_INET, argv[2], address.data()) != 1) {
        std::fputs("not an IPv4 address\n", stderr);
        return 2;
    }
    std::printf("this program: %s\n", capabilities(QStringLiteral("self")).constData());
    QString why;
    const std::unique_ptr<EchoHelper> helper = EchoHelper::Start(QFile::decodeName(argv[1]), AF_INET, 5000, &why);
    if (!helper) {
        std::printf("unavailable: %s\n", qPrintable(why));
        return 1;
    }
    std::printf("helper: %s\n", capabilities(QString::number(helper->Pid())).constData());
    // The low 16 bits of the process ID identify this program's echo requests.
    const quint16 identifier = quint16(::getpid());
    const QByteArray request =
        BuildEchoRequest(IpVersion::V4, identifier, 1, IcmpTickCount(), QStringLiteral("lanzhou"), 32);
    if (helper->Send(address, request) != EchoHelper::SendResult::Handed) {
        std::puts("the request could not be handed over");
        return 1;
    }
    // Waits two seconds at most, ending early if the helper ends. It reads every queued message
    // first; replies from other addresses are skipped.
    const QDeadlineTimer deadline(2000);
    while (!deadline.hasExpired() && !helper->Ended()) {
        while (const std::optional<EchoHelper::Message> got = helper->Receive()) {
            if (got->Kind == EchoHelperProtocol::Reply && got->Address == address) {
                std::printf("reply from %s\n", argv[2]);
                return 0;
            }
            if (got->Kind == EchoHelperProtocol::Refused) {
                std::puts("refused");
                return 1;
            }
        }
        // Sleeps up to 50 ms for data on the helper's channel before the deadline is checked
        // again.
        pollfd waiting{helper->Channel(), POLLIN, 0};
        ::poll(&waiting, 1, 50);
    }
    std::puts("no reply");
    return 1;
}
