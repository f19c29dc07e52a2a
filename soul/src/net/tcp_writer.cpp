#include "soul/net/tcp_writer.hpp"

#include <stdexcept>

#include <boost/make_shared.hpp>

#include "soul/net/tcp_win32_connection.hpp"
#include "soul/loop/transfer_request.hpp"
#include "soul/os/win32_error.hpp"

namespace soul {

void tcp_writer::transfer_finished_at_once(transfer_request* request, DWORD bytes) {
    if (bytes == 0) {
        // Nothing went out: the packet reports it as for any write.
        request->report_with_packet();
        return;
    }
    // The bytes are with the system: the output may move on, and the next write need not wait
    // for this one's packet.
    connection_.write_ended();
    connection_.bytes_written(static_cast<int>(bytes));
}

void tcp_writer::transfer_completed(transfer_request* request, DWORD error, DWORD bytes) {
    // The delivery holds the connection for this call; the kept request must not.
    request->release_target();
    const bool taken_already = request->finished_at_once();
    connection_.keep_write_request(request);
    if (taken_already) {
        // Its bytes counted as written when it was issued; a close that waits for the output
        // to drain may go now.
        if (connection_.socket() != INVALID_SOCKET) connection_.check_write_or_close();
        return;
    }
    connection_.write_ended();
    if (error != 0) {
        connection_.connection_lost(boost::make_shared<osutil::win32::win32_error>("tcp write", error));
        return;
    }
    if (bytes == 0) {
        connection_.connection_lost(boost::make_shared<std::runtime_error>("connection lost during write"));
        return;
    }
    connection_.bytes_written(static_cast<int>(bytes));
    connection_.check_write_or_close();
}

}  // namespace soul
