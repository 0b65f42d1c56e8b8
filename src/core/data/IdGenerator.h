#pragma once
#include "platform/Platform.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <mutex>

namespace SnowflakeLayout {
inline constexpr int SequenceBits = 12;
inline constexpr int WorkerIdBits = 5;
inline constexpr int DatacenterIdBits = 5;
inline constexpr int WorkerIdShift = SequenceBits;
inline constexpr int DatacenterIdShift = SequenceBits + WorkerIdBits;
inline constexpr int TimestampShift = SequenceBits + WorkerIdBits + DatacenterIdBits;
inline constexpr qint64 SequenceMask = (qint64(1) << SequenceBits) - 1;
inline constexpr qint64 Epoch = 1568185522000;  // 2019-09-11 07:05:22 read as UTC, in milliseconds
}  // namespace SnowflakeLayout

// Identifiers of groups and servers: (time value - Epoch) << 22 | data centre << 17 | worker << 12 | sequence.
// The time value is the local wall clock in whole seconds times 1000, so at most 4096 identifiers share
// a second; the 4097th waits, spinning, for the next second. Worker and data centre are ORed in
// unmasked, as stored identifiers were made that way.
class IdGenerator
{
public:
    using Clock = std::function<qint64()>;  // seconds, as Platform::LocalWallClockSeconds gives them
    explicit IdGenerator(Clock clock = Platform::LocalWallClockSeconds);

    std::atomic<quint16> WorkerID = 0;      // 0..1023
    std::atomic<quint16> DatacenterId = 0;  // 0..1023

    qint64 Generate();
    // Count identifiers at once, for a batch import. The first ones come from the sequence Generate
    // uses, with the worker and data-centre values set; when that sequence runs out within the
    // second, the batch goes on in further "lanes": the same layout with other values in the middle
    // ten bits, which no Generate call of this layout ever gives. So a batch never waits for the
    // clock, and its identifiers differ from each other and from every identifier Generate makes.
    QList<qint64> GenerateBatch(qsizetype count);

private:
    qint64 timeValue() const { return clock_() * 1000; }

    Clock clock_;
    std::mutex mutex_;
    qint64 time_ = 0;
    qint64 step_ = 0;
    // The further lanes of GenerateBatch: the time value they were taken in, the lane in use and its
    // last sequence number.
    qint64 laneTime_ = 0;
    int lane_ = 0;
    qint64 laneStep_ = -1;
};

// The process-wide generator; NewID sets worker 100 and data centre 22 and returns the next identifier as text.
IdGenerator& Snowflake();
QString NewID();
// Count identifiers as NewID makes them, without waiting for the clock when there are more than a
// second's worth (see IdGenerator::GenerateBatch).
QStringList NewIDs(qsizetype count);
// An identifier as NewID makes it that none of `taken` is, added to them. Two runs of the program in
// the same second make the same identifiers: a store checks its own.
QString FreshId(QSet<QString>& taken);
QStringList FreshIds(qsizetype count, QSet<QString>& taken);
