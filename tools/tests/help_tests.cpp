// Every program and script the README names, run with --help: each prints its usage on standard
// output and ends with 0 at once, building, installing, starting or measuring nothing. The
// service program itself is the one exception: its --help prints its options and ends with 1.
// Each run has a private object folder and registry, and a time limit, so that a program that
// took --help for a run is stopped and named.
#include <boost/test/unit_test.hpp>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/environment_value.h"
#include "support/private_folder.h"

namespace {

// Whether a line of the text starts with the word, then names the program.
bool has_usage_line(std::string const& text, std::string const& word, std::string const& program) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, word.size(), word) == 0 && line.find(program) != std::string::npos) return true;
    return false;
}

}  // namespace

BOOST_AUTO_TEST_CASE(every_program_and_script_answers_help_with_its_usage) {
    const std::string top = PROJECT_SOURCE_DIR;
    const char* const boost_test_usage = nullptr;
    const struct {
        const char* name;  // as the usage line names it
        std::string path;
        int status;
        const char* usage_word;  // what the usage line on standard output starts with; none: the test runner's
    } rows[] = {
        {"tools/setup", top + "/tools/setup", 0, "Usage: "},
        {"tools/build", top + "/tools/build", 0, "Usage: "},
        {"tools/test", top + "/tools/test", 0, "Usage: "},
        {"tools/start", top + "/tools/start", 0, "Usage: "},
        {"tools/check-format", top + "/tools/check-format", 0, "Usage: "},
        {"tools/check-includes", top + "/tools/check-includes", 0, "Usage: "},
        {"tools/check-log-text", top + "/tools/check-log-text", 0, "Usage: "},
        {"tools/check-naming", top + "/tools/check-naming", 0, "Usage: "},
        {".ci/run", top + "/.ci/run", 0, "Usage: "},
        {"bench/fuzz/run-fuzz", top + "/bench/fuzz/run-fuzz", 0, "Usage: "},
        {"bench/fuzz/run-plaintalk-fuzz", top + "/bench/fuzz/run-plaintalk-fuzz", 0, "Usage: "},
        {"bench/feed/run-feed-benchmark", top + "/bench/feed/run-feed-benchmark", 0, "Usage: "},
        {"channel_reader", CHANNEL_READER, 0, "Usage: "},
        {"tickertalk_demo", TICKERTALK_DEMO, 0, "Usage: "},
        {"nuv", NUV, 0, "Usage: "},
        {"plaintalk_echo", PLAINTALK_ECHO, 0, "Usage: "},
        {"log_targets_demo", LOG_TARGETS_DEMO, 0, "Usage: "},
#ifdef HELP_BENCHMARKS
        {"loop_benchmark", LOOP_BENCHMARK, 0, "Usage: "},
        {"carousel_benchmark", CAROUSEL_BENCHMARK, 0, "Usage: "},
        {"tickertalk_benchmark", TICKERTALK_BENCHMARK, 0, "Usage: "},
        {"reset_burst_benchmark", RESET_BURST_BENCHMARK, 0, "Usage: "},
        {"feed_benchmark", FEED_BENCHMARK, 0, "Usage: "},
        {"feed_flood", FEED_FLOOD, 0, "Usage: "},
        {"scroller_benchmark", SCROLLER_BENCHMARK, 0, "Usage: "},
        {"com_benchmark", COM_BENCHMARK, 0, "Usage: "},
        {"launch_hold_benchmark", LAUNCH_HOLD_BENCHMARK, 0, "Usage: "},
#endif
        // The Boost.Test programs answer with their test runner's own help, on standard error.
        {"varnick", VARNICK, 0, boost_test_usage},
        {"kelvaro", KELVARO, 0, boost_test_usage},
        {"draskel", DRASKEL, 0, boost_test_usage},
        {"pruvel", PRUVEL, 0, boost_test_usage},
        {"ostwin", OSTWIN, 0, boost_test_usage},
        {"mistrane", MISTRANE, 0, boost_test_usage},
        // The service program keeps the answer its users know: the options, and 1.
        {"quellmar", QUELLMAR, 1, "Allowed options"},
    };
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.name) {
            private_folder folder("help");
            environment_value objects("PAL_OBJECT_DIR", folder.path("objects").c_str());
            environment_value registry("PAL_REGISTRY_DIR", folder.path("registry").c_str());
            child_process run(row.path, {"--help"}, folder.path("out"), folder.path("err"));
            const bool ended = run.wait_for_exit(std::chrono::seconds(30));
            BOOST_TEST(ended, "still running 30 s after --help");
            if (!ended) continue;
            BOOST_TEST(run.exit_code == row.status, run.err());
            const bool usage =
                row.usage_word != nullptr
                    ? has_usage_line(run.out(), row.usage_word, row.status == 0 ? row.name : "")
                    : has_usage_line(run.err(), "  Usage", "") &&
                          run.err().find(std::string(row.name) + " [Boost.Test argument]") != std::string::npos;
            BOOST_TEST(usage, "standard output:\n" << run.out() << "\nstandard error:\n" << run.err());
        }
    }
}
