/*
 * Tests the line-splitting receivers, the log escaping and quoting helpers, and the defaults of
 * protocols, factories and connectors. Bytes reach a receiver only through feed, which appends
 * them and then signals a read, so each chunk stands for one transport read. Table-driven cases
 * use BOOST_TEST_CONTEXT so a failure names its case, and each case builds a fresh receiver so no
 * buffered partial line carries over.
 */
#include <boost/test/unit_test.hpp>

#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "soul/protocol/client_factory_base.hpp"
#include "soul/net/connector_base.hpp"
#include "soul/log/escape_for_log.hpp"
#include "soul/protocol/line_receiver.hpp"
#include "soul/protocol/protocol_factory_base.hpp"
#include "soul/protocol/switchable_line_receiver.hpp"
#include "support/captured_stream.hpp"

namespace {

// Feeds chunks to a protocol as the transport does: into the buffer at the fill mark.
void feed(soul::base_protocol& protocol, std::string const& chunk) {
    protocol.append_received(chunk.data(), chunk.size());
    // The signal has to come after the append, since it is what makes the receiver scan the bytes
    // now in its buffer.
    protocol.received_data_added_to_buffer();
}

// Keeps every line in arrival order, with the delimiter already removed; the delimiter is chosen
// per case so that other delimiters can be tested.
class recording_lines : public soul::line_receiver {
public:
    explicit recording_lines(char delimiter = '\n') : soul::line_receiver(delimiter) {}
    void line_received(const char* line, unsigned length) override { lines.emplace_back(line, length); }
    std::vector<std::string> lines;
};

// Switches to data mode on a line that is exactly "DATA" once the CR is stripped, as "DATA\r\n" in
// the tests shows; from then on bytes go to data_received instead of being split.
class switching_lines : public soul::switchable_line_receiver {
public:
    void line_received(const char* line, unsigned length) override {
        lines.emplace_back(line, length);
        if (lines.back() == "DATA") switch_to_data_mode();
    }
    // Appends rather than replaces, so data from several reads joins into one string the tests can
    // compare whole.
    void data_received(soul::buffer_range const& bytes) override { data.append(bytes.data, bytes.length); }
    std::vector<std::string> lines;
    std::string data;
};

// Captures the escaped form in a string so table rows can compare it directly.
std::string escaped_form(std::string const& bytes) {
    std::ostringstream out;
    soul::escape_for_log(out, bytes.data(), static_cast<unsigned>(bytes.size()));
    return out.str();
}

// Same capture for the quoted form, which also adds the surrounding quotes and abbreviates long
// input.
std::string quoted_form(std::string const& bytes) {
    std::ostringstream out;
    soul::quote_for_log(out, bytes.data(), static_cast<unsigned>(bytes.size()));
    return out.str();
}

}  // namespace

// Each row gives the chunks as separate reads and the full list of lines expected after the last
// one; a trailing partial line must not appear.
BOOST_AUTO_TEST_CASE(line_splitting_table) {
    struct line_case {
        const char* what;
        char delimiter;
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
    };
    const std::vector<line_case> cases = {
        {"CR LF and LF in one read", '\n', {"a\r\nb\n"}, {"a", "b"}},
        {"a semicolon keeps the CR", ';', {"x\r;"}, {"x\r"}},
        {"a lone LF", '\n', {"\n"}, {""}},
        {"CR LF alone", '\n', {"\r\n"}, {""}},
        {"only one CR is stripped", '\n', {"a\r\r\n"}, {"a\r"}},
        {"a CR inside the line stays", '\n', {"a\rb\n"}, {"a\rb"}},
        {"a line over two reads comes once", '\n', {"hel", "lo\nwor", "ld\n"}, {"hello", "world"}},
        {"a partial line waits", '\n', {"done\npartial"}, {"done"}},
    };
    for (line_case const& c : cases) {
        BOOST_TEST_CONTEXT(c.what) {
            recording_lines receiver(c.delimiter);
            for (std::string const& chunk : c.chunks) feed(receiver, chunk);
            BOOST_CHECK(receiver.lines == c.lines);
        }
    }
}

BOOST_AUTO_TEST_CASE(many_short_lines_compact_the_buffer_without_losing_any) {
    recording_lines receiver;
    std::string all;
    // The lines come to 10·7 + 90·8 + 900·9 + 4000·10 = 48890 bytes, about six times the 8192-byte
    // buffer, so the buffer can only hold them if consumed bytes are reclaimed.
    for (int i = 0; i < 5000; ++i) all += "line " + std::to_string(i) + "\n";
    // Chunks that cut lines anywhere, as reads do.
    for (std::size_t at = 0; at < all.size(); at += 777) feed(receiver, all.substr(at, 777));
    BOOST_REQUIRE_EQUAL(receiver.lines.size(), 5000u);
    for (int i = 0; i < 5000; ++i) BOOST_CHECK_EQUAL(receiver.lines[i], "line " + std::to_string(i));
    // The consumed bytes moved out: the buffer never needed to grow.
    BOOST_CHECK_EQUAL(receiver.buffer_size(), 8192u);
    // A read offset below half the buffer shows the unread tail keeps being moved back toward the
    // start.
    BOOST_CHECK(receiver.read_offset() < 4096u);
}

BOOST_AUTO_TEST_CASE(switching_to_data_mode_drops_the_line_and_passes_the_rest_on) {
    switching_lines receiver;
    // One read holds two lines and the raw bytes after the switch; "raw\nbytes" must reach
    // data_received untouched, with its LF left unsplit.
    feed(receiver, "hello\nDATA\r\nraw\nbytes");
    BOOST_CHECK(receiver.lines == (std::vector<std::string>{"hello", "DATA"}));
    BOOST_CHECK_EQUAL(receiver.data, "raw\nbytes");
    BOOST_CHECK(receiver.in_data_mode());
    feed(receiver, "more\n");
    BOOST_CHECK_EQUAL(receiver.data, "raw\nbytesmore\n");
    BOOST_CHECK_EQUAL(receiver.lines.size(), 2u);
    // A fill of 0 shows bytes in data mode are handed on, not kept in the buffer.
    BOOST_CHECK_EQUAL(receiver.fill(), 0u);
}

BOOST_AUTO_TEST_CASE(switching_at_the_end_of_a_read_sends_the_next_read_to_data) {
    switching_lines receiver;
    // The switch happens on the read's last byte, so nothing is left to pass on yet and data stays
    // empty until the next read.
    feed(receiver, "DATA\n");
    BOOST_CHECK(receiver.data.empty());
    feed(receiver, "x\ny\n");
    BOOST_CHECK_EQUAL(receiver.data, "x\ny\n");
    BOOST_CHECK_EQUAL(receiver.lines.size(), 1u);
}

BOOST_AUTO_TEST_CASE(escaped_form_table) {
    struct escape_case {
        std::string bytes;
        std::string form;
    };
    const std::vector<escape_case> cases = {
        {std::string("\0", 1), "\\0"},
        {"\t", "\\t"},
        {"\n", "\\n"},
        {"\r", "\\r"},
        {"\"", "\\\""},
        {"\\", "\\\\"},
        {" ", " "},
        {"\xff", "\\xff"},
        {"\x80", "\\x80"},
        {"\x1b", "\\x1b"},
        {"\x7f", "\\x7f"},
        {"az~", "az~"},
    };
    // Control bytes, quote, backslash and bytes of 0x7f and up are escaped; the space and
    // printable ASCII pass through as they are.
    for (escape_case const& c : cases) BOOST_CHECK_EQUAL(escaped_form(c.bytes), c.form);

    // The stream's base and fill are left as they were.
    std::ostringstream out;
    // Octal base and a '*' fill are set first; if escape_for_log changed them, 8 in width 4 would
    // not come out as "**10".
    out << std::setfill('*') << std::oct;
    soul::escape_for_log(out, "\x0b", 1);
    out << std::setw(4) << 8;
    BOOST_CHECK_EQUAL(out.str(), "\\x0b**10");
}

BOOST_AUTO_TEST_CASE(each_escape_form_writes_its_short_forms_and_hex_for_the_rest) {
    // The same bytes go through every form, so the rows differ only in how each form writes them.
    const std::string bytes = std::string(1, '\0') + "\t\n\r\"\\ az~\x7f\xff";
    struct form_case {
        soul::escape_form form;
        std::string written;
    };
    // In hex and hex_keeping_lines the quote and backslash pass unescaped, and hex_keeping_lines
    // also leaves tab, LF and CR raw.
    const std::vector<form_case> cases = {
        {soul::escape_form::short_forms, "\\0\\t\\n\\r\\\"\\\\ az~\\x7f\\xff"},
        {soul::escape_form::hex, "\\x00\\x09\\x0a\\x0d\"\\ az~\\x7f\\xff"},
        {soul::escape_form::hex_keeping_lines, "\\x00\t\n\r\"\\ az~\\x7f\\xff"},
    };
    for (form_case const& c : cases) {
        std::ostringstream out;
        soul::escape_for_log(out, bytes.data(), static_cast<unsigned>(bytes.size()), c.form);
        BOOST_CHECK_EQUAL(out.str(), c.written);
    }
}

BOOST_AUTO_TEST_CASE(quoted_form_abbreviates_long_data) {
    BOOST_CHECK_EQUAL(quoted_form("a\"b"), "\"a\\\"b\"");
    const std::string thousand(1000, 'x');
    BOOST_CHECK_EQUAL(quoted_form(thousand), "\"" + thousand + "\"");
    // At 2000 bytes only the first and last 40 bytes stay, with the 1920 bytes between counted.
    std::string long_data = std::string(40, 'a') + std::string(1920, 'm') + std::string(40, 'z');
    BOOST_CHECK_EQUAL(quoted_form(long_data),
                      "\"" + std::string(40, 'a') + "\"...1920 bytes...\"" + std::string(40, 'z') + "\"");
    // 1001 bytes is just past the 1000 kept whole; 1001 − 40 − 40 = 921 bytes are left out.
    BOOST_CHECK(quoted_form(std::string(1001, 'q')).find("\"...921 bytes...\"") != std::string::npos);
}

BOOST_AUTO_TEST_CASE(the_default_data_received_prints_the_quoted_bytes) {
    struct plain : soul::protocol {};
    plain receiver;
    std::string printed;
    {
        const captured_stream captured(std::cout);
        // The 0xff bytes fall inside the left-out middle, so the printed head and tail are plain.
        feed(receiver, std::string(40, 'a') + std::string(1920, '\xff') + std::string(40, 'z'));
        feed(receiver, "hi\t");
        printed = captured.text();
    }
    // The default handler prints each read as "> ", the quoted bytes and a newline, and empties
    // the buffer, as the zero fill and read offset show.
    BOOST_CHECK_EQUAL(
        printed, "> \"" + std::string(40, 'a') + "\"...1920 bytes...\"" + std::string(40, 'z') + "\"\n> \"hi\\t\"\n");
    BOOST_CHECK_EQUAL(receiver.fill(), 0u);
    BOOST_CHECK_EQUAL(receiver.read_offset(), 0u);
    // Without a connection, writing and dropping do nothing.
    receiver.write(soul::buffer_range("x", 1));
    receiver.lose_connection();
}

BOOST_AUTO_TEST_CASE(protocol_buffers_and_ports) {
    struct plain : soul::protocol {
        plain() = default;
        explicit plain(unsigned n) : soul::protocol(n) {}
    };
    BOOST_CHECK_EQUAL(plain().buffer_size(), 8192u);
    // The buffer is twice the size given, so 100 gives 200.
    BOOST_CHECK_EQUAL(plain(100).buffer_size(), 200u);
    BOOST_CHECK(plain().default_port() == nullptr);
    BOOST_CHECK(plain().get_connection() == nullptr);
}

BOOST_AUTO_TEST_CASE(a_factory_without_a_logger_keeps_one_default_logger) {
    struct server_factory : soul::protocol_factory_base {
        boost::shared_ptr<soul::base_protocol> build_protocol() override { return nullptr; }
    };
    struct client_factory : soul::client_factory_base {
        boost::shared_ptr<soul::base_protocol> build_protocol() override { return nullptr; }
        void client_connection_failed(boost::shared_ptr<soul::connector_base>,
                                      boost::shared_ptr<std::exception>) override {}
        void client_connection_lost(boost::shared_ptr<soul::connector_base>,
                                    boost::shared_ptr<std::exception>) override {}
    };
    server_factory server;
    // With no logger set, get_logger hands out a non-null logger and returns that same one on
    // later calls, for server and client factories alike.
    boost::shared_ptr<soul::logger_base> first = server.get_logger();
    BOOST_REQUIRE(first);
    BOOST_CHECK(server.get_logger() == first);
    client_factory client;
    boost::shared_ptr<soul::logger_base> client_first = client.get_logger();
    BOOST_REQUIRE(client_first);
    BOOST_CHECK(client.get_logger() == client_first);
    // A logger that was set is kept.
    boost::shared_ptr<soul::logger_base> own = boost::make_shared<soul::logger_base>();
    server_factory with_logger;
    with_logger.set_logger(own);
    BOOST_CHECK(with_logger.get_logger() == own);
}

BOOST_AUTO_TEST_CASE(disposing_a_connector_disconnects_it) {
    struct counting_connector : soul::connector_base {
        bool connect() override { return true; }
        void disconnect() override { ++disconnects; }
        int disconnects = 0;
    };
    counting_connector connector;
    soul::disposable_interface& disposable = connector;
    // Disposing through the disposable interface must call disconnect exactly once.
    disposable.dispose();
    BOOST_CHECK_EQUAL(connector.disconnects, 1);
}
