// Holds a capture of the standard streams: the stream buffers std::cout, std::clog and
// std::cerr had before, and the sub-loggers that now receive them. Made and destroyed by
// line_logger under its family's record lock; destroying it puts the old buffers back.
#pragma once

#include <iostream>
#include <streambuf>

#include <boost/shared_ptr.hpp>

#include "soul/log/logger_base.hpp"

namespace soul {

struct captured_streams {
    std::streambuf* saved_output;
    std::streambuf* saved_clog;
    std::streambuf* saved_error;
    boost::shared_ptr<logger_base> output_logger;
    boost::shared_ptr<logger_base> clog_logger;
    boost::shared_ptr<logger_base> error_logger;

    captured_streams(boost::shared_ptr<logger_base> output, boost::shared_ptr<logger_base> clog,
                     boost::shared_ptr<logger_base> error)
        : saved_output(std::cout.rdbuf()),
          saved_clog(std::clog.rdbuf()),
          saved_error(std::cerr.rdbuf()),
          output_logger(std::move(output)),
          clog_logger(std::move(clog)),
          error_logger(std::move(error)) {}

    captured_streams(captured_streams const&) = delete;
    captured_streams& operator=(captured_streams const&) = delete;

    // Gives the streams their remembered buffers back.
    void restore() {
        std::cout.rdbuf(saved_output);
        std::clog.rdbuf(saved_clog);
        std::cerr.rdbuf(saved_error);
    }

    // The streams get their buffers back before the sub-loggers go, so a pending line that
    // a sub-logger sends on destruction lands on the restored streams.
    ~captured_streams() {
        restore();
        output_logger.reset();
        clog_logger.reset();
        error_logger.reset();
    }
};

}  // namespace soul
