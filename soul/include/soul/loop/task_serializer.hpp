// task_serializer: the one operation through which code that only posts work holds an event
// loop: queue a function to run on the loop's thread. Implementations say which threads may
// call it; the event loop accepts calls from any thread.
#pragma once

#include <string>

#include <boost/function.hpp>

class task_serializer {
public:
    virtual ~task_serializer();

    // Queues the function to run on the loop's thread; the name only appears in log lines.
    virtual void run_on_main_thread(boost::function<void()> const& function, std::string const& name) = 0;
};
