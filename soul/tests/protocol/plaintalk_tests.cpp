#include <boost/test/unit_test.hpp>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "net/net_test_support.hpp"
#include "support/captured_stream.hpp"
#include "support/loop_stepping.hpp"
#include "plaintalk_reader_check.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/net/listen_tcp.hpp"
#include "soul/protocol/message.hpp"
#include "soul/protocol/message_accumulator.hpp"
#include "soul/protocol/plaintalk_limits.hpp"
#include "soul/protocol/plaintalk_line_length.hpp"
#include "soul/protocol/plaintalk_protocol.hpp"
#include "soul/protocol/protocol_factory_base.hpp"

using plaintalk_check::fields;

namespace {

std::string written(std::string const& first, std::vector<std::string> const& rest) {
    soul::message line;
    line.start(first);
    for (std::string const& field : rest) line.add_field(field);
    return line.str();
}

}  // namespace

BOOST_AUTO_TEST_CASE(the_reader_splits_fields_and_messages_however_the_bytes_arrive) {
    struct read_case {
        const char* what;
        std::string bytes;
        std::vector<fields> messages;
    };
    const std::vector<read_case> cases = {
        {"plain fields", "a b c\n", {{"a", "b", "c"}}},
        {"two spaces delimit an empty field", "a  b\n", {{"a", "", "b"}}},
        {"a space before the line feed", "a \n", {{"a", ""}}},
        {"an empty line", "\n", {{""}}},
        {"a counted field holds spaces and line feeds", "cmd {5}x y\nz\n", {{"cmd", "x y\nz"}}},
        {"carriage returns are dropped", "a\r b\r\n", {{"a", "b"}}},
        {"a zero count", "{0}\n", {{""}}},
        {"a count without digits", "{}\n", {{""}}},
        {"leading zeros", "{005}hello\n", {{"hello"}}},
        {"plain and counted parts in one field", "ab{3}x yc\n", {{"abx yc"}}},
        {"a right brace is a plain byte", "x}y\n", {{"x}y"}}},
        {"braces inside a count", "{3}{}}\n", {{"{}}"}}},
        {"several messages in one chunk", "a\nb c\n\n", {{"a"}, {"b", "c"}, {""}}},
        {"an incomplete message is not delivered", "a b\nc d", {{"a", "b"}}},
        {"a counted part running past the line end", "{4}ab\ncd\n", {{"ab\ncd"}}},
    };
    for (read_case const& c : cases) {
        BOOST_TEST_CONTEXT(c.what) {
            BOOST_CHECK(plaintalk_check::read(c.bytes) == c.messages);
            BOOST_CHECK(plaintalk_check::read(c.bytes, 1) == c.messages);
            for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut)
                BOOST_CHECK_MESSAGE(plaintalk_check::read_cut(c.bytes, cut) == c.messages, "cut at " << cut);
        }
    }
}

BOOST_AUTO_TEST_CASE(the_writer_counts_the_fields_that_need_it_but_not_the_first) {
    struct write_case {
        std::string first;
        std::vector<std::string> rest;
        std::string text;
    };
    const std::vector<write_case> cases = {
        {"tag", {"ok"}, "tag ok"},
        {"t", {""}, "t {0}"},
        {"t", {"a b"}, "t {3}a b"},
        {"t", {"x}y"}, "t x}y"},
        {"t", {"tab\there"}, "t tab\there"},
        {"t", {"{"}, "t {1}{"},
        {"t", {"cr\r", "lf\n"}, "t {3}cr\r {3}lf\n"},
        {"a b", {}, "a b"},
        {"", {"x"}, " x"},
    };
    for (write_case const& c : cases) BOOST_CHECK_EQUAL(written(c.first, c.rest), c.text);

    soul::message line;
    line.start("tag");
    line.add_ok_ref_fields("the ref");
    BOOST_CHECK_EQUAL(line.str(), "tag ok ref {7}the ref");
    // Starting again clears the text.
    line.start("next");
    BOOST_CHECK_EQUAL(line.str(), "next");
    // The first field is not encoded: one holding a space does not read back as one field.
    BOOST_CHECK(plaintalk_check::read(written("a b", {"c"}) + "\n") == (std::vector<fields>{{"a", "b", "c"}}));
}

BOOST_AUTO_TEST_CASE(the_writer_sends_every_byte_value_so_that_it_reads_back) {
    // A first field holding a left brace starts a count that is not one: the reader reports it.
    const captured_stream errors(std::cerr);
    for (unsigned byte = 0; byte < 256; ++byte) {
        BOOST_TEST_CONTEXT("byte " << byte) {
            const char c = static_cast<char>(byte);
            // Only a space, a left brace, CR and LF make a field counted.
            const bool counted = c == ' ' || c == '{' || c == '\r' || c == '\n';
            for (std::string const& field : {std::string(1, c), "x" + std::string(1, c) + "y"}) {
                const std::string expected =
                    counted ? "t {" + std::to_string(field.size()) + "}" + field + " e" : "t " + field + " e";
                BOOST_CHECK_EQUAL(written("t", {field, "e"}), expected);
                BOOST_CHECK(plaintalk_check::read(written("t", {field, "e"}) + "\n") ==
                            (std::vector<fields>{{"t", field, "e"}}));
                BOOST_CHECK(plaintalk_check::read(written("t", {field, "e"}) + "\n", 1) ==
                            (std::vector<fields>{{"t", field, "e"}}));
            }
            // The first field goes as it is: a byte that needs a count does not read back.
            BOOST_CHECK_EQUAL(written(std::string(1, c), {"e"}), std::string(1, c) + " e");
            BOOST_CHECK_EQUAL(plaintalk_check::read(written("x" + std::string(1, c), {"e"}) + "\n") ==
                                  (std::vector<fields>{{"x" + std::string(1, c), "e"}}),
                              !counted);
        }
    }
}

namespace {

// Keeps three bytes of the field after a first field "name"; every other field whole.
class bounding_reader : public soul::plaintalk_protocol {
public:
    struct accumulator : soul::message_accumulator {
        using soul::message_accumulator::message_accumulator;
        std::size_t kept_field_bytes(std::vector<std::string> const& before) override {
            return before.size() == 1 && before[0] == "name" ? 3 : std::string::npos;
        }
    };
    bounding_reader() : soul::plaintalk_protocol(nullptr), parser(boost::make_shared<accumulator>(this)) {
        install_message_parser(parser);
    }
    void process_message(std::vector<std::string>& message) override { messages.push_back(message); }
    boost::shared_ptr<accumulator> parser;
    std::vector<fields> messages;
};

}  // namespace

BOOST_AUTO_TEST_CASE(a_derived_accumulator_keeps_only_the_start_of_a_field_it_bounds) {
    const std::string huge(1 << 20, 'h');
    const struct {
        const char* what;
        std::string bytes;
        std::vector<fields> messages;
    } cases[] = {
        {"a long field is cut", "name abcdef rest\n", {{"name", "abc", "rest"}}},
        {"a short one is whole", "name ab rest\n", {{"name", "ab", "rest"}}},
        {"exactly the bound", "name abc\n", {{"name", "abc"}}},
        {"counted parts count too", "name {2}a {3}b c{1}d\n", {{"name", "a b"}}},
        {"only after that first field", "other abcdef\n", {{"other", "abcdef"}}},
        {"the next message starts anew",
         "name abcdef\nname xyzw\nx abcdef\n",
         {{"name", "abc"}, {"name", "xyz"}, {"x", "abcdef"}}},
        {"a refused message ends the bounded field too", "name {x\nabcdef\n", {{"abcdef"}}},
        {"a huge field", "name {" + std::to_string(huge.size()) + "}" + huge + " tail\n", {{"name", "hhh", "tail"}}},
    };
    for (auto const& c : cases) {
        for (const std::size_t piece : {std::size_t(0), std::size_t(1), std::size_t(4096)}) {
            if (piece == 1 && c.bytes.size() > 100000) continue;
            BOOST_TEST_CONTEXT(c.what << ", in pieces of " << piece) {
                const captured_stream errors(std::cerr);
                bounding_reader reader;
                const std::size_t step = piece == 0 ? c.bytes.size() : piece;
                std::size_t most_held = 0;
                for (std::size_t at = 0; at < c.bytes.size(); at += step) {
                    const std::size_t length = std::min(step, c.bytes.size() - at);
                    reader.data_received(soul::buffer_range(c.bytes.data() + at, static_cast<unsigned>(length)));
                    most_held = std::max(most_held, reader.parser->held_bytes());
                }
                BOOST_CHECK(reader.messages == c.messages);
                // What is passed over is not kept.
                BOOST_CHECK_LT(most_held, 1024u);
            }
        }
    }
}

// What a connection counts of the message in progress is what the parser keeps of it, never the
// bytes dropped on the way: the carriage returns the reader drops outside counted parts, the rest
// of a refused message it passes over, the bytes of a field past the parser's bound. A field the
// parser keeps counts whole. The bytes the unfinished-line bound sees (and logs) are those read
// of the message but for its dropped carriage returns, which begin no message: what comes after
// them does. A message of carriage returns alone is still given up at the message bound.
BOOST_AUTO_TEST_CASE(dropped_bytes_count_nothing_of_the_message_in_progress) {
    const std::string returns(100000, '\r');
    const std::string partial = "name " + std::string(10000, 'x');  // the parser keeps 8 bytes of it
    const std::string refused = "name {5x " + std::string(100000, 'r');
    const std::string kept = "other " + std::string(10000, 'x');
    const std::string counted = "other {10000}" + std::string(10000, 'x');
    // Cut after its first seven bytes (inside the second field) and 5,000 bytes later.
    const auto in_pieces = [](std::string const& text) {
        return std::vector<std::string>{text.substr(0, 7), text.substr(7, 5000), text.substr(5007)};
    };
    std::string lf_cr_requests;
    for (int i = 0; i < 1000; ++i) lf_cr_requests += "name x\n\r";
    const std::string megabyte_of_returns(std::size_t{1} << 20, '\r');
    std::vector<std::string> over_the_bound;
    for (unsigned i = 0; i <= soul::plaintalk_protocol::max_message_size / megabyte_of_returns.size(); ++i)
        over_the_bound.push_back(megabyte_of_returns);
    const struct {
        const char* what;
        std::vector<std::string> chunks;
        std::size_t bytes;  // of the message in progress, as the unfinished-line bound sees them
        bool kept;          // the parser keeps them all; else it keeps a few at most
        bool given_up;
    } cases[] = {
        {"carriage returns alone", {returns}, 0, false, false},
        {"carriage returns, then a partial line", {returns, partial}, partial.size(), false, false},
        {"carriage returns, then a partial line, in one chunk", {returns + partial}, partial.size(), false, false},
        {"carriage returns inside the partial line",
         {"na\rme\r " + std::string(10000, 'x') + returns},
         10005,
         false,
         false},
        {"carriage returns of a counted part are read",
         {"name {10000}" + std::string(10000, '\r')},
         10012,
         false,
         false},
        {"requests ended LF CR, then a partial line", {lf_cr_requests + partial}, partial.size(), false, false},
        {"requests ended LF CR, then a partial line, in pieces",
         {lf_cr_requests, partial},
         partial.size(),
         false,
         false},
        {"given up in a chunk of carriage returns", over_the_bound, 0, false, true},
        {"a field past the parser's bound, in pieces", in_pieces(partial), partial.size(), false, false},
        {"the rest of a refused message", {refused}, refused.size(), false, false},
        {"the rest of a refused message, in pieces", in_pieces(refused), refused.size(), false, false},
        {"carriage returns, then the rest of a refused message", {returns, refused}, refused.size(), false, false},
        {"a partial line the parser keeps", {kept}, kept.size(), true, false},
        {"a partial line the parser keeps, in pieces", in_pieces(kept), kept.size(), true, false},
        {"a counted part the parser keeps", {returns, counted}, counted.size(), true, false},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.what) {
            captured_stream errors(std::cerr);
            bounding_reader reader;
            for (std::string const& chunk : c.chunks)
                reader.data_received(soul::buffer_range(chunk.data(), static_cast<unsigned>(chunk.size())));
            const std::size_t parser_kept = reader.parser->held_bytes();
            if (c.kept)
                BOOST_CHECK_GE(parser_kept, c.bytes);
            else
                BOOST_CHECK_LT(parser_kept, 1024u);
            BOOST_CHECK_EQUAL(reader.held_bytes() - reader.soul::base_protocol::held_bytes(), parser_kept);
            const soul::base_protocol::unfinished_message message = reader.look_at_unfinished_message(0);
            BOOST_CHECK_EQUAL(message.bytes, c.bytes);
            BOOST_CHECK_EQUAL(message.waits, c.bytes != 0 && !c.given_up);
            BOOST_CHECK_EQUAL(errors.count("plaintalk: message over the limit of 67108864 bytes"), c.given_up ? 1 : 0);
        }
    }
}

// Whichever way a message ends, by its line feed or by the line feed of a refused one, the next
// message starts with nothing of it: neither its bytes (one that spanned chunks), nor its fields
// (two messages of 40,000 fields are within the bound of 65,536), nor its counted bytes (which
// would earn the next one time), nor its carriage returns (which would hide a short partial
// line), nor the parser's storage of its fields.
BOOST_AUTO_TEST_CASE(every_end_of_a_message_starts_the_next_one_afresh) {
    std::string many_fields = "a";
    for (int i = 0; i < 40000; ++i) many_fields += " b";
    const struct {
        const char* what;
        const char* ending;  // of the message before the partial line
    } ends[] = {{"a line feed", "\n"}, {"a refused message's line feed", " {x\n"}};
    const struct {
        const char* what;
        std::vector<std::string> (*chunks)(std::string const& ending, std::string const& many_fields);
    } counts[] = {
        {"the bytes of a message over two chunks",
         [](std::string const& ending, std::string const&) {
             return std::vector<std::string>{"a " + std::string(1000, 'x'), "yz" + ending + "b c"};
         }},
        {"the fields",
         [](std::string const& ending, std::string const& many) {
             return std::vector<std::string>{many + ending + many + ending + "b c"};
         }},
        {"the counted bytes",
         [](std::string const& ending, std::string const&) {
             return std::vector<std::string>{"a {5000}" + std::string(5000, 'z') + ending + "b c"};
         }},
        {"the carriage returns",
         [](std::string const& ending, std::string const&) {
             return std::vector<std::string>{std::string(100, '\r') + "a" + ending + "b c"};
         }},
        {"the parser's storage",
         [](std::string const& ending, std::string const&) {
             return std::vector<std::string>{"a " + std::string(100000, 'x') + ending + "b c"};
         }},
    };
    for (auto const& end : ends) {
        for (auto const& count : counts) {
            BOOST_TEST_CONTEXT(count.what << ", ended by " << end.what) {
                captured_stream errors(std::cerr);
                bounding_reader reader;
                for (std::string const& chunk : count.chunks(end.ending, many_fields))
                    reader.data_received(soul::buffer_range(chunk.data(), static_cast<unsigned>(chunk.size())));
                const soul::base_protocol::unfinished_message message = reader.look_at_unfinished_message(0);
                BOOST_CHECK_EQUAL(message.bytes, 3u);
                BOOST_CHECK(message.waits);
                BOOST_CHECK(message.ended_some);
                BOOST_CHECK_EQUAL(message.earning_bytes, 0u);
                BOOST_CHECK_LT(reader.parser->held_bytes(), 1024u);
                BOOST_CHECK_EQUAL(errors.count("; closing the connection."), 0);
            }
        }
    }
}

BOOST_AUTO_TEST_CASE(written_messages_read_back_unchanged) {
    const std::vector<fields> messages = {
        {"tag", "plain", "", "with space", "{braces}", "}", "cr\rlf\n", std::string("nul\0tab\t", 8)},
        {"*", std::string(70000, 'L'), std::string(70000, ' ')},
        {"x"},
    };
    std::string stream;
    for (fields const& message : messages) stream += plaintalk_check::write(message);
    BOOST_CHECK(plaintalk_check::read(stream) == messages);
    BOOST_CHECK(plaintalk_check::read(stream, 7) == messages);
    BOOST_CHECK(plaintalk_check::check(stream, 3).empty());
}

BOOST_AUTO_TEST_CASE(a_count_that_is_not_all_digits_refuses_its_message_up_to_the_line_feed) {
    struct bad_count_case {
        const char* what;
        std::string bytes;
        std::vector<fields> messages;  // refused ones as the refused mark and the fields before
    };
    const std::string refused = plaintalk_check::refused_mark;
    const std::vector<bad_count_case> cases = {
        {"a minus sign", "1 AddTicker {-5}abc\r\n", {{refused, "1", "AddTicker"}}},
        {"a plus sign", "1 AddTicker {+5}abc\r\n", {{refused, "1", "AddTicker"}}},
        {"a blank before the digits", "1 AddTicker { 5}abc\r\n", {{refused, "1", "AddTicker"}}},
        {"a blank after the digits", "1 AddTicker {5 }abc\r\n", {{refused, "1", "AddTicker"}}},
        {"a letter among the digits", "t x {1x2}abc\n", {{refused, "t", "x"}}},
        {"in the first field", "t{-1}x y\n", {{refused}}},
        {"a count cut by the line feed", "t x {12\nnext\n", {{refused, "t", "x"}, {"next"}}},
        {"the rest of the line passed over, braces and counts too", "t {x}{3}a\nb c\n", {{refused, "t"}, {"b", "c"}}},
        {"the field begun before the bad count goes with it", "t ab{-1}cd\nnext\n", {{refused, "t"}, {"next"}}},
        {"messages before and after are read", "a\nb {-1} c\nd\n", {{"a"}, {refused, "b"}, {"d"}}},
        {"several refused messages", "{-}\n{z}\n", {{refused}, {refused}}},
        {"a refused message not yet ended", "a\nb {q} c", {{"a"}}},
        {"a leading zero is a digit", "t {05}hello\n", {{"t", "hello"}}},
        {"no digits at all is the empty count", "t {}x\n", {{"t", "x"}}},
    };
    for (bad_count_case const& c : cases) {
        BOOST_TEST_CONTEXT(c.what) {
            captured_stream errors(std::cerr);
            BOOST_CHECK(plaintalk_check::read(c.bytes) == c.messages);
            const bool bad =
                std::find_if(c.messages.begin(), c.messages.end(),
                             [&](fields const& m) { return !m.empty() && m[0] == refused; }) != c.messages.end() ||
                c.bytes.find("{q}") != std::string::npos;
            // Once per chunk, with the chunk escaped.
            BOOST_CHECK_EQUAL(errors.count("plaintalk: bad raw count digit in: '"), bad ? 1 : 0);
            BOOST_CHECK(plaintalk_check::read(c.bytes, 1) == c.messages);
            for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut)
                BOOST_CHECK_MESSAGE(plaintalk_check::read_cut(c.bytes, cut) == c.messages, "cut at " << cut);
        }
    }
}

BOOST_AUTO_TEST_CASE(a_bad_count_is_reported_once_per_chunk_by_its_start_and_length) {
    captured_stream errors(std::cerr);
    plaintalk_check::collecting_reader reader;
    const std::string first = std::string("{1x2}a\x1b\0\r\n", 10);
    reader.data_received(soul::buffer_range(first.data(), static_cast<unsigned>(first.size())));
    BOOST_CHECK_EQUAL(errors.count("plaintalk: bad raw count digit in: '{1x2}a\\x1b\\0\\r\\n'\n"), 1);

    // Many bad bytes in one count, and two refused messages in one chunk: one report.
    const std::string junk = "{" + std::string(5000, 'z') + "}\n{q}\n";
    reader.data_received(soul::buffer_range(junk.data(), static_cast<unsigned>(junk.size())));
    BOOST_CHECK_EQUAL(errors.count("plaintalk: bad raw count digit in: '"), 2);
    BOOST_CHECK_EQUAL(
        errors.count("plaintalk: bad raw count digit in: '{" + std::string(255, 'z') + "\"...5007 bytes\"'"), 1);
    // A later chunk is reported again.
    const std::string again = "{q}\n";
    reader.data_received(soul::buffer_range(again.data(), static_cast<unsigned>(again.size())));
    BOOST_CHECK_EQUAL(errors.count("plaintalk: bad raw count digit in: '"), 3);
    BOOST_CHECK_EQUAL(reader.messages.size(), 4u);
}

BOOST_AUTO_TEST_CASE(bounds_end_the_reading_with_one_report) {
    struct bound_case {
        const char* what;
        std::vector<std::string> chunks;
        const char* report;
    };
    const std::string many_fields(plaintalk_check::collecting_reader::max_fields, ' ');
    const std::string megabyte(1 << 20, 'm');
    std::vector<std::string> huge_message{"ok\n"};
    for (unsigned i = 0; i <= soul::plaintalk_protocol::max_message_size / megabyte.size(); ++i)
        huge_message.push_back(megabyte);
    huge_message.push_back("\n");
    const std::vector<bound_case> cases = {
        {"a count over the limit",
         {"ok\n{67108865}", "xyz\n"},
         "plaintalk: byte count over the limit of 67108864 bytes"},
        {"a count that would overflow", {"ok\n{99999", "999999}x\n"}, "plaintalk: byte count over the limit"},
        {"too many fields", {"ok\n" + many_fields + "\n"}, "plaintalk: message of more than 65536 fields"},
        {"a message over the limit", huge_message, "plaintalk: message over the limit of 67108864 bytes"},
    };
    for (bound_case const& c : cases) {
        BOOST_TEST_CONTEXT(c.what) {
            captured_stream errors(std::cerr);
            plaintalk_check::collecting_reader reader;
            for (std::string const& chunk : c.chunks)
                reader.data_received(soul::buffer_range(chunk.data(), static_cast<unsigned>(chunk.size())));
            const std::string more = "after\n";
            reader.data_received(soul::buffer_range(more.data(), static_cast<unsigned>(more.size())));
            BOOST_CHECK_EQUAL(errors.count(c.report), 1);
            BOOST_CHECK_EQUAL(errors.count("; closing the connection."), 1);
            // Only what came before the bound was delivered.
            BOOST_CHECK(reader.messages == (std::vector<fields>{{"ok"}}));
        }
    }
    // The largest count is still read.
    captured_stream errors(std::cerr);
    plaintalk_check::collecting_reader reader;
    for (std::string chunk : {std::string("{67108864}"), std::string("abc")})
        reader.data_received(soul::buffer_range(chunk.data(), static_cast<unsigned>(chunk.size())));
    BOOST_CHECK(errors.text().empty());
}

BOOST_AUTO_TEST_CASE(a_consumer_that_throws_leaves_the_next_message_intact) {
    struct throwing_reader : plaintalk_check::collecting_reader {
        void process_message(std::vector<std::string>& message) override {
            if (message[0] == "bad") throw std::runtime_error("refused");
            collecting_reader::process_message(message);
        }
    };
    throwing_reader reader;
    const std::string bad = "bad one\n";
    BOOST_CHECK_THROW(reader.data_received(soul::buffer_range(bad.data(), static_cast<unsigned>(bad.size()))),
                      std::runtime_error);
    const std::string good = "good two\n";
    reader.data_received(soul::buffer_range(good.data(), static_cast<unsigned>(good.size())));
    BOOST_CHECK(reader.messages == (std::vector<fields>{{"good", "two"}}));
}

namespace {

// Takes the second field of each message on behalf of the first parser: the rest of the
// message goes to it, and the next message starts with the default parser again.
struct switching_parser : soul::message_parser_interface {
    struct tail : soul::message_parser_interface {
        void field_bytes_received(const char* bytes, unsigned length) override { text.append(bytes, length); }
        boost::shared_ptr<soul::message_parser_interface> field_ended() override {
            text += "|";
            return nullptr;
        }
        void last_field_ended() override {
            text += "$";
            ++ended;
        }
        void message_refused() override { text += "!"; }
        std::string text;
        int ended = 0;
    };
    void field_bytes_received(const char* bytes, unsigned length) override { head.append(bytes, length); }
    boost::shared_ptr<soul::message_parser_interface> field_ended() override { return rest; }
    void last_field_ended() override { head += "$"; }
    void message_refused() override { head += "!"; }
    std::string head;
    boost::shared_ptr<tail> rest = boost::make_shared<tail>();
};

}  // namespace

BOOST_AUTO_TEST_CASE(a_parser_may_hand_the_rest_of_a_message_to_another) {
    boost::shared_ptr<switching_parser> parser = boost::make_shared<switching_parser>();
    soul::plaintalk_protocol reader(parser);
    const std::string bytes = "one two three\nfour\n";
    reader.data_received(soul::buffer_range(bytes.data(), static_cast<unsigned>(bytes.size())));
    BOOST_CHECK_EQUAL(parser->head, "onefour$");
    BOOST_CHECK_EQUAL(parser->rest->text, "two|three$");
    // A refused message is told to the parser that has it; the next starts with the first.
    const captured_stream errors(std::cerr);
    const std::string refused = "five {-1} six\n{-2}\nseven\n";
    reader.data_received(soul::buffer_range(refused.data(), static_cast<unsigned>(refused.size())));
    BOOST_CHECK_EQUAL(parser->head, "onefour$five!seven$");
    BOOST_CHECK_EQUAL(parser->rest->text, "two|three$!");
    BOOST_CHECK_EQUAL(reader.default_port(), std::string("8594"));
}

BOOST_AUTO_TEST_CASE(the_default_consumer_prints_the_fields) {
    soul::plaintalk_protocol reader;
    std::string printed;
    {
        const captured_stream captured(std::cout);
        const std::string bytes = std::string("a {3}b c \n{5}x\0\x1b\r\n\n", 20);
        reader.data_received(soul::buffer_range(bytes.data(), static_cast<unsigned>(bytes.size())));
        printed = captured.text();
    }
    // Control bytes escaped, so that a field cannot make a line of its own.
    BOOST_CHECK_EQUAL(printed, "message: \"a\", \"b c\", \"\"\nmessage: \"x\\0\\x1b\\r\\n\"\n");
}

namespace {

// Writes every message back, re-encoded, with CR LF.
class echo_protocol : public soul::plaintalk_protocol {
public:
    void process_message(std::vector<std::string>& message) override {
        soul::message reply;
        reply.start(message[0]);
        for (std::size_t i = 1; i < message.size(); ++i) reply.add_field(message[i]);
        const std::string line = reply.str() + "\r\n";
        write(soul::buffer_range(line.data(), static_cast<unsigned>(line.size())));
    }
};

struct echo_factory : soul::protocol_factory_base {
    boost::shared_ptr<soul::base_protocol> build_protocol() override { return boost::make_shared<echo_protocol>(); }
};

}  // namespace

BOOST_AUTO_TEST_CASE(messages_in_many_small_writes_are_echoed_over_tcp) {
    soul::asyncore loop(boost::make_shared<recording_logger>(0));
    boost::shared_ptr<echo_factory> factory = boost::make_shared<echo_factory>();
    boost::shared_ptr<soul::listening_port_base> port = soul::listen_tcp(loop.get_shared_ptr(), 0, factory);
    SOCKET client = loopback::connect_client(static_cast<unsigned short>(port->get_host().port));
    const std::string input = "t1 hello {11}ticker name\r\nt2 {0} {4}a\nb}\nt3 x}y\n";
    for (char c : input) {
        BOOST_REQUIRE_EQUAL(send(client, &c, 1, 0), 1);
        loop.process(0);
    }
    const std::string expected = "t1 hello {11}ticker name\r\nt2 {0} {4}a\nb}\r\nt3 x}y\r\n";
    std::string echoed;
    std::atomic<bool> done{false};
    std::thread peer([&] {
        char buffer[256];
        while (echoed.size() < expected.size()) {
            int n = recv(client, buffer, static_cast<int>(sizeof buffer), 0);
            if (n <= 0) break;
            echoed.append(buffer, static_cast<std::size_t>(n));
        }
        done = true;
    });
    const bool finished = loop_stepping::step_until(loop, [&] { return done.load(); });
    if (!finished) shutdown(client, SD_BOTH);
    peer.join();
    BOOST_REQUIRE(finished);
    BOOST_CHECK_EQUAL(echoed, expected);
    closesocket(client);
    port->dispose();
}

namespace {

// Echoes as echo_protocol does and notes, in one list for all connections, the first field of
// every message in the order the connections' messages were handled.
std::vector<std::string> handled_in_order;

class noting_echo_protocol : public echo_protocol {
public:
    void process_message(std::vector<std::string>& message) override {
        handled_in_order.push_back(message[0]);
        echo_protocol::process_message(message);
    }
};

struct noting_echo_factory : soul::protocol_factory_base {
    boost::shared_ptr<soul::base_protocol> build_protocol() override {
        return boost::make_shared<noting_echo_protocol>();
    }
};

// Reads from the socket until `expected` bytes came or the peer closed.
std::string read_bytes(SOCKET socket, std::size_t expected) {
    std::string got;
    char buffer[65536];
    while (got.size() < expected) {
        const int n = recv(socket, buffer, static_cast<int>(sizeof buffer), 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

}  // namespace

// One connection that sends thousands of messages at once is served a bounded number at a time:
// a message another connection sends meanwhile is handled long before the last of them, and
// each connection's messages are handled and answered in the order they were sent. The
// messages are cut at counted parts and lines across the turns.
BOOST_AUTO_TEST_CASE(a_connection_that_sends_many_messages_at_once_lets_another_go_between) {
    handled_in_order.clear();
    soul::asyncore loop(boost::make_shared<recording_logger>(0));
    boost::shared_ptr<noting_echo_factory> factory = boost::make_shared<noting_echo_factory>();
    boost::shared_ptr<soul::listening_port_base> port = soul::listen_tcp(loop.get_shared_ptr(), 0, factory);
    const unsigned short number = static_cast<unsigned short>(port->get_host().port);
    SOCKET busy = loopback::connect_client(number);
    SOCKET other = loopback::connect_client(number);
    const unsigned count = 40 * soul::plaintalk_protocol::max_messages_per_turn;
    std::string many;
    std::string many_echoed;
    for (unsigned i = 0; i < count; ++i) {
        const std::string tag = "a" + std::to_string(i);
        many += tag + (i % 3 == 0 ? " {5}x\ny z\n" : " x\n");
        many_echoed += tag + (i % 3 == 0 ? " {5}x\ny z\r\n" : " x\r\n");
    }
    BOOST_REQUIRE_EQUAL(send(busy, many.data(), static_cast<int>(many.size()), 0), static_cast<int>(many.size()));
    const std::string one = "b1 y\n";
    BOOST_REQUIRE_EQUAL(send(other, one.data(), static_cast<int>(one.size()), 0), static_cast<int>(one.size()));
    std::string busy_got;
    std::string other_got;
    std::atomic<int> readers_done{0};
    std::thread busy_reader([&] {
        busy_got = read_bytes(busy, many_echoed.size());
        ++readers_done;
    });
    std::thread other_reader([&] {
        other_got = read_bytes(other, 6);
        ++readers_done;
    });
    const bool finished = loop_stepping::step_until(loop, [&] { return readers_done.load() == 2; });
    if (!finished) {
        shutdown(busy, SD_BOTH);
        shutdown(other, SD_BOTH);
    }
    busy_reader.join();
    other_reader.join();
    BOOST_REQUIRE(finished);
    BOOST_CHECK(busy_got == many_echoed);
    BOOST_CHECK_EQUAL(other_got, "b1 y\r\n");
    const auto at = std::find(handled_in_order.begin(), handled_in_order.end(), "b1");
    BOOST_REQUIRE(at != handled_in_order.end());
    const std::size_t before_other = static_cast<std::size_t>(at - handled_in_order.begin());
    BOOST_TEST(before_other < count / 2, before_other << " of " << count << " messages handled before the other's");
    handled_in_order.erase(at);
    std::vector<std::string> in_order;
    for (unsigned i = 0; i < count; ++i) in_order.push_back("a" + std::to_string(i));
    BOOST_CHECK(handled_in_order == in_order);
    closesocket(busy);
    closesocket(other);
    port->dispose();
}

// Where a client's first whole message ends: counted parts are skipped whole, so a line feed
// inside one does not end the message.
BOOST_AUTO_TEST_CASE(plaintalk_line_length_finds_the_end_of_the_first_whole_message) {
    const std::pair<std::string, std::size_t> cases[] = {
        {"", 0},         {"tag ok", 0}, {"tag ok\n", 7}, {"tag ok\r\nnext\n", 8}, {"a {3}x\ny\nrest", 9},
        {"a {3}x\n", 0}, {"a {12", 0},  {"{0}\n", 4},
    };
    for (auto const& c : cases) BOOST_TEST(soul::plaintalk_line_length(c.first) == c.second, "text: " << c.first);
}

// A count at the reader's bound completes its message; one past it completes none.
BOOST_AUTO_TEST_CASE(plaintalk_line_length_gives_up_on_counts_over_the_bound) {
    const std::string at_bound(soul::plaintalk_max_byte_count, 'x');
    const std::pair<std::string, std::size_t> cases[] = {
        {"{67108864}" + at_bound + "\n", 10 + at_bound.size() + 1},
        {"{67108865}" + at_bound + "x\n", 0},
    };
    for (auto const& c : cases)
        BOOST_TEST(soul::plaintalk_line_length(c.first) == c.second, "text starting: " << c.first.substr(0, 24));
}

// Counts that overflow any integer complete no message either. A count taken modulo 2^64 would
// loop for ever on the last one (it wraps back to its own left brace): the time limit, far
// beyond what a few short texts take even on a loaded machine, reports that as a failure.
BOOST_AUTO_TEST_CASE(plaintalk_line_length_gives_up_on_counts_that_overflow, *boost::unit_test::timeout(20)) {
    const std::pair<std::string, std::size_t> cases[] = {
        {"a {99999999999999999999}\n", 0},
        {"{99999999999999999999}x\nmore\n", 0},
        {"{18446744073709551594}\n", 0},
    };
    for (auto const& c : cases) BOOST_TEST(soul::plaintalk_line_length(c.first) == c.second, "text: " << c.first);
}
