// soul::queued_task: one unit of work for the event loop's thread, a function and the name that
// log lines show for it. A value type, kept in the loop's heap of timed tasks.
#pragma once

#include <string>

#include <boost/function.hpp>

namespace soul {

struct queued_task {
    std::string name;
    boost::function<void()> function;
};

}  // namespace soul
