// Waiting for a program a test started to listen: connects a tcp_test_client to the port once it
// is open, while the program runs. One test thread only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "support/child_process.hpp"
#include "support/tcp_test_client.hpp"

// Connects to the port once it is open, while the program runs; null when the program ended or
// the port stayed closed for 30 seconds.
inline std::unique_ptr<tcp_test_client> connect_when_open(child_process& program, int port) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (program.wait_for_exit(std::chrono::milliseconds(0))) return nullptr;
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<unsigned short>(port));
        const bool open = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        if (open) return std::unique_ptr<tcp_test_client>(new tcp_test_client(port));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}
