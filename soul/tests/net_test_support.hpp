// Helpers for the TCP and protocol tests: a logger family that keeps every record with its
// labels, protocols and factories that record what they are told, and peers on plain sockets.
// Used on the test's own thread (a peer thread only touches its own socket).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <functional>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/test/unit_test.hpp>

#include "pal/windows.h"
#include "soul/asyncore.hpp"
#include "soul/client_factory_base.hpp"
#include "soul/connection.hpp"
#include "soul/connector_base.hpp"
#include "soul/logger_base.hpp"
#include "soul/protocol.hpp"
#include "soul/protocol_factory_base.hpp"

namespace net_test {

struct record {
    std::string labels;
    int level;
    std::string text;
};

// The records of one logger family, in the order they were made.
struct record_list {
    std::vector<record> records;

    // Records of the level whose text contains the part.
    int count(int level, std::string const& part) const {
        int found = 0;
        for (record const& r : records)
            if (r.level == level && r.text.find(part) != std::string::npos) ++found;
        return found;
    }
    // Records of any level whose text contains the part.
    int count(std::string const& part) const {
        int found = 0;
        for (record const& r : records)
            if (r.text.find(part) != std::string::npos) ++found;
        return found;
    }
    // The first record whose text contains the part (an empty record when none).
    record find(std::string const& part) const {
        for (record const& r : records)
            if (r.text.find(part) != std::string::npos) return r;
        return record{std::string(), -1, std::string()};
    }
};

// Everything up to a line end is one record of the level last asked for.
class record_buffer : public std::streambuf {
public:
    record_buffer(std::shared_ptr<record_list> list, std::string labels) : list_(std::move(list)), labels_(labels) {}
    int level = 0;

protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) return 0;
        if (c == '\n') {
            list_->records.push_back(record{labels_, level, pending_});
            pending_.clear();
        } else {
            pending_ += static_cast<char>(c);
        }
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        for (std::streamsize i = 0; i < n; ++i) overflow(static_cast<unsigned char>(s[i]));
        return n;
    }

private:
    std::shared_ptr<record_list> list_;
    std::string labels_;
    std::string pending_;
};

// Accepts levels up to its own; sub-loggers add their name to the labels ("parent/name").
class recording_logger : public soul::logger_base {
public:
    explicit recording_logger(int accepted = 100, std::string labels = "root",
                              std::shared_ptr<record_list> list = std::make_shared<record_list>())
        : list(list), labels(labels), accepted_(accepted), buffer_(list, labels), stream_(&buffer_) {}

    bool should_log(log_level level) const override { return level <= accepted_; }
    std::ostream& stream(log_level level) override {
        buffer_.level = level;
        return stream_;
    }
    boost::shared_ptr<soul::logger_base> create_sublogger(std::string const& name, log_level level) override {
        return boost::make_shared<recording_logger>(level == -1 ? accepted_ : static_cast<int>(level),
                                                    labels + "/" + name, list);
    }

    std::shared_ptr<record_list> list;
    std::string labels;

private:
    int accepted_;
    record_buffer buffer_;
    std::ostream stream_;
};

// A protocol that keeps what it receives and counts what it is told.
class recording_protocol : public soul::protocol {
public:
    void connection_made() override {
        ++made;
        soul::protocol::connection_made();
    }
    void data_received(soul::buffer_range const& data) override {
        received.append(data.data, data.length);
        if (on_data) on_data(*this);
    }
    void connection_lost() override { ++lost; }

    void send(std::string const& text) { write(soul::buffer_range(text.data(), static_cast<unsigned>(text.size()))); }

    std::string received;
    int made = 0;
    int lost = 0;
    std::function<void(recording_protocol&)> on_data;
};

// A server-side factory of recording protocols, keeping each one it built.
class recording_factory : public soul::protocol_factory_base {
public:
    boost::shared_ptr<soul::base_protocol> build_protocol() override {
        boost::shared_ptr<recording_protocol> built_protocol = boost::make_shared<recording_protocol>();
        if (prepare) prepare(*built_protocol);
        built.push_back(built_protocol);
        return built_protocol;
    }
    std::vector<boost::shared_ptr<recording_protocol>> built;
    std::function<void(recording_protocol&)> prepare;
};

// A client-side factory that keeps its reports and may act on them.
class recording_client_factory : public soul::client_factory_base {
public:
    boost::shared_ptr<soul::base_protocol> build_protocol() override {
        boost::shared_ptr<recording_protocol> built_protocol = boost::make_shared<recording_protocol>();
        if (prepare) prepare(*built_protocol);
        built.push_back(built_protocol);
        return built_protocol;
    }
    void client_connection_failed(boost::shared_ptr<soul::connector_base> connector,
                                  boost::shared_ptr<std::exception> reason) override {
        failures.push_back(reason ? reason->what() : "");
        if (on_failed) on_failed(connector);
    }
    void client_connection_lost(boost::shared_ptr<soul::connector_base> connector,
                                boost::shared_ptr<std::exception> reason) override {
        losses.push_back(reason ? reason->what() : "");
        if (on_lost) on_lost(connector);
    }

    std::vector<boost::shared_ptr<recording_protocol>> built;
    std::vector<std::string> failures;
    std::vector<std::string> losses;
    std::function<void(recording_protocol&)> prepare;
    std::function<void(boost::shared_ptr<soul::connector_base>)> on_failed;
    std::function<void(boost::shared_ptr<soul::connector_base>)> on_lost;
};

// Steps the loop (50 ms waits) until done() holds; false when it did not within the time.
inline bool step_until(soul::asyncore& loop, std::function<bool()> const& done, int seconds = 30) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        loop.process(50);
    }
    return true;
}

// Steps the loop for a while, for "nothing more happens" checks.
inline void step_for(soul::asyncore& loop, int milliseconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) loop.process(20);
}

inline sockaddr_in loopback_address(unsigned short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

inline unsigned short port_of(SOCKET s) {
    sockaddr_in bound{};
    int length = sizeof bound;
    BOOST_REQUIRE_EQUAL(getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    return ntohs(bound.sin_port);
}

// A blocking client socket connected to the loopback port; Windows Sockets must be started.
inline SOCKET connect_client(unsigned short port) {
    SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
    BOOST_REQUIRE(s != INVALID_SOCKET);
    sockaddr_in target = loopback_address(port);
    BOOST_REQUIRE_EQUAL(connect(s, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
    return s;
}

// Everything the socket receives until the peer closes (or the connection fails).
inline std::string receive_all(SOCKET s) {
    std::string all;
    char buffer[65536];
    for (;;) {
        int n = recv(s, buffer, static_cast<int>(sizeof buffer), 0);
        if (n <= 0) return all;
        all.append(buffer, static_cast<std::size_t>(n));
    }
}

// Closes the socket so that the peer sees a reset: data is left unread in it first (the peer
// must have written some).
inline void close_with_unread_data(SOCKET s) {
    char probe;
    recv(s, &probe, 1, MSG_PEEK);  // waits until the peer's bytes are there
    closesocket(s);
}

}  // namespace net_test
