#include "soul/loop/completion_port.hpp"

#include <boost/make_shared.hpp>

#include "soul/loop/disposable_transfer.hpp"
#include "soul/loop/event_dispatcher.hpp"
#include "soul/loop/ll_request.hpp"
#include "soul/loop/transfer_request.hpp"
#include "soul/loop/transfer_target.hpp"
#include "soul/os/win32_error.hpp"

namespace soul {

namespace {

// Room for each address that AcceptEx writes: a sockaddr_in and 16 bytes.
const DWORD accept_address_length = 32;

// What a transfer that has nothing to cancel hands back: one object for the process, which
// disposing leaves as it is.
boost::shared_ptr<disposable_interface> const& nothing_to_cancel() {
    static const boost::shared_ptr<disposable_interface> nothing =
        boost::make_shared<disposable_transfer>(INVALID_HANDLE_VALUE);
    return nothing;
}

HANDLE create_port_event() {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) osutil::win32::throw_win32_error("Couldn't create event object", GetLastError());
    return event;
}

// Sets the port's event again when a drain is left by an exception, so that the packets still
// queued behind the failed delivery wake the loop instead of waiting for unrelated I/O.
class rearm_on_unwind {
public:
    explicit rearm_on_unwind(HANDLE event) : event_(event), active_(true) {}
    ~rearm_on_unwind() {
        if (active_) SetEvent(event_);
    }
    void dismiss() { active_ = false; }

private:
    HANDLE event_;
    bool active_;
};

}  // namespace

void bind_to_completion_port(HANDLE handle, HANDLE port, ULONG_PTR key) {
    if (CreateIoCompletionPort(handle, port, key, 0) != nullptr) return;
    const DWORD error = GetLastError();
    // A handle can be bound once; a second binding reports 87 and the first one stands.
    if (error == ERROR_INVALID_PARAMETER) return;
    throw osutil::win32::win32_error("Couldn't bind file to completion port", error);
}

void bind_for_transfers(HANDLE handle, HANDLE port) {
    bind_to_completion_port(handle, port, completion_port::transfer_request_key);
    if (!SetFileCompletionNotificationModes(handle, FILE_SKIP_COMPLETION_PORT_ON_SUCCESS))
        throw osutil::win32::win32_error("Couldn't bind file to completion port", GetLastError());
}

completion_port::completion_port(event_dispatcher& dispatcher)
    : waitable_object(dispatcher, create_port_event()),
      port_(nullptr),
      held_(),
      holding_(false),
      transfers_in_flight_(0),
      closing_(false) {
    port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    if (port_ == nullptr) {
        const DWORD error = GetLastError();
        CloseHandle(handle_);
        osutil::win32::throw_win32_error("Couldn't create I/O completion port", error);
    }
}

completion_port::~completion_port() {
    // Turns never delivered (a loop that ends without its shutdown) go with their requests.
    for (transfer_request* request : next_turns_) delete request;
    CloseHandle(port_);
    CloseHandle(handle_);
}

void completion_port::on_signalled() {
    if (!ResetEvent(handle_)) osutil::win32::throw_win32_error("Couldn't reset completion port event", GetLastError());
    const std::size_t delivered = deliver_queued(delivery_batch);
    if (delivered == 0) return;
    // Perhaps more queued: the event stays set for them.
    if (delivered == delivery_batch) SetEvent(handle_);
    // The loop's other objects look first at the next step, even after a short batch: while
    // sockets are busy, the wait itself performs their ready transfers and sets the port's event
    // again at every step, and the port, first in the wait, would keep the others waiting.
    dispatcher_->yield_after(this);
}

bool completion_port::deliver_queued() {
    return deliver_queued(static_cast<std::size_t>(-1)) > 0;
}

std::size_t completion_port::deliver_queued(std::size_t most) {
    rearm_on_unwind rearm(handle_);
    std::size_t delivered = 0;
    // Transfers that finished at once and that no step's end has delivered yet (issued outside
    // a step, or left by a delivery that threw) take turns with the port's packets, each in the
    // order they finished: deliveries that keep issuing transfers that finish at once (replies
    // written to busy peers, their next reads) must not keep the port's packets waiting.
    bool port_empty = false;
    completion_packet packet;
    while (delivered < most) {
        const bool from_list = !finished_at_once_.empty();
        if (from_list) {
            packet = finished_at_once_.front();
            finished_at_once_.pop_front();
            ++delivered;
            deliver(packet);
        }
        if (delivered < most && !port_empty) {
            port_empty = !dequeue(packet);
            if (!port_empty) {
                ++delivered;
                deliver(packet);
                continue;
            }
        }
        if (!from_list) break;
    }
    rearm.dismiss();
    return delivered;
}

bool completion_port::deliver_finished_at_once() {
    if (finished_at_once_.empty()) return false;
    // What a failed delivery leaves waits for the port's next turn, which the event brings.
    rearm_on_unwind rearm(handle_);
    // Those that the deliveries issue and that finish at once too wait for the port's next
    // turn: a peer that always has more to read must not keep the step from ending.
    const std::size_t count = finished_at_once_.size();
    std::size_t next = 0;
    try {
        for (; next < count; ++next) {
            const completion_packet packet = finished_at_once_[next];
            deliver(packet);
        }
    } catch (...) {
        finished_at_once_.erase(finished_at_once_.begin(), finished_at_once_.begin() + next + 1);
        throw;
    }
    finished_at_once_.erase(finished_at_once_.begin(), finished_at_once_.begin() + count);
    if (finished_at_once_.empty()) {
        rearm.dismiss();
        settle_event();
    }
    return true;
}

void completion_port::settle_event() {
    if (!ResetEvent(handle_)) osutil::win32::throw_win32_error("Couldn't reset completion port event", GetLastError());
    // A packet queued before the reset (the system may queue from any thread) keeps the event
    // set; one queued after it sets the event itself.
    if (holding_ || take_from_port(held_)) {
        holding_ = true;
        SetEvent(handle_);
    }
}

void completion_port::queue_next_turn(transfer_request* request) {
    if (closing_) {
        delete request;
        return;
    }
    request->clear_error();
    request->report_with_packet();
    // Counted as a transfer of its handle, as its delivery takes one off.
    count_in_flight(request->handle());
    next_turns_.push_back(request);
}

bool completion_port::deliver_next_turns() {
    if (next_turns_.empty()) return false;
    // Those that the deliveries queue again wait for the next step: a target always left with
    // work cannot keep the step from ending.
    delivering_turns_.swap(next_turns_);
    std::size_t next = 0;
    try {
        for (; next < delivering_turns_.size(); ++next)
            deliver_transfer(completion_packet{0, transfer_request_key, delivering_turns_[next], TRUE, 0});
    } catch (...) {
        // The turns not delivered keep their place, before those queued meanwhile.
        next_turns_.insert(next_turns_.begin(), delivering_turns_.begin() + next + 1, delivering_turns_.end());
        delivering_turns_.clear();
        throw;
    }
    delivering_turns_.clear();
    return true;
}

bool completion_port::dequeue(completion_packet& packet) {
    if (holding_) {
        holding_ = false;
        packet = held_;
        return true;
    }
    return take_from_port(packet);
}

bool completion_port::take_from_port(completion_packet& packet) {
    packet.bytes = 0;
    packet.key = 0;
    packet.overlapped = nullptr;
    packet.ok = GetQueuedCompletionStatus(port_, &packet.bytes, &packet.key, &packet.overlapped, 0);
    packet.error = packet.ok ? 0 : GetLastError();
    // Only a missing OVERLAPPED means that no packet was taken; a packet of a request that
    // failed with WAIT_TIMEOUT is a packet like any other.
    if (packet.overlapped != nullptr) return true;
    if (packet.error == WAIT_TIMEOUT) return false;
    osutil::win32::throw_win32_error("While getting queued completion status", packet.error);
}

void completion_port::deliver(completion_packet const& packet) {
    if (packet.key == llio_request_key) {
        // The request reads the packet's error as the last error.
        if (!packet.ok) SetLastError(packet.error);
        static_cast<ll_request*>(packet.overlapped)->completed(packet.bytes, packet.ok);
    } else {
        deliver_transfer(packet);
    }
}

namespace {

// Forgets a handle whose last transfer was delivered, once its target has handled it: a
// connection that answers a request and reads the next one keeps its entry (and its
// disposable) instead of making them again at every request.
class forget_if_idle {
public:
    forget_if_idle(std::unordered_map<HANDLE, completion_port_handle_transfers>& in_flight, HANDLE handle)
        : in_flight_(in_flight), handle_(handle) {}
    ~forget_if_idle() {
        if (handle_ == nullptr) return;
        auto entry = in_flight_.find(handle_);
        if (entry != in_flight_.end() && entry->second.count == 0) in_flight_.erase(entry);
    }
    void dismiss() { handle_ = nullptr; }

private:
    std::unordered_map<HANDLE, completion_port_handle_transfers>& in_flight_;
    HANDLE handle_;
};

}  // namespace

void completion_port::deliver_transfer(completion_packet const& packet) {
    transfer_request* request = static_cast<transfer_request*>(packet.overlapped);
    const HANDLE handle = request->handle();
    std::unordered_map<HANDLE, handle_transfers>::iterator entry = in_flight_.find(handle);
    forget_if_idle forget(in_flight_, handle);
    if (entry != in_flight_.end()) {
        --transfers_in_flight_;
        if (--entry->second.count != 0) forget.dismiss();
    } else {
        forget.dismiss();
    }
    if (packet.error != 0) request->record_error(packet.error);
    // The target may drop its last reference to itself while it handles the request.
    boost::shared_ptr<transfer_target> target = request->target();
    target->transfer_completed(request, request->error(), packet.bytes);
}

template <class Issue>
boost::shared_ptr<disposable_interface> completion_port::start_transfer(transfer_request* request, Issue issue) {
    if (closing_) {
        delete request;
        return nothing_to_cancel();
    }
    const HANDLE transfer_handle = request->handle();
    // A transfer that completes, at once or later, sets the port's event (its request's event)
    // itself; only the failure posted below needs it set here.
    DWORD transferred = 0;
    const BOOL finished = issue(&transferred);
    const DWORD error = finished ? 0 : GetLastError();
    if (error != 0 && error != ERROR_MORE_DATA && error != ERROR_IO_PENDING) {
        // Failed at once, so no packet will come: post one, so that the failure reaches the
        // target through the normal delivery.
        request->record_error(error);
        if (!PostQueuedCompletionStatus(port_, 0, transfer_request_key, request)) {
            const DWORD post_error = GetLastError();
            delete request;
            throw osutil::win32::win32_error("post queued completion status to indicate async I/O error", post_error);
        }
        SetEvent(handle_);
        count_in_flight(transfer_handle);
        return nothing_to_cancel();
    }
    boost::shared_ptr<disposable_interface> in_flight_now = count_in_flight(transfer_handle);
    if (finished) {
        // No packet comes (the handle skips the port on success): the port delivers it itself,
        // at the end of the step.
        finished_at_once_.push_back(completion_packet{transferred, transfer_request_key, request, TRUE, 0});
        request->report_finished_at_once(transferred);
    }
    return in_flight_now;
}

boost::shared_ptr<disposable_interface> completion_port::count_in_flight(HANDLE handle) {
    handle_transfers& transfers = in_flight_[handle];
    ++transfers.count;
    ++transfers_in_flight_;
    // A disposed one cancels nothing any more: the transfers after it get a fresh one.
    if (!transfers.disposable ||
        static_cast<disposable_transfer&>(*transfers.disposable).get_handle() == INVALID_HANDLE_VALUE)
        transfers.disposable = boost::make_shared<disposable_transfer>(handle);
    return transfers.disposable;
}

boost::shared_ptr<disposable_interface> completion_port::async_read(transfer_request* request, void* buffer,
                                                                    DWORD size) {
    return start_transfer(
        request, [&](DWORD* transferred) { return ReadFile(request->handle(), buffer, size, transferred, request); });
}

boost::shared_ptr<disposable_interface> completion_port::async_write(transfer_request* request, const void* data,
                                                                     DWORD size) {
    return start_transfer(
        request, [&](DWORD* transferred) { return WriteFile(request->handle(), data, size, transferred, request); });
}

boost::shared_ptr<disposable_interface> completion_port::async_accept(transfer_request* request, SOCKET accept_socket,
                                                                      void* buffer, DWORD) {
    return start_transfer(request, [&](DWORD* received) {
        return AcceptEx(reinterpret_cast<SOCKET>(request->handle()), accept_socket, buffer, 0, accept_address_length,
                        accept_address_length, received, request);
    });
}

void completion_port::set_closing() {
    closing_ = true;
}

void completion_port::cancel_transfers() {
    // Each handle once, however many of its transfers are in flight.
    for (auto const& entry : in_flight_) CancelIo(entry.first);
}

}  // namespace soul
