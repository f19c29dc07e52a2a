// Holds a capture of the standard streams: the stream buffers std::cout, std::clog and
// std::cerr had before, and the sub-loggers that now receive them. Made and destroyed by
// line_logger under its family's record lock; destroying it puts the old buffers back.
#pragma once

#include <iostream>
#include <streambuf>
#include <utility>

#include <boost/shared_ptr.hpp>

#include "soul/log/logger_base.hpp"

namespace soul {

class captured_streams {
public:
    // Remembers the buffers the streams have now; the loggers are those that will receive them.
    captured_streams(boost::shared_ptr<logger_base> output, boost::shared_ptr<logger_base> clog,
                     boost::shared_ptr<logger_base> error)
        : saved_output_(std::cout.rdbuf()),
          saved_clog_(std::clog.rdbuf()),
          saved_error_(std::cerr.rdbuf()),
          output_logger_(std::move(output)),
          clog_logger_(std::move(clog)),
          error_logger_(std::move(error)) {}

    captured_streams(captured_streams const&) = delete;
    captured_streams& operator=(captured_streams const&) = delete;

    // The streams get their buffers back before the sub-loggers go, so a pending line that
    // a sub-logger sends on destruction lands on the restored streams.
    ~captured_streams() {
        restore();
        output_logger_.reset();
        clog_logger_.reset();
        error_logger_.reset();
    }

    // Gives the streams their remembered buffers back.
    void restore() {
        std::cout.rdbuf(saved_output_);
        std::clog.rdbuf(saved_clog_);
        std::cerr.rdbuf(saved_error_);
    }

    // The buffer std::cout had before the capture.
    std::streambuf* saved_output() const { return saved_output_; }

private:
    std::streambuf* saved_output_;
    std::streambuf* saved_clog_;
    std::streambuf* saved_error_;
    boost::shared_ptr<logger_base> output_logger_;
    boost::shared_ptr<logger_base> clog_logger_;
    boost::shared_ptr<logger_base> error_logger_;
};

}  // namespace soul
