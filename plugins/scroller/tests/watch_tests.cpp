// End to end as the README's walkthrough goes: the ticker service quellmar, registered and started
// as tools/start does it with a private registry, log folder and object folder, takes the
// walkthrough's groups over tickertalk, and the nuv program runs the shipped script
// plugins/scroller/examples/watch.nuv with the Scroller and pemberl. The elements' texts come out
// in copies of the designs named like the elements, at the places the printed scene gives, in
// every picture the script writes, and the section titles above them. The service opens the
// fixed ports 6300 and 6301, and ends cleanly at SIGTERM after the run.
#include <boost/test/unit_test.hpp>

#include "service_program.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pal/registry.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

std::string file_text(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string counted(std::string const& text) {
    return "{" + std::to_string(text.size()) + "}" + text;
}

// A text of an element copy as the printed scene shows it: the part's handle, its text, and its
// place across the scene (its group's position plus the copy's).
struct printed_text {
    std::string part;  // "name #75"
    std::string text;
    float x;
};

std::string trimmed(std::string const& line) {
    const std::size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? "" : line.substr(first);
}

bool starts_with(std::string const& text, std::string const& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The line after the first one that starts with the prefix, both without their indentation.
std::string line_after(std::string const& printed, std::string const& prefix) {
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);)
        if (starts_with(trimmed(line), prefix)) return std::getline(lines, line) ? trimmed(line) : "";
    return "";
}

// The x of a printed container line: after " at ", 0 when the line has none.
float printed_x(std::string const& line) {
    const std::size_t at = line.find(" at ");
    return at == std::string::npos ? 0 : std::stof(line.substr(at + 4));
}

// The texts of the shown copies in the Scroller's groups, read from nuv's print.
std::vector<printed_text> shown_copies(std::string const& printed) {
    const std::string text_opening = "geometry Text text=\"";
    std::vector<printed_text> found;
    float group_x = 0, copy_x = 0;
    bool copy_shown = false;
    std::string part_name;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        line = trimmed(line);
        if (starts_with(line, "SrcGrp #")) {
            group_x = printed_x(line);
        } else if (starts_with(line, "quote #") || starts_with(line, "crawl #")) {
            copy_shown = line.find(" inactive") == std::string::npos;
            copy_x = printed_x(line);
        } else if (starts_with(line, "name #") || starts_with(line, "body #")) {
            part_name = line.substr(0, line.find(' ', line.find('#')));
        } else if (starts_with(line, text_opening) && !part_name.empty()) {
            if (copy_shown)
                found.push_back({part_name, line.substr(text_opening.size(), line.size() - text_opening.size() - 1),
                                 group_x + copy_x});
            part_name.clear();
        }
    }
    return found;
}

// A text drawn in a picture: the container it belongs to, where it stands, what it says.
struct drawn_text {
    std::string container;  // "name #75"
    float x, y;
    std::string text;
};

// The text between two markers after `from`; `from` moves past the closing one. "" when absent.
std::string between(std::string const& text, std::size_t& from, std::string const& opening,
                    std::string const& closing) {
    const std::size_t start = text.find(opening, from);
    if (start == std::string::npos) return from = std::string::npos, "";
    const std::size_t end = text.find(closing, start + opening.size());
    if (end == std::string::npos) return from = std::string::npos, "";
    from = end + closing.size();
    return text.substr(start + opening.size(), end - start - opening.size());
}

std::vector<drawn_text> drawn_texts(std::string const& svg) {
    std::vector<drawn_text> found;
    for (std::size_t at = 0; at != std::string::npos;) {
        const std::string container = between(svg, at, "<g><title>", "</title>");
        if (at == std::string::npos) break;
        std::size_t in = 0;
        const std::string group = between(svg, at, "\n", "</g>");
        const std::string x = between(group, in, "<text x=\"", "\""), y = between(group, in, "y=\"", "\""),
                          text = between(group, in, ">", "</text>");
        if (in != std::string::npos) found.push_back({container, std::stof(x), std::stof(y), text});
    }
    return found;
}

struct watch_fixture : service_program_fixture {
    std::unique_ptr<child_process> nuv;
    std::string work;  // nuv's working folder: the pictures go there

    watch_fixture() : service_program_fixture("scroller-watch"), work(private_object_folder::root + "/work") {
        BOOST_REQUIRE(::mkdir(work.c_str(), 0700) == 0);
    }

    // Runs nuv in the working folder; the script's pictures land there.
    void run_nuv(std::vector<std::string> const& arguments) {
        char previous[4096];
        BOOST_REQUIRE(::getcwd(previous, sizeof previous) != nullptr);
        BOOST_REQUIRE(::chdir(work.c_str()) == 0);
        nuv.reset(new child_process(NUV_PROGRAM, arguments, file("nuv.out"), file("nuv.err")));
        BOOST_REQUIRE(::chdir(previous) == 0);
    }

    std::string frame(int number) const {
        char name[64];
        std::snprintf(name, sizeof name, "/watch-frames/frame-%02d.svg", number);
        return file_text(work + name);
    }
};

}  // namespace

BOOST_FIXTURE_TEST_CASE(the_walkthroughs_ticker_scrolls_in_the_shipped_watch_script, watch_fixture) {
    register_service();
    start_service();
    // The walkthrough's commands, as the README gives them.
    BOOST_REQUIRE_EQUAL(ask("1 AddTicker news"), "1 ok");
    const std::string group =
        "<group name=\"quotes\"><section>Markets</section><element key=\"ACME\"><design>quote</design><value "
        "label=\"name\" attribute=\"text\">ACME</value><log_msg>ACME up</log_msg><ttl>3</ttl></element></group>";
    BOOST_REQUIRE_EQUAL(ask("2 on_ticker news AddGroupAfterCurrent " + counted(group)), "2 ok");
    BOOST_REQUIRE_EQUAL(ask("3 on_ticker news AddGroupFromText quotes weather " + counted("Rain later today") +
                            " crawl {0} {0} body 0 Weather {0}"),
                        "3 ok");

    // Paced faster than a renderer, to keep the run short; where things stand is counted in fields.
    run_nuv({"--rate", "100", WATCH_SCRIPT, SCROLLER_PLUGIN, PEMBERL_PLUGIN});
    BOOST_REQUIRE_MESSAGE(nuv->wait_for_exit(seconds(120)), "nuv did not end within 120 s");
    BOOST_TEST(nuv->exit_code == 0);
    // The error stream shows the host's messages as they come: at most the Scroller's report of a
    // field that found the slot not yet filled again, which the ticker goes on from.
    std::istringstream said(nuv->err());
    for (std::string line; std::getline(said, line);)
        BOOST_TEST(line == "error: element source 'news' stalled.", nuv->err());
    const std::string printed = nuv->out();

    // The section titles in pemberl's two children, the elements in copies of their designs.
    BOOST_TEST(line_after(printed, "first #") == "geometry Text text=\"Markets\"", printed);
    BOOST_TEST(line_after(printed, "second #") == "geometry Text text=\"Markets\"", printed);
    const std::vector<printed_text> copies = shown_copies(printed);
    BOOST_REQUIRE(!copies.empty());
    std::map<std::string, int> texts;
    for (printed_text const& copy : copies) ++texts[copy.text];
    BOOST_TEST(texts["today"] >= 1);  // the script ran until it was shown
    for (auto const& [text, count] : texts)
        BOOST_TEST((text == "ACME" || text == "Rain " || text == "later " || text == "today"), text);

    // The last picture is the printed scene: each shown text at its place, on the ticker's line.
    std::vector<drawn_text> last = drawn_texts(frame(25));
    for (printed_text const& copy : copies) {
        BOOST_TEST_CONTEXT(copy.part << " " << copy.text) {
            bool drawn = false;
            for (drawn_text const& d : last)
                if (d.container == copy.part) {
                    drawn = true;
                    BOOST_TEST(d.text == copy.text);
                    BOOST_TEST(d.x == copy.x);
                    BOOST_TEST(d.y == -5.f);
                }
            BOOST_TEST(drawn);
        }
    }

    // Every picture: the titles above the ticker where Sections puts them, no design shown, one
    // frame for all; from one picture to the next (10 fields at 4 units a field) each copy moved
    // 40 units left, or was taken from the cache and entered anew on the right.
    std::string view_box;
    int moved = 0;
    std::map<std::string, int> frames_showing;
    std::vector<drawn_text> before;
    for (int number = 1; number <= 25; ++number) {
        BOOST_TEST_CONTEXT("frame " << number) {
            const std::string svg = frame(number);
            std::size_t at = 0;
            const std::string box = between(svg, at, "viewBox=\"", "\"");
            BOOST_REQUIRE(at != std::string::npos);
            if (number == 1) view_box = box;
            BOOST_TEST(box == view_box);
            const std::vector<drawn_text> now = drawn_texts(svg);
            int titles = 0;
            for (drawn_text const& d : now) {
                BOOST_TEST(d.text != "NAME");
                BOOST_TEST(d.text != "BODY");
                if (d.text == "Markets") {
                    ++titles;
                    BOOST_TEST(d.y == -35.f);
                    BOOST_TEST((d.x == -250.f || d.x == -150.f));
                    continue;
                }
                BOOST_TEST(d.y == -5.f);
                ++frames_showing[d.text];
                for (drawn_text const& b : before)
                    if (b.container == d.container) {
                        BOOST_TEST((d.x == b.x - 40 || d.x > b.x), d.container << " from " << b.x << " to " << d.x);
                        moved += d.x == b.x - 40;
                    }
            }
            BOOST_TEST(titles == 2);
            before = now;
        }
    }
    BOOST_TEST(moved >= 24);
    for (const char* text : {"ACME", "Rain ", "later ", "today"}) BOOST_TEST(frames_showing[text] > 0, text);

    stop_service();
}
