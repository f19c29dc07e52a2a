// The kernel object behind an I/O completion port handle: a queue of completion packets, and
// the set that watches the port's sockets (io_poller.h). Any thread may queue and take
// packets; requests are finished while the lock of their file or socket is held, so the port's
// own lock is taken after it. A taker that waits serves the port's sockets meanwhile.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>

#include "base/annotated_mutex.h"
#include "base/growing_ring.h"
#include "kernel/kernel_object.h"
#include "pal/file_io.h"
#include "pal/handles.h"

namespace pal {

struct port_packet {
    DWORD bytes;
    ULONG_PTR key;
    OVERLAPPED* overlapped;
    DWORD error;  // Windows error number; 0 for success
};

class io_set;

class port_object : public kernel_object {
public:
    port_object* as_port() override { return this; }

    port_object();
    ~port_object() override;

    // Queues a packet and wakes one waiting taker. A closed port drops it.
    void queue(const port_packet& packet);

    enum class take_result { packet, timed_out, closed };
    // Takes the oldest packet, waiting up to `milliseconds` (INFINITE: no limit). A take that
    // does not wait, on an open empty port, takes no lock.
    take_result take(port_packet& packet, DWORD milliseconds);

    // Wakes every taker; later packets are dropped.
    void on_handle_closed() override;

    // The set that watches the port's sockets, made at the first call; null with errno when it
    // cannot be made.
    std::shared_ptr<io_set> sockets() EXCLUDES(mutex_);

private:
    bool pop_locked(port_packet& packet) REQUIRES(mutex_);
    // Wakes one taker that waits on the condition (or all), and every taker that polls.
    void wake_takers_locked(bool all) REQUIRES(mutex_);

    mutex mutex_;
    std::condition_variable packet_queued_;
    growing_ring<port_packet> packets_ GUARDED_BY(mutex_);
    int waiting_takers_ GUARDED_BY(mutex_) = 0;
    bool closed_ GUARDED_BY(mutex_) = false;
    // Whether the port is open and holds no packet: written under the lock with every change of
    // either, read without it by a take that does not wait (a loop's look after its last packet).
    std::atomic<bool> open_and_empty_{true};
    std::shared_ptr<io_set> io_ GUARDED_BY(mutex_);
    // Wakes takers that poll the sockets' set; made with it.
    int wake_descriptor_ GUARDED_BY(mutex_) = -1;
};

}  // namespace pal
