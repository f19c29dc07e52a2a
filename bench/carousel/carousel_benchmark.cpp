// Carousel benchmark: builds one ticker of 1,000 groups of 10 elements of mixed kinds (plain,
// chunked, timed, counted, made from text, with priority-skip elements, independent), then pulls
// elements for a while as the supplier does. Prints the pulls per second and the resident memory
// the ticker takes per element. Not a test: the figures depend on the machine.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "engine/karvex_ticker_manager.hpp"
#include "engine/ticker_control.hpp"
#include "soul/logger_base.hpp"

namespace {

const int group_count = 1000;
const int elements_per_group = 10;

// A logger that takes nothing, so that the figures are those of the carousel.
class silent_logger : public soul::logger_base
{
public:
    bool should_log(log_level) const override { return false; }
};

// Resident memory of the process in bytes.
long resident_bytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

std::string element_xml(std::string const& key, int index, std::string const& extra)
{
    return "<element key=\"" + key + "\"" + extra + "><design>quote</design>"
           "<value label=\"name\" attribute=\"text\">Company number " + std::to_string(index) + "</value>"
           "<value label=\"price\" attribute=\"text\">" + std::to_string(100 + index % 900) + ".25</value>"
           "<value label=\"change\" attribute=\"text\">+1.5%</value></element>";
}

// A group document of 10 quote elements; every third element is passed over once in a priority
// pass when `skip_some` is set.
std::string group_xml(std::string const& name, std::string const& attributes, int group_index, bool skip_some = false)
{
    std::string xml = "<group name=\"" + name + "\" " + attributes + "><section>Section " +
                      std::to_string(group_index % 7) + "</section>";
    for (int e = 0; e < elements_per_group; ++e) {
        const std::string extra = (skip_some && e % 3 == 0) ? " priority_skip=\"yes\"" : "";
        xml += element_xml("k" + std::to_string(e), group_index * elements_per_group + e, extra);
    }
    return xml + "</group>";
}

// Adds group number i; its kind follows from i.
void add_group(TickerControl& ticker, int i, std::string& last_carousel_group)
{
    const std::string name = "group" + std::to_string(i);
    bool added = false;
    if (i % 50 == 49) {
        added = ticker.AddIndependentGroup(group_xml(name, "interval=\"2\"", i));
    } else {
        switch (i % 6) {
        case 0: added = ticker.AddGroupAfterGroup(last_carousel_group, group_xml(name, "", i)); break;
        case 1: added = ticker.AddGroupAfterGroup(last_carousel_group, group_xml(name, "chunking=\"3\"", i)); break;
        case 2: added = ticker.AddGroupAfterGroup(last_carousel_group, group_xml(name, "duration=\"3600\"", i)); break;
        case 3: added = ticker.AddGroupAfterGroup(last_carousel_group, group_xml(name, "ttl=\"1000000000\"", i)); break;
        case 4: {
            std::string words;
            for (int w = 0; w < elements_per_group; ++w) words += "word" + std::to_string(w) + " ";
            added = ticker.AddGroupFromText(last_carousel_group, name, words, "crawl", "", "", "text", 0, name, "");
            break;
        }
        default: added = ticker.AddGroupAfterGroup(last_carousel_group, group_xml(name, "", i, true)); break;
        }
        if (added) last_carousel_group = name;
    }
    if (!added) std::fprintf(stderr, "group %s was refused\n", name.c_str());
}

}  // namespace

int main()
{
    typedef std::chrono::steady_clock clock;
    const boost::shared_ptr<soul::logger_base> logger = boost::make_shared<silent_logger>();
    const boost::shared_ptr<KarvexTickerManager> manager =
        boost::make_shared<KarvexTickerManager>(boost::shared_ptr<karvex_client_base>(), logger);

    const long resident_before = resident_bytes();
    const clock::time_point build_start = clock::now();
    const boost::shared_ptr<TickerControl> ticker = boost::make_shared<TickerControl>("bench", manager, logger, false);
    ticker->at_end_callback = [](std::string const&) {};
    ticker->empty_callback = [](std::string const&) {};
    ticker->run_callback = [](std::string const&, std::string const&) {};
    ticker->priority_size_callback = [](std::string const&, std::string const&) {};
    std::string last_carousel_group;
    for (int i = 0; i < group_count; ++i) add_group(*ticker, i, last_carousel_group);
    const double build_seconds = std::chrono::duration<double>(clock::now() - build_start).count();
    const long resident_after = resident_bytes();
    const int element_count = group_count * elements_per_group;

    // Pulls for about two seconds; now and then a priority group is queued, as operators do.
    long pulls = 0;
    long delivered = 0;
    const clock::time_point pull_start = clock::now();
    double pull_seconds = 0;
    TickerElement element;
    while (pull_seconds < 2.0) {
        for (int i = 0; i < 4096; ++i) {
            element = TickerElement();
            if (ticker->GetNextElement(element)) ++delivered;
            ++pulls;
        }
        ticker->AddPriorityGroup("group" + std::to_string((pulls / 4096) % group_count));
        pull_seconds = std::chrono::duration<double>(clock::now() - pull_start).count();
    }

    std::printf("ticker: %d groups, %d elements, built in %.3f s\n", group_count, element_count, build_seconds);
    std::printf("resident memory per element: %.0f bytes (%.1f MiB for the ticker)\n",
                static_cast<double>(resident_after - resident_before) / element_count,
                static_cast<double>(resident_after - resident_before) / (1024.0 * 1024.0));
    std::printf("element pulls per second: %.0f (%ld pulls in %.2f s, %ld delivered)\n", pulls / pull_seconds, pulls,
                pull_seconds, delivered);
    return 0;
}
