#include "soul/loop/disposable_transfer.hpp"

namespace soul {

disposable_transfer::disposable_transfer(HANDLE handle) : handle(handle) {}

void disposable_transfer::dispose() {
    // Nothing is written to one that holds no handle: the port hands out one such object to
    // every loop of the process.
    if (handle == INVALID_HANDLE_VALUE) return;
    CancelIo(handle);
    handle = INVALID_HANDLE_VALUE;
}

}  // namespace soul
