#include "soul/net/server_socket_request.hpp"

#include <stdexcept>

#include "soul/net/scoped_socket.hpp"
#include "soul/net/socket_functions.hpp"

namespace soul {

namespace {

const DWORD address_room = 32;
// What the two address areas take from an accept buffer that also receives data.
const int address_areas = 2 * static_cast<int>(address_room);

}  // namespace

server_socket_request::server_socket_request(asyncore& core, HANDLE listening_socket, void (*callback)(void*),
                                             void* context)
    : llio_request(core, listening_socket, callback, context), accepted_socket_(INVALID_SOCKET) {}

server_socket_request::~server_socket_request() {
    try {
        force_idle();
    } catch (...) {
        // The base's destructor waits again and logs what fails.
    }
    net::close_socket(accepted_socket_);
}

void server_socket_request::accept(char* buffer, int size, bool receive_data) {
    // The data part is what the addresses leave of the buffer; there must be some.
    if (receive_data && size <= address_areas)
        throw std::invalid_argument("server_socket_request::accept: buffer too small to receive data");
    SOCKET next = net::create_tcp_socket();
    net::close_socket(accepted_socket_);
    accepted_socket_ = next;
    const DWORD receive_length = receive_data ? static_cast<DWORD>(size - address_areas) : 0;
    const BOOL result = AcceptEx(reinterpret_cast<SOCKET>(handle()), accepted_socket_, buffer, receive_length,
                                 address_room, address_room, nullptr, this);
    update_state(result, "AcceptEx");
}

void server_socket_request::on_zero_transferred() {
    if (idle()) on_idle();
}

}  // namespace soul
