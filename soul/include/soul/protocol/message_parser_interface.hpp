// soul::message_parser_interface: receives the fields of a plaintalk message as the reader
// splits them, possibly in several pieces per field. Used on the reading protocol's thread.
#pragma once

#include <cstddef>

#include <boost/shared_ptr.hpp>

namespace soul {

class message_parser_interface {
public:
    virtual ~message_parser_interface() = default;

    // The next bytes of the current field.
    virtual void field_bytes_received(const char* bytes, unsigned length) = 0;
    // The current field is complete and a space followed; a non-empty result parses the rest
    // of the message.
    virtual boost::shared_ptr<message_parser_interface> field_ended() = 0;
    // The last field of the message is complete (line feed).
    virtual void last_field_ended() = 0;
    // The message held a count that is not all digits and has ended (line feed): nothing of it
    // is to be acted on, and the next message starts afresh.
    virtual void message_refused() = 0;
    // Storage kept for the message being read; none here.
    virtual std::size_t held_bytes() const { return 0; }
};

}  // namespace soul
