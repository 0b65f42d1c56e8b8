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
