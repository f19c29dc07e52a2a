// The service's event server run as the service runs it, on a loop of its own on a second
// thread, with two log listeners connected over TCP from the case's own loop: one for the plain
// form of the events and one for the time-to-live form. Events sent before a listener connects
// are not replayed to it; every later event reaches each listener once, as one line, in the form
// it asked for.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/test/unit_test.hpp>
#include <boost/thread/condition.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "case_logger.hpp"
#include "service/app_core.hpp"
#include "service/event_server_instance.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/loop/buffer_range.hpp"
#include "soul/protocol/client_factory_base.hpp"
#include "soul/net/connect_tcp.hpp"
#include "soul/net/connector_base.hpp"
#include "soul/protocol/line_receiver.hpp"
#include "varnick_cases.hpp"

namespace {

// Runs a loop on a thread of its own and the object under exercise on that loop. Made with new,
// handed to the thread, and deleted by it when the loop ends.
struct core_on_thread_base {
    core_on_thread_base() : quit(false), initialized(false), logger(make_case_logger("core_on_thread")) {}
    // Virtual, as the thread deletes the object through this type.
    virtual ~core_on_thread_base() = default;

    virtual event_server_instance* create() = 0;

    // The thread's work: the loop, stepped until quit is set.
    void run() {
        soul::asyncore loop;
        {
            boost::mutex::scoped_lock lock(mutex);
            core = loop.get_shared_ptr();
        }
        condition.notify_one();
        while (!quit) loop.process(10000);
        // The event server and the wiring object go with the loop, on this thread.
        app.reset();
        server.reset();
        boost::mutex::scoped_lock lock(mutex);
        core.reset();
    }

    // The task "init": the event server, the wiring object around it, and two events that no
    // listener can receive yet.
    void initialize() {
        server.reset(create());
        app = boost::make_shared<app_core>(core, server, logger, 6302, false);
        app->event_server()->send_log_event("log_a_format1", "log_a_format2");
        app->event_server()->send_log_event("log_b_format1", "log_b_format2");
        {
            boost::mutex::scoped_lock lock(mutex);
            initialized = true;
        }
        condition.notify_one();
    }

    // The task "send".
    void send_log(std::string text, std::string text_with_ttl) {
        app->event_server()->send_log_event(text, text_with_ttl);
    }

    // The task that ends the loop; it runs on the loop, which then sees quit.
    void stop() { quit = true; }

    boost::shared_ptr<soul::asyncore> core;  // guarded by mutex
    boost::mutex mutex;
    boost::condition condition;
    std::atomic<bool> quit;
    bool initialized;  // guarded by mutex
    boost::shared_ptr<app_core> app;
    boost::shared_ptr<event_server_instance> server;
    boost::shared_ptr<soul::logger_base> logger;
};

template <class T>
struct core_on_thread : core_on_thread_base {
    T* create() override { return new T(core, logger); }
};

void core_on_thread_entry(core_on_thread_base* object) {
    object->run();
    delete object;
}

// A log listener: sends its greeting when connected and keeps every line it receives.
class log_receiver_protocol : public soul::line_receiver {
public:
    log_receiver_protocol() : soul::line_receiver('\n') {}

    void connection_made() override {
        write(soul::buffer_range(greeting.data(), static_cast<unsigned>(greeting.size())));
    }
    void line_received(const char* line, unsigned length) override {
        got.append(line, length);
        got += "\n";
    }

    std::string got;
    std::string greeting;
};

class log_receiver_factory : public soul::client_factory_base {
public:
    explicit log_receiver_factory(std::string greeting) : greeting(greeting) {}

    boost::shared_ptr<soul::base_protocol> build_protocol() override {
        proto = boost::make_shared<log_receiver_protocol>();
        proto->greeting = greeting;
        return proto;
    }
    // A listener that cannot connect, or loses its connection, is left as it is.
    void client_connection_failed(boost::shared_ptr<soul::connector_base>, boost::shared_ptr<std::exception>) override {
    }
    void client_connection_lost(boost::shared_ptr<soul::connector_base>, boost::shared_ptr<std::exception>) override {}

    boost::shared_ptr<log_receiver_protocol> proto;
    std::string greeting;
};

typedef std::chrono::steady_clock case_clock;

// The whole case gets this long. A broken event server makes every wait of the case run out;
// the cases after it must still have their turn, and report, within the suite's time limit.
const std::chrono::seconds case_time_limit(20);

// Waits until the predicate holds under the object's mutex, at most until the deadline.
template <class Predicate>
bool wait_on_thread(core_on_thread_base& thread, case_clock::time_point deadline, Predicate predicate) {
    boost::mutex::scoped_lock lock(thread.mutex);
    while (!predicate()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - case_clock::now());
        if (left.count() <= 0 || !thread.condition.timed_wait(lock, boost::posix_time::milliseconds(left.count())))
            return predicate();
    }
    return true;
}

// The suite's waiting idiom (the condition first, then a loop step of a growing limit), cut
// short at the deadline.
template <class Condition>
void wait_until_before(soul::asyncore& core, case_clock::time_point deadline, Condition condition) {
    for (unsigned long attempt = 0; attempt < 100; ++attempt) {
        if (condition()) return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - case_clock::now());
        if (left.count() <= 0) return;
        core.process(std::min<unsigned long>(attempt, static_cast<unsigned long>(left.count())));
    }
}

// Whether the text is the lines stem + first ... stem + last for some first: the probes a
// listener got from the first one sent after the server counted it on, and nothing else.
bool only_probes_up_to(std::string const& got, std::string const& stem, int last) {
    std::string expected;
    for (int first = last; first >= 0; --first) {
        expected.insert(0, stem + std::to_string(first) + "\n");
        if (got == expected) return true;
    }
    return false;
}

}  // namespace

void test_send_log() {
    const case_clock::time_point deadline = case_clock::now() + case_time_limit;
    core_on_thread_base* thread = new core_on_thread<event_server_instance>;
    boost::thread runner(boost::bind(&core_on_thread_entry, thread));
    boost::shared_ptr<soul::asyncore> server_loop;
    // Stops the second loop and waits for its thread when the case ends, whichever way it ends;
    // a thread that never published its loop is left to itself.
    struct stopper {
        boost::shared_ptr<soul::asyncore>& loop;
        core_on_thread_base* thread;
        boost::thread& runner;
        ~stopper() {
            if (!loop) {
                runner.detach();
                return;
            }
            loop->run_on_main_thread(boost::bind(&core_on_thread_base::stop, thread), "stop");
            loop.reset();
            runner.join();
        }
    } stop_at_end{server_loop, thread, runner};

    const bool published = wait_on_thread(*thread, deadline, [thread] { return bool(thread->core); });
    BOOST_REQUIRE(published);
    {
        boost::mutex::scoped_lock lock(thread->mutex);
        server_loop = thread->core;
    }

    server_loop->run_on_main_thread(boost::bind(&core_on_thread_base::initialize, thread), "init");
    // The listeners connect only once the server listens.
    const bool initialized = wait_on_thread(*thread, deadline, [thread] { return thread->initialized; });
    BOOST_REQUIRE(initialized);

    soul::asyncore core;
    const boost::shared_ptr<log_receiver_factory> factory2 = boost::make_shared<log_receiver_factory>("TICKER TTL\r\n");
    soul::connect_tcp(core.get_shared_ptr(), factory2, "127.0.0.1", "6300");
    const boost::shared_ptr<log_receiver_factory> factory1 = boost::make_shared<log_receiver_factory>("TICKER\r\n");
    soul::connect_tcp(core.get_shared_ptr(), factory1, "127.0.0.1", "6300");

    wait_until_before(core, deadline, [&] { return factory1->proto && factory2->proto; });
    BOOST_REQUIRE(factory1->proto);
    BOOST_CHECK(factory1->proto);
    BOOST_CHECK_EQUAL(factory1->proto->got, "");
    BOOST_REQUIRE(factory2->proto);
    BOOST_CHECK(factory2->proto);
    BOOST_CHECK_EQUAL(factory2->proto->got, "");

    // A listener counts for the server once the server has accepted its connection, which may
    // come after the client saw itself connected. Numbered probe events go out until both
    // listeners have the latest one; events arrive in order, so none is still on its way then.
    // Each listener then holds the probes sent since the server counted it, and nothing else:
    // an event from before it connected, replayed, would stand in front of them.
    const auto ends_with = [](std::string const& got, std::string const& line) {
        return got.size() >= line.size() && got.compare(got.size() - line.size(), line.size(), line) == 0;
    };
    bool probed = false;
    int probe = 0;
    for (; probe < 20 && !probed; ++probe) {
        const std::string plain = "probe" + std::to_string(probe);
        const std::string with_ttl = "probe_ttl" + std::to_string(probe);
        server_loop->run_on_main_thread(boost::bind(&core_on_thread_base::send_log, thread, plain, with_ttl), "send");
        const auto both = [&] {
            return ends_with(factory1->proto->got, plain + "\n") && ends_with(factory2->proto->got, with_ttl + "\n");
        };
        wait_until_before(core, deadline, both);
        probed = both();
    }
    BOOST_REQUIRE(probed);
    BOOST_CHECK_MESSAGE(only_probes_up_to(factory1->proto->got, "probe", probe - 1),
                        "the plain listener got more than the probes:\n"
                            << factory1->proto->got);
    BOOST_CHECK_MESSAGE(only_probes_up_to(factory2->proto->got, "probe_ttl", probe - 1),
                        "the TTL listener got more than the probes:\n"
                            << factory2->proto->got);
    factory1->proto->got.clear();
    factory2->proto->got.clear();

    for (char x = 'c'; x <= 'y'; ++x) {
        const std::string name = std::string("log_") + x;
        const std::string first = name + "_format1";
        const std::string second = name + "_format2";
        server_loop->run_on_main_thread(boost::bind(&core_on_thread_base::send_log, thread, first, second), "send");
        wait_until_before(core, deadline, [&] {
            return factory1->proto->got == first + "\n" && factory2->proto->got == second + "\n";
        });
        BOOST_REQUIRE(factory1->proto);
        BOOST_CHECK(factory1->proto);
        // Each listener received this event once, as one line, in the form it asked for.
        BOOST_CHECK_EQUAL(factory1->proto->got, first + "\n");
        factory1->proto->got.clear();
        BOOST_REQUIRE(factory2->proto);
        BOOST_CHECK(factory2->proto);
        BOOST_CHECK_EQUAL(factory2->proto->got, second + "\n");
        factory2->proto->got.clear();
    }
}
