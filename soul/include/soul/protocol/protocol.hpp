// soul::protocol: a byte-stream protocol: everything received goes to data_received at once,
// and it writes and drops its connection through the connection attached to it.
// Loop's thread only.
#pragma once

#include <string>

#include "soul/net/base_protocol.hpp"
#include "soul/loop/buffer_range.hpp"

namespace soul {

class protocol : public base_protocol {
public:
    protocol() = default;
    explicit protocol(unsigned half_size) : base_protocol(half_size) {}

    // Hands the unread bytes to data_received, then empties the buffer.
    void received_data_added_to_buffer() override;
    // Writes "> ", the quoted form of the bytes and a line end to std::cout.
    virtual void data_received(buffer_range const& data);

    // The connection's write; nothing without a connection.
    void write(buffer_range const& data);
    // The connection's write_string, which may keep the string itself; nothing without a
    // connection.
    void write_string(std::string&& bytes);
    // The connection's lose_connection; nothing without a connection.
    void lose_connection();
};

}  // namespace soul
