/*
 * Fixed message of the exception raised when a loop step times out.
 */
#include "soul/loop/interrupted_exception.hpp"

namespace soul {

const char* interrupted_exception::what() const noexcept {
    return "the loop step timed out before the I/O request finished";
}

}  // namespace soul
