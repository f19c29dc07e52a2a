// The service's event server run as the service runs it, on a loop of its own on a second
// thread, with two log listeners connected over TCP from the case's own loop: one for the plain
// form of the events and one for the time-to-live form. Events sent before a listener connects
// are not replayed to it; every later event reaches each listener once, as one line, in the form
// it asked for.

#include <atomic>
#include <string>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/test/unit_test.hpp>
#include <boost/thread/condition.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "case_logger.hpp"
#include "fake_karvex_hub.hpp"
#include "service/app_core.hpp"
#include "service/event_server_instance.hpp"
#include "soul/buffer_range.hpp"
#include "soul/client_factory_base.hpp"
#include "soul/connect_tcp.hpp"
#include "soul/connector_base.hpp"
#include "soul/line_receiver.hpp"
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
        app->event_server->send_log_event("log_a_format1", "log_a_format2");
        app->event_server->send_log_event("log_b_format1", "log_b_format2");
        {
            boost::mutex::scoped_lock lock(mutex);
            initialized = true;
        }
        condition.notify_one();
    }

    // The task "send".
    void send_log(std::string text, std::string text_with_ttl) {
        app->event_server->send_log_event(text, text_with_ttl);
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

// Waits, at most ten seconds, until the predicate holds under the object's mutex.
template <class Predicate>
bool wait_on_thread(core_on_thread_base& thread, Predicate predicate) {
    boost::mutex::scoped_lock lock(thread.mutex);
    const boost::system_time until = boost::get_system_time() + boost::posix_time::seconds(10);
    while (!predicate()) {
        if (!thread.condition.timed_wait(lock, until)) return predicate();
    }
    return true;
}

}  // namespace

void test_send_log() {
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

    const bool published = wait_on_thread(*thread, [thread] { return bool(thread->core); });
    BOOST_REQUIRE(published);
    {
        boost::mutex::scoped_lock lock(thread->mutex);
        server_loop = thread->core;
    }

    server_loop->run_on_main_thread(boost::bind(&core_on_thread_base::initialize, thread), "init");
    // The listeners connect only once the server listens.
    const bool initialized = wait_on_thread(*thread, [thread] { return thread->initialized; });
    BOOST_REQUIRE(initialized);

    soul::asyncore core;
    const boost::shared_ptr<log_receiver_factory> factory2 = boost::make_shared<log_receiver_factory>("TICKER TTL\r\n");
    soul::connect_tcp(core.get_shared_ptr(), factory2, "127.0.0.1", "6300");
    const boost::shared_ptr<log_receiver_factory> factory1 = boost::make_shared<log_receiver_factory>("TICKER\r\n");
    soul::connect_tcp(core.get_shared_ptr(), factory1, "127.0.0.1", "6300");

    wait_until(core, [&] { return factory1->proto && factory2->proto; });
    BOOST_REQUIRE(factory1->proto);
    BOOST_CHECK(factory1->proto);
    BOOST_CHECK_EQUAL(factory1->proto->got, "");
    BOOST_REQUIRE(factory2->proto);
    BOOST_CHECK(factory2->proto);
    BOOST_CHECK_EQUAL(factory2->proto->got, "");

    // A listener counts for the server once the server has accepted its connection, which may
    // come after the client saw itself connected. Numbered probe events go out until both
    // listeners have the latest one; events arrive in order, so none is still on its way then.
    const auto ends_with = [](std::string const& got, std::string const& line) {
        return got.size() >= line.size() && got.compare(got.size() - line.size(), line.size(), line) == 0;
    };
    bool probed = false;
    for (int probe = 0; probe < 20 && !probed; ++probe) {
        const std::string plain = "probe" + std::to_string(probe);
        const std::string with_ttl = "probe_ttl" + std::to_string(probe);
        server_loop->run_on_main_thread(boost::bind(&core_on_thread_base::send_log, thread, plain, with_ttl), "send");
        const auto both = [&] {
            return ends_with(factory1->proto->got, plain + "\n") && ends_with(factory2->proto->got, with_ttl + "\n");
        };
        wait_until(core, both);
        probed = both();
    }
    BOOST_REQUIRE(probed);
    factory1->proto->got.clear();
    factory2->proto->got.clear();

    for (char x = 'c'; x <= 'y'; ++x) {
        const std::string name = std::string("log_") + x;
        const std::string first = name + "_format1";
        const std::string second = name + "_format2";
        server_loop->run_on_main_thread(boost::bind(&core_on_thread_base::send_log, thread, first, second), "send");
        wait_until(core, [&] { return factory1->proto->got == first + "\n" && factory2->proto->got == second + "\n"; });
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
