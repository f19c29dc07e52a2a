// How far a connected TCP descriptor's sending has gone, counted as Windows counts it for
// SIO_TCP_INFO: data bytes sent and not yet acknowledged, and data bytes the peer acknowledged
// (the connection's SYN and FIN are no data). Pure functions over the kernel's figures; any
// thread, with the socket's lock held so that no shutdown comes between the reads.
#pragma once

#include <cstdint>

namespace pal {

struct tcp_send_counts {
    std::uint64_t in_flight;     // sent, not yet acknowledged
    std::uint64_t acknowledged;  // since the connection began
};

// Reads the counts of the descriptor. `connected_itself`: the socket connected, so the kernel's
// acknowledged bytes count its SYN; `send_shut_down`: its FIN is queued. 0, or the errno of the
// failed read (EOPNOTSUPP for a kernel that does not count acknowledged bytes).
int read_tcp_send_counts(int descriptor, bool connected_itself, bool send_shut_down, tcp_send_counts& counts);

}  // namespace pal
