// soul::disposable_transfer: what starting a transfer on the completion port hands back;
// disposing it cancels every overlapped request on the transfer's handle. Loop's thread only.
#pragma once

#include "pal/windows.h"
#include "soul/loop/disposable_interface.hpp"

namespace soul {

class disposable_transfer : public disposable_interface {
public:
    // INVALID_HANDLE_VALUE when there is nothing to cancel.
    explicit disposable_transfer(HANDLE handle);

    // CancelIo on the handle unless it is INVALID_HANDLE_VALUE; the handle then becomes that.
    void dispose() override;

    HANDLE get_handle() const { return handle; }

private:
    HANDLE handle;
};

}  // namespace soul
