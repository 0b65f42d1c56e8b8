#pragma once
#include <QObject>
#include <QString>

#include <atomic>
#include <thread>

// Whether something accepts a TCP connection on a server's port: one connection attempt on a
// thread of its own, waiting at most waitMs, answered on the object's thread. Destroying the
// object stops the attempt and waits the few milliseconds that takes; no answer comes then.
class PortCheck final : public QObject
{
    Q_OBJECT
public:
    PortCheck(const QString& host, quint16 port, int waitMs, QObject* parent = nullptr);
    ~PortCheck() override;

signals:
    void Checked(bool answers);

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
