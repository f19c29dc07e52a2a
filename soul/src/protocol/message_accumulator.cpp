#include "soul/protocol/message_accumulator.hpp"

#include <utility>

namespace soul {

message_accumulator::message_accumulator(message_consumer* consumer) : fields_held_(0), consumer_(consumer) {}

void message_accumulator::field_bytes_received(const char* bytes, unsigned length) {
    current_field_.append(bytes, length);
}

boost::shared_ptr<message_parser_interface> message_accumulator::field_ended() {
    fields_held_ += current_field_.capacity();
    fields_.push_back(std::move(current_field_));
    current_field_.clear();
    return boost::shared_ptr<message_parser_interface>();
}

std::size_t message_accumulator::held_bytes() const {
    return fields_held_ + current_field_.capacity();
}

void message_accumulator::last_field_ended() {
    fields_.push_back(std::move(current_field_));
    current_field_.clear();
    // Taken out first: the next message starts empty even when the consumer throws.
    std::vector<std::string> message;
    message.swap(fields_);
    fields_.swap(spare_fields_);
    fields_held_ = 0;
    if (consumer_ != nullptr) consumer_->process_message(message);
    // The room of this message's vector serves a later one.
    message.clear();
    if (spare_fields_.capacity() < message.capacity()) spare_fields_.swap(message);
}

}  // namespace soul
