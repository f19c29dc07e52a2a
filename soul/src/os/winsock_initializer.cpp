#include "soul/os/winsock_initializer.hpp"

#include "pal/windows.h"
#include "soul/os/socket_error.hpp"

namespace soul {
namespace net {

winsock_initializer::winsock_initializer() {
    WSADATA data;
    // The start-up reports its failure as its result; the thread's socket error is not set.
    const int result = WSAStartup(MAKEWORD(2, 2), &data);
    if (result != 0) throw socket_error("Couldn't initialize Winsocks", result);
}

winsock_initializer::~winsock_initializer() {
    WSACleanup();
}

}  // namespace net
}  // namespace soul
