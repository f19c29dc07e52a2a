#include "soul/protocol/protocol.hpp"

#include <iostream>
#include <utility>

#include "soul/net/connection.hpp"
#include "soul/log/escape_for_log.hpp"

namespace soul {

void protocol::received_data_added_to_buffer() {
    // Emptied first, so that a data_received that throws leaves no bytes to be handed on twice.
    const buffer_range unread = take_unread();
    data_received(unread);
}

void protocol::data_received(buffer_range const& data) {
    std::cout << "> ";
    quote_for_log(std::cout, data.data, data.length);
    std::cout << "\n";
}

void protocol::write(buffer_range const& data) {
    if (connection* attached = get_connection()) attached->write(data);
}

void protocol::write_string(std::string&& bytes) {
    if (connection* attached = get_connection()) attached->write_string(std::move(bytes));
}

void protocol::lose_connection() {
    if (connection* attached = get_connection()) attached->lose_connection();
}

}  // namespace soul
