// One probe sweep over many hosts, through the real main window and data module, inside a network
// namespace of its own: half of the hosts answer ping, the other half drop everything (so each of
// those costs the 200 ms ping wait and the 300 ms TCP wait). Prints the wall time of the sweep
// (from the window's start, which queues it, until the last row shows its result), the longest
// stall of the main thread's event loop while the results arrive (a 1 ms timer's largest gap), how
// much the resident memory grew during the sweep, how long closing the window takes in the middle
// of a second sweep, and, as the peer figure, fping over the same hosts.
//
//   bench_sweep [--hosts N]       (default 1000; an even split of up and dead hosts)
//               [--echo-helper]   (the echoes through the echo helper, as an ordinary user's sweep)
#include "ui/Application.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/widgets/ReportGrid.h"
#include "core/data/ClientDataFile.h"
#include "ui/models/ServerListModel.h"
#include "support/PrivateNetwork.h"

#include "core/monitor/ProbeSweep.h"
#include "core/threads/ThreadHeaps.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {
QString hostAddress(int i)
{
    // 127.1.x.y with y from 1 to 250: odd y are the dead hosts.
    return QStringLiteral("127.1.%1.%2").arg(i / 250).arg(i % 250 + 1);
}
// Resident memory now, in KiB.
long residentKiB()
{
    FILE* statm = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (statm) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// fping over the same hosts: -i0 (no interval), -r0 (no retry), -t200 (the sweep's echo wait).
void peerFigure(int hosts)
{
    const QString fping = QStandardPaths::findExecutable(u"fping"_s);
    if (fping.isEmpty()) {
        std::printf("peer: fping is not installed (apt-get install fping)\n");
        return;
    }
    QTemporaryFile list;
    if (!list.open())
        return;
    for (int i = 0; i < hosts; ++i)
        list.write(hostAddress(i).toLatin1() + '\n');
    list.flush();
    QProcess peer;
    QElapsedTimer clock;
    clock.start();
    peer.start(fping, {u"-i0"_s, u"-r0"_s, u"-t200"_s, u"-q"_s, u"-f"_s, list.fileName()});
    peer.waitForFinished(120000);
    std::printf("peer: fping -i0 -r0 -t200 over the same %d hosts: %.2f s\n", hosts, double(clock.elapsed()) / 1000.0);
}
}  // namespace

int main(int argc, char** argv)
{
    LimitThreadHeaps();  // as main() does
    EnterPrivateNetwork(argc, argv);
    if (!InPrivateNetwork()) {
        std::fprintf(stderr, "bench_sweep: %s\n", qPrintable(PrivateNetworkUnavailableReason()));
        return 1;
    }
    int hosts = 1000;
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;  // a few hosts, no peer: shows that the benchmark runs to the end
            hosts = 40;
        } else if (std::strcmp(argv[i], "--hosts") == 0 && i + 1 < argc) {
            hosts = std::max(2, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--echo-helper") == 0) {
            ProbeSweep::SetAllowedSockets(ProbeSweep::EchoHelperSocket);
            ProbeSweep::SetEchoHelperProgram(QStringLiteral(ECHO_HELPER_PROGRAM));
        }
    }

    QString error;
    const QStringList setup[] = {
        {u"ip"_s, u"link"_s, u"set"_s, u"lo"_s, u"up"_s},
        {u"nft"_s, u"add"_s, u"table"_s, u"ip"_s, u"lab"_s},
        {u"nft"_s, u"add"_s, u"chain"_s, u"ip"_s, u"lab"_s, u"in"_s, u"{ type filter hook input priority 0; }"_s},
        {u"nft"_s, u"add"_s, u"rule"_s, u"ip"_s, u"lab"_s, u"in"_s, u"ip"_s, u"daddr"_s, u"127.1.0.0/16"_s, u"ip"_s,
         u"daddr"_s, u"&"_s, u"0.0.0.1"_s, u"=="_s, u"0.0.0.1"_s, u"drop"_s},
    };
    for (const QStringList& command : setup)
        if (!RunTool(command.first(), command.mid(1), &error)) {
            std::fprintf(stderr, "bench_sweep: %s\n", qPrintable(error));
            return 1;
        }

    QTemporaryDir dir;
    qputenv("LANZHOU_DATA_DIR", dir.path().toUtf8());
    {
        ClientData data;
        data.Open(dir.filePath(u"ClientData.Dat"_s));
        data.CreateTables(u"100"_s);
        data.db().transaction([&] {
            for (int i = 0; i < hosts; ++i)
                data.db().execute(
                    u"INSERT INTO Servers (ID, HostName,IP,Port,Account,EndDate,Descr,PWD,Ping,GroupID,GroupName,"
                    "SortID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
                    QString::number(i + 1), u"host"_s + QString::number(i), hostAddress(i), u"3389"_s, u"user"_s,
                    u"1900000000"_s, QString(), QString(), QString(), u"gid"_s, u"默认分组"_s, i);
        });
    }

    Application app(argc, argv);
    RaiseOpenFileLimit();
    QElapsedTimer clock;
    clock.start();
    MainWindow form;
    form.show();  // lists the servers and queues the sweep
    const QAbstractItemModel* grid = form.findChild<ReportGrid*>(u"serverList"_s)->model();
    const auto status = [grid](int row) { return grid->index(row, col(ServerColumn::Status)).data().toString(); };
    const long residentAtStart = residentKiB();
    long residentPeak = residentAtStart;

    qint64 last = clock.elapsed();
    qint64 longestStall = 0;
    qint64 sweepEnd = -1;
    int nextRow = 0;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestStall = std::max(longestStall, now - last);
        last = now;
        residentPeak = std::max(residentPeak, residentKiB());
        while (nextRow < grid->rowCount() && status(nextRow) != u"检测中"_s)
            ++nextRow;
        if (nextRow == grid->rowCount()) {
            sweepEnd = now;
            tick.stop();
            loop.quit();
        }
    });
    tick.start();
    loop.exec();  // a loop of its own: the application's quit would close the window

    int up = 0, connected = 0, down = 0;
    for (int r = 0; r < grid->rowCount(); ++r) {
        const QString text = status(r);
        up += text.endsWith(u"ms"_s);
        connected += text == u"已连接"_s;
        down += text == u"已断开"_s;
    }
    std::printf("hosts %d: %d answered ping, %d connected, %d down\n", hosts, up, connected, down);
    std::printf("sweep wall time: %.2f s\n", double(sweepEnd) / 1000.0);
    std::printf("longest main-thread stall while results arrived: %lld ms\n", static_cast<long long>(longestStall));
    std::printf("resident memory growth during the sweep: %.1f MiB\n", double(residentPeak - residentAtStart) / 1024.0);

    // A second sweep, and the window closed 100 ms into it, while every dead host is still silent.
    form.Monitor().SweepNow();
    QTimer::singleShot(100, &app, [&] {
        QElapsedTimer closing;
        closing.start();
        form.close();
        std::printf("closing the window during a sweep: %.1f ms\n", double(closing.nsecsElapsed()) / 1e6);
        loop.quit();
    });
    loop.exec();
    if (!quick)
        peerFigure(hosts);
    return up + connected + down == hosts ? 0 : 1;
}
