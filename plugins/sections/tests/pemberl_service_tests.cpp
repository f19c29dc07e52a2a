// End to end: a running ticker service (tickertalk_demo) writes a ticker's section titles when
// the renderer asks for elements (channel_reader plays that part), and pemberl, loaded into the
// host stand-in in this process, puts them on the children of its container.
#include <boost/test/unit_test.hpp>

#include "support/child_process.hpp"
#include "nuv/stand_in.hpp"
#include "support/private_object_folder.h"
#include "support/tcp_test_client.hpp"
#include "soul/protocol/plaintalk_field.hpp"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using soul::plaintalk_counted;

const char start_line_opening[] = "Ready: tickertalk on port ";

std::string group_xml(std::string const& name, std::string const& section) {
    return "<ticker><group name=\"" + name + "\"><section>" + section + "</section><element key=\"" + name +
           "1\"><design>crawl</design><value label=\"body\" attribute=\"text\">" + name +
           "</value></element></group></ticker>";
}

struct service_fixture : private_object_folder {
    std::unique_ptr<child_process> demo;
    int runs = 0;

    service_fixture() : private_object_folder("pemberl-service") { nuvhost::reset(); }
    ~service_fixture() {
        nuvhost::reset();
        demo.reset();
    }

    // The counter is shared by every call, so in one start_demo the out file is root/out1 and the
    // err file is root/err2, and each later process gets fresh names.
    std::string next_path(std::string const& name) { return root + "/" + name + std::to_string(++runs); }

    // Starts the demo on port 0, polls its output every 10 ms, and fails the test if the demo
    // exits or 30 s pass before a whole start line appears.
    int start_demo() {
        demo.reset(new child_process(TICKERTALK_DEMO, {"--port", "0"}, next_path("out"), next_path("err")));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::string out;
        // If the opening is not there yet, the inner find gives npos and so does the outer one, so
        // the loop keeps waiting.
        while ((out = demo->out()).find('\n', out.find(start_line_opening)) == std::string::npos) {
            BOOST_REQUIRE_MESSAGE(!demo->wait_for_exit(std::chrono::milliseconds(10)),
                                  "the demo ended at start: " << demo->err());
            BOOST_REQUIRE_MESSAGE(std::chrono::steady_clock::now() < deadline, "the demo did not start in 30 s");
        }
        // sizeof counts the terminating null, hence the minus one, and atoi stops at the newline:
        // "Ready: tickertalk on port 5123\n" yields 5123.
        return std::atoi(out.c_str() + out.find(start_line_opening) + sizeof start_line_opening - 1);
    }

    // Plays the renderer once: the service answers with an element and writes the titles it
    // collected at the request before. Returns the titles the reader found in the area.
    std::vector<std::string> request_element(std::string const& ticker) {
        // The reader must end by itself within 60 s and exit with 0, or the test stops here.
        child_process reader(CHANNEL_READER, {"--time-limit", "60", ticker}, next_path("out"), next_path("err"));
        BOOST_REQUIRE(reader.wait_for_exit(std::chrono::seconds(60)));
        BOOST_REQUIRE_EQUAL(reader.exit_code, 0);
        std::vector<std::string> titles;
        std::istringstream lines(reader.out());
        const std::string opening = "section \"";
        // The compare fails on an empty line before back() is reached. A line such as section
        // "Markets" yields Markets.
        for (std::string line; std::getline(lines, line);)
            if (line.compare(0, opening.size(), opening) == 0 && line.back() == '"')
                titles.push_back(line.substr(opening.size(), line.size() - opening.size() - 1));
        return titles;
    }
};

// Each request goes out with the "t " tag and CRLF, and the next line received is taken as its
// reply.
std::string ask(tcp_test_client& client, std::string const& request) {
    client.say("t " + request + "\r\n");
    return client.next_line();
}

}  // namespace

BOOST_FIXTURE_TEST_CASE(a_running_tickers_section_titles_land_on_the_children, service_fixture) {
    tcp_test_client client(start_demo());
    BOOST_TEST(ask(client, "AddTicker news") == "t ok");
    BOOST_TEST(ask(client, "on_ticker news AddGroupAfterCurrent " +
                               plaintalk_counted(group_xml("quotes", "Markets"))) == "t ok");
    BOOST_TEST(ask(client, "on_ticker news AddGroupAfterGroup quotes " +
                               plaintalk_counted(group_xml("games", "Sport"))) == "t ok");
    // The first request finds no titles, because the service writes only what it collected at the
    // request before.
    BOOST_TEST(request_element("news").empty());
    std::vector<std::string> const titles = request_element("news");
    // The carousel's titles from the current group on, round the carousel.
    BOOST_REQUIRE_GE(titles.size(), 3u);
    BOOST_TEST(titles[0] != titles[1]);

    std::string error;
    BOOST_REQUIRE_EQUAL(nuvhost::load_plugin(PEMBERL_PLUGIN, &error), "pemberl");
    int owner = nuvhost::add_container(nuvhost::add_scene("main"), "Sections");
    std::vector<int> texts;
    for (int i = 0; i < 3; ++i) {
        texts.push_back(nuvhost::add_geometry(nuvhost::add_container(owner, "child"), "Text"));
        nuvhost::set_text_field(texts.back(), "text", "old");
    }
    // The instance reads the same ticker's channel. One field later, the first three children must
    // show the first three titles in order.
    BOOST_REQUIRE_NE(nuvhost::create_instance("pemberl", owner, {{"source", "news"}}), -1);
    nuvhost::step_fields(1);
    std::vector<std::string> got;
    for (int t : texts) got.push_back(nuvhost::text_field(t, "text"));
    std::vector<std::string> const want(titles.begin(), titles.begin() + 3);
    BOOST_TEST(got == want, boost::test_tools::per_element());
}
