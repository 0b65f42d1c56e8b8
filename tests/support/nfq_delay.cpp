// Holds every packet of one netfilter queue for a fixed time before letting it pass: a slow host
// for the probing tests, where the kernel has no netem. Usage: nfq_delay QUEUE MILLISECONDS.
// Prints "ready" once it serves the queue and ends when its standard input closes.
#include <arpa/inet.h>
#include <libnetfilter_queue/libnetfilter_queue.h>
#include <linux/netfilter.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>

namespace {
using Clock = std::chrono::steady_clock;
struct Held
{
    std::uint32_t id;
    Clock::time_point due;
};
std::deque<Held> held;
std::chrono::milliseconds delay;

int onPacket(nfq_q_handle*, nfgenmsg*, nfq_data* packet, void*)
{
    if (const nfqnl_msg_packet_hdr* header = nfq_get_msg_packet_hdr(packet))
        held.push_back({ntohl(header->packet_id), Clock::now() + delay});
    return 0;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const int queue = std::atoi(argv[1]);
    delay = std::chrono::milliseconds(std::atoi(argv[2]));
    nfq_handle* handle = nfq_open();
    if (!handle)
        return 1;
    nfq_q_handle* q = nfq_create_queue(handle, std::uint16_t(queue), &onPacket, nullptr);
    if (!q || nfq_set_mode(q, NFQNL_COPY_META, 0) < 0)
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    const int fd = nfq_fd(handle);
    char buffer[4096];
    for (;;) {
        int wait = -1;
        if (!held.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(held.front().due - Clock::now());
            wait = int(std::max<long long>(left.count(), 0));
        }
        pollfd ready[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(ready, 2, wait) < 0)
            continue;
        if (ready[1].revents) {
            char c;
            if (read(STDIN_FILENO, &c, 1) <= 0)
                break;
        }
        if (ready[0].revents & POLLIN) {
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got > 0)
                nfq_handle_packet(handle, buffer, int(got));
        }
        while (!held.empty() && held.front().due <= Clock::now()) {
            nfq_set_verdict(q, held.front().id, NF_ACCEPT, 0, nullptr);
            held.pop_front();
        }
    }
    nfq_destroy_queue(q);
    nfq_close(handle);
    return 0;
}
