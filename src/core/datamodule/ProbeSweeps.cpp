// The reachability monitor of the data module: probe sweeps on the worker pool, their results in
// the server list, and the clock tick through the second pool.
#include "core/datamodule/DataModule.h"

#include "core/Logging.h"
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
    } catch (const std::exception& e) {
        qCWarning(lcProbe) << "queueing a sweep of group" << GroupName << "failed:" << e.what();
    }
}

void TDataModule2::Timer1Timer()
{
    StartRun(view_.GroupOnShow());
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
            if (!port) {
                qCWarning(lcProbe) << "sweep of group" << GroupName << "stopped at row" << k
                                   << ": its port is not a number";
                break;  // the sweep ends at a row it cannot probe
            }
            client.Host = ip;
            client.Port = quint16(*port);
            client.Row = k;
            try {
                client.Ping(ip, quint16(*port));
            } catch (const EIdHostNotFound&) {
                // A name that cannot be resolved is this server's problem alone: it shows as
                // disconnected, and the servers after it are still probed.
                handOver_.Run(
                    [&] { view_.ShowServerStatus(k, TDataModuleView::ImageDisconnected, QStringLiteral("已断开")); });
            }
        }
    } catch (const std::exception& e) {
        // The servers after the failing one keep what they showed; the sweep still ends normally.
        qCWarning(lcProbe) << "sweep of group" << GroupName << "stopped:" << e.what();
    } catch (...) {
        qCWarning(lcProbe) << "sweep of group" << GroupName << "stopped by an unknown error";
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
        handOver_.Run([&] { written = view_.ShowServerStatus(row, TDataModuleView::ImageConnected, text); });
        if (written)
            return;
    }
    const bool connected = TcpConnect(ASender.Host, ASender.Port, TcpTimeoutMs);
    const QString text = connected ? QStringLiteral("已连接") : QStringLiteral("已断开");
    const int image = connected ? TDataModuleView::ImageConnected : TDataModuleView::ImageDisconnected;
    handOver_.Run([&] { view_.ShowServerStatus(row, image, text); });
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
