#include <boost/test/unit_test.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "strip_formatters.hpp"

BOOST_AUTO_TEST_CASE(strip_formatters_drops_every_counted_prefix) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"{11}ticker name", "ticker name"},
        {"2 ok {21}AddTicker ticker name\r\n", "2 ok AddTicker ticker name\r\n"},
        {"a}b", "a}b"},         // a closing brace with no opening one is copied
        {"ab{unclosed", "ab"},  // an opening brace never closed drops the rest
        {"{a{b}c", "c"},        // only a closing brace ends a skipped part
        {"{1}}x", "}x"},        // after the part, a closing brace is copied again
        {"x{}y", "xy"},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT("'" << c.first << "'") {
            BOOST_CHECK_EQUAL(strip_formatters(c.first), c.second);
        }
    }
}

// Another program holds the tickertalk port: pruvel ends with a message and a failure instead
// of waiting for its server for ever.
BOOST_AUTO_TEST_CASE(pruvel_ends_with_a_message_when_its_port_is_taken) {
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    BOOST_REQUIRE(holder >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(6301);
    BOOST_REQUIRE_EQUAL(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    BOOST_REQUIRE_EQUAL(::listen(holder, 1), 0);

    FILE* run = ::popen(PRUVEL " 2>&1", "r");
    BOOST_REQUIRE(run != nullptr);
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, run)) > 0;) output.append(buffer, n);
    const int status = ::pclose(run);
    ::close(holder);

    BOOST_TEST_MESSAGE(output);
    BOOST_REQUIRE(WIFEXITED(status));
    BOOST_CHECK_NE(WEXITSTATUS(status), 0);
    BOOST_CHECK(output.find("pruvel: the tickertalk server could not listen on port 6301: bind failed") !=
                std::string::npos);
}
