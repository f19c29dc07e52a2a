// Whether Windows Sockets is started (WSAStartup counted more often than WSACleanup): the
// socket calls and name look-ups refuse to work with 10093 otherwise. Any thread.
#pragma once

namespace pal {

// True when started; false with the last error 10093 otherwise.
bool winsock_started();

}  // namespace pal
