#include "core/data/IdGenerator.h"

#include "platform/Platform.h"

using namespace SnowflakeLayout;

TDxSnowflake::TDxSnowflake(Clock clock) : clock_(std::move(clock))
{}

qint64 TDxSnowflake::Generate()
{
    std::lock_guard lock(FLocker);
    qint64 t = timeValue();
    if (t == fTime) {
        fstep = (fstep + 1) & SequenceMask;
        if (fstep == 0) {
            while (t <= fTime)
                t = timeValue();
        }
    } else {
        fstep = 0;
    }
    fTime = t;
    // Shift as unsigned so that a time before the epoch gives the negative value the layout implies.
    const auto time = quint64(t - Epoch) << TimestampShift;
    return qint64(time | (quint64(DatacenterId) << DatacenterIdShift) | (quint64(WorkerID) << WorkerIdShift) |
                  quint64(fstep));
}

QList<qint64> TDxSnowflake::GenerateBatch(qsizetype count)
{
    constexpr int laneCount = 1 << (WorkerIdBits + DatacenterIdBits);  // values of the middle ten bits
    QList<qint64> ids;
    ids.reserve(count);
    std::lock_guard lock(FLocker);
    const quint64 own = (quint64(DatacenterId) << DatacenterIdShift) | (quint64(WorkerID) << WorkerIdShift);
    const int ownLane = int((own >> WorkerIdShift) & (laneCount - 1));
    const auto compose = [](qint64 t, quint64 middle, qint64 step) {
        return qint64((quint64(t - Epoch) << TimestampShift) | middle | quint64(step));
    };
    while (ids.size() < count) {
        const qint64 t = timeValue();
        if (t != fTime) {
            fTime = t;
            fstep = 0;
            ids.append(compose(t, own, fstep));
            continue;
        }
        if (fstep < SequenceMask) {
            ++fstep;
            ids.append(compose(t, own, fstep));
            continue;
        }
        // Generate's sequence is used up for this second: the next lane that is not its own.
        if (laneTime_ != t) {
            laneTime_ = t;
            lane_ = 0;
            laneStep_ = -1;
        }
        if (++laneStep_ > SequenceMask) {
            ++lane_;
            laneStep_ = 0;
        }
        if (lane_ >= laneCount - 1) {
            // About four million identifiers in one second: wait for the next one, as Generate does.
            while (timeValue() <= t) {
            }
            continue;
        }
        const int middle = lane_ < ownLane ? lane_ : lane_ + 1;
        ids.append(compose(t, quint64(middle) << WorkerIdShift, laneStep_));
    }
    return ids;
}

TDxSnowflake& Snowflake()
{
    static TDxSnowflake instance;
    return instance;
}

QString NewID()
{
    TDxSnowflake& generator = Snowflake();
    generator.WorkerID = 100;
    generator.DatacenterId = 22;
    return QString::number(generator.Generate());
}

QStringList NewIDs(qsizetype count)
{
    TDxSnowflake& generator = Snowflake();
    generator.WorkerID = 100;
    generator.DatacenterId = 22;
    QStringList ids;
    ids.reserve(count);
    for (qint64 id : generator.GenerateBatch(count))
        ids.append(QString::number(id));
    return ids;
}
