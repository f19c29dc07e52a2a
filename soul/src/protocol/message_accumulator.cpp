#include "soul/protocol/message_accumulator.hpp"

#include <algorithm>
#include <utility>

namespace soul {

// The first field of a message (its tag) is kept whole: no field comes before it, so no
// derived parser can tell anything of it.
message_accumulator::message_accumulator(message_consumer* consumer)
    : fields_held_(0), current_field_room_(std::string::npos), consumer_(consumer) {}

void message_accumulator::field_bytes_received(const char* bytes, unsigned length) {
    if (current_field_.size() >= current_field_room_) return;
    current_field_.append(bytes, std::min<std::size_t>(length, current_field_room_ - current_field_.size()));
}

boost::shared_ptr<message_parser_interface> message_accumulator::field_ended() {
    fields_held_ += current_field_.capacity();
    fields_.push_back(std::move(current_field_));
    current_field_.clear();
    start_field();
    return boost::shared_ptr<message_parser_interface>();
}

std::size_t message_accumulator::kept_field_bytes(std::vector<std::string> const&) {
    return std::string::npos;
}

void message_accumulator::start_field() {
    current_field_room_ = kept_field_bytes(fields_);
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
    start_field();
    if (consumer_ != nullptr) consumer_->process_message(message);
    // The room of this message's vector serves a later one.
    message.clear();
    if (spare_fields_.capacity() < message.capacity()) spare_fields_.swap(message);
}

void message_accumulator::message_refused() {
    current_field_.clear();
    std::vector<std::string> before;
    before.swap(fields_);
    fields_held_ = 0;
    start_field();
    if (consumer_ != nullptr) consumer_->process_refused_message(before);
}

}  // namespace soul
