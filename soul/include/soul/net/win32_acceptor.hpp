// soul::win32_acceptor: the listening port of listen_tcp: keeps exactly one AcceptEx in flight on
// the loop's completion port and re-arms it before it hands an accepted socket on. A failed
// accept is no connection: it is logged and accepting goes on, after a pause when failures
// repeat. Without descriptors, a spare one held for the purpose lets it take each waiting client
// and close it at once (one line a second in the log at most), and accepting is tried again
// every 100 ms until descriptors come back. Held by boost::shared_ptr; its accept request holds it. Loop's thread only.
#pragma once

#include <vector>

#include <boost/shared_ptr.hpp>

#include "pal/windows.h"
#include "soul/log/report_limiter.hpp"
#include "soul/net/acceptor_base.hpp"
#include "soul/loop/transfer_target.hpp"

namespace soul {

class transfer_request;

class win32_acceptor : public acceptor_base, public transfer_target {
public:
    win32_acceptor(boost::shared_ptr<asyncore> core, int port, boost::shared_ptr<protocol_factory_interface> factory);
    ~win32_acceptor() override;

    // Shuts down and closes the listening socket: the accept in flight ends with 995 and no
    // new one starts.
    void dispose() override;
    void transfer_completed(transfer_request* request, DWORD error, DWORD bytes) override;

    // Issues the next accept with the request (deleted when the listening socket is closed).
    // A failure to prepare it is logged and retried after a pause.
    void start_accept(transfer_request* request);

    // The pause before the next accept after this many failures in a row (0 for the first).
    static unsigned long retry_delay(unsigned failures);

    static const unsigned accept_room = 4096;
    static const DWORD address_room = 32;

private:
    struct pending_request;

    void retry_accept(boost::shared_ptr<pending_request> pending);
    void retry_later(transfer_request* request);
    void retry_after(transfer_request* request, unsigned long milliseconds);
    // The process lacks descriptors: closes the clients waiting in the listener's queue, then
    // issues the next accept with the request a little later.
    void shed_newcomers(transfer_request* request);

    SOCKET accepted_socket_;
    std::vector<char> accept_buffer_;
    unsigned buffer_start_;
    unsigned buffer_end_;
    unsigned failures_in_a_row_;
    int spare_descriptor_;  // -1 when none could be had
    report_limiter shed_reports_;
};

}  // namespace soul
