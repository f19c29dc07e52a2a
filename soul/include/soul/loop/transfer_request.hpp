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

    boost::shared_ptr<transfer_target> target;
    HANDLE handle;
    DWORD error;  // 0 until a failure is recorded
    // Set by the port when the transfer finished as it was issued (its target heard of it
    // then); its packet comes all the same. False for a new request.
    bool finished_at_once;
};

}  // namespace soul
