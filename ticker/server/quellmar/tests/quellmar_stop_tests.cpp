// Stops of the quellmar program at the edges of a run: while clients keep it busy (one reads its
// replies, one never does), before its loop runs, and a second stop during its tear-down; and
// every kind of stop, the hang-up of its terminal too, while it serves a ticker. Each run ends
// with 0 and the soft shutdown in its log. Every run tries the event server's fixed port 6300, so
// these tests hold the fixed-port lock.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <boost/test/unit_test.hpp>

#include "quellmar_process_support.hpp"

using namespace quellmar_test;

namespace {

// Waits until the text is in the file; false when it is not within the time.
bool wait_for_text(std::string const& path, std::string const& text, std::chrono::seconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (file_text(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A tickertalk client that keeps the service busy: one thread sends batches of requests that
// make, fill, list and delete tickers, without waiting for their replies; a second one reads the
// replies, unless the client is one that never reads. Plain threads: no test checks run on them.
class busy_client {
public:
    busy_client(int port, bool reads) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<unsigned short>(port));
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (!connected_) return;
        sender_ = std::thread([this] { send_batches(); });
        if (reads) reader_ = std::thread([this] { read_replies(); });
    }
    ~busy_client() {
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        if (sender_.joinable()) sender_.join();
        if (reader_.joinable()) reader_.join();
        ::close(fd_);
    }
    busy_client(busy_client const&) = delete;
    busy_client& operator=(busy_client const&) = delete;

    // Whether it is connected and has sent this many batches and, when it reads, has received
    // this many bytes of replies, within the time.
    bool wait_for(long batches, long reply_bytes, std::chrono::seconds patience) const {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (connected_ && (batches_ < batches || received_ < reply_bytes) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return connected_ && batches_ >= batches && received_ >= reply_bytes;
    }

private:
    void send_batches() {
        for (long n = 0; !stopping_; ++n) {
            std::string batch;
            for (int i = 0; i < 20; ++i) {
                const std::string ticker = "t" + std::to_string((n + i) % 5);
                batch += "1 AddTicker " + ticker + "\r\n2 on_ticker " + ticker +
                         " AddGroupFromText quotes weather {4}Rain crawl {0} {0} body 0 Weather {0}\r\n"
                         "3 ListTickers\r\n4 DeleteTicker " +
                         ticker + "\r\n";
            }
            // A client that does not read stops here once the service's output fills up.
            for (std::size_t sent = 0; sent < batch.size();) {
                const ssize_t put = ::send(fd_, batch.data() + sent, batch.size() - sent, MSG_NOSIGNAL);
                if (put <= 0) return;
                sent += static_cast<std::size_t>(put);
            }
            ++batches_;
        }
    }
    void read_replies() {
        char bytes[65536];
        for (ssize_t got; (got = ::recv(fd_, bytes, sizeof bytes, 0)) > 0;) received_ += got;
    }

    int fd_;
    bool connected_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<long> batches_{0};
    std::atomic<long> received_{0};
    std::thread sender_;
    std::thread reader_;
};

}  // namespace

BOOST_FIXTURE_TEST_CASE(a_stop_while_clients_talk_ends_the_run_cleanly, quellmar_fixture) {
    const struct {
        const char* name;
        const char* registration;
        const char* pal_service;
        int stop_signal;
        int attempts;
    } rows[] = {
        {"direct run, SIGTERM", "--RegServer", nullptr, SIGTERM, 4},
        {"direct run, SIGINT", "--RegServer", nullptr, SIGINT, 3},
        {"service run, SIGTERM", "--Service", "1", SIGTERM, 3},
    };
    for (auto const& row : rows) {
        BOOST_TEST_REQUIRE(run({row.registration})->exit_code == 0);
        environment_value forced_here("PAL_SERVICE", row.pal_service);
        // Stopped again and again, with requests queued each time.
        for (int attempt = 0; attempt < row.attempts; ++attempt) {
            BOOST_TEST_CONTEXT(row.name << ", attempt " << attempt) {
                const int port = free_port();
                std::unique_ptr<child_process> program = start({"--port", std::to_string(port)});
                BOOST_TEST_REQUIRE((connect_when_open(*program, port) != nullptr), program->err());
                // One client reads its replies; the other never does, so its requests and
                // replies are still queued when the stop comes.
                busy_client reading(port, true);
                busy_client silent(port, false);
                // Replies came: the loop runs, and the stop is the loop's to take. The bound is
                // for a service that never answers: a loaded machine under ThreadSanitizer has
                // taken more than 30 s for these batches.
                const std::chrono::minutes patience(3);
                BOOST_TEST_REQUIRE(reading.wait_for(20, 4096, patience));
                BOOST_TEST_REQUIRE(silent.wait_for(1, 0, patience));
                BOOST_TEST_REQUIRE(program->stop(row.stop_signal, std::chrono::seconds(60)));
                BOOST_TEST(program->exit_code == 0, program->err());
                BOOST_TEST(record_texts(log_text()).find("Ticker service soft shutdown\n") != std::string::npos);
                std::error_code ignored;
                std::filesystem::remove_all(log_folder, ignored);
            }
        }
    }
}

BOOST_FIXTURE_TEST_CASE(a_stop_before_the_loop_runs_ends_the_start_up_cleanly, quellmar_fixture) {
    const struct {
        const char* name;
        const char* registration;
        const char* pal_service;
        int delay_ms;  // after the loop is made, before the stop
    } rows[] = {
        {"direct run, at once", "--RegServer", nullptr, 0},   {"direct run, a little later", "--RegServer", nullptr, 3},
        {"direct run, later", "--RegServer", nullptr, 10},    {"service run, at once", "--Service", "1", 0},
        {"service run, a little later", "--Service", "1", 3}, {"service run, later", "--Service", "1", 10},
    };
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            BOOST_TEST_REQUIRE(run({row.registration})->exit_code == 0);
            environment_value forced_here("PAL_SERVICE", row.pal_service);
            std::error_code ignored;
            std::filesystem::remove(debug_output, ignored);
            // At level 100 the loop's construction is logged to the debugger output: the stop
            // comes while the servers are being made, well before the loop runs.
            std::unique_ptr<child_process> program =
                start({"--port", std::to_string(free_port()), "--log-level", "100"});
            BOOST_TEST_REQUIRE(wait_for_text(debug_output, "Constructing asyncore.", std::chrono::seconds(30)));
            std::this_thread::sleep_for(std::chrono::milliseconds(row.delay_ms));
            BOOST_TEST_REQUIRE(program->stop(SIGTERM, std::chrono::seconds(60)));
            BOOST_TEST(program->exit_code == 0, program->err());
            BOOST_TEST(record_texts(log_text())
                               .find(std::string(soft_shutdown) + soft_shutdown_banner +
                                     "Ticker service soft shutdown\n") != std::string::npos,
                       log_text());
            std::filesystem::remove_all(log_folder, ignored);
        }
    }
}

BOOST_FIXTURE_TEST_CASE(a_second_stop_during_the_tear_down_does_not_cut_it_short, quellmar_fixture) {
    BOOST_TEST_REQUIRE(run({"--RegServer"})->exit_code == 0);
    const int port = free_port();
    std::unique_ptr<child_process> program = start({"--port", std::to_string(port)});
    std::unique_ptr<tcp_test_client> client = connect_when_open(*program, port);
    BOOST_TEST_REQUIRE((client != nullptr), program->err());
    // A reply: the loop runs, and the first stop is the loop's to take.
    BOOST_TEST_REQUIRE(ask(*client, "1", "ListTickers") == "ok");
    program->send(SIGTERM);
    // The loop has stopped; the direct run's tear-down pauses a second before it ends.
    BOOST_TEST_REQUIRE(wait_for_log(soft_shutdown, std::chrono::seconds(30)));
    BOOST_TEST_REQUIRE(program->stop(SIGINT, std::chrono::seconds(60)));
    BOOST_TEST(program->exit_code == 0);
}

// Every stop ends a run that serves a ticker with 0 and the soft shutdown in its log, and leaves
// none of its named objects behind: SIGTERM and SIGINT; SIGHUP, as when the SSH session it runs
// in drops; and the hang-up itself, its terminal gone (the kernel sends the hang-up to the
// terminal's session, and the program's console writes fail from then on).
BOOST_FIXTURE_TEST_CASE(every_stop_of_a_serving_run_leaves_no_objects_behind, quellmar_fixture) {
    const struct {
        const char* name;
        const char* registration;
        const char* pal_service;
        int stop_signal;  // 0: its terminal hangs up
    } rows[] = {
        {"direct run, SIGTERM", "--RegServer", nullptr, SIGTERM},
        {"direct run, SIGINT", "--RegServer", nullptr, SIGINT},
        {"direct run, SIGHUP", "--RegServer", nullptr, SIGHUP},
        {"direct run, its terminal hangs up", "--RegServer", nullptr, 0},
        {"service run, SIGHUP", "--Service", "1", SIGHUP},
    };
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            BOOST_TEST_REQUIRE(run({row.registration})->exit_code == 0);
            environment_value forced_here("PAL_SERVICE", row.pal_service);
            pseudo_terminal console;
            const int port = free_port();
            const words arguments{"--port", std::to_string(port)};
            const bool on_terminal = row.stop_signal == 0;
            std::unique_ptr<child_process> program =
                on_terminal ? start_on(console, arguments, true) : start(arguments);
            // What the run wrote on its error stream; its terminal is no file to read back.
            const auto errors = [&] { return on_terminal ? std::string("(on the terminal)") : program->err(); };
            std::unique_ptr<tcp_test_client> client = connect_when_open(*program, port);
            BOOST_TEST_REQUIRE((client != nullptr), errors());
            BOOST_TEST(ask(*client, "1", "AddTicker news") == "ok");
            // The ticker's channel objects are there while it runs.
            BOOST_TEST(object_files(objects.folder).size() >= 4u);
            if (on_terminal) {
                ::close(console.controller);
                console.controller = -1;
            } else {
                program->send(row.stop_signal);
            }
            BOOST_TEST_REQUIRE(program->wait_for_exit(std::chrono::seconds(60)));
            BOOST_TEST(program->exit_code == 0, errors());
            BOOST_TEST(record_texts(log_text())
                               .find(std::string(soft_shutdown) + soft_shutdown_banner +
                                     "Ticker service soft shutdown\n") != std::string::npos,
                       log_text());
            const std::vector<std::string> left = object_files(objects.folder);
            for (std::string const& file : left) BOOST_TEST_MESSAGE("left behind: " << file);
            BOOST_TEST(left.empty());
            std::error_code ignored;
            std::filesystem::remove_all(log_folder, ignored);
        }
    }
}
