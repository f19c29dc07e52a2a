#include "socketserver/tickertalk_message_reader.hpp"

#include "channels/channel_names.hpp"

const std::size_t tickertalk_message_reader::kept_name_bytes = longest_ticker_name + 1;

tickertalk_message_reader::tickertalk_message_reader(soul::message_consumer* consumer)
    : soul::message_accumulator(consumer) {}

void tickertalk_message_reader::field_bytes_received(const char* bytes, unsigned length) {
    if (in_name_) name_length_ += length;
    soul::message_accumulator::field_bytes_received(bytes, length);
}

std::size_t tickertalk_message_reader::kept_field_bytes(std::vector<std::string> const& fields_before) {
    // The tag, the command, then the name. The length of the last name read stays while the
    // request is answered: the next request's first field starts before that.
    const std::string* command = fields_before.size() == 2 ? &fields_before[1] : nullptr;
    in_name_ = command != nullptr && (*command == "AddTicker" || *command == "DeleteTicker" || *command == "on_ticker");
    if (!in_name_) return std::string::npos;
    name_length_ = 0;
    return kept_name_bytes;
}
