// One probe sweep over many hosts, through the real main window and data module, inside a network
// namespace of its own: half of the hosts answer ping, the other half drop everything (so each of
// those costs the 200 ms ping wait and the 300 ms TCP wait). Prints the wall time of the sweep
// (from the window's start, which queues it, until the last row shows its result) and the longest
// stall of the main thread's event loop while the results arrive (a 1 ms timer's largest gap).
//
//   bench_sweep [--hosts N]     (default 1000; an even split of up and dead hosts)
#include "ui/Application.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/widgets/ReportGrid.h"
#include "core/data/ClientDataFile.h"
#include "core/datamodule/DataModule.h"
#include "support/PrivateNetwork.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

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
}  // namespace

int main(int argc, char** argv)
{
    EnterPrivateNetwork(argc, argv);
    if (!InPrivateNetwork()) {
        std::fprintf(stderr, "bench_sweep: %s\n", qPrintable(PrivateNetworkUnavailableReason()));
        return 1;
    }
    int hosts = 1000;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--hosts") == 0 && i + 1 < argc)
            hosts = std::max(2, std::atoi(argv[++i]));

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

    TApplication app(argc, argv);
    QElapsedTimer clock;
    clock.start();
    TForm1 form;
    form.show();  // lists the servers and queues the sweep
    GridModel* grid = form.NextGrid1->Model();

    qint64 last = clock.elapsed();
    qint64 longestStall = 0;
    qint64 sweepEnd = -1;
    int nextRow = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestStall = std::max(longestStall, now - last);
        last = now;
        while (nextRow < grid->RowCount() && grid->Cell(7, nextRow) != u"检测中"_s)
            ++nextRow;
        if (nextRow == grid->RowCount()) {
            sweepEnd = now;
            app.quit();
        }
    });
    tick.start();
    app.exec();

    int up = 0, connected = 0, down = 0;
    for (int r = 0; r < grid->RowCount(); ++r) {
        const QString text = grid->Cell(7, r);
        up += text.endsWith(u"ms"_s);
        connected += text == u"已连接"_s;
        down += text == u"已断开"_s;
    }
    std::printf("hosts %d: %d answered ping, %d connected, %d down\n", hosts, up, connected, down);
    std::printf("sweep wall time: %.2f s\n", double(sweepEnd) / 1000.0);
    std::printf("longest main-thread stall while results arrived: %lld ms\n", static_cast<long long>(longestStall));
    form.close();
    return 0;
}
