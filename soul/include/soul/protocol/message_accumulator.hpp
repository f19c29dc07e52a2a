// soul::message_accumulator: the standard plaintalk parser: collects the fields of a message
// and hands them to its consumer when the message ends. Used on the reading protocol's thread.
#pragma once

#include <string>
#include <vector>

#include "soul/protocol/message_consumer.hpp"
#include "soul/protocol/message_parser_interface.hpp"

namespace soul {

class message_accumulator : public message_parser_interface {
public:
    explicit message_accumulator(message_consumer* consumer);

    void field_bytes_received(const char* bytes, unsigned length) override;
    // Keeps the field; returns no parser.
    boost::shared_ptr<message_parser_interface> field_ended() override;
    // Keeps the last field (also an empty one) and hands the message to the consumer; the
    // next message starts empty even when the consumer throws.
    void last_field_ended() override;
    // The storage of the fields collected so far.
    std::size_t held_bytes() const override;

private:
    std::vector<std::string> fields_;
    // An empty vector whose room the next message takes, so that collecting fields does not
    // allocate for every message.
    std::vector<std::string> spare_fields_;
    std::size_t fields_held_;  // storage of fields_
    std::string current_field_;
    message_consumer* consumer_;  // not owned
};

}  // namespace soul
