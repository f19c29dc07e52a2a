// Shows the event dispatcher waking up: a helper thread sets a notify event after a short delay
// and later posts WM_QUIT to the main thread, which steps the dispatcher and prints each step.
#include <chrono>
#include <iostream>
#include <thread>

#include <boost/make_shared.hpp>

#include "pal/windows.h"
#include "soul/loop/event_dispatcher.hpp"
#include "soul/log/logger_base.hpp"
#include "soul/loop/notify_event.hpp"
#include "soul/os/program_usage.hpp"

namespace {

// A notify event that says so when the dispatcher serves it.
class announced_event : public soul::notify_event {
public:
    using soul::notify_event::notify_event;
    void on_signalled() override {
        std::cout << "  the notify event is signalled: resetting it" << std::endl;
        soul::notify_event::on_signalled();
    }
};

}  // namespace

const char usage_text[] =
    "Usage: dispatcher_demo\n"
    "Shows the event dispatcher waking up: a helper thread sets a notify event after a short\n"
    "delay and later posts WM_QUIT to the main thread, which steps the dispatcher and prints each\n"
    "step. Takes no arguments but --help, which shows this text.\n";

int main(int argc, char** argv) {
    const int answered = soul::answer_usage_without_arguments(argc, argv, "dispatcher_demo", usage_text);
    if (answered >= 0) return answered;
    soul::event_dispatcher dispatcher(boost::make_shared<soul::logger_base>());
    announced_event notify(dispatcher);

    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // gives this thread its message queue
    const DWORD main_thread = GetCurrentThreadId();

    std::thread helper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::cout << "helper: setting the notify event" << std::endl;
        SetEvent(notify.get_handle());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::cout << "helper: posting WM_QUIT to the main thread" << std::endl;
        PostThreadMessageW(main_thread, WM_QUIT, 0, 0);
    });

    int step = 0;
    while (!dispatcher.quit_signalled()) {
        ++step;
        std::cout << "step " << step << ": waiting up to 200 ms" << std::endl;
        bool served = dispatcher.process(200);
        std::cout << "step " << step << ": " << (served ? "served" : "timed out") << std::endl;
    }
    helper.join();
    std::cout << "quit signalled after " << step << " steps" << std::endl;
    return 0;
}
