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
class TWorkQueue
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

enum class TWorkerType
{
    tWProcobject,
    tWReference,
    tWProc
};

// Runs work items on a fixed set of worker threads that all take their items from one queue.
// Items are values of type T; each item names what to run with it. Destroying the pool stops every
// worker and waits until the items they are running have finished.
template <typename T>
class TYUMQThreadPool
{
public:
    using TWorkerProcobject = std::function<void(const T&)>;  // a method bound to its object
    using TWorkerReferenceProcedure = std::function<void(const T&)>;
    using TWorkerProc = void (*)(const T&);

    // ThreadCount 0: one worker per processor.
    explicit TYUMQThreadPool(int ThreadCount)
    {
        FThreadCount = ThreadCount > 0 ? ThreadCount : std::max(1, int(std::thread::hardware_concurrency()));
        FThreadList.reserve(FThreadCount);
        for (int i = 0; i < FThreadCount; ++i) {
            auto worker = std::make_unique<Worker>();
            Worker* self = worker.get();
            worker->Thread = std::thread([this, self] { run(*self); });
            FThreadList.push_back(std::move(worker));
        }
    }

    // Stops every worker: one stop packet each, queued behind the items already waiting; then each
    // worker is told to drop further items and is waited for in turn.
    ~TYUMQThreadPool()
    {
        stopping_ = true;
        for (int i = 0; i < FThreadCount; ++i)
            FIoCompletionPort.Post(0, nullptr);
        for (auto& worker : FThreadList) {
            worker->Terminated = true;
            worker->Thread.join();
        }
        // Items left behind by workers that ended early are freed unrun.
        for (const TWorkQueue::Packet& packet : FIoCompletionPort.TakeAll()) {
            if (packet.Bytes == 1 && packet.Key) {
                delete static_cast<TWorkerRecord*>(packet.Key);
                --FCount;
            }
        }
    }
    TYUMQThreadPool(const TYUMQThreadPool&) = delete;
    TYUMQThreadPool& operator=(const TYUMQThreadPool&) = delete;

    template <typename C>
    void Queue(const T& Item, C* object, void (C::*method)(const T&))
    {
        post(TWorkerType::tWProcobject, Item, [object, method](const T& value) { (object->*method)(value); });
    }
    void Queue(const T& Item, TWorkerReferenceProcedure WorkerProc)
    {
        post(TWorkerType::tWReference, Item, std::move(WorkerProc));
    }
    void Queue(const T& Item, TWorkerProc WorkerProc) { post(TWorkerType::tWProc, Item, WorkerProc); }
    // Any other callable (a lambda) is held as a closure.
    template <typename F>
    requires std::is_invocable_v<F&, const T&>
    void Queue(const T& Item, F&& WorkerProc) { Queue(Item, TWorkerReferenceProcedure(std::forward<F>(WorkerProc))); }

    // Items queued and not yet finished, waiting or running.
    int Count() const { return FCount.load(); }
    int ThreadCount() const { return FThreadCount; }

private:
    struct TWorkerRecord
    {
        TWorkerType FType;
        std::function<void(const T&)> FProc;
        T FData;
    };
    struct Worker
    {
        std::thread Thread;
        std::atomic<bool> Terminated{false};
    };

    void post(TWorkerType type, const T& item, std::function<void(const T&)> proc)
    {
        if (stopping_ || !proc)
            return;  // nothing may be queued once the pool is going away
        auto* record = new TWorkerRecord{type, std::move(proc), item};
        ++FCount;
        FIoCompletionPort.Post(1, record);
    }

    void run(Worker& self)
    {
        for (;;) {
            const TWorkQueue::Packet packet = FIoCompletionPort.Take();
            if (self.Terminated && packet.Bytes != 0) {
                dropRecord(packet);
                continue;
            }
            if (packet.Bytes == 0)
                return;
            if (packet.Bytes != 1 || !packet.Key)
                continue;
            std::unique_ptr<TWorkerRecord> record(static_cast<TWorkerRecord*>(packet.Key));
            bool failed = false;
            try {
                record->FProc(record->FData);
            } catch (const std::exception& e) {
                failed = true;
                qCWarning(lcThreads) << "a work item failed and ended its worker:" << e.what();
            } catch (...) {
                failed = true;
                qCWarning(lcThreads) << "a work item failed and ended its worker";
            }
            --FCount;
            record.reset();
            if (failed)
                return;  // a failing item ends only its own worker; the others go on serving
        }
    }

    void dropRecord(const TWorkQueue::Packet& packet)
    {
        if (packet.Bytes == 1 && packet.Key) {
            delete static_cast<TWorkerRecord*>(packet.Key);
            --FCount;
        }
    }

    int FThreadCount = 0;
    TWorkQueue FIoCompletionPort;  // the design's name for the queue
    std::vector<std::unique_ptr<Worker>> FThreadList;
    std::atomic<int> FCount{0};
    std::atomic<bool> stopping_{false};
};
