// The reachability monitor of the data module: probe sweeps on the worker pool, their results in
// the server list, and the clock tick through the second pool.
#include "core/datamodule/DataModule.h"

#include "core/Logging.h"
#include "core/monitor/ProbeSweep.h"
#include "core/text/TextRoutines.h"
#include "core/threads/ThreadHeaps.h"

#include <QTimer>

#include <atomic>
#include <thread>

// What the worker of one sweep and the main thread share.
struct TDataModule2::Sweep
{
    QString Group;
    std::atomic<bool> Unwanted{false};  // its group is no longer on show
};

void TDataModule2::StartRun(const QString& GroupName)
{
    if (GroupName.isEmpty() || !YUMQThreadPool || closing_)
        return;
    try {
        // Made here, in the order the sweeps are asked for, so that the last one asked for is the newest.
        std::shared_ptr<Sweep> sweep = newSweep(GroupName);
        YUMQThreadPool->Queue(GroupName, [this, sweep](const QString&) { RunShowData(sweep); });
    } catch (const std::exception& e) {
        qCWarning(lcProbe) << "queueing a sweep of group" << GroupName << "failed:" << e.what();
    }
}

void TDataModule2::Timer1Timer()
{
    StartRun(view_.GroupOnShow());
}

std::shared_ptr<TDataModule2::Sweep> TDataModule2::newSweep(const QString& GroupName)
{
    auto sweep = std::make_shared<Sweep>();
    sweep->Group = GroupName;
    const std::lock_guard lock(sweepMutex_);
    if (latestSweep_)
        latestSweep_->Unwanted = true;  // its results are older, even for the same group
    latestSweep_ = sweep;
    return sweep;
}

void TDataModule2::RunShowData(const std::shared_ptr<Sweep>& sweep)
{
    handOver_.Run([this] { Timer1->stop(); });
    probe(sweep);
}

TServerStatus TDataModule2::StatusOf(const QString& id, const TProbeOutcome& outcome)
{
    switch (outcome.What) {
    case TProbeOutcome::Echo:
        return {id, TDataModuleView::ImageConnected, QString::number(outcome.RoundTripMs) + QStringLiteral("ms")};
    case TProbeOutcome::Connected:
        return {id, TDataModuleView::ImageConnected, QStringLiteral("已连接")};
    case TProbeOutcome::Disconnected:
        break;
    }
    return {id, TDataModuleView::ImageDisconnected, QStringLiteral("已断开")};
}

void TDataModule2::ShowData(const QString& GroupName)
{
    probe(newSweep(GroupName));
}

void TDataModule2::probe(const std::shared_ptr<Sweep>& sweep)
{
    const QString& GroupName = sweep->Group;
    try {
        // Read at once, so that the file is not held while the network is waited for.
        const QList<SweepTarget> servers = UniConnection1.ReadSweepTargets(GroupName);
        QList<TProbeTarget> targets;
        QStringList ids;
        targets.reserve(servers.size());
        for (const SweepTarget& server : servers) {
            const std::optional<int> port = ParseInt32(server.Port);
            if (!port || *port < 1 || *port > 65535) {
                qCWarning(lcProbe) << "server" << server.ID << "of group" << GroupName
                                   << "is left out of the sweep: its port is not a port number";
                continue;
            }
            targets.append({server.IP, quint16(*port)});
            ids.append(server.ID);
        }
        TProbeSweep::Run(
            targets, TProbeSweep::Options{}, [&] { return closing_.load() || sweep->Unwanted.load(); },
            [&](std::vector<TProbeOutcome>&& batch) {
                QList<TServerStatus> statuses;
                statuses.reserve(qsizetype(batch.size()));
                for (const TProbeOutcome& outcome : batch)
                    statuses.append(StatusOf(ids[outcome.Index], outcome));
                // Handed on without waiting; an empty batch still asks whether the sweep is wanted.
                QMetaObject::invokeMethod(
                    this, [this, sweep, statuses = std::move(statuses)] { IdIcmpClient1Reply(sweep, statuses); },
                    Qt::QueuedConnection);
            });
    } catch (const std::exception& e) {
        // The servers without a result keep what they showed; the sweep still ends normally.
        qCWarning(lcProbe) << "sweep of group" << GroupName << "stopped:" << e.what();
    } catch (...) {
        qCWarning(lcProbe) << "sweep of group" << GroupName << "stopped by an unknown error";
    }
    // What the sweep held for its servers goes back to the system, not only to the heap.
    ReturnFreeMemory();
    handOver_.Run([this] {
        if (!closing_ && !Timer1->isActive())
            Timer1->start();
    });
}

void TDataModule2::IdIcmpClient1Reply(const std::shared_ptr<Sweep>& sweep, const QList<TServerStatus>& statuses)
{
    if (closing_ || sweep->Unwanted)
        return;
    if (view_.GroupOnShow() != sweep->Group) {
        sweep->Unwanted = true;  // another group is listed now: its rows get nothing of this sweep
        return;
    }
    if (!statuses.isEmpty())
        view_.ShowServerStatuses(statuses);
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
    closing_ = true;  // running sweeps stop within a few milliseconds
    Timer1->stop();
    // The pools go away on a helper thread while this thread goes on applying what the workers
    // hand over, so that a worker waiting for the timer or the clock can finish.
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
