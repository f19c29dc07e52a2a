// soul::message_accumulator: the standard plaintalk parser: collects the fields of a message
// and hands them to its consumer when the message ends. A derived parser may keep only the
// start of a field whose length it knows to be bounded, so that a long one costs no memory and
// no copying. Used on the reading protocol's thread.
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
    // Drops the message and hands the consumer the fields ended before the bad count.
    void message_refused() override;
    // The storage of the fields collected so far.
    std::size_t held_bytes() const override;

protected:
    // A field starts after `fields_before` (none at the start of a message): the bytes kept of
    // it; what follows them in that field is passed over as it arrives. Every byte, unless a
    // derived parser keeps fewer.
    virtual std::size_t kept_field_bytes(std::vector<std::string> const& fields_before);

private:
    // The next field starts: its bound is asked for.
    void start_field();

    std::vector<std::string> fields_;
    // An empty vector whose room the next message takes, so that collecting fields does not
    // allocate for every message.
    std::vector<std::string> spare_fields_;
    std::size_t fields_held_;  // storage of fields_
    std::string current_field_;
    std::size_t current_field_room_;  // bytes of the current field kept at most
    message_consumer* consumer_;      // not owned
};

}  // namespace soul
