// The per-thread logger context: a stack of loggers for code that has no logger argument
// to find the logger of the work it runs in. Each thread sees only its own stack; its bottom
// entry is a default logger_base created when the thread first touches the context.
#pragma once

#include <boost/shared_ptr.hpp>

#include "soul/log/logger_base.hpp"

namespace soul {

// Pushes a logger on the calling thread's stack for the guard's lifetime; construct and
// destroy it on the same thread.
class scoped_logger_context {
public:
    explicit scoped_logger_context(boost::shared_ptr<logger_base> logger);
    ~scoped_logger_context();

    scoped_logger_context(scoped_logger_context const&) = delete;
    scoped_logger_context& operator=(scoped_logger_context const&) = delete;
};

// The top of the calling thread's stack (the default logger when nothing was pushed).
boost::shared_ptr<logger_base> get_logger_context();

}  // namespace soul
