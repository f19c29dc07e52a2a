// tickertalk_message_reader: the plaintalk parser of a tickertalk connection: collects each
// request's fields for the protocol as the standard accumulator does, but of a ticker name (the
// argument of "AddTicker", "DeleteTicker" and "on_ticker") keeps one byte more than the longest
// name a ticker can have. Such a name is refused all the same, and a huge one costs neither
// memory nor copying; its whole length is told. Owned by its protocol; loop thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "soul/protocol/message_accumulator.hpp"

class tickertalk_message_reader : public soul::message_accumulator {
public:
    explicit tickertalk_message_reader(soul::message_consumer* consumer);

    // The bytes a ticker name field keeps at most.
    static const std::size_t kept_name_bytes;

    void field_bytes_received(const char* bytes, unsigned length) override;
    // The length the ticker name of the request being answered had, before it was cut.
    std::size_t name_length() const { return name_length_; }

protected:
    std::size_t kept_field_bytes(std::vector<std::string> const& fields_before) override;

private:
    bool in_name_ = false;
    std::size_t name_length_ = 0;
};
