/*
 * Builds 64-bit identifiers from a clock value, the worker and data-centre values and a per-second
 * sequence. mutex_ guards the time_ and step_ that Generate and GenerateBatch share, and a batch
 * spills into other middle-bit lanes instead of waiting. NewID and NewIDs return the identifiers
 * as text, and FreshId and FreshIds skip a caller's taken identifiers.
 */
#include "core/data/IdGenerator.h"

#include "platform/Platform.h"

using namespace SnowflakeLayout;

IdGenerator::IdGenerator(Clock clock) : clock_(std::move(clock))
{}

qint64 IdGenerator::Generate()
{
    std::lock_guard lock(mutex_);
    qint64 t = timeValue();
    if (t == time_) {
        // In the same second this takes the next sequence number. After 4095 the mask wraps it to
        // 0, and the loop below spins until the clock passes time_.
        step_ = (step_ + 1) & SequenceMask;
        if (step_ == 0) {
            while (t <= time_)
                t = timeValue();
        }
    } else {
        step_ = 0;
    }
    time_ = t;
    // Shift as unsigned so that a time before the epoch gives the negative value the layout implies.
    const auto time = quint64(t - Epoch) << TimestampShift;
    // For example, a time value 1000 after Epoch with step 3 gives (1000 << 22) | the middle bits
    // | 3.
    return qint64(time | (quint64(DatacenterId) << DatacenterIdShift) | (quint64(WorkerID) << WorkerIdShift) |
                  quint64(step_));
}

QList<qint64> IdGenerator::GenerateBatch(qsizetype count)
{
    constexpr int laneCount = 1 << (WorkerIdBits + DatacenterIdBits);  // values of the middle ten bits
    QList<qint64> ids;
    ids.reserve(count);
    std::lock_guard lock(mutex_);
    const quint64 own = (quint64(DatacenterId) << DatacenterIdShift) | (quint64(WorkerID) << WorkerIdShift);
    // These are the ten bits above the sequence as Generate sets them. Data centre 22 and worker
    // 100 give 740, because the worker value overlaps the data-centre bits.
    const int ownLane = int((own >> WorkerIdShift) & (laneCount - 1));
    const auto compose = [](qint64 t, quint64 middle, qint64 step) {
        return qint64((quint64(t - Epoch) << TimestampShift) | middle | quint64(step));
    };
    while (ids.size() < count) {
        const qint64 t = timeValue();
        if (t != time_) {
            time_ = t;
            step_ = 0;
            ids.append(compose(t, own, step_));
            continue;
        }
        if (step_ < SequenceMask) {
            ++step_;
            ids.append(compose(t, own, step_));
            continue;
        }
        // Generate's sequence is used up for this second: the next lane that is not its own.
        if (laneTime_ != t) {
            laneTime_ = t;
            lane_ = 0;
            // It starts at -1 so that the first increment below gives sequence 0 in lane 0.
            laneStep_ = -1;
        }
        if (++laneStep_ > SequenceMask) {
            ++lane_;
            laneStep_ = 0;
        }
        // Lanes 0..1022 cover the 1023 middle values other than ownLane, with 4096 identifiers
        // each. Lane 1023 has no value left.
        if (lane_ >= laneCount - 1) {
            // About four million identifiers in one second: wait for the next one, as Generate does.
            while (timeValue() <= t) {
            }
            continue;
        }
        // This skips the generator's own value: with ownLane 740, lane 739 gives 739 and lane 740
        // gives 741.
        const int middle = lane_ < ownLane ? lane_ : lane_ + 1;
        ids.append(compose(t, quint64(middle) << WorkerIdShift, laneStep_));
    }
    return ids;
}

IdGenerator& Snowflake()
{
    static IdGenerator instance;
    return instance;
}

QString NewID()
{
    IdGenerator& generator = Snowflake();
    generator.WorkerID = 100;
    generator.DatacenterId = 22;
    return QString::number(generator.Generate());
}

QStringList NewIDs(qsizetype count)
{
    IdGenerator& generator = Snowflake();
    generator.WorkerID = 100;
    generator.DatacenterId = 22;
    QStringList ids;
    ids.reserve(count);
    for (qint64 id : generator.GenerateBatch(count))
        ids.append(QString::number(id));
    return ids;
}

QString FreshId(QSet<QString>& taken)
{
    for (;;) {
        QString id = NewID();
        if (!taken.contains(id)) {
            taken.insert(id);
            return id;
        }
    }
}

QStringList FreshIds(qsizetype count, QSet<QString>& taken)
{
    QStringList ids = NewIDs(count);
    for (QString& id : ids) {
        if (taken.contains(id))
            id = FreshId(taken);
        else
            taken.insert(id);
    }
    return ids;
}
