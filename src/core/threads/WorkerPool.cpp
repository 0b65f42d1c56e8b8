#include "core/threads/WorkerPool.h"

void WorkQueue::Post(std::uint32_t bytes, void* key)
{
    {
        std::lock_guard lock(mutex_);
        packets_.push_back({bytes, key});
    }
    ready_.notify_one();
}

WorkQueue::Packet WorkQueue::Take()
{
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !packets_.empty(); });
    Packet packet = packets_.front();
    packets_.pop_front();
    return packet;
}

std::deque<WorkQueue::Packet> WorkQueue::TakeAll()
{
    std::lock_guard lock(mutex_);
    return std::exchange(packets_, {});
}
