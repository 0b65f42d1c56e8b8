#include "core/threads/WorkerPool.h"

void TWorkQueue::Post(std::uint32_t bytes, void* key)
{
    {
        std::lock_guard lock(mutex_);
        packets_.push_back({bytes, key});
    }
    ready_.notify_one();
}

TWorkQueue::Packet TWorkQueue::Take()
{
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !packets_.empty(); });
    Packet packet = packets_.front();
    packets_.pop_front();
    return packet;
}

std::deque<TWorkQueue::Packet> TWorkQueue::TakeAll()
{
    std::lock_guard lock(mutex_);
    return std::exchange(packets_, {});
}
