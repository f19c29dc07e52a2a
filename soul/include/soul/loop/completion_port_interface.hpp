// soul::completion_port_interface: starting overlapped transfers on the loop's completion port.
// The caller hands the request over with the call; its target receives exactly one delivery per
// started transfer. Loop's thread only.
#pragma once

#include <boost/shared_ptr.hpp>

#include "pal/windows.h"
#include "soul/loop/disposable_interface.hpp"

namespace soul {

class transfer_request;

class completion_port_interface {
public:
    // Overlapped ReadFile of up to size bytes from the request's handle.
    virtual boost::shared_ptr<disposable_interface> async_read(transfer_request* request, void* buffer, DWORD size) = 0;
    // Overlapped WriteFile of size bytes to the request's handle.
    virtual boost::shared_ptr<disposable_interface> async_write(transfer_request* request, const void* data,
                                                                DWORD size) = 0;
    // AcceptEx on the request's handle (a listening socket) into accept_socket, receiving no
    // data, with 32 bytes of room for each address in buffer; size is not used.
    virtual boost::shared_ptr<disposable_interface> async_accept(transfer_request* request, SOCKET accept_socket,
                                                                 void* buffer, DWORD size) = 0;
    // Hands the request back to its target, as a transfer that finished with no bytes and no
    // error, at the end of the loop's next step: a target with work left lets the other
    // completions go first. No system call is made. A port that is closing deletes the request
    // instead.
    virtual void queue_next_turn(transfer_request* request) = 0;

protected:
    ~completion_port_interface() = default;
};

}  // namespace soul
