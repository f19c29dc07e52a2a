// soul::transfer_target: receives the outcome of a transfer request started on the loop's
// completion port, once per started transfer. Called on the loop's thread.
#pragma once

#include "pal/windows.h"

namespace soul {

class transfer_request;

class transfer_target {
public:
    virtual ~transfer_target() = default;

    // The target owns the request from this call on: it deletes it or issues it again.
    // error is 0 for success; bytes is the number of bytes transferred.
    virtual void transfer_completed(transfer_request* request, DWORD error, DWORD bytes) = 0;
    // The transfer succeeded with these bytes as it was issued, inside the call that issued it;
    // transfer_completed follows from the port as for any transfer, with the request's
    // finished_at_once set. A writer may take the bytes as written now. Nothing by default.
    virtual void transfer_finished_at_once(transfer_request* /*request*/, DWORD /*bytes*/) {}
};

}  // namespace soul
