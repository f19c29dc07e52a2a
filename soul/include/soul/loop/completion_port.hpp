// soul::completion_port: the loop's I/O completion port. Every overlapped request carries the
// port's manual-reset event, a waitable object of the loop, and the port is drained without
// waiting when it is signalled. Loop's thread only; the system queues packets from any thread.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <deque>
#include <vector>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "pal/windows.h"
#include "soul/loop/completion_port_interface.hpp"
#include "soul/loop/waitable_object.hpp"

namespace soul {

class event_dispatcher;

// Binds the handle to the port with the key. A handle that is bound already (error 87) is
// accepted; any other failure throws win32_error "Couldn't bind file to completion port".
void bind_to_completion_port(HANDLE handle, HANDLE port, ULONG_PTR key);
// The same for a handle whose requests are transfer requests: a transfer that succeeds as it
// is issued then queues no packet, and the port delivers it itself (deliver_finished_at_once).
void bind_for_transfers(HANDLE handle, HANDLE port);

// One packet taken from the port.
struct completion_packet {
    DWORD bytes;
    ULONG_PTR key;
    OVERLAPPED* overlapped;
    BOOL ok;      // the result of the dequeuing call
    DWORD error;  // 0 when ok, else the packet's error
};

// The transfers in flight on one handle, and the disposable handed out for them, which serves
// every transfer on the handle until it is disposed. The entry goes once the handle's last
// transfer has been delivered and its target started none: a connection always has a read in
// flight or starts the next one as it handles a request, so its entry lasts as long as it does.
struct completion_port_handle_transfers {
    std::size_t count = 0;
    boost::shared_ptr<disposable_interface> disposable;
};

class completion_port : public waitable_object, public completion_port_interface, private boost::noncopyable {
public:
    // Creates the port's event (registered with the dispatcher) and the port. Throws in the
    // Windows error form: "Couldn't create event object", "Couldn't create I/O completion port".
    explicit completion_port(event_dispatcher& dispatcher);
    ~completion_port();

    // Resets the event and delivers the queued packets, at most delivery_batch of them, with
    // more queued setting the event again; after any delivery the loop's other objects get a
    // turn before the port's next one. When a delivery throws, the event is set again before the
    // exception leaves, so the packets behind it are not stranded.
    void on_signalled() override;
    // A few commands' worth: a renderer's signal behind busy connections waits for one batch.
    // The bound also ends a drain that its own deliveries would keep going: a request that reads
    // again as it is delivered, on a socket with more waiting, queues its next packet at once.
    static constexpr std::size_t delivery_batch = 8;
    // The completion keys of the port's packets: a low-level I/O request's, a transfer request's.
    static constexpr ULONG_PTR llio_request_key = 1;
    static constexpr ULONG_PTR transfer_request_key = 2;

    boost::shared_ptr<disposable_interface> async_read(transfer_request* request, void* buffer, DWORD size) override;
    boost::shared_ptr<disposable_interface> async_write(transfer_request* request, const void* data,
                                                        DWORD size) override;
    boost::shared_ptr<disposable_interface> async_accept(transfer_request* request, SOCKET accept_socket, void* buffer,
                                                         DWORD size) override;
    void queue_next_turn(transfer_request* request) override;

    // Takes one packet without waiting; false when none is queued. Throws "While getting queued
    // completion status" in the Windows error form when the port cannot be read.
    bool dequeue(completion_packet& packet);
    // Hands a packet to its request: key 1 to the ll_request, any other key to the
    // transfer_request's target.
    void deliver(completion_packet const& packet);
    // Delivers every queued packet without touching the event; true when one was delivered.
    bool deliver_queued();
    // Delivers queued packets, at most `most` of them; returns how many. The transfers that
    // finished as they were issued and are not delivered yet take turns with the port's packets.
    std::size_t deliver_queued(std::size_t most);
    // Delivers the transfers that succeeded as they were issued, in that order; true when there
    // was one. Those that their deliveries issue wait for the port's next turn (its event is
    // set), as do the rest when a delivery throws. When none is left, the event, which each of
    // them set as it finished, stays set only while a packet is queued. The loop calls it at the
    // end of each step, so that targets hear of what the step issued in that step.
    bool deliver_finished_at_once();
    // True while a target waits for its next turn (queue_next_turn): the loop's next wait must
    // not sleep.
    bool has_next_turns() const { return !next_turns_.empty(); }
    // Delivers the turns queued before this call, in order; true when there was one. A turn a
    // delivery queues waits for the next call, as do the rest when a delivery throws. The loop
    // calls it at the end of each step.
    bool deliver_next_turns();

    // Shutdown of the loop: refuse new transfers, cancel those in flight, count them.
    void set_closing();
    bool is_closing() const { return closing_; }
    void cancel_transfers();
    std::size_t transfers_in_flight() const { return transfers_in_flight_; }

    HANDLE get_port() const { return port_; }
    HANDLE get_event() const { return handle_; }

private:
    template <class Issue>
    boost::shared_ptr<disposable_interface> start_transfer(transfer_request* request, Issue issue);
    void deliver_transfer(completion_packet const& packet);
    // Counts one more transfer in flight on the handle; returns the handle's disposable.
    boost::shared_ptr<disposable_interface> count_in_flight(HANDLE handle);
    // Takes one packet from the system's port without waiting; false when none is queued.
    bool take_from_port(completion_packet& packet);
    // Resets the event, then sets it again when a packet is queued (taken into held_, which
    // dequeue gives first): the loop's next step waits unless there is something to deliver.
    void settle_event();

    typedef completion_port_handle_transfers handle_transfers;

    HANDLE port_;
    // A packet that settle_event took from the port, given by the next dequeue.
    completion_packet held_;
    bool holding_;
    // Transfers that succeeded as they were issued: their handles skip the port on success, so
    // no packet comes for them. Taken from the front one at a time, as they take turns with the
    // port's packets.
    std::deque<completion_packet> finished_at_once_;
    // Requests whose targets wait for their next turn, in the order they were queued; those
    // being delivered have moved to delivering_turns_.
    std::vector<transfer_request*> next_turns_;
    std::vector<transfer_request*> delivering_turns_;
    std::unordered_map<HANDLE, handle_transfers> in_flight_;
    std::size_t transfers_in_flight_;
    bool closing_;
};

}  // namespace soul
