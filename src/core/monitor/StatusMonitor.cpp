#include "core/monitor/StatusMonitor.h"

#include "core/Logging.h"
#include "core/monitor/ProbeSweep.h"
#include "core/text/TextRoutines.h"
#include "core/threads/ThreadHeaps.h"

#include <QTimer>

// What the worker of one sweep and the main thread share.
struct StatusMonitor::Sweep
{
    QList<SweepTarget> Targets;
    std::atomic<bool> Unwanted{false};  // a newer sweep was asked for
};

StatusMonitor::StatusMonitor(Targets targets, QObject* parent)
    : QObject(parent), targets_(std::move(targets)), sweepTimer_(new QTimer(this)),
      pool_(std::make_unique<WorkerPool<QString>>(20))
{
    sweepTimer_->setInterval(SweepIntervalMs);
    sweepTimer_->setSingleShot(true);
    connect(sweepTimer_, &QTimer::timeout, this, &StatusMonitor::SweepNow);
}

StatusMonitor::~StatusMonitor()
{
    Stop();
}

ServerStatus StatusMonitor::StatusOf(const QString& id, const ProbeOutcome& outcome)
{
    switch (outcome.What) {
    case ProbeOutcome::Echo:
        return {id, StatusImage::Connected, QString::number(outcome.RoundTripMs) + QStringLiteral("ms"),
                int(outcome.RoundTripMs)};
    case ProbeOutcome::Connected:
        return {id, StatusImage::Connected, QStringLiteral("已连接")};
    case ProbeOutcome::Disconnected:
        break;
    }
    return {id, StatusImage::Disconnected, QStringLiteral("已断开")};
}

ServerStatus StatusMonitor::InvalidPort(const QString& id)
{
    return {id, StatusImage::Disconnected, QStringLiteral("端口无效")};
}

void StatusMonitor::SweepNow()
{
    if (closing_)
        return;
    sweepTimer_->stop();
    auto sweep = std::make_shared<Sweep>();
    // The servers as they are listed now; those whose port is no port are told so and left out.
    QList<ServerStatus> invalid;
    for (SweepTarget& target : targets_()) {
        const std::optional<int> port = ParseInt32(target.Port);
        if (port && *port >= 1 && *port <= 65535)
            sweep->Targets.append(std::move(target));
        else
            invalid.append(InvalidPort(target.ID));
    }
    if (latest_)
        latest_->Unwanted = true;  // its results are older, even for the same servers
    latest_ = sweep;
    if (!invalid.isEmpty())
        emit StatusesChanged(invalid);
    if (sweep->Targets.isEmpty()) {
        // Nothing to probe now: the sweep ends at once, and the timer asks again later.
        QMetaObject::invokeMethod(
            this,
            [this, sweep] {
                if (!closing_ && sweep == latest_ && !sweepTimer_->isActive())
                    sweepTimer_->start();
            },
            Qt::QueuedConnection);
        return;
    }
    try {
        pool_->Queue(QString(), [this, sweep](const QString&) { probe(sweep); });
        ++pending_;
    } catch (const std::exception& e) {
        qCWarning(lcProbe) << "queueing a sweep failed:" << e.what();
        sweepTimer_->start();
    }
}

void StatusMonitor::probe(const std::shared_ptr<Sweep>& sweep)
{
    try {
        QList<ProbeTarget> targets;
        targets.reserve(sweep->Targets.size());
        for (const SweepTarget& target : sweep->Targets)
            targets.append({target.Address, quint16(ParseInt32(target.Port).value_or(0))});
        ProbeSweep::Run(
            targets, ProbeSweep::Options{}, [&] { return closing_.load() || sweep->Unwanted.load(); },
            [&](std::vector<ProbeOutcome>&& batch) {
                if (batch.empty())
                    return;
                QList<ServerStatus> statuses;
                statuses.reserve(qsizetype(batch.size()));
                for (const ProbeOutcome& outcome : batch)
                    statuses.append(StatusOf(sweep->Targets[outcome.Index].ID, outcome));
                // Handed on without waiting for the main thread.
                QMetaObject::invokeMethod(
                    this, [this, sweep, statuses = std::move(statuses)] { delivered(sweep, statuses); },
                    Qt::QueuedConnection);
            });
    } catch (const std::exception& e) {
        // The servers without a result keep what they showed; the sweep still ends normally.
        qCWarning(lcProbe) << "sweep stopped:" << e.what();
    } catch (...) {
        qCWarning(lcProbe) << "sweep stopped by an unknown error";
    }
    QMetaObject::invokeMethod(
        this, [this, sweep] { ended(sweep); }, Qt::QueuedConnection);
}

void StatusMonitor::delivered(const std::shared_ptr<Sweep>& sweep, const QList<ServerStatus>& statuses)
{
    if (closing_ || sweep->Unwanted)
        return;
    emit StatusesChanged(statuses);
}

void StatusMonitor::ended(const std::shared_ptr<Sweep>& sweep)
{
    pending_ = std::max(0, pending_ - 1);
    // The next sweep of what is on show then, unless a newer sweep runs already.
    if (!closing_ && sweep == latest_ && !sweepTimer_->isActive())
        sweepTimer_->start();
}

void StatusMonitor::Stop()
{
    if (closing_.exchange(true))
        return;
    sweepTimer_->stop();
    if (latest_)
        latest_->Unwanted = true;
    // Running sweeps see the flag within one poll slice; the workers end with them.
    pool_.reset();
    pending_ = 0;
}
