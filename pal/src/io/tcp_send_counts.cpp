#include "io/tcp_send_counts.h"

// The kernel's own layout of TCP_INFO, which counts acknowledged bytes; the C library's
// <netinet/tcp.h> has an older one, so nothing here may include it.
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>

namespace pal {

namespace {

// Whether the FIN that a shutdown queued still waits for its acknowledgement. While the connection
// lives, its state says so in the same answer as the acknowledged bytes; the queues are read apart
// from them and may have moved since.
bool fin_unacknowledged(tcp_send_figures const& figures) {
    if (!figures.send_shut_down) return false;
    switch (figures.state) {
    case tcp_state::fin_wait_1:
    case tcp_state::last_ack:
    case tcp_state::closing: return true;
    case tcp_state::closed:
        // A reset or a failure closed it, perhaps before the FIN was even sent. Nothing moves any
        // more, so the queues hold with the state: the FIN took the last sequence number, and was
        // acknowledged only if nothing queued waits for an acknowledgement.
        return figures.queued > 0;
    default: return false;
    }
}

}  // namespace

tcp_send_counts count_tcp_sending(tcp_send_figures const& figures) {
    const bool fin_waits = fin_unacknowledged(figures);
    // The FIN counts in both queues until it is sent, and then as in flight until acknowledged.
    // The reads are not one: acknowledgements between them can leave less queued than unsent.
    long in_flight = figures.queued - figures.unsent;
    if (fin_waits && figures.unsent == 0) --in_flight;
    // The kernel counts among the acknowledged bytes the SYN of a connection this side opened, and
    // the FIN once acknowledged.
    std::uint64_t acknowledged = figures.bytes_acked;
    const unsigned not_data = (figures.connected_itself ? 1u : 0u) + (figures.send_shut_down && !fin_waits ? 1u : 0u);
    acknowledged -= acknowledged < not_data ? acknowledged : not_data;
    return {in_flight > 0 ? static_cast<std::uint64_t>(in_flight) : 0, acknowledged};
}

int read_tcp_send_counts(int descriptor, bool connected_itself, bool send_shut_down, tcp_send_counts& counts) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return errno;
    if (length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) return EOPNOTSUPP;
    // Queued and not yet acknowledged, and queued and not yet sent: their difference is in flight.
    int queued = 0;
    int unsent = 0;
    if (::ioctl(descriptor, SIOCOUTQ, &queued) != 0 || ::ioctl(descriptor, SIOCOUTQNSD, &unsent) != 0) return errno;
    counts = count_tcp_sending({queued, unsent, info.tcpi_bytes_acked, static_cast<tcp_state>(info.tcpi_state),
                                connected_itself, send_shut_down});
    return 0;
}

}  // namespace pal
