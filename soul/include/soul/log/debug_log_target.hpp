// The debugger output target: "[labels] text" and a line end for every record, whatever its
// level, to OutputDebugStringA; no time prefix. Used on the writing thread.
#pragma once

#include "soul/log/log_message_stream_base.hpp"

namespace soul {

class debug_log_target : public log_message_stream_base {
public:
    void write_message(log_message& message) override;
};

}  // namespace soul
