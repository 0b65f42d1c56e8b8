// The reachability monitor of the data module: probe sweeps on the worker pool, their results in
// the server grid, and the clock tick through the second pool.
#include "core/datamodule/DataModule.h"

#include "ui/mainwindow/MainWindow.h"
#include "ui/widgets/ReportGrid.h"
#include "core/text/TextRoutines.h"
#include "core/monitor/IcmpClient.h"
#include "core/monitor/SweepQuery.h"
#include "core/monitor/TcpProbe.h"

#include <QTimer>

#include <atomic>
#include <optional>
#include <thread>

namespace {
constexpr int IcmpTimeoutMs = 200;
constexpr int TcpTimeoutMs = 300;
}  // namespace

void TDataModule2::StartRun(const QString& GroupName)
{
    if (GroupName.isEmpty() || !YUMQThreadPool || closing_)
        return;
    try {
        YUMQThreadPool->Queue(GroupName, this, &TDataModule2::RunShowData);
    } catch (...) {
    }
}

void TDataModule2::Timer1Timer()
{
    StartRun(form_.NextGrid1->Hint);
}

void TDataModule2::RunShowData(const QString& GroupName)
{
    handOver_.Run([this] { Timer1->stop(); });
    ShowData(GroupName);
}

void TDataModule2::ShowData(const QString& GroupName)
{
    TMyIdIcmpClient client;
    client.ReceiveTimeout = IcmpTimeoutMs;
    client.OnReply = [this](TMyIdIcmpClient& sender, const TMyReplyStatus& status) {
        IdIcmpClient1Reply(sender, status);
    };
    try {
        TSweepQuery query(UniConnection1.db(), GroupName);
        QString ip, portText;
        for (int k = 0; query.Next(ip, portText); ++k) {
            const std::optional<int> port = ParseInt32(portText);
            if (!port)
                break;  // the sweep ends at a row it cannot probe
            client.Host = ip;
            client.Port = quint16(*port);
            client.Row = k;
            try {
                client.Ping(ip, quint16(*port));
            } catch (const EIdHostNotFound&) {
                // A name that cannot be resolved is this server's problem alone: it shows as
                // disconnected, and the servers after it are still probed.
                handOver_.Run([&] { writeStatus(k, 0, QStringLiteral("已断开")); });
            }
        }
    } catch (...) {
        // The servers after the failing one keep what they showed; the sweep still ends normally.
    }
    handOver_.Run([this] {
        if (!closing_ && !Timer1->isActive())
            Timer1->start();
    });
}

void TDataModule2::IdIcmpClient1Reply(TMyIdIcmpClient& ASender, const TMyReplyStatus& AReplyStatus)
{
    const int row = ASender.Row;
    if (AReplyStatus.FromIpAddress != QLatin1String("0.0.0.0")) {
        const QString text = QString::number(AReplyStatus.MsRoundTripTime) + QStringLiteral("ms");
        bool written = false;
        handOver_.Run([&] { written = writeStatus(row, 1, text); });
        if (written)
            return;
    }
    const bool connected = TcpConnect(ASender.Host, ASender.Port, TcpTimeoutMs);
    const QString text = connected ? QStringLiteral("已连接") : QStringLiteral("已断开");
    handOver_.Run([&] { writeStatus(row, connected ? 1 : 0, text); });
}

bool TDataModule2::writeStatus(int row, int image, const QString& text)
{
    GridModel* grid = form_.NextGrid1->Model();
    if (row < 0 || row >= grid->RowCount())
        return false;  // the grid was rebuilt meanwhile
    grid->SetImageIndex(row, image);
    grid->SetCell(7, row, text);
    return true;
}

void TDataModule2::ShowTimer1Timer()
{
    if (!TimerThreadPool || closing_)
        return;
    TimerThreadPool->Queue(QString(), [this](const QString&) { handOver_.Run([this] { showClock(); }); });
}

void TDataModule2::ClearDestroy()
{
    if (closing_)
        return;
    closing_ = true;
    Timer1->stop();
    // The pools go away on a helper thread while this thread goes on applying what the workers
    // hand over, so that a sweep waiting for a grid write can finish.
    std::unique_ptr<TYUMQThreadPool<QString>> sweeps = std::move(YUMQThreadPool);
    std::unique_ptr<TYUMQThreadPool<QString>> clock = std::move(TimerThreadPool);
    std::atomic<bool> finished{false};
    std::thread closer([&] {
        sweeps.reset();
        clock.reset();
        finished = true;
        handOver_.Wake();
    });
    handOver_.ServeUntil([&] { return finished.load(); });
    closer.join();
    handOver_.Close();
}
