/*
 * Checks the console calls of the Windows API layer on Linux: the standard handles, console calls
 * with the standard streams on a pipe or on a pseudo terminal, and where OutputDebugStringA writes
 * as PAL_DEBUG_OUTPUT changes. Each console test points the standard streams at a pipe or terminal
 * through a scoped standard_streams_swap. It records results inside that scope and checks them
 * only after the scope ends. The terminal tests call read_available right after each call, so each
 * piece of output is tied to the call that made it.
 */
#include <boost/test/unit_test.hpp>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "pal/windows.h"
#include "support/private_debug_output.h"
#include "support/pseudo_terminal.h"

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string file_contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// PAL_DEBUG_OUTPUT names a file of a private folder while the fixture lives.
struct debug_output_fixture : private_debug_output {
    // The base gets the name pal-console; the debug test uses its file member as the target and
    // its root member as the FIFO's folder.
    debug_output_fixture() : private_debug_output("pal-console") {}
};

}  // namespace

// Standard output must be a usable handle, the same on every call and distinct from standard
// error; an id that names no standard stream gives INVALID_HANDLE_VALUE.
BOOST_AUTO_TEST_CASE(standard_handles_are_stable) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    BOOST_CHECK(output != INVALID_HANDLE_VALUE && output != nullptr);
    BOOST_CHECK(GetStdHandle(STD_OUTPUT_HANDLE) == output);
    BOOST_CHECK(GetStdHandle(STD_ERROR_HANDLE) != output);
    // Clearing the error first shows that ERROR_INVALID_PARAMETER comes from the bad GetStdHandle
    // call and not from anything earlier.
    SetLastError(0);
    BOOST_CHECK(GetStdHandle(static_cast<DWORD>(-13)) == INVALID_HANDLE_VALUE);
    BOOST_CHECK_EQUAL(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Off a terminal the console calls fail as on a redirected Windows handle, writing nothing.
BOOST_AUTO_TEST_CASE(console_calls_fail_off_a_terminal) {
    int pipe_ends[2];
    BOOST_REQUIRE(::pipe(pipe_ends) == 0);
    BOOL wrote, coloured, titled;
    // written starts at 99, so the later check proves that the failed write sets it to 0.
    DWORD write_error, colour_error, title_length, title_error, written = 99;
    {
        standard_streams_swap swap(pipe_ends[1]);
        wrote = WriteConsoleA(GetStdHandle(STD_OUTPUT_HANDLE), "lost\n", 5, &written, nullptr);
        // Each error is read straight after its own call, before the next call can overwrite it.
        write_error = GetLastError();
        coloured = SetConsoleTextAttribute(GetStdHandle(STD_ERROR_HANDLE), 12);
        colour_error = GetLastError();
        char title[64];
        title_length = GetConsoleTitleA(title, sizeof title);
        title_error = GetLastError();
        titled = SetConsoleTitleA("nobody sees this");
    }
    ::close(pipe_ends[1]);
    char buffer[16];
    // Once the write end is closed and the swap is gone, read returns 0 only if no call put bytes
    // into the pipe.
    BOOST_CHECK_EQUAL(::read(pipe_ends[0], buffer, sizeof buffer), 0);
    ::close(pipe_ends[0]);
    BOOST_CHECK(!wrote);
    BOOST_CHECK_EQUAL(write_error, ERROR_INVALID_HANDLE);
    BOOST_CHECK_EQUAL(written, 0u);
    BOOST_CHECK(!coloured);
    BOOST_CHECK_EQUAL(colour_error, ERROR_INVALID_HANDLE);
    BOOST_CHECK_EQUAL(title_length, 0u);
    BOOST_CHECK_EQUAL(title_error, ERROR_INVALID_HANDLE);
    BOOST_CHECK(!titled);
    // A handle value that GetStdHandle never gave is refused too, even with no place for the
    // count.
    BOOST_CHECK(
        !WriteConsoleA(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x1234)), "x", 1, nullptr, nullptr));
}

// rows pairs each attribute with the exact escape sequence the terminal must receive for it; every
// attribute is tried in turn on the same terminal.
BOOST_AUTO_TEST_CASE(text_and_colours_reach_a_terminal) {
    const struct {
        WORD attribute;
        const char* sequence;
    } rows[] = {
        {7, "\033[0m"},          {9, "\033[0;94m"},        {12, "\033[0;91m"},    {4, "\033[0;31m"},
        {14, "\033[0;93m"},      {15, "\033[0;97m"},       {13, "\033[0;95m"},    {5, "\033[0;35m"},
        {10, "\033[0;92m"},      {2, "\033[0;32m"},        {78, "\033[0;93;41m"}, {0, "\033[0;30m"},
        {0x1F, "\033[0;97;44m"}, {0xF0, "\033[0;30;107m"},
    };
    pseudo_terminal terminal;
    // Both arrays are sized by the row count, so arrived[i] and results[i] belong to rows[i].
    std::string arrived[sizeof rows / sizeof rows[0]];
    BOOL results[sizeof rows / sizeof rows[0]];
    BOOL wrote;
    DWORD written = 0;
    std::string text;
    {
        standard_streams_swap swap(terminal.terminal);
        for (std::size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
            results[i] = SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), rows[i].attribute);
            arrived[i] = terminal.read_available();
        }
        // The text is written through standard error and reaches the same terminal, because both
        // streams point at it; all 8 bytes, brackets and newlines included, must arrive unchanged
        // and be counted.
        wrote = WriteConsoleA(GetStdHandle(STD_ERROR_HANDLE), "[x] a\nb\n", 8, &written, nullptr);
        text = terminal.read_available();
    }
    for (std::size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        BOOST_TEST_CONTEXT("attribute " << rows[i].attribute) {
            BOOST_CHECK(results[i]);
            BOOST_CHECK_EQUAL(arrived[i], rows[i].sequence);
        }
    }
    BOOST_CHECK(wrote);
    BOOST_CHECK_EQUAL(written, 8u);
    BOOST_CHECK_EQUAL(text, "[x] a\nb\n");
}

// The title carries a BEL, an ESC and a ]0; of its own. The terminal gets the title sequence with
// those control bytes left out, so they cannot end it early. GetConsoleTitleA still gives back the
// title exactly as it was set.
BOOST_AUTO_TEST_CASE(the_title_is_kept_and_sent_as_the_title_sequence) {
    pseudo_terminal terminal;
    BOOL set;
    DWORD length, short_length;
    char title[260], short_title[8];
    std::string sent;
    {
        standard_streams_swap swap(terminal.terminal);
        set = SetConsoleTitleA("Nuv Ticker Service version 1.2\a\033]0;x");
        sent = terminal.read_available();
        length = GetConsoleTitleA(title, sizeof title);
        // An 8-byte buffer holds 7 characters and the terminator, so the call returns 7 and the
        // first 7 characters of the title.
        short_length = GetConsoleTitleA(short_title, sizeof short_title);
    }
    BOOST_CHECK(set);
    BOOST_CHECK_EQUAL(sent, "\033]0;Nuv Ticker Service version 1.2]0;x\a");
    BOOST_CHECK_EQUAL(std::string(title, length), "Nuv Ticker Service version 1.2\a\033]0;x");
    BOOST_CHECK_EQUAL(short_length, 7u);
    BOOST_CHECK_EQUAL(std::string(short_title), "Nuv Tic");
}

// With PAL_DEBUG_OUTPUT unset the text goes nowhere: the file later holds only the two lines
// written once the variable names it.
BOOST_FIXTURE_TEST_CASE(debug_output_goes_to_the_named_file_or_fifo, debug_output_fixture) {
    ::unsetenv("PAL_DEBUG_OUTPUT");
    OutputDebugStringA("nowhere\n");

    ::setenv("PAL_DEBUG_OUTPUT", file.c_str(), 1);
    // A sentinel error shows that OutputDebugStringA, null pointer included, leaves the last error
    // alone; the null call adds nothing to the file.
    SetLastError(1234);
    OutputDebugStringA("[-] one\n");
    OutputDebugStringA("[a,b] two\n");
    OutputDebugStringA(nullptr);
    BOOST_CHECK_EQUAL(GetLastError(), 1234u);
    BOOST_CHECK_EQUAL(file_contents(file), "[-] one\n[a,b] two\n");

    // A FIFO without a reader drops the text at once; with a reader, the reader gets it.
    const std::string fifo = root + "/debug.fifo";
    BOOST_REQUIRE(::mkfifo(fifo.c_str(), 0600) == 0);
    ::setenv("PAL_DEBUG_OUTPUT", fifo.c_str(), 1);
    // Timing the call shows it returns without waiting for a reader to open the FIFO; 5 seconds is
    // a loose bound.
    const auto before = std::chrono::steady_clock::now();
    OutputDebugStringA("dropped\n");
    BOOST_CHECK(std::chrono::steady_clock::now() - before < std::chrono::seconds(5));
    // The reader is opened non-blocking, so open does not wait for a writer, and the next call
    // finds a reader present.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    BOOST_REQUIRE(reader >= 0);
    OutputDebugStringA("read\n");
    // The zeroed buffer keeps the 5 bytes read terminated for the string compare.
    char buffer[64] = {};
    BOOST_CHECK_EQUAL(::read(reader, buffer, sizeof buffer), 5);
    BOOST_CHECK_EQUAL(std::string(buffer), "read\n");
    // A full FIFO drops the text instead of blocking the caller.
    const std::string large(1 << 20, 'x');
    // Nobody reads while this 1 MiB string is written, so the FIFO fills; the call must return
    // instead of waiting.
    OutputDebugStringA(large.c_str());
    ::close(reader);
    // Its reader gone, a FIFO kept open elsewhere raises no SIGPIPE here.
    const int keeper = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    // A non-blocking open for writing needs a reader present, which keeper supplies. After keeper
    // closes, the FIFO has a writer but no reader, and a write there would raise SIGPIPE.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ::close(keeper);
    OutputDebugStringA("no reader left\n");
    ::close(writer);
    // sigpending lists only raised signals that are blocked; an unblocked SIGPIPE with its default
    // action would end the test process instead.
    sigset_t pending;
    sigpending(&pending);
    BOOST_CHECK(!sigismember(&pending, SIGPIPE));
}
