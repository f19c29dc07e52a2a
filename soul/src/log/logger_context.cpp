#include "soul/log/logger_context.hpp"

#include <deque>

#include <boost/make_shared.hpp>

namespace soul {

namespace {

// The calling thread's stack, with a default logger at the bottom from the first use on.
std::deque<boost::shared_ptr<logger_base>>& context_stack() {
    thread_local std::deque<boost::shared_ptr<logger_base>> stack;
    if (stack.empty()) stack.push_back(boost::make_shared<logger_base>());
    return stack;
}

}  // namespace

scoped_logger_context::scoped_logger_context(boost::shared_ptr<logger_base> logger) {
    context_stack().push_back(std::move(logger));
}

scoped_logger_context::~scoped_logger_context() {
    context_stack().pop_back();
}

boost::shared_ptr<logger_base> get_logger_context() {
    return context_stack().back();
}

}  // namespace soul
