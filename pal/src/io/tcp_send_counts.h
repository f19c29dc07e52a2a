// How far a connected TCP descriptor's sending has gone, counted as Windows counts it for
// SIO_TCP_INFO: data bytes sent and not yet acknowledged, and data bytes the peer acknowledged
// (the connection's SYN and FIN are no data). The count is a pure function over the kernel's
// figures; any thread, the read with the socket's lock held so that no shutdown comes between.
#pragma once

#include <cstdint>

namespace pal {

struct tcp_send_counts {
    std::uint64_t in_flight;     // sent, not yet acknowledged
    std::uint64_t acknowledged;  // since the connection began
};

// The kernel's numbers of the TCP states the count tells apart.
enum class tcp_state : unsigned char {
    established = 1,
    fin_wait_1 = 4,
    fin_wait_2 = 5,
    closed = 7,
    close_wait = 8,
    last_ack = 9,
    closing = 11,
};

// What the kernel tells of a descriptor's sending, and what the socket knows of itself.
struct tcp_send_figures {
    long queued;                // SIOCOUTQ: written and not yet acknowledged, a queued FIN included
    long unsent;                // SIOCOUTQNSD: written and not yet sent, a queued FIN included
    std::uint64_t bytes_acked;  // the sequence numbers the peer acknowledged, SYN and FIN included
    tcp_state state;            // read in the same answer as bytes_acked
    bool connected_itself;      // the socket connected, so bytes_acked counts its SYN
    bool send_shut_down;        // a shutdown of its sending queued a FIN (after a reset, one is
                                // refused and queues none)
};

tcp_send_counts count_tcp_sending(tcp_send_figures const& figures);

// Reads the counts of the descriptor. 0, or the errno of the failed read (EOPNOTSUPP for a
// kernel that does not count acknowledged bytes).
int read_tcp_send_counts(int descriptor, bool connected_itself, bool send_shut_down, tcp_send_counts& counts);

}  // namespace pal
