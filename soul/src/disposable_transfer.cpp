/*
 * dispose cancels the handle's pending I/O, then marks it invalid so repeats do nothing.
 */
#include "soul/disposable_transfer.hpp"

namespace soul {

disposable_transfer::disposable_transfer(HANDLE handle) : handle(handle) {}

void disposable_transfer::dispose() {
    if (handle != INVALID_HANDLE_VALUE) CancelIo(handle);
    handle = INVALID_HANDLE_VALUE;
}

}  // namespace soul
