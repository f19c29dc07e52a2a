// Test helper: the largest send buffer the system grows a TCP socket's to, which bounds what the
// system holds for a peer that reads nothing. Any thread.
#pragma once

#include <cstddef>
#include <fstream>

// The third value of /proc/sys/net/ipv4/tcp_wmem; 16 MiB when it cannot be read.
inline std::size_t largest_tcp_send_buffer() {
    std::ifstream limits("/proc/sys/net/ipv4/tcp_wmem");
    std::size_t least = 0;
    std::size_t initial = 0;
    std::size_t largest = 0;
    if (limits >> least >> initial >> largest) return largest;
    return 16 * 1024 * 1024;
}
