// The log target interface: receives the finished records of a logger family.
// A family hands records over one at a time under its record lock, on the writing thread;
// a target may log again from inside write_message (the record then arrives nested).
#pragma once

#include "soul/log/log_message.hpp"

namespace soul {

class log_message_stream_base {
public:
    virtual ~log_message_stream_base() = default;
    virtual void write_message(log_message& message) = 0;
};

}  // namespace soul
