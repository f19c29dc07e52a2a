// The state a root line_logger shares with all its sub-loggers: the log target, the timer
// and the capture of the standard streams. The record lock serialises the hand-over of
// records to the target (and the fallback write); it is recursive, as a target may log.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include <boost/shared_ptr.hpp>

#include "captured_streams.hpp"
#include "soul/log/log_message_stream_base.hpp"
#include "soul/os/timer.hpp"

namespace soul {

class logger_family {
public:
    // A family with no target yet, timed by the timer.
    explicit logger_family(boost::shared_ptr<timer> shared_timer) : shared_timer_(std::move(shared_timer)) {}

    // The record lock; the target and the capture are read and changed only under it.
    std::recursive_mutex& record_mutex() { return record_mutex_; }

    // Set at construction, never changed.
    boost::shared_ptr<timer> const& shared_timer() const { return shared_timer_; }

    // Under the record lock.
    boost::shared_ptr<log_message_stream_base> const& target() const { return target_; }
    void set_target(boost::shared_ptr<log_message_stream_base> target) { target_ = std::move(target); }
    // The capture of the standard streams; null when there is none. Under the record lock.
    captured_streams* captured() const { return captured_.get(); }
    void start_capture(std::unique_ptr<captured_streams> captured) { captured_ = std::move(captured); }
    // Ends the capture: the caller gets it, to restore the streams and then destroy it.
    std::unique_ptr<captured_streams> end_capture() { return std::move(captured_); }

private:
    boost::shared_ptr<log_message_stream_base> target_;
    boost::shared_ptr<timer> shared_timer_;
    std::unique_ptr<captured_streams> captured_;
    std::recursive_mutex record_mutex_;
};

}  // namespace soul
