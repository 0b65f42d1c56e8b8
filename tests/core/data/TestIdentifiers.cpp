// Identifiers of groups and servers.
#include "core/data/IdGenerator.h"

#include <QDateTime>
#include <QSet>
#include <QTest>

#include <thread>

using namespace Qt::StringLiterals;
using namespace SnowflakeLayout;

// The tests built on FakeClock fix the time field exactly; newIdIsIncreasingText,
// timeValueIsTheLocalWallClock and concurrentCallersGetDistinctIds read the real clock.
class TestIdentifiers : public QObject
{
    Q_OBJECT
private slots:
    void knownIdentifier();
    void middlePartIsConstant();
    void sequenceRollsOverIntoNextSecond();
    void clockGoingBackRestartsSequence();
    void negativeBeforeEpoch();
    void workerAndDatacentreAreNotMasked();
    void newIdIsIncreasingText();
    void timeValueIsTheLocalWallClock();
    void concurrentCallersGetDistinctIds();
    void batchDoesNotWaitForTheClock();
    void batchAfterAndBeforeSingleIdentifiers();
};

namespace {
// A clock standing still at one second until told otherwise.
struct FakeClock
{
    qint64 seconds = 0;
    int reads = 0;
    int tickAfterReads = -1;  // when >= 0, the clock moves on by one second after that many reads
    // The lambda captures this, so the FakeClock must outlive its generator, which each test
    // ensures by declaring the clock first. Each call counts a read; with reads at 10 and
    // tickAfterReads at 13, the 14th read advances the clock one second and disarms the trigger.
    IdGenerator::Clock function()
    {
        return [this] {
            ++reads;
            if (tickAfterReads >= 0 && reads > tickAfterReads) {
                tickAfterReads = -1;
                ++seconds;
            }
            return seconds;
        };
    }
};

// All bits under the time field with the sequence bits taken out, leaving the worker and
// data-centre field.
constexpr qint64 middleBits = (qint64(1) << TimestampShift) - 1 - SequenceMask;
}  // namespace

void TestIdentifiers::knownIdentifier()
{
    FakeClock clock{1700000000};  // a local clock showing 2023-11-14 22:13:20
    IdGenerator generator(clock.function());
    generator.WorkerID = 100;
    generator.DatacenterId = 22;
    qint64 id = 0;
    // Six calls in one still second leave the kept identifier at sequence 5; the expected text
    // pins the whole layout at once.
    for (int i = 0; i <= 5; ++i)
        id = generator.Generate();
    QCOMPARE(QString::number(id), u"552869992336343045"_s);
}

void TestIdentifiers::middlePartIsConstant()
{
    FakeClock clock{1800000000};
    IdGenerator generator(clock.function());
    generator.WorkerID = 100;
    generator.DatacenterId = 22;
    const qint64 first = generator.Generate();
    const qint64 second = generator.Generate();
    // 0x2E4000 is the middle field these tests expect for WorkerID 100 and DatacenterId 22.
    QCOMPARE(first & middleBits, 0x2E4000);
    QCOMPARE(second & middleBits, 0x2E4000);
    QCOMPARE(first & SequenceMask, 0);
    QCOMPARE(second & SequenceMask, 1);
    // The time field holds milliseconds: the clock's seconds times 1000, less Epoch.
    QCOMPARE(first >> TimestampShift, (1800000000000 - Epoch));
    QCOMPARE(second ^ first, 1);  // same second: only the low 12 bits differ
}

void TestIdentifiers::sequenceRollsOverIntoNextSecond()
{
    FakeClock clock{1800000000};
    IdGenerator generator(clock.function());
    // 4096 calls spend the whole 12-bit sequence within one second, each still stamped with that
    // second.
    for (int i = 0; i < 4096; ++i) {
        const qint64 id = generator.Generate();
        QCOMPARE(id & SequenceMask, i);
        QCOMPARE(id >> TimestampShift, 1800000000000 - Epoch);
    }
    clock.tickAfterReads = clock.reads + 3;  // the next second begins while the generator spins
    const qint64 next = generator.Generate();
    QCOMPARE(next & SequenceMask, 0);
    QCOMPARE(next >> TimestampShift, 1800000001000 - Epoch);
    // 4096 reads for the loop plus at least four for the waiting call, since the clock moves only
    // on the fourth read after the trigger is set.
    QVERIFY2(clock.reads >= 4096 + 4, "the generator waited by reading the clock again");
    // After the wait the sequence counts on from 0 in the new second.
    QCOMPARE(generator.Generate() & SequenceMask, 1);
}

void TestIdentifiers::clockGoingBackRestartsSequence()
{
    FakeClock clock{1800000000};
    IdGenerator generator(clock.function());
    const qint64 first = generator.Generate();
    // Forward one second and back again: the sequence restarts whenever the second differs from
    // the last one, so the third call repeats the first identifier.
    clock.seconds += 1;
    generator.Generate();
    clock.seconds -= 1;
    QCOMPARE(generator.Generate(), first);  // nothing detects the repeat
}

void TestIdentifiers::negativeBeforeEpoch()
{
    FakeClock clock{1500000000};  // 2017
    IdGenerator generator(clock.function());
    generator.WorkerID = 100;
    generator.DatacenterId = 22;
    const qint64 id = generator.Generate();
    QVERIFY(id < 0);
    // The time difference is negative, so it is shifted as unsigned to avoid shifting a negative
    // signed value; its high bits fill the sign bit while the middle field stays intact.
    QCOMPARE(id, qint64(quint64(1500000000000 - Epoch) << TimestampShift) | 0x2E4000);
    QVERIFY(QString::number(id).startsWith(u'-'));
}

void TestIdentifiers::workerAndDatacentreAreNotMasked()
{
    FakeClock clock{1800000000};
    IdGenerator generator(clock.function());
    generator.WorkerID = 1023;
    // All bits of 1023 appear unmasked in the middle field, and the sequence is 0.
    QCOMPARE(generator.Generate() & middleBits, qint64(1023) << WorkerIdShift);
    clock.seconds += 1;
    generator.WorkerID = 0;
    generator.DatacenterId = 1023;
    // A new second starts a fresh sequence, so the expected identifier has sequence 0.
    const qint64 id = generator.Generate();
    // The upper data-centre bits land in the time field.
    QCOMPARE(id, qint64(((1800000001000 - Epoch) << TimestampShift) | (qint64(1023) << DatacenterIdShift)));
}

void TestIdentifiers::batchDoesNotWaitForTheClock()
{
    FakeClock clock{1800000000};
    IdGenerator generator(clock.function());
    generator.WorkerID = 100;
    generator.DatacenterId = 22;
    // Ten thousand in one second of a clock that never moves: the batch goes on in other lanes.
    const QList<qint64> ids = generator.GenerateBatch(10000);
    QCOMPARE(ids.size(), 10000);
    // The set checks that no identifier repeats.
    QCOMPARE(QSet<qint64>(ids.begin(), ids.end()).size(), 10000);
    QSet<qint64> middles;
    for (int i = 0; i < ids.size(); ++i) {
        QCOMPARE(ids[i] >> TimestampShift, 1800000000000 - Epoch);
        middles.insert(ids[i] & middleBits);
        if (i < 4096) {
            // First Generate's own sequence, exactly as single calls would give it.
            QCOMPARE(ids[i] & middleBits, 0x2E4000);
            QCOMPARE(ids[i] & SequenceMask, i);
        } else {
            // Past 4096 each identifier carries a different middle field, so the time field need
            // not move.
            QVERIFY((ids[i] & middleBits) != 0x2E4000);
        }
    }
    QCOMPARE(middles.size(), 3);  // 4096 + 4096 + 1808
}

void TestIdentifiers::batchAfterAndBeforeSingleIdentifiers()
{
    FakeClock clock{1800000000};
    IdGenerator generator(clock.function());
    generator.WorkerID = 100;
    generator.DatacenterId = 22;
    QSet<qint64> all;
    // The single call takes sequence 0 of Generate's own middle field, and the first batch goes on
    // from it.
    all.insert(generator.Generate());
    for (qint64 id : generator.GenerateBatch(5000))
        all.insert(id);
    for (qint64 id : generator.GenerateBatch(5000))  // the same second: the lanes go on
        all.insert(id);
    // 10001 distinct values: the single call and both batches never collide though the clock never
    // moved.
    QCOMPARE(all.size(), 10001);
    // Generate's sequence of this second is spent: the next single identifier waits for the next one.
    clock.tickAfterReads = clock.reads + 2;
    // The trigger set two reads ahead moves the clock on the third read, while Generate spins.
    const qint64 next = generator.Generate();
    QCOMPARE(next >> TimestampShift, 1800000001000 - Epoch);
    QVERIFY(!all.contains(next));
    const QList<qint64> later = generator.GenerateBatch(2);
    // A batch after a single call goes on in the same lane at the next sequence number.
    QCOMPARE(later.front(), next + 1);
    QCOMPARE(NewIDs(3).size(), 3);
}

void TestIdentifiers::newIdIsIncreasingText()
{
    bool ok = false;
    // NewID returns the identifier as decimal text; toLongLong confirms it parses, and the later
    // one must compare greater.
    const qint64 a = NewID().toLongLong(&ok);
    QVERIFY(ok);
    const qint64 b = NewID().toLongLong(&ok);
    QVERIFY(ok);
    QVERIFY(b > a);
    // The default generator writes the same middle field as WorkerID 100 with DatacenterId 22.
    QCOMPARE(a & middleBits, 0x2E4000);
    const qint64 nowSeconds = Platform::LocalWallClockSeconds();
    // Adding Epoch back and dividing by 1000 turns the time field into seconds, which must lie
    // within two seconds of the local wall clock.
    QVERIFY(qAbs(((a >> TimestampShift) + Epoch) / 1000 - nowSeconds) <= 2);
}

void TestIdentifiers::timeValueIsTheLocalWallClock()
{
    // The check needs a known zone, so it runs only when the environment sets TZ to that value.
    if (qgetenv("TZ") != "Asia/Shanghai")
        QSKIP("runs under TZ=Asia/Shanghai (set by CTest)");
    const qint64 utc = QDateTime::currentSecsSinceEpoch();
    const qint64 local = Platform::LocalWallClockSeconds();
    // One second of slack covers the two reads falling on either side of a second boundary.
    QVERIFY2(qAbs(local - utc - 8 * 3600) <= 1, "the local clock of UTC+8 reads eight hours ahead of UTC");
}

void TestIdentifiers::concurrentCallersGetDistinctIds()
{
    IdGenerator generator;
    constexpr int perThread = 1000;
    // Each thread appends only to its own list, so the lists need no lock, and joining before
    // reading makes their contents visible.
    QList<qint64> ids[4];
    std::thread threads[4];
    for (int t = 0; t < 4; ++t)
        threads[t] = std::thread([&, t] {
            for (int i = 0; i < perThread; ++i)
                ids[t].append(generator.Generate());
        });
    QSet<qint64> all;
    for (int t = 0; t < 4; ++t) {
        threads[t].join();
        for (qint64 id : ids[t])
            all.insert(id);
    }
    // 4000 distinct values show that concurrent Generate calls on one generator never handed out
    // the same identifier in this run.
    QCOMPARE(all.size(), 4 * perThread);
}

QTEST_GUILESS_MAIN(TestIdentifiers)
#include "TestIdentifiers.moc"
