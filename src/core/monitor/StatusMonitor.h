#pragma once
#include "core/threads/WorkerPool.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QTimer;
struct ProbeOutcome;

// The pictures a server row carries, by their place in the window's image list.
enum class StatusImage
{
    Disconnected = 0,  // red
    Connected = 1,     // green
    Probing = 2,       // yellow: listed, not probed yet
};

// One server's probe result: the picture and the status text for the row that lists server ID.
struct ServerStatus
{
    QString ID;
    StatusImage Image = StatusImage::Probing;
    QString Text;
    // The round trip of an echo in milliseconds; -1 when there was none.
    int RoundTripMs = -1;
};

// A server a sweep probes: its identifier, and the address and port as stored.
struct SweepTarget
{
    QString ID;
    QString Address;
    QString Port;
};

// Keeps the network status of the servers on show current: a sweep probes all of them at once on a
// worker thread (every server by ICMP echo, then TCP to its port) and hands the results to the main
// thread in batches; the next sweep starts SweepIntervalMs after the last one ended. Only the newest
// sweep shows its results: a sweep asked for earlier stops. Closing never waits for the network.
class StatusMonitor final : public QObject
{
    Q_OBJECT
public:
    static constexpr int SweepIntervalMs = 3000;
    using Targets = std::function<QList<SweepTarget>()>;

    // targets is asked on the main thread, each time a sweep starts, for the servers on show.
    explicit StatusMonitor(Targets targets, QObject* parent = nullptr);
    ~StatusMonitor() override;

    // A sweep of the servers on show now; any sweep before it shows nothing more.
    void SweepNow();
    // Stops the sweeps for good: running ones stop within a few milliseconds, none starts again.
    // Returns without waiting for the network; later calls do nothing.
    void Stop();
    bool Stopped() const { return closing_; }
    // Sweeps queued or running whose end has not been handled yet: their results are all in once
    // this falls.
    int Pending() const { return pending_; }
    // The timer that starts the next sweep; it runs while no sweep does.
    QTimer* SweepTimer() const { return sweepTimer_; }

    // What a probe outcome shows: the picture and the text of the status column.
    static ServerStatus StatusOf(const QString& id, const ProbeOutcome& outcome);
    // What a server whose port is no port shows: it is never probed.
    static ServerStatus InvalidPort(const QString& id);

signals:
    // A batch of one sweep's results, each for the server with its ID.
    void StatusesChanged(const QList<ServerStatus>& statuses);

private:
    struct Sweep;
    void probe(const std::shared_ptr<Sweep>& sweep);  // on a worker
    void delivered(const std::shared_ptr<Sweep>& sweep, const QList<ServerStatus>& statuses);
    void ended(const std::shared_ptr<Sweep>& sweep);

    Targets targets_;
    QTimer* sweepTimer_;
    std::unique_ptr<WorkerPool<QString>> pool_;
    std::atomic<bool> closing_{false};
    std::shared_ptr<Sweep> latest_;  // the only sweep whose results are still shown; main thread only
    int pending_ = 0;                // main thread only
};
