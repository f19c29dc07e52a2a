// soul::transfer_request: a one-shot overlapped request issued through the loop's completion
// port interface and reported to its transfer_target (completion key 2). Made, issued and
// delivered on the loop's thread.
#pragma once

#include <boost/shared_ptr.hpp>

#include "pal/windows.h"

namespace soul {

class asyncore;
class transfer_target;

class transfer_request : public OVERLAPPED {
public:
    // A zeroed OVERLAPPED whose event is the loop's completion-port event; the handle is bound
    // to the loop's port with key 2 (win32_error "Couldn't bind file to completion port" when
    // that fails other than by being bound already). The core is not kept.
    transfer_request(boost::shared_ptr<asyncore> const& core, HANDLE handle, boost::shared_ptr<transfer_target> target);
    // The same for a handle that an earlier request bound to the loop's port already: it is not
    // bound again.
    struct already_bound_t {};
    static constexpr already_bound_t already_bound{};
    transfer_request(boost::shared_ptr<asyncore> const& core, HANDLE handle, boost::shared_ptr<transfer_target> target,
                     already_bound_t);
    virtual ~transfer_request();
    transfer_request(transfer_request const&) = default;
    transfer_request& operator=(transfer_request const&) = default;

    // The target that hears of the transfer; empty once released.
    boost::shared_ptr<transfer_target> const& target() const { return target_; }
    HANDLE handle() const { return handle_; }
    // The Windows error recorded for the transfer; 0 until a failure is recorded.
    DWORD error() const { return error_; }
    // True when the transfer finished as it was issued (its target heard of it then); it is
    // delivered all the same, by the port at the end of the step. False for a new request.
    bool finished_at_once() const { return finished_at_once_; }

    // The port records the failure of the transfer (its packet's, or the when that
    // failed at once).
    void record_error(DWORD error) { error_ = error; }
    // A failure recorded belongs to an earlier transfer: the next starts without one.
    void clear_error() { error_ = 0; }
    // The port: the transfer finished as it was issued. Marks the request so and tells the
    // target of the bytes.
    void report_finished_at_once(DWORD bytes);
    // The target took nothing from the finish at once: the packet reports the transfer as for
    // any other.
    void report_with_packet() { finished_at_once_ = false; }
    // Lets go of the target: a request kept for later must not hold it.
    void release_target() { target_.reset(); }
    // Makes the request as new for the next transfer with the target, on the handle it was
    // bound with (the handle is not bound again; its event stays the port's event).
    void reuse(boost::shared_ptr<transfer_target> target);

private:
    boost::shared_ptr<transfer_target> target_;
    HANDLE handle_;
    DWORD error_;
    bool finished_at_once_;
};

}  // namespace soul
