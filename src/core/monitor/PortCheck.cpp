/*
 * Runs a one-target ProbeSweep on its own thread with no ICMP sockets, so only the TCP connect
 * decides the answer. The destructor sets stop_, which the sweep's stop callback reads, and then
 * joins.
 */
#include "core/monitor/PortCheck.h"

#include "core/Logging.h"
#include "core/monitor/ProbeSweep.h"

#include <QMetaObject>

PortCheck::PortCheck(const QString& host, quint16 port, int waitMs, QObject* parent) : QObject(parent)
{
    thread_ = std::thread([this, host, port, waitMs] {
        bool answers = false;
        try {
            ProbeSweep::Options options;
            options.SocketKinds = 0;  // no echo: the port is what matters
            options.ConnectWaitMs = waitMs;
            ProbeSweep::Run(
                {ProbeTarget{host, port}}, options, [this] { return stop_.load(); },
                [&answers](std::vector<ProbeOutcome>&& batch) {
                    for (const ProbeOutcome& outcome : batch)
                        answers = answers || outcome.What == ProbeOutcome::Connected;
                });
        } catch (const std::exception& e) {
            qCWarning(lcProbe) << "port check stopped:" << e.what();
        }
        // No answer is posted once stop is set; otherwise Checked is queued to this object's
        // thread.
        if (!stop_)
            QMetaObject::invokeMethod(
                this, [this, answers] { emit Checked(answers); }, Qt::QueuedConnection);
    });
}

PortCheck::~PortCheck()
{
    // The sweep checks this at least every 10 ms, so join returns soon.
    stop_ = true;
    thread_.join();
}
