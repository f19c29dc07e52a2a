#include "refused_receive_buffer.hpp"

#include <dlfcn.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<bool> refusing{false};

}  // namespace

namespace feed_test {

void refuse_receive_buffer(bool on) {
    refusing = on;
}

}  // namespace feed_test

// Defined in the program, this setsockopt comes before the C library's for the platform layer's
// calls too; what it does not refuse goes on to the next definition.
extern "C" int setsockopt(int descriptor, int level, int option, const void* value, socklen_t length) noexcept {
    if (refusing && level == SOL_SOCKET && option == SO_RCVBUF) {
        errno = ENOBUFS;
        return -1;
    }
    using setsockopt_function = int (*)(int, int, int, const void*, socklen_t);
    static const setsockopt_function next = reinterpret_cast<setsockopt_function>(dlsym(RTLD_NEXT, "setsockopt"));
    return next(descriptor, level, option, value, length);
}
