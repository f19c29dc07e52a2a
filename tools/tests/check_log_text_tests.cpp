// tools/check-log-text from outside, in a git tree of its own that holds one source and, where a
// case needs one, an allow-list: a peer's text written raw to a standard stream or a log stream
// is named by file, line and operand and fails the check; literals, numbers by their form, the
// escaper and what the allow-list names pass, and so does test code.
#include <boost/test/unit_test.hpp>

#include <memory>
#include <string>
#include <vector>

#include "check_script_tree.hpp"
#include "support/child_process.hpp"

namespace {

// A git tree with tools/check-log-text in it.
struct log_text_fixture : check_script_tree {
    log_text_fixture() : check_script_tree("check-log-text", CHECK_LOG_TEXT_SCRIPT) {}
    std::unique_ptr<child_process> check() { return check_script_tree::check("check-log-text"); }
};

struct log_text_case {
    const char* file;
    const char* code;   // the function body's statements, from the file's third line on
    const char* allow;  // the allow-list's text, or null for none
    const char* fault;  // the first line of the report, or null when the check passes
};

}  // namespace

BOOST_AUTO_TEST_SUITE(check_log_text)

BOOST_AUTO_TEST_CASE(a_peer_text_written_raw_is_named_and_the_escaped_or_allowed_ones_pass) {
    const log_text_case cases[] = {
        // Raw text on each kind of stream, also when the statement runs over several lines.
        {"ticker/server/engine/group_document.cpp", "std::cerr << \"XML with error: \\n\" << text << \"\\n\";", nullptr,
         "ticker/server/engine/group_document.cpp:3: text\n"},
        {"soul/src/protocol/message_consumer.cpp", "std::cout << \"message: \"\n    << fields[i];", nullptr,
         "soul/src/protocol/message_consumer.cpp:3: fields[i]\n"},
        {"hierarchy/src/receiver.cpp", "std::clog << value << std::flush;", nullptr,
         "hierarchy/src/receiver.cpp:3: value\n"},
        {"ticker/server/service/ticker_manager.cpp",
         "SOUL_LOG(logger_, soul::level::failure)\n    << \"AddTicker(\" << name << \")\\n\";", nullptr,
         "ticker/server/service/ticker_manager.cpp:3: name\n"},
        {"ticker/server/engine/hub/xml_handler_parser.cpp", "logger_->stream(soul::level::trace) << xml << \"\\n\";",
         nullptr, "ticker/server/engine/hub/xml_handler_parser.cpp:3: xml\n"},
        // A "<<" inside parentheses does not cut the operand.
        {"a/shift.cpp", "std::cerr << f(x << 2, name) << \"\\n\";", nullptr, "a/shift.cpp:3: f(x << 2, name)\n"},
        // Through the escaper, literals, numbers by their form, manipulators, exception texts.
        {"ticker/server/engine/group_document.cpp",
         "std::cerr << \"XML: \" << soul::peer_text(text) << '\\n' << 42 << std::endl;\n"
         "SOUL_LOG(l, 20) << peer_text(name, soul::peer_text::framing::quoted_with_length).str() << \"\\n\";\n"
         "std::cerr << std::to_string(n) << fields.size() << static_cast<int>(n) << std::setw(4) << GetLastError();\n"
         "std::cerr << soul::one_line(failure.what()) << (ok ? \"yes\" : \"no\");",
         nullptr, nullptr},
        // Comments and literals that look like statements are not read as such.
        {"a/quiet.cpp", "// std::cerr << text;\nconst char* s = \"std::cout << name;\";\n/* SOUL_LOG(l, 1) << x; */",
         nullptr, nullptr},
        // The allow-list names an operand of one file, by a pattern of the whole operand.
        {"soul/src/net/tcp_connector.cpp", "SOUL_LOG(l, 20) << \"in \" << delay << \" ms\\n\";",
         "soul/src/net/tcp_connector.cpp\tdelay\t# milliseconds\n", nullptr},
        {"soul/src/net/tcp_connector.cpp", "SOUL_LOG(l, 20) << \"in \" << delay_text << \" ms\\n\";",
         "soul/src/net/tcp_connector.cpp\tdelay\t# milliseconds\n", "soul/src/net/tcp_connector.cpp:3: delay_text\n"},
        {"soul/src/net/tcp_acceptor.cpp", "SOUL_LOG(l, 20) << delay;",
         "soul/src/net/tcp_connector.cpp\tdelay\t# milliseconds\n", "soul/src/net/tcp_acceptor.cpp:3: delay\n"},
        // Test code may print what it likes.
        {"soul/tests/log/peer_tests.cpp", "std::cerr << text;", nullptr, nullptr},
        {"bench/tickertalk/bench.cpp", "std::cout << text;", nullptr, nullptr},
    };
    for (log_text_case const& c : cases) {
        BOOST_TEST_CONTEXT(c.file << ": " << c.code) {
            log_text_fixture tree;
            tree.write_file(c.file, std::string("// a source\nvoid f() {\n") + c.code + "\n}\n");
            // The allow-list names only tracked files: the allowed one is there beside the case's.
            if (c.allow != nullptr) {
                tree.write_file("soul/src/net/tcp_connector.cpp",
                                std::string("// a source\nvoid f() {\n") + c.code + "\n}\n");
                tree.write_file("tools/check-log-text.allow", c.allow);
            }
            const std::unique_ptr<child_process> check = tree.check();
            if (c.fault == nullptr) {
                BOOST_TEST(check->exit_code == 0, check->err());
                BOOST_TEST(check->out().find("write a peer's text only through soul::peer_text") != std::string::npos);
            } else {
                BOOST_TEST(check->exit_code == 1);
                BOOST_TEST(check->err().rfind(c.fault, 0) == 0, check->err());
            }
        }
    }
}

// An allow-list line that names no tracked file, or that is not a pattern, stops the check
// rather than being passed over.
BOOST_AUTO_TEST_CASE(a_wrong_allow_list_line_is_reported) {
    const struct {
        const char* allow;
        const char* report;
    } cases[] = {
        {"gone/file.cpp\tdelay\t# milliseconds\n",
         "check-log-text: tools/check-log-text.allow:3: gone/file.cpp is not a tracked file"},
        {"a/source.cpp\n", "check-log-text: tools/check-log-text.allow:3: not FILE, a tab and a pattern"},
        {"a/source.cpp\t(unclosed\n", "check-log-text: tools/check-log-text.allow:3: not a pattern"},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.allow) {
            log_text_fixture tree;
            tree.write_file("a/source.cpp", "void f() { std::cerr << 1; }\n");
            tree.write_file("tools/check-log-text.allow", std::string("# why\n\n") + c.allow);
            const std::unique_ptr<child_process> check = tree.check();
            BOOST_TEST(check->exit_code == 2);
            BOOST_TEST(check->err().find(c.report) != std::string::npos, check->err());
        }
    }
}

BOOST_AUTO_TEST_SUITE_END()
