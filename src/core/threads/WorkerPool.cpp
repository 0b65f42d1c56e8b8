#include "core/threads/WorkerPool.h"

void TCompletionQueue::Post(std::uint32_t bytes, void* key)
{
    {
        std::lock_guard lock(mutex_);
        packets_.push_back({bytes, key});
    }
    ready_.notify_one();
}

TCompletionQueue::Packet TCompletionQueue::Take()
{
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !packets_.empty(); });
    Packet packet = packets_.front();
    packets_.pop_front();
    return packet;
}

std::deque<TCompletionQueue::Packet> TCompletionQueue::TakeAll()
{
    std::lock_guard lock(mutex_);
    return std::exchange(packets_, {});
}
