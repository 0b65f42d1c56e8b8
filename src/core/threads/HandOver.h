#pragma once
#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// Hands work from worker threads to the thread of a context object (the main thread) and lets the
// worker wait until it has been applied. The serving thread runs hand-overs from its event loop, or
// from ServeUntil while it waits for something else, so a waiting worker never blocks a thread
// that is itself waiting for that worker.
class THandOver
{
public:
    explicit THandOver(QObject* context);
    ~THandOver();
    THandOver(const THandOver&) = delete;
    THandOver& operator=(const THandOver&) = delete;

    // Runs fn on the serving thread and returns once it has run: true, or false when it was dropped
    // because the hand-over has been closed. On the serving thread itself fn runs at once. An
    // exception out of fn is swallowed.
    bool Run(std::function<void()> fn);

    // Serving thread: runs whatever has been handed over so far.
    void Serve();
    // Serving thread: serves hand-overs until done() holds; done() is checked again after each
    // hand-over and after each Wake().
    void ServeUntil(const std::function<bool()>& done);
    // Any thread: makes ServeUntil look at its condition again.
    void Wake();
    // Drops what is waiting and everything handed over later; their workers return false.
    void Close();

private:
    struct Task
    {
        std::function<void()> Fn;
        bool Done = false;
        bool Dropped = false;  // closed before the serving thread took it
    };
    bool onServingThread() const;
    // Runs fn; what it throws is logged and dropped.
    static void runQuietly(const std::function<void()>& fn);

    QPointer<QObject> context_;
    std::mutex mutex_;
    std::condition_variable arrived_;  // tasks or a wake-up for the serving thread
    std::condition_variable applied_;  // tasks done, for the waiting workers
    std::deque<std::shared_ptr<Task>> tasks_;
    bool closed_ = false;
    unsigned wakeups_ = 0;
};
