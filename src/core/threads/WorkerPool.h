#pragma once
#include "core/Logging.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// A first-in first-out queue of (byte count, key) packets with a blocking take, guarded by a mutex
// and a condition variable: what the workers of a pool wait on. It keeps the packet form of the
// Windows completion port the design was written for, without using one on any platform.
class WorkQueue
{
public:
    struct Packet
    {
        std::uint32_t Bytes = 0;
        void* Key = nullptr;
    };

    void Post(std::uint32_t bytes, void* key);
    Packet Take();  // waits without limit
    // What is still queued, in order; the queue is empty afterwards.
    std::deque<Packet> TakeAll();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Packet> packets_;
};

enum class WorkKind
{
    Method,
    Function,
    Plain
};

// Runs work items on a fixed set of worker threads that all take their items from one queue.
// Items are values of type T; each item names what to run with it. Destroying the pool stops every
// worker and waits until the items they are running have finished.
template <typename T>
class WorkerPool
{
public:
    using MethodWork = std::function<void(const T&)>;  // a method bound to its object
    using FunctionWork = std::function<void(const T&)>;
    using PlainWork = void (*)(const T&);

    // ThreadCount 0: one worker per processor.
    explicit WorkerPool(int ThreadCount)
    {
        threadCount_ = ThreadCount > 0 ? ThreadCount : std::max(1, int(std::thread::hardware_concurrency()));
        workers_.reserve(threadCount_);
        for (int i = 0; i < threadCount_; ++i) {
            auto worker = std::make_unique<Worker>();
            Worker* self = worker.get();
            worker->Thread = std::thread([this, self] { run(*self); });
            workers_.push_back(std::move(worker));
        }
    }

    // Stops every worker: one stop packet each, queued behind the items already waiting; then each
    // worker is told to drop further items and is waited for in turn.
    ~WorkerPool()
    {
        stopping_ = true;
        for (int i = 0; i < threadCount_; ++i)
            queue_.Post(0, nullptr);
        for (auto& worker : workers_) {
            worker->Terminated = true;
            worker->Thread.join();
        }
        // Items left behind by workers that ended early are freed unrun.
        for (const WorkQueue::Packet& packet : queue_.TakeAll()) {
            if (packet.Bytes == 1 && packet.Key) {
                delete static_cast<WorkItem*>(packet.Key);
                --count_;
            }
        }
    }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    template <typename C>
    void Queue(const T& item, C* object, void (C::*method)(const T&))
    {
        post(WorkKind::Method, item, [object, method](const T& value) { (object->*method)(value); });
    }
    void Queue(const T& item, FunctionWork WorkerProc) { post(WorkKind::Function, item, std::move(WorkerProc)); }
    void Queue(const T& item, PlainWork WorkerProc) { post(WorkKind::Plain, item, WorkerProc); }
    // Any other callable (a lambda) is held as a closure.
    template <typename F>
    requires std::is_invocable_v<F&, const T&>
    void Queue(const T& item, F&& WorkerProc) { Queue(item, FunctionWork(std::forward<F>(WorkerProc))); }

    // Items queued and not yet finished, waiting or running.
    int Count() const { return count_.load(); }
    int ThreadCount() const { return threadCount_; }

private:
    struct WorkItem
    {
        WorkKind Kind;
        std::function<void(const T&)> Work;
        T Value;
    };
    struct Worker
    {
        std::thread Thread;
        std::atomic<bool> Terminated{false};
    };

    void post(WorkKind type, const T& item, std::function<void(const T&)> proc)
    {
        if (stopping_ || !proc)
            return;  // nothing may be queued once the pool is going away
        auto* record = new WorkItem{type, std::move(proc), item};
        ++count_;
        queue_.Post(1, record);
    }

    void run(Worker& self)
    {
        for (;;) {
            const WorkQueue::Packet packet = queue_.Take();
            if (self.Terminated && packet.Bytes != 0) {
                dropRecord(packet);
                continue;
            }
            if (packet.Bytes == 0)
                return;
            if (packet.Bytes != 1 || !packet.Key)
                continue;
            std::unique_ptr<WorkItem> record(static_cast<WorkItem*>(packet.Key));
            bool failed = false;
            try {
                record->Work(record->Value);
            } catch (const std::exception& e) {
                failed = true;
                qCWarning(lcThreads) << "a work item failed and ended its worker:" << e.what();
            } catch (...) {
                failed = true;
                qCWarning(lcThreads) << "a work item failed and ended its worker";
            }
            --count_;
            record.reset();
            if (failed)
                return;  // a failing item ends only its own worker; the others go on serving
        }
    }

    void dropRecord(const WorkQueue::Packet& packet)
    {
        if (packet.Bytes == 1 && packet.Key) {
            delete static_cast<WorkItem*>(packet.Key);
            --count_;
        }
    }

    int threadCount_ = 0;
    WorkQueue queue_;  // the design's name for the queue
    std::vector<std::unique_ptr<Worker>> workers_;
    std::atomic<int> count_{0};
    std::atomic<bool> stopping_{false};
};
