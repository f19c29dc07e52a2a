// Whole runs of the quellmar program: the start-up decision (never registered, direct run,
// service run without and with a service manager), the stop by signal, tickertalk on its port,
// the log file, and a tickertalk port that cannot be opened. Every run tries the event server's
// fixed port 6300, so these tests hold the fixed-port lock.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <boost/test/unit_test.hpp>

#include "quellmar_process_support.hpp"
#include "support/tcp_test_client.hpp"

using namespace quellmar_test;

namespace {

const char soft_shutdown[] = "Message loop stopped.\n";
const char soft_shutdown_banner[] = "----------------------------\n";

// Connects to the tickertalk port once it is open, while the program runs; null when the
// program ended or the port stayed closed for 30 seconds.
std::unique_ptr<tcp_test_client> connect_when_open(child_process& program, int port) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (program.wait_for_exit(std::chrono::milliseconds(0))) return nullptr;
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<unsigned short>(port));
        const bool open = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        if (open) return std::unique_ptr<tcp_test_client>(new tcp_test_client(port));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

// One request and the reply line without its tag.
std::string ask(tcp_test_client& client, std::string const& tag, std::string const& request) {
    client.say(tag + " " + request + "\r\n");
    const std::string line = client.next_line();
    if (line.compare(0, tag.size() + 1, tag + " ") != 0) return "<not the reply> " + line;
    return line.substr(tag.size() + 1);
}

// The lines of the log records, labels and times taken off, so texts can be found across them.
std::string record_texts(std::string const& log) {
    std::string texts;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        const std::size_t labels_end = line.find("] ");
        texts += (labels_end == std::string::npos ? line : line.substr(labels_end + 2)) + "\n";
        start = end + 1;
    }
    return texts;
}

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

BOOST_FIXTURE_TEST_CASE(start_up_decides_by_the_registration_and_the_service_manager, quellmar_fixture) {
    const struct {
        const char* name;
        const char* registration;  // null: never registered
        const char* pal_service;
        int stop_signal;  // 0: it ends by itself
        int status;
        bool logs;
        const char* debug_output;  // what the debugger output holds, when not null
        const char* says;          // the error stream's text: a run that cannot start says why
    } rows[] = {
        {"never registered", nullptr, nullptr, 0, 2, false, nullptr,
         "quellmar: not registered: run quellmar --RegServer (or quellmar --Service to run it as a service)\n"},
        {"direct run", "--RegServer", nullptr, SIGTERM, 0, true, nullptr, ""},
        {"direct run, Ctrl-C", "--RegServer", nullptr, SIGINT, 0, true, nullptr, ""},
        // 1063: the program was not started by the service manager.
        {"service run without a service manager", "--Service", nullptr, 0, 1063 & 0xFF, false, nullptr,
         "quellmar: registered as a service: start it with systemctl start quellmar, or register it with quellmar "
         "--RegServer to run it by hand\n"},
        {"service run under the service manager", "--Service", "1", SIGTERM, 0, true,
         "Ticker service started as SERVICE\n", ""},
    };
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            if (row.registration != nullptr) BOOST_TEST_REQUIRE(run({row.registration})->exit_code == 0);
            environment_value forced_here("PAL_SERVICE", row.pal_service);
            const int port = free_port();
            std::unique_ptr<child_process> program = start({"--port", std::to_string(port), "--log-level", "100"});
            if (row.stop_signal != 0) {
                std::unique_ptr<tcp_test_client> client = connect_when_open(*program, port);
                BOOST_TEST_REQUIRE((client != nullptr), program->err());
                BOOST_TEST(ask(*client, "1", "AddTicker news") == "ok");
                BOOST_TEST(ask(*client, "2", "ListTickers") == "ok {5}news\n");
                // While it runs, a second one is refused.
                std::unique_ptr<child_process> second = run({"--help"});
                BOOST_TEST(second->exit_code == 1);
                BOOST_TEST(second->err() == "An instance of Nuv|Ticker Service is already running.\n");
                BOOST_TEST_REQUIRE(program->stop(row.stop_signal, std::chrono::seconds(60)));
            } else {
                BOOST_TEST_REQUIRE(program->wait_for_exit(std::chrono::seconds(60)));
            }
            BOOST_TEST(program->exit_code == row.status);
            BOOST_TEST(program->err() == row.says);
            int files = 0;
            const std::string log = record_texts(log_text(&files));
            BOOST_TEST(files == (row.logs ? 1 : 0));
            if (row.logs) {
                BOOST_TEST(log.find("Nuv | Ticker Service\n") != std::string::npos);
                BOOST_TEST(log.find(std::string(soft_shutdown) + soft_shutdown_banner +
                                    "Ticker service soft shutdown\n" + soft_shutdown_banner) != std::string::npos,
                           log);
            }
            if (row.debug_output != nullptr)
                BOOST_TEST(file_text(debug_output).find(row.debug_output) != std::string::npos);
            // Each row starts from an empty log folder and no registration.
            std::error_code ignored;
            std::filesystem::remove_all(log_folder, ignored);
            BOOST_TEST(run({"--UnregServer"})->exit_code == 0);
        }
    }
}

BOOST_FIXTURE_TEST_CASE(a_registry_folder_that_is_a_file_is_named_in_the_message, quellmar_fixture) {
    const std::string file = registry.root + "/not-a-folder";
    std::ofstream(file) << "x";
    environment_value registry_here("PAL_REGISTRY_DIR", file.c_str());
    std::unique_ptr<child_process> program = run({"--port", std::to_string(free_port())});
    BOOST_TEST(program->exit_code == 2);
    BOOST_TEST(program->err() == "quellmar: the registry folder " + file +
                                     " is not a folder, so the program's registration cannot be read: remove what is "
                                     "there, or set PAL_REGISTRY_DIR to another folder\n");
}

BOOST_FIXTURE_TEST_CASE(with_its_defaults_it_answers_tickertalk_on_6301_and_writes_its_log_file, quellmar_fixture) {
    BOOST_TEST_REQUIRE(run({"--RegServer"})->exit_code == 0);
    std::unique_ptr<child_process> program = start({});
    std::unique_ptr<tcp_test_client> client = connect_when_open(*program, 6301);
    BOOST_TEST_REQUIRE((client != nullptr), program->err());
    BOOST_TEST(ask(*client, "a", "ListTickers") == "ok");
    client.reset();
    BOOST_TEST_REQUIRE(program->stop(SIGTERM, std::chrono::seconds(60)));
    BOOST_TEST(program->exit_code == 0);
    int files = 0;
    const std::string log = record_texts(log_text(&files));
    BOOST_TEST(files == 1);
    // The header with the product information beside the program, then the loop's start and end.
    BOOST_TEST(log.find("Nuv | Ticker Service\n") != std::string::npos);
    BOOST_TEST(log.find("Version: ") != std::string::npos, log);
    BOOST_TEST(log.find("Starting message loop.\n") != std::string::npos);
    BOOST_TEST(log.find(soft_shutdown) != std::string::npos);
}

BOOST_FIXTURE_TEST_CASE(a_tickertalk_port_that_cannot_be_opened_ends_the_program_with_a_message, quellmar_fixture) {
    BOOST_TEST_REQUIRE(run({"--RegServer"})->exit_code == 0);
    // Another program listens on the port without letting others share it.
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    BOOST_REQUIRE(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    BOOST_REQUIRE(::listen(holder, 1) == 0);
    socklen_t length = sizeof address;
    BOOST_REQUIRE(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    const int port = ntohs(address.sin_port);
    std::unique_ptr<child_process> program = run({"--port", std::to_string(port)});
    ::close(holder);
    BOOST_TEST(program->exit_code == 1);
    // One line that says why, whatever the event server said before it.
    const std::string err = program->err();
    const std::size_t line = err.rfind("quellmar: ");
    BOOST_TEST_REQUIRE(line != std::string::npos, err);
    BOOST_TEST((line == 0 || err[line - 1] == '\n'), err);
    BOOST_TEST(err.find('\n', line) == err.size() - 1, err);
}

BOOST_FIXTURE_TEST_CASE(a_class_object_that_cannot_be_published_ends_the_run_with_its_code_in_the_log,
                        quellmar_fixture) {
    BOOST_TEST_REQUIRE(run({"--RegServer"})->exit_code == 0);
    // An object folder so deep that the class's socket path does not fit a socket address: COM
    // refuses the class object with the Windows error 206 as an HRESULT.
    const std::string deep_folder = registry.root + "/" + std::string(100, 'o');
    environment_value object_folder("PAL_OBJECT_DIR", deep_folder.c_str());
    std::unique_ptr<child_process> program = run({"--port", std::to_string(free_port())});
    BOOST_TEST(program->exit_code == 0xCE);
    // The reason is in the log, whole, although the process ends at once.
    BOOST_TEST(record_texts(log_text()).find("RegisterClassObjects: (0x800700ce) \n") != std::string::npos, log_text());
}

BOOST_FIXTURE_TEST_CASE(a_stop_while_clients_talk_ends_the_run_cleanly, quellmar_fixture) {
    const struct {
        const char* name;
        const char* registration;
        const char* pal_service;
        int stop_signal;
    } rows[] = {
        {"direct run, SIGTERM", "--RegServer", nullptr, SIGTERM},
        {"direct run, SIGINT", "--RegServer", nullptr, SIGINT},
        {"service run, SIGTERM", "--Service", "1", SIGTERM},
    };
    for (auto const& row : rows) {
        BOOST_TEST_REQUIRE(run({row.registration})->exit_code == 0);
        environment_value forced_here("PAL_SERVICE", row.pal_service);
        // Stopped again and again, with requests queued each time: the first runs showed the
        // fault every time.
        for (int attempt = 0; attempt < 4; ++attempt) {
            BOOST_TEST_CONTEXT(row.name << ", attempt " << attempt) {
                const int port = free_port();
                std::unique_ptr<child_process> program = start({"--port", std::to_string(port)});
                BOOST_TEST_REQUIRE((connect_when_open(*program, port) != nullptr), program->err());
                // One client reads its replies; the other never does, so its requests and
                // replies are still queued when the stop comes.
                busy_client reading(port, true);
                busy_client silent(port, false);
                // Replies came: the loop runs, and the stop is the loop's to take.
                BOOST_TEST_REQUIRE(reading.wait_for(20, 4096, std::chrono::seconds(30)));
                BOOST_TEST_REQUIRE(silent.wait_for(1, 0, std::chrono::seconds(30)));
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
        {"direct run, at once", "--RegServer", nullptr, 0},
        {"direct run, a little later", "--RegServer", nullptr, 5},
        {"service run, at once", "--Service", "1", 0},
        {"service run, a little later", "--Service", "1", 5},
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (log_text().find(soft_shutdown) == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    BOOST_TEST_REQUIRE(log_text().find(soft_shutdown) != std::string::npos);
    BOOST_TEST_REQUIRE(program->stop(SIGINT, std::chrono::seconds(60)));
    BOOST_TEST(program->exit_code == 0);
}
