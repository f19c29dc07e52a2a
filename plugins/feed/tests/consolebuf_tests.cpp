// The console redirect: std::clog's text reaches the host's console byte for byte, a buffer on a
// console handle (here a pseudo-terminal put on standard error) frames its writes with its
// colour, redirects come and go in any order of destruction, also while another thread logs,
// and two threads may log at once.
#include <boost/test/unit_test.hpp>

#include "consolebuf.hpp"
#include "nuv/stand_in.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// std::clog's buffer at the start, on standard error. Cases that redirect std::clog give it back
// this one, not the log stream switch that a redirect puts there, so that the switch never keeps
// a buffer of theirs that is gone.
std::streambuf* const standard_clog = std::clog.rdbuf();

// Puts a raw pseudo-terminal on standard error for the life of the fixture.
struct terminal_on_stderr {
    int master = -1, slave = -1, saved = -1;

    terminal_on_stderr() {
        BOOST_REQUIRE(openpty(&master, &slave, nullptr, nullptr, nullptr) == 0);
        termios t;
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        saved = dup(2);
        dup2(slave, 2);
    }
    ~terminal_on_stderr() {
        dup2(saved, 2);
        close(saved);
        close(slave);
        close(master);
    }

    // What reached the terminal until it has been quiet for 100 ms (at most 5 s in all).
    std::string output() {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) break;
            char buffer[4096];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }
};

}  // namespace

// The host's console record, empty at the start and at the end of a case.
struct host_console {
    host_console() { nuvhost::reset(); }
    ~host_console() { nuvhost::reset(); }
};

BOOST_FIXTURE_TEST_CASE(log_text_reaches_the_hosts_console_byte_for_byte, terminal_on_stderr) {
    host_console console_record;
    std::clog.rdbuf(standard_clog);
    {
        soul::consolebuf console;
        std::clog << "Gr\xc3\xbc\xc3\x9f"
                     "e \xe2\x82\xac\n";
        std::clog.put('x');
        std::clog << "\xff\xc3 cut\n"
                  << "later line\n";
        BOOST_TEST(std::clog.good());
    }
    BOOST_TEST(nuvhost::console_text() ==
               "Gr\xc3\xbc\xc3\x9f"
               "e \xe2\x82\xac\nx\xff\xc3 cut\nlater line\n");
    // Nothing went to the terminal of the process's standard error while redirected; once the
    // redirect is gone, the text goes there again.
    std::clog << "after\n" << std::flush;
    BOOST_TEST(output() == "after\n");
    BOOST_TEST(nuvhost::console_text().find("after") == std::string::npos);
    std::clog.rdbuf(standard_clog);
}

BOOST_FIXTURE_TEST_CASE(colour_frames_each_write_and_no_colour_leaves_it, terminal_on_stderr) {
    soul::consolebuf plain(GetStdHandle(STD_ERROR_HANDLE), 0);
    std::ostream(&plain) << "plain";
    BOOST_TEST(output() == "plain");
    soul::consolebuf red(GetStdHandle(STD_ERROR_HANDLE), FOREGROUND_RED | FOREGROUND_INTENSITY);
    std::ostream(&red) << "red";
    const std::string coloured = output();
    BOOST_TEST(coloured.find("red") != std::string::npos);
    BOOST_TEST(coloured.front() == '\x1b');
    BOOST_TEST(coloured.back() == 'm');
}

// Three redirects as three loaded plug-ins make them; whatever order they go in, std::clog's
// text never reaches one that is gone, and at last reaches the buffer it had before.
BOOST_AUTO_TEST_CASE(redirects_unchain_in_any_order) {
    const int orders[][3] = {{2, 1, 0}, {0, 1, 2}, {1, 0, 2}, {1, 2, 0}, {0, 2, 1}, {2, 0, 1}};
    for (auto const& order : orders) {
        std::ostringstream sink;
        std::clog.rdbuf(sink.rdbuf());
        std::unique_ptr<soul::consolebuf> buffers[3];
        for (auto& b : buffers) b.reset(new soul::consolebuf);
        for (int i : order) {
            buffers[i].reset();
            std::clog << "still safe\n";  // ASan catches a write into a destroyed buffer
        }
        std::clog.rdbuf(standard_clog);
        BOOST_TEST(sink.str() == "still safe\n");  // only the last write found no console between
    }
}

namespace {

// Counts the lines written to it; one thread at a time writes (the log stream switch's lock).
struct line_counter : std::streambuf {
    long lines = 0;
    int_type overflow(int_type ch) override {
        if (ch == '\n') ++lines;
        return traits_type::not_eof(ch);
    }
    std::streamsize xsputn(const char* text, std::streamsize n) override {
        lines += std::count(text, text + n, '\n');
        return n;
    }
};

}  // namespace

// Redirects made and removed while another thread logs without pause, as when feed plug-ins are
// loaded and unloaded while the receive thread reports datagrams: no write reaches a redirect
// that is gone (AddressSanitizer catches one), and every line reaches the host's console or the
// buffer std::clog had before.
BOOST_FIXTURE_TEST_CASE(redirects_may_go_while_another_thread_logs, host_console) {
    line_counter before;
    std::clog.rdbuf(&before);
    std::unique_ptr<soul::consolebuf> first(new soul::consolebuf);
    std::atomic<bool> done(false);
    std::atomic<long> written(0);
    std::thread writer([&] {
        for (; !done; ++written) std::clog << "line\n";
    });
    // The redirects change only once the writer runs, however late a loaded machine starts it.
    while (written == 0) std::this_thread::yield();
    for (int round = 0; round < 20000; ++round) {
        std::unique_ptr<soul::consolebuf> redirect(new soul::consolebuf);
        // The first one goes in the middle of the chain every other round, and comes back.
        if (round % 2 == 0)
            first.reset();
        else
            first.reset(new soul::consolebuf);
        redirect.reset();
    }
    first.reset();
    done = true;
    writer.join();
    std::clog.rdbuf(standard_clog);
    const std::string console = nuvhost::console_text();
    const long on_console = std::count(console.begin(), console.end(), '\n');
    BOOST_TEST(on_console + before.lines == written.load());
    BOOST_TEST(written.load() > 0);
}

BOOST_FIXTURE_TEST_CASE(two_threads_may_log_at_once, host_console) {
    std::string text;
    {
        soul::consolebuf console;
        auto writer = [] {
            for (int i = 0; i < 200; ++i) std::clog << std::string("0123456789\n");
        };
        std::thread a(writer), b(writer);
        a.join();
        b.join();
        text = nuvhost::console_text();
    }
    BOOST_TEST(text.size() == 2u * 200u * 11u);
    std::string whole_lines;
    for (int i = 0; i < 400; ++i) whole_lines += "0123456789\n";
    BOOST_TEST(text == whole_lines);
}
