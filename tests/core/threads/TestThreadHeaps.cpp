// The C library's heaps for threads: held to two however many threads allocate, as the program
// starts them for its sweeps and name lookups.
#include "core/threads/ThreadHeaps.h"

#include <QTest>

#include <cstdlib>
#include <latch>
#include <thread>
#include <vector>

class TestThreadHeaps : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void manyThreadsShareTwoHeaps();
};

void TestThreadHeaps::initTestCase()
{
    // As main() does, before any thread of this program is started.
    LimitThreadHeaps();
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
    QSKIP("the heaps are the GNU C library's (the address sanitizer brings an allocator of its own)");
#endif
    QVERIFY(ThreadHeapCount() >= 1);
}

void TestThreadHeaps::manyThreadsShareTwoHeaps()
{
    // As many threads as the sweep pool has workers, and as many again as name lookups, all
    // allocating at once.
    constexpr int Threads = 36;
    std::latch allocating(Threads);
    std::latch done(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&] {
            allocating.arrive_and_wait();
            std::vector<void*> blocks;
            for (int k = 0; k < 2000; ++k)
                blocks.push_back(std::malloc(64 + k % 512));
            done.arrive_and_wait();  // every thread holds its blocks at once
            for (void* block : blocks)
                std::free(block);
        });
    for (std::thread& thread : threads)
        thread.join();
    const int heaps = ThreadHeapCount();
    QVERIFY2(heaps >= 1 && heaps <= 2, qPrintable(QString::number(heaps)));
}

QTEST_GUILESS_MAIN(TestThreadHeaps)

#include "TestThreadHeaps.moc"
