// The plain console target: "[labels] text" and a line end for every record, whatever its
// level, written with WriteConsoleA to standard error below level 40 and to standard output
// otherwise. Off a console the text is lost without an error. Used on the writing thread.
#pragma once

#include "soul/log/log_message_stream_base.hpp"

namespace soul {

class standard_log_stream : public log_message_stream_base {
public:
    void write_message(log_message& message) override;
};

}  // namespace soul
