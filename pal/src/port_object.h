// The kernel object behind an I/O completion port handle: a queue of completion packets.
// Any thread may queue and take packets; the I/O thread queues them while holding the lock of
// the file or socket they belong to, so the port's own lock is always taken last.
#pragma once

#include <condition_variable>

#include "annotated_mutex.h"
#include "growing_ring.h"
#include "kernel_object.h"
#include "pal/file_io.h"
#include "pal/handles.h"

namespace pal {

struct port_packet {
    DWORD bytes;
    ULONG_PTR key;
    OVERLAPPED* overlapped;
    DWORD error;  // Windows error number; 0 for success
};

class port_object : public kernel_object {
public:
    port_object();

    // Queues a packet and wakes one waiting taker. A closed port drops it.
    void queue(const port_packet& packet);

    enum class take_result { packet, timed_out, closed };
    // Takes the oldest packet, waiting up to `milliseconds` (INFINITE: no limit).
    take_result take(port_packet& packet, DWORD milliseconds);

    // Wakes every taker; later packets are dropped.
    void on_handle_closed() override;

private:
    bool pop_locked(port_packet& packet) REQUIRES(mutex_);

    mutex mutex_;
    std::condition_variable packet_queued_;
    growing_ring<port_packet> packets_ GUARDED_BY(mutex_);
    int waiting_takers_ GUARDED_BY(mutex_) = 0;
    bool closed_ GUARDED_BY(mutex_) = false;
};

}  // namespace pal
