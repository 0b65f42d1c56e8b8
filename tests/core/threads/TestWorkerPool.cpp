// The worker pool and the hand-over of work from its workers to the main thread.
#include "core/threads/WorkerPool.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace {
// A gate that items wait at until the test opens it.
class Gate
{
public:
    // The waiting count rises under the lock before the thread blocks, so a test polling Waiting()
    // sees each arrival; it falls only after Open releases the thread.
    void Wait()
    {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        --waiting_;
    }
    // Once open, the gate stays open: later Wait calls pass straight through, so items queued
    // behind the first ones finish without further help.
    void Open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int Waiting()
    {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

// A plain function cannot capture, so its count is a global. Only a run handed the item "plain" is
// counted, which proves the item reaches the procedure.
std::atomic<int> plainRuns{0};
void plainProcedure(const QString& item)
{
    if (item == QLatin1String("plain"))
        ++plainRuns;
}

// runs is atomic because Method runs on a worker thread while the test thread reads it.
struct Receiver
{
    std::atomic<int> runs{0};
    void Method(const QString& item)
    {
        if (item == QLatin1String("method"))
            ++runs;
    }
};
}  // namespace

class TestWorkerPool : public QObject
{
    Q_OBJECT
private slots:
    void workersRunSideBySide_data();
    void workersRunSideBySide();
    void countRisesAndFalls();
    void everyKindOfProcedureRuns();
    void destroyWaitsForARunningItem();
    void itemsQueuedBeforeDestroyRunAtMostOnce();
    void failingItemEndsOnlyItsWorker();
    void poolWithoutWorkersLeftStillEnds();
};

void TestWorkerPool::workersRunSideBySide_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("workers");
    QTest::newRow("two") << 2 << 2;
    QTest::newRow("twenty") << 20 << 20;
    // Requesting 0 workers is expected to give one per processor. The expected count is at least
    // 1, because hardware_concurrency may return 0.
    QTest::newRow("one per processor") << 0 << std::max(1, int(std::thread::hardware_concurrency()));
}

void TestWorkerPool::workersRunSideBySide()
{
    QFETCH(int, requested);
    QFETCH(int, workers);
    Gate gate;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    {
        WorkerPool<QString> pool(requested);
        // One more item than workers: all workers take one and block; the last one waits its turn.
        for (int i = 0; i < workers + 1; ++i)
            pool.Queue(QString::number(i), [&](const QString&) {
                {
                    std::lock_guard lock(mutex);
                    threads.insert(std::this_thread::get_id());
                }
                gate.Wait();
            });
        // Waiting equal to workers shows every worker blocked at once. Count then being workers +
        // 1 shows it includes running items as well as queued ones.
        QTRY_COMPARE(gate.Waiting(), workers);
        QCOMPARE(pool.Count(), workers + 1);
        gate.Open();
        QTRY_COMPARE(pool.Count(), 0);
    }
    // Since all workers were blocked at the same moment, the distinct thread ids must equal the
    // worker count.
    QCOMPARE(int(threads.size()), workers);
}

void TestWorkerPool::countRisesAndFalls()
{
    WorkerPool<QString> pool(2);
    Gate gate;
    std::atomic<int> done{0};
    auto work = [&](const QString&) {
        gate.Wait();
        ++done;
    };
    pool.Queue(QString(), work);
    pool.Queue(QString(), work);
    QTRY_COMPARE(gate.Waiting(), 2);
    // Two blocked items plus five queued give 7, and Count returns to 0 only after all seven have
    // run.
    QCOMPARE(pool.Count(), 2);
    for (int i = 0; i < 5; ++i)
        pool.Queue(QString(), work);
    QCOMPARE(pool.Count(), 7);
    gate.Open();
    QTRY_COMPARE(pool.Count(), 0);
    QCOMPARE(done.load(), 7);
}

void TestWorkerPool::everyKindOfProcedureRuns()
{
    Receiver receiver;
    std::atomic<int> closureRuns{0};
    plainRuns = 0;
    {
        WorkerPool<QString> pool(2);
        // A member function with its receiver, a closure and a plain function pointer are each
        // queued once, and each must receive the item it was queued with.
        pool.Queue(QStringLiteral("method"), &receiver, &Receiver::Method);
        pool.Queue(QStringLiteral("closure"), [&](const QString& item) {
            if (item == QLatin1String("closure"))
                ++closureRuns;
        });
        pool.Queue(QStringLiteral("plain"), &plainProcedure);
        QTRY_COMPARE(pool.Count(), 0);
    }
    QCOMPARE(receiver.runs.load(), 1);
    QCOMPARE(closureRuns.load(), 1);
    QCOMPARE(plainRuns.load(), 1);
}

void TestWorkerPool::destroyWaitsForARunningItem()
{
    auto pool = std::make_unique<WorkerPool<QString>>(2);
    Gate gate;
    std::atomic<bool> destroying{false};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> destroyedWhileRunning{false};
    std::atomic<bool> finished{false};
    pool->Queue(QString(), [&](const QString&) {
        gate.Wait();
        destroyedWhileRunning = destroyed.load();
        finished = true;
    });
    QTRY_COMPARE(gate.Waiting(), 1);
    // destroyed is set only after reset returns. If the destructor returned while the item was
    // still blocked, the item would read destroyed as true.
    std::thread closer([&] {
        destroying = true;
        pool.reset();
        destroyed = true;
    });
    // The gate opens only after the closer has begun destroying the pool, so the destructor meets
    // a running item.
    QTRY_VERIFY(destroying.load());
    gate.Open();
    closer.join();
    QVERIFY(finished.load());
    QVERIFY(!destroyedWhileRunning.load());
}

void TestWorkerPool::itemsQueuedBeforeDestroyRunAtMostOnce()
{
    constexpr int Items = 2000;
    // The vector is sized once and never resized, because std::atomic can be neither copied nor
    // moved.
    std::vector<std::atomic<int>> runs(Items);
    {
        WorkerPool<QString> pool(4);
        for (int i = 0; i < Items; ++i)
            pool.Queue(QString::number(i), [&runs](const QString& item) { ++runs[item.toInt()]; });
    }  // destroyed at once, with most items still queued
    for (int i = 0; i < Items; ++i)
        QVERIFY2(runs[i] <= 1, qPrintable(QString::number(i)));
}

void TestWorkerPool::failingItemEndsOnlyItsWorker()
{
    WorkerPool<QString> pool(3);
    std::atomic<std::thread::id> failedOn{};
    pool.Queue(QString(), [&](const QString&) {
        failedOn = std::this_thread::get_id();
        throw std::runtime_error("fails");
    });
    // Count returning to 0 shows the item that threw is no longer counted, and its worker has
    // stopped.
    QTRY_COMPARE(pool.Count(), 0);

    // The two workers left serve everything after it, each item once.
    Gate gate;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<int> done{0};
    for (int i = 0; i < 12; ++i)
        pool.Queue(QString(), [&](const QString&) {
            {
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            }
            gate.Wait();
            ++done;
        });
    // Only two workers remain after the failure, so only two items block at once and the other ten
    // stay queued.
    QTRY_COMPARE(gate.Waiting(), 2);
    QCOMPARE(pool.Count(), 12);
    gate.Open();
    QTRY_COMPARE(done.load(), 12);
    QTRY_COMPARE(pool.Count(), 0);
    QCOMPARE(int(threads.size()), 2);
    QVERIFY(!threads.contains(failedOn.load()));
}

void TestWorkerPool::poolWithoutWorkersLeftStillEnds()
{
    std::atomic<int> runs{0};
    {
        WorkerPool<QString> pool(1);
        pool.Queue(QString(), [](const QString&) { throw std::runtime_error("fails"); });
        // Once its only worker has thrown, the pool has no thread left to run anything.
        QTRY_COMPARE(pool.Count(), 0);
        pool.Queue(QString(), [&](const QString&) { ++runs; });
        pool.Queue(QString(), [&](const QString&) { ++runs; });
        QCOMPARE(pool.Count(), 2);  // nobody is left to run them
    }                               // ends anyway, freeing the items it never ran
    QCOMPARE(runs.load(), 0);
}

QTEST_GUILESS_MAIN(TestWorkerPool)
#include "TestWorkerPool.moc"
