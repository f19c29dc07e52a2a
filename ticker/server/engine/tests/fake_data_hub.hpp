// A data hub for runs of the quellmar program and the demo in other processes: it listens on a
// loopback port the system chooses, answers every request (its lines up to an empty one) with an
// HTTP/1.0 response holding the one message it was given and the hub's separator, or with a
// whole stream as it is (a sample of a hub's), and then keeps the connection open, as a hub does
// between updates. It serves on a thread of its own; the test thread makes it, reads its URL and
// request count, and destroys it, which ends the thread and closes every connection.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <boost/test/unit_test.hpp>

namespace quellmar_test {

// The whole of what a hub sends in answer to a request, its response headers included.
struct hub_stream {
    std::string bytes;
};

class fake_data_hub {
public:
    explicit fake_data_hub(std::string const& message)
        : fake_data_hub(
              hub_stream{"HTTP/1.0 200 OK\r\nContent-Type: text/xml; charset=UTF-8\r\nConnection: Keep-Alive\r\n\r\n"
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
                         message + "\n---KarvexSeparator---\n"}) {}
    explicit fake_data_hub(hub_stream const& stream) : response_(stream.bytes) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        BOOST_REQUIRE(listener_ >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        BOOST_REQUIRE(::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0);
        BOOST_REQUIRE(::listen(listener_, 16) == 0);
        BOOST_REQUIRE(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        port_ = ntohs(address.sin_port);
        BOOST_REQUIRE(::pipe2(wake_, O_CLOEXEC) == 0);
        thread_ = std::thread([this] { serve(); });
    }
    ~fake_data_hub() {
        const char stop = 0;
        if (::write(wake_[1], &stop, 1) != 1) ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(wake_[0]);
        ::close(wake_[1]);
        ::close(listener_);
    }
    fake_data_hub(fake_data_hub const&) = delete;
    fake_data_hub& operator=(fake_data_hub const&) = delete;

    // A subscribe URL that names this hub.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/groups?id_node=default"; }
    // How many requests it has answered.
    int requests() const { return requests_; }

private:
    struct peer {
        int fd;
        std::string received;
    };

    void serve() {
        std::vector<peer> peers;
        for (;;) {
            std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (peer const& each : peers) watched.push_back({each.fd, POLLIN, 0});
            if (::poll(watched.data(), watched.size(), -1) < 0) continue;
            if (watched[0].revents != 0) break;
            if (watched[1].revents != 0) {
                const int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (accepted >= 0) peers.push_back({accepted, std::string()});
            }
            for (std::size_t i = 2; i < watched.size(); ++i) {
                if (watched[i].revents == 0) continue;
                peer& each = peers[i - 2];
                char bytes[4096];
                const ssize_t got = ::recv(each.fd, bytes, sizeof bytes, 0);
                if (got <= 0) {
                    ::close(each.fd);
                    each.fd = -1;
                    continue;
                }
                each.received.append(bytes, static_cast<std::size_t>(got));
                const std::size_t end = each.received.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                each.received.erase(0, end + 4);
                for (std::size_t sent = 0; sent < response_.size();) {
                    const ssize_t put = ::send(each.fd, response_.data() + sent, response_.size() - sent, MSG_NOSIGNAL);
                    if (put <= 0) break;
                    sent += static_cast<std::size_t>(put);
                }
                ++requests_;
            }
            std::vector<peer> open;
            for (peer& each : peers)
                if (each.fd >= 0) open.push_back(each);
            peers.swap(open);
        }
        for (peer const& each : peers) ::close(each.fd);
    }

    std::string response_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

}  // namespace quellmar_test
