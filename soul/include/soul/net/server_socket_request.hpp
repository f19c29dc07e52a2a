// soul::server_socket_request: a reusable accept request (completion key 1) for callers that
// drive accepting themselves: each accept takes a connection into a new socket of its own.
// Loop's thread only.
#pragma once

#include "pal/windows.h"
#include "soul/loop/llio_request.hpp"

namespace soul {

class server_socket_request : public llio_request {
public:
    server_socket_request(asyncore& core, HANDLE listening_socket, void (*callback)(void*), void* context);
    // Waits for an accept in progress, then closes the accepted socket when valid.
    ~server_socket_request();

    // Accepts into a new socket (the previous one is closed), the addresses written into the
    // buffer. With receive_data the first bytes are received too, which needs a buffer of
    // more than 64 bytes (std::invalid_argument otherwise).
    void accept(char* buffer, int size, bool receive_data);
    // The accepted socket; INVALID_SOCKET when none.
    SOCKET fd() const { return accepted_socket; }

protected:
    // An accept without data completes with 0 bytes: that ends in on_idle, not on_end_of_data.
    void on_zero_transferred() override;

private:
    SOCKET accepted_socket;
};

}  // namespace soul
