/*
 * Sets up an OVERLAPPED transfer request for a handle, carrying the loop port's event and the
 * target that hears of results. report_finished_at_once marks a transfer that completed without
 * waiting and tells the target. reuse readies the same request for another transfer.
 */
#include "soul/loop/transfer_request.hpp"

#include "soul/loop/asyncore.hpp"
#include "soul/loop/completion_port.hpp"
#include "soul/loop/transfer_target.hpp"

namespace soul {

transfer_request::transfer_request(boost::shared_ptr<asyncore> const& core, HANDLE handle,
                                   boost::shared_ptr<transfer_target> target)
    : transfer_request(core, handle, std::move(target), already_bound) {
    // The delegated constructor does all the rest; only the binding to the loop's port is added
    // here, and callers passing already_bound skip it.
    bind_for_transfers(handle, static_cast<completion_port&>(core->get_completion_port()).get_port());
}

transfer_request::transfer_request(boost::shared_ptr<asyncore> const& core, HANDLE handle,
                                   boost::shared_ptr<transfer_target> target, already_bound_t)
    : OVERLAPPED(), target_(std::move(target)), handle_(handle), error_(0), finished_at_once_(false) {
    // The loop's port is always a soul::completion_port.
    hEvent = static_cast<completion_port&>(core->get_completion_port()).get_event();
}

transfer_request::~transfer_request() = default;

void transfer_request::report_finished_at_once(DWORD bytes) {
    finished_at_once_ = true;
    target_->transfer_finished_at_once(this, bytes);
}

void transfer_request::reuse(boost::shared_ptr<transfer_target> target) {
    const HANDLE event = hEvent;
    // Resetting the OVERLAPPED also zeroes hEvent, so the port's event is saved above and restored
    // below.
    static_cast<OVERLAPPED&>(*this) = OVERLAPPED();
    hEvent = event;
    target_ = std::move(target);
    error_ = 0;
    finished_at_once_ = false;
}

}  // namespace soul
