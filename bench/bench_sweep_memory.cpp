// The program's memory while probe sweeps run for a long time, through the real main window and its
// status monitor, inside a network namespace of its own: many servers on show (half of them answer ping, half
// drop everything, some listed by a host name that the namespace's hosts file resolves), one sweep
// after another as the program runs them (3 s after each ends). Prints the resident memory after the
// first sweep, after each minute and at the end, their ratio against the target (at most 1.2 times
// the first), the peak, the sweeps' time, the longest stall of the main thread, and the process's
// threads and C library heaps (arenas) at the end.
//
//   bench_sweep_memory [--servers N]   (default 100,000)
//                      [--names N]     (servers listed by a host name; default 1,000)
//                      [--minutes M]   (how long the sweeps run after the first; default 10)
//                      [--quick]       (2,000 servers, 20 names, 15 s: checks that it runs to the end)
#include "ui/Application.h"
#include "ui/mainwindow/MainWindow.h"
#include "core/data/ClientDataFile.h"
#include "core/monitor/StatusMonitor.h"
#include "support/PrivateNetwork.h"

#include "core/monitor/ProbeSweep.h"
#include "core/threads/ThreadHeaps.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
// 127.1.0.1 onwards, 250 hosts per last octet range; an odd last octet is a dead host.
QString hostAddress(int i)
{
    const int block = i / 250;
    return QStringLiteral("127.%1.%2.%3").arg(1 + block / 250).arg(block % 250).arg(i % 250 + 1);
}
QString hostName(int i)
{
    return QStringLiteral("server%1.lanzhou.test").arg(i);
}

// A number of /proc/self/status (KiB for the memory fields).
long statusField(const char* field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray wanted = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(wanted))
            return line.mid(wanted.size()).trimmed().split(' ').first().toLong();
    return 0;
}
double mib(long kib)
{
    return double(kib) / 1024.0;
}

struct Sample
{
    qint64 Ms = 0;  // since the end of the first sweep
    long ResidentKiB = 0;
};
}  // namespace

int main(int argc, char** argv)
{
    LimitThreadHeaps();  // as main() does
    EnterPrivateNetwork(argc, argv);
    if (!InPrivateNetwork()) {
        std::fprintf(stderr, "bench_sweep_memory: %s\n", qPrintable(PrivateNetworkUnavailableReason()));
        return 1;
    }
    int servers = 100000;
    int names = 1000;
    qint64 runMs = 10 * 60 * 1000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--servers") == 0 && i + 1 < argc) {
            servers = std::max(2, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--names") == 0 && i + 1 < argc) {
            names = std::max(0, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc) {
            runMs = qint64(std::max(0.0, std::atof(argv[++i])) * 60 * 1000);
        } else if (std::strcmp(argv[i], "--quick") == 0) {
            servers = 2000;
            names = 20;
            runMs = 15000;
        } else {
            std::fprintf(stderr, "usage: bench_sweep_memory [--servers N] [--names N] [--minutes M] [--quick]\n");
            return 2;
        }
    }
    names = std::min(names, servers);

    QString error;
    const QStringList setup[] = {
        {u"ip"_s, u"link"_s, u"set"_s, u"lo"_s, u"up"_s},
        {u"nft"_s, u"add"_s, u"table"_s, u"ip"_s, u"lab"_s},
        {u"nft"_s, u"add"_s, u"chain"_s, u"ip"_s, u"lab"_s, u"in"_s, u"{ type filter hook input priority 0; }"_s},
        {u"nft"_s, u"add"_s, u"rule"_s, u"ip"_s, u"lab"_s, u"in"_s, u"ip"_s, u"daddr"_s, u"127.1.0.0-127.9.255.255"_s,
         u"ip"_s, u"daddr"_s, u"&"_s, u"0.0.0.1"_s, u"=="_s, u"0.0.0.1"_s, u"drop"_s},
    };
    for (const QStringList& command : setup)
        if (!RunTool(command.first(), command.mid(1), &error)) {
            std::fprintf(stderr, "bench_sweep_memory: %s\n", qPrintable(error));
            return 1;
        }
    // The names resolve through a hosts file of this namespace's own (its mount namespace is private).
    QTemporaryFile hosts(QDir::tempPath() + u"/lanzhou-bench-hosts-XXXXXX"_s);
    if (names > 0) {
        if (!hosts.open())
            return 1;
        hosts.write("127.0.0.1 localhost\n");
        for (int i = 0; i < names; ++i)
            hosts.write((hostAddress(i) + u' ' + hostName(i) + u'\n').toLatin1());
        hosts.flush();
        if (!RunTool(u"mount"_s, {u"--bind"_s, hosts.fileName(), u"/etc/hosts"_s}, &error)) {
            std::fprintf(stderr, "bench_sweep_memory: %s\n", qPrintable(error));
            return 1;
        }
    }

    QTemporaryDir dir;
    qputenv("LANZHOU_DATA_DIR", dir.path().toUtf8());
    {
        ClientData data;
        data.Open(dir.filePath(u"ClientData.Dat"_s));
        data.CreateTables(u"100"_s);
        data.db().transaction([&] {
            for (int i = 0; i < servers; ++i)
                data.db().execute(
                    u"INSERT INTO Servers (ID, HostName,IP,Port,Account,EndDate,Descr,PWD,Ping,GroupID,GroupName,"
                    "SortID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
                    QString::number(i + 1), u"host"_s + QString::number(i), i < names ? hostName(i) : hostAddress(i),
                    u"3389"_s, u"user"_s, u"1900000000"_s, QString(), QString(), QString(), u"gid"_s, u"默认分组"_s, i);
        });
    }

    Application app(argc, argv);
    RaiseOpenFileLimit();
    QElapsedTimer clock;
    clock.start();
    MainWindow form;
    form.show();  // lists the servers and queues the first sweep
    QTimer* sweepTimer = form.Monitor().SweepTimer();

    // A sweep has ended when the timer for the next one goes on again; the memory is read half a
    // second later, when the window has shown the sweep's last results.
    std::vector<Sample> samples;
    std::vector<qint64> sweepMs;
    qint64 firstEnd = -1;
    qint64 sweepStart = -1;
    bool timerWasActive = sweepTimer->isActive();
    qint64 last = clock.elapsed();
    qint64 longestStall = 0;
    bool finishing = false;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (firstEnd >= 0)  // the first sweep's start (the window listing every server) is not counted
            longestStall = std::max(longestStall, now - last);
        last = now;
        const bool active = sweepTimer->isActive();
        if (!active && timerWasActive)
            sweepStart = now;
        if (active && !timerWasActive && !finishing) {
            sweepMs.push_back(now - (sweepStart >= 0 ? sweepStart : 0));
            if (firstEnd < 0)
                firstEnd = now;
            const bool lastOne = now - firstEnd >= runMs;
            finishing = lastOne;
            QTimer::singleShot(500, &app, [&, lastOne] {
                samples.push_back({clock.elapsed() - firstEnd, statusField("VmRSS")});
                if (lastOne)
                    loop.quit();
            });
        }
        timerWasActive = active;
    });
    tick.start();
    loop.exec();  // a loop of its own: the application's quit would close the window
    tick.stop();

    const long first = samples.front().ResidentKiB;
    const long final = samples.back().ResidentKiB;
    long highest = 0;
    for (const Sample& s : samples)
        highest = std::max(highest, s.ResidentKiB);
    std::printf("servers on show: %d (%d by host name), half of them dead\n", servers, names);
    std::printf("sweeps: %zu in %.1f min; the first %.2f s, the others %.2f s on average\n", sweepMs.size(),
                double(samples.back().Ms) / 60000.0, double(sweepMs.front()) / 1000.0,
                sweepMs.size() > 1 ? double(std::accumulate(sweepMs.begin() + 1, sweepMs.end(), qint64(0))) / 1000.0 /
                                         double(sweepMs.size() - 1)
                                   : 0.0);
    std::printf("resident memory after the first sweep: %.1f MiB\n", mib(first));
    for (qint64 minute = 1; minute * 60000 <= samples.back().Ms; ++minute) {
        long at = first;
        for (const Sample& s : samples)
            if (s.Ms <= minute * 60000)
                at = s.ResidentKiB;
        std::printf("  after %lld min: %.1f MiB\n", static_cast<long long>(minute), mib(at));
    }
    std::printf("resident memory at the end: %.1f MiB, %.2f times the first (target: at most 1.2)\n", mib(final),
                double(final) / double(first));
    std::printf("highest after a sweep: %.1f MiB; peak (VmHWM): %.1f MiB\n", mib(highest), mib(statusField("VmHWM")));
    std::printf("longest main-thread stall after the first sweep: %lld ms\n", static_cast<long long>(longestStall));
    std::printf("threads at the end: %ld; C library heaps (arenas): %d\n", statusField("Threads"), ThreadHeapCount());
    form.close();
    return 0;
}
