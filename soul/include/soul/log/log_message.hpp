// One finished log record as a logger hands it to its log target: time, labels, text,
// level and the restart and flush marks. A value type, filled in by the writing thread.
#pragma once

#include <string>

#include <boost/thread/xtime.hpp>

#include "soul/log/log_level.hpp"

namespace soul {

struct log_message {
    boost::xtime time{0, 0};  // when the record was written, from the family's timer
    std::string labels;       // the logger's labels, "-" when it has none
    std::string text;         // the line without its line end
    log_level level{0};
    bool restart{false};  // asks a file target to start a new file
    bool flush{false};    // set on the empty record of line_logger::flush
};

}  // namespace soul
