// Carousel benchmark: builds tickers of 1,000 and of 10,000 groups of 10 elements of mixed kinds
// (plain, chunked, timed, counted, made from text, with priority-skip elements, independent, and
// independent ones still without elements),
// then pulls elements for a while as the supplier does. Each size is built and pulled several
// times; the build time, the pulls per second and the heap memory per element are printed as
// min / median / max, and last the pulls per second against the goals, as ratios: 5 million at
// 1,000 groups, one million at 10,000. Not a test: the figures depend on the machine.
//
//   carousel_benchmark [--quick]
//
// --quick: three short repetitions (the independent groups do not come due), a smoke run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <malloc.h>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "engine/hub/karvex_ticker_manager.hpp"
#include "engine/ticker_control.hpp"
#include "soul/log/logger_base.hpp"
#include "soul/os/program_usage.hpp"

namespace {

const int elements_per_group = 10;
int repetitions = 5;
// How long one repetition pulls: the independent groups (interval 2) come due within it.
double pull_seconds_per_run = 2.0;
// Pulls per second each size should reach.
double goal_pulls_per_second(int group_count) {
    return group_count == 1000 ? 5e6 : 1e6;
}

// A logger that takes nothing, so that the figures are those of the carousel.
class silent_logger : public soul::logger_base {
public:
    bool should_log(log_level) const override { return false; }
};

// Heap bytes in use; unlike the resident size it does not depend on what earlier runs freed.
long heap_bytes() {
    return static_cast<long>(mallinfo2().uordblks);
}

std::string element_xml(std::string const& key, int index, std::string const& extra) {
    return "<element key=\"" + key + "\"" + extra +
           "><design>quote</design>"
           "<value label=\"name\" attribute=\"text\">Company number " +
           std::to_string(index) +
           "</value>"
           "<value label=\"price\" attribute=\"text\">" +
           std::to_string(100 + index % 900) +
           ".25</value>"
           "<value label=\"change\" attribute=\"text\">+1.5%</value></element>";
}

// A group document of 10 quote elements; every third element is passed over once in a priority
// pass when `skip_some` is set.
std::string group_xml(std::string const& name, std::string const& attributes, int group_index, bool skip_some = false) {
    std::string xml = "<group name=\"" + name + "\" " + attributes + "><section>Section " +
                      std::to_string(group_index % 7) + "</section>";
    for (int e = 0; e < elements_per_group; ++e) {
        const std::string extra = (skip_some && e % 3 == 0) ? " priority_skip=\"yes\"" : "";
        xml += element_xml("k" + std::to_string(e), group_index * elements_per_group + e, extra);
    }
    return xml + "</group>";
}

// Adds group number i; its kind follows from i.
void add_group(TickerControl& ticker, int i, std::string& last_carousel_group) {
    const std::string name = "group" + std::to_string(i);
    bool added = false;
    if (i % 50 == 49) {
        added = ticker.AddIndependentGroup(group_xml(name, "interval=\"2\"", i));
    } else if (i % 50 == 24) {
        // Independent and without elements until a feed fills it: never due.
        added = ticker.AddIndependentGroup("<group name=\"" + name + "\" interval=\"2\"></group>");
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

struct run_figures {
    double build_seconds;
    double pulls_per_second;
    double heap_bytes_per_element;
    long delivered;
};

// Builds a ticker of `group_count` groups, then pulls for a while; now and then a priority group
// is queued, as operators do.
run_figures run(int group_count) {
    typedef std::chrono::steady_clock clock;
    const boost::shared_ptr<soul::logger_base> logger = boost::make_shared<silent_logger>();
    const boost::shared_ptr<KarvexTickerManager> manager =
        boost::make_shared<KarvexTickerManager>(boost::shared_ptr<karvex_client_base>(), logger);

    run_figures figures;
    const long heap_before = heap_bytes();
    const clock::time_point build_start = clock::now();
    const auto ignore_name = [](std::string const&) {};
    const auto ignore_pair = [](std::string const&, std::string const&) {};
    const boost::shared_ptr<TickerControl> ticker = boost::make_shared<TickerControl>(
        "bench", manager, logger, false, ticker_notices(ignore_name, ignore_name, ignore_pair, ignore_pair));
    std::string last_carousel_group;
    for (int i = 0; i < group_count; ++i) add_group(*ticker, i, last_carousel_group);
    figures.build_seconds = std::chrono::duration<double>(clock::now() - build_start).count();
    figures.heap_bytes_per_element =
        static_cast<double>(heap_bytes() - heap_before) / (static_cast<double>(group_count) * elements_per_group);

    long pulls = 0;
    figures.delivered = 0;
    const clock::time_point pull_start = clock::now();
    double pull_seconds = 0;
    TickerElement element;
    while (pull_seconds < pull_seconds_per_run) {
        for (int i = 0; i < 4096; ++i) {
            element = TickerElement();
            if (ticker->GetNextElement(element)) ++figures.delivered;
            ++pulls;
        }
        ticker->AddPriorityGroup("group" + std::to_string((pulls / 4096) % group_count));
        pull_seconds = std::chrono::duration<double>(clock::now() - pull_start).count();
    }
    figures.pulls_per_second = pulls / pull_seconds;
    return figures;
}

struct spread {
    double min;
    double median;
    double max;
};

spread spread_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

}  // namespace

const char usage_text[] =
    "Usage: carousel_benchmark [--quick]\n"
    "Builds carousels of 1,000 and 10,000 groups and pulls elements from them, several times each,\n"
    "and prints the build time, the pulls per second and the heap memory per element (min / median\n"
    "/ max), last the pulls per second against the goals: 5 M at 1,000 groups, 1 M at 10,000.\n"
    "\n"
    "  --quick  a smoke run: three repetitions of short pulls\n"
    "  --help   show this text\n";

int main(int argc, char** argv) {
    const int answered =
        soul::answer_usage_without_arguments(argc, argv, "carousel_benchmark", usage_text, {"--quick"});
    if (answered >= 0) return answered;
    if (argc == 2) {
        repetitions = 3;
        pull_seconds_per_run = 0.2;
    }
    std::printf("carousel: %d repetitions per size, %.1f s of pulls each; min / median / max\n", repetitions,
                pull_seconds_per_run);
    std::string goal_lines;
    for (const int group_count : {1000, 10000}) {
        std::vector<double> build;
        std::vector<double> rate;
        std::vector<double> memory;
        long delivered = 0;
        for (int r = 0; r < repetitions; ++r) {
            const run_figures figures = run(group_count);
            build.push_back(figures.build_seconds);
            rate.push_back(figures.pulls_per_second);
            memory.push_back(figures.heap_bytes_per_element);
            delivered += figures.delivered;
        }
        const spread b = spread_of(build);
        const spread p = spread_of(rate);
        const spread m = spread_of(memory);
        std::printf("%6d groups, %6d elements: build %.3f / %.3f / %.3f s\n", group_count,
                    group_count * elements_per_group, b.min, b.median, b.max);
        std::printf("%6d groups: element pulls per second %.0f / %.0f / %.0f (%ld delivered in all)\n", group_count,
                    p.min, p.median, p.max, delivered);
        std::printf("%6d groups: heap memory per element %.0f / %.0f / %.0f bytes\n", group_count, m.min, m.median,
                    m.max);
        const double goal = goal_pulls_per_second(group_count);
        char line[160];
        std::snprintf(line, sizeof line, "result: pulls per second at %d groups / goal of %.0f: %.2f / %.2f / %.2f\n",
                      group_count, goal, p.min / goal, p.median / goal, p.max / goal);
        goal_lines += line;
    }
    std::printf("%s", goal_lines.c_str());
    return 0;
}
