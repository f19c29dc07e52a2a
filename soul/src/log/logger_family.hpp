// The state a root line_logger shares with all its sub-loggers: the log target, the timer
// and the capture of the standard streams. The record lock serialises the hand-over of
// records to the target (and the fallback write); it is recursive, as a target may log.
#pragma once

#include <memory>
#include <mutex>

#include <boost/shared_ptr.hpp>

#include "captured_streams.hpp"
#include "soul/log/log_message_stream_base.hpp"
#include "soul/os/timer.hpp"

namespace soul {

struct logger_family {
    boost::shared_ptr<log_message_stream_base> target;
    boost::shared_ptr<timer> shared_timer;
    std::unique_ptr<captured_streams> captured;
    std::recursive_mutex record_mutex;
};

}  // namespace soul
