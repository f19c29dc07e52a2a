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

// The kernel's numbers of the states in which a queued FIN is not yet acknowledged.
enum : unsigned char { fin_wait_1 = 4, last_ack = 9, closing = 11 };

}  // namespace

int read_tcp_send_counts(int descriptor, bool connected_itself, bool send_shut_down, tcp_send_counts& counts) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return errno;
    if (length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) return EOPNOTSUPP;
    // Queued and not yet acknowledged, and queued and not yet sent: their difference is in flight.
    int queued = 0;
    int unsent = 0;
    if (::ioctl(descriptor, SIOCOUTQ, &queued) != 0 || ::ioctl(descriptor, SIOCOUTQNSD, &unsent) != 0) return errno;
    const bool fin_unacknowledged =
        send_shut_down && (info.tcpi_state == fin_wait_1 || info.tcpi_state == last_ack || info.tcpi_state == closing);
    // The FIN counts in both queues until it is sent, and then as in flight until acknowledged.
    // The reads are not one: acknowledgements between them can leave less queued than unsent.
    long in_flight = static_cast<long>(queued) - unsent;
    if (fin_unacknowledged && unsent == 0) --in_flight;
    // The kernel counts among the acknowledged bytes the SYN of a connection this side opened, and
    // the FIN once acknowledged (the states say so in the same answer).
    std::uint64_t acknowledged = info.tcpi_bytes_acked;
    const unsigned not_data = (connected_itself ? 1u : 0u) + (send_shut_down && !fin_unacknowledged ? 1u : 0u);
    acknowledged -= acknowledged < not_data ? acknowledged : not_data;
    counts.in_flight = in_flight > 0 ? static_cast<std::uint64_t>(in_flight) : 0;
    counts.acknowledged = acknowledged;
    return 0;
}

}  // namespace pal
