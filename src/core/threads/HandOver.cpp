#include "core/threads/HandOver.h"

#include "core/Logging.h"

#include <QThread>

THandOver::THandOver(QObject* context) : context_(context)
{}

void THandOver::runQuietly(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        qCWarning(lcThreads) << "work handed to the main thread ended by an error:" << e.what();
    } catch (...) {
        qCWarning(lcThreads) << "work handed to the main thread ended by an unknown error";
    }
}

THandOver::~THandOver()
{
    Close();
}

bool THandOver::onServingThread() const
{
    return context_ && context_->thread() == QThread::currentThread();
}

bool THandOver::Run(std::function<void()> fn)
{
    if (onServingThread()) {
        {
            std::lock_guard lock(mutex_);
            if (closed_)
                return false;
        }
        runQuietly(fn);
        return true;
    }
    auto task = std::make_shared<Task>();
    task->Fn = std::move(fn);
    {
        std::lock_guard lock(mutex_);
        if (closed_ || !context_)
            return false;
        tasks_.push_back(task);
    }
    arrived_.notify_all();
    // Wakes the event loop of the serving thread; if it is waiting in ServeUntil instead, the
    // notification above reaches it. The call is dropped if the context goes away first.
    QMetaObject::invokeMethod(
        context_.data(), [this] { Serve(); }, Qt::QueuedConnection);
    std::unique_lock lock(mutex_);
    applied_.wait(lock, [&] { return task->Done || task->Dropped; });
    return task->Done;
}

void THandOver::Serve()
{
    std::unique_lock lock(mutex_);
    while (!tasks_.empty()) {
        std::shared_ptr<Task> task = tasks_.front();
        tasks_.pop_front();
        lock.unlock();
        runQuietly(task->Fn);
        lock.lock();
        task->Done = true;
        applied_.notify_all();
    }
}

void THandOver::ServeUntil(const std::function<bool()>& done)
{
    for (;;) {
        Serve();
        std::unique_lock lock(mutex_);
        const unsigned seen = wakeups_;
        if (done())
            return;
        arrived_.wait(lock, [&] { return !tasks_.empty() || wakeups_ != seen; });
    }
}

void THandOver::Wake()
{
    {
        std::lock_guard lock(mutex_);
        ++wakeups_;
    }
    arrived_.notify_all();
}

void THandOver::Close()
{
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // A task the serving thread has taken already runs to its end; only waiting ones are dropped.
        for (const std::shared_ptr<Task>& task : tasks_)
            task->Dropped = true;
        tasks_.clear();
    }
    applied_.notify_all();
}
