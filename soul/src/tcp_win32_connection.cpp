/*
 * Win32 completion-port flavour of the TCP connection. Each read or write is a new
 * transfer_request on the socket, queued on the loop's completion port and tied to a tcp_reader or
 * tcp_writer made from shared_from_this. Only one write is outstanding at a time, guarded by
 * write_in_progress.
 */
#include "soul/tcp_win32_connection.hpp"

#include <boost/make_shared.hpp>

#include "soul/asyncore.hpp"
#include "soul/completion_port_interface.hpp"
#include "soul/tcp_reader.hpp"
#include "soul/tcp_writer.hpp"
#include "soul/transfer_request.hpp"

namespace soul {

tcp_win32_connection::tcp_win32_connection(tcp_connection_parameters& parameters)
    : tcp_connection_base(parameters), write_in_progress(false) {}

tcp_win32_connection::~tcp_win32_connection() = default;

void tcp_win32_connection::start_write_transfer_if_not_already_started() {
    if (write_in_progress) {
        if (logs(95)) log(95) << "Write operation already in progress.\n";
        return;
    }
    if (socket == INVALID_SOCKET) return;
    // The bytes stay where they are until the write completes: later writes go to later blocks.
    const buffer_range pending = next_write();
    // With nothing to send, the flag stays clear so that the next write can start a transfer.
    if (pending.length == 0) return;
    write_in_progress = true;
    // The writer holds the connection, so the connection outlives the transfer.
    boost::shared_ptr<tcp_writer> writer = boost::make_shared<tcp_writer>(shared_from_this());
    transfer_request* request = new transfer_request(core, reinterpret_cast<HANDLE>(socket), writer);
    core->get_completion_port().async_write(request, pending.data, pending.length);
}

bool tcp_win32_connection::write_in_flight() const { return write_in_progress; }

void tcp_win32_connection::start_reading() {
    boost::shared_ptr<tcp_reader> reader = boost::make_shared<tcp_reader>(shared_from_this());
    reader->start_read(new transfer_request(core, reinterpret_cast<HANDLE>(socket), reader));
}

}  // namespace soul
