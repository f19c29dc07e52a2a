// Every program of the system answers "--help" with its usage and an option it does not know
// with the usage (or, for the Boost.Test programs, their runner's own answer) and a failure
// code, and in neither case starts its work: no log folder, no listening port, no test run.
// Each run has a private registry (whose common application-data folder is private too) and a
// private object folder.
#include <boost/test/unit_test.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pal/windows.h"
#include "support/child_process.hpp"
#include "support/common_app_data.h"
#include "support/private_object_folder.h"
#include "support/private_registry_folder.h"

namespace {

struct program_row {
    const char* path;
    int help_status;          // quellmar keeps the 1 of its help
    const char* help_starts;  // the standard output of --help starts so
    const char* unknown_in;   // standard output or error of an unknown option holds this
};

// What the Boost.Test runner says for --help (in colour, so only a piece; on its error stream),
// and for an unknown parameter.
const char runner_help[] = "is a Boost.Test module";
const char runner_unknown[] = "An unrecognized parameter in the argument no-such-option";

const program_row programs[] = {
    {QUELLMAR, 1, "Allowed options:\n  --help ", "Error: unrecognised option '--no-such-option'"},
    {TICKERTALK_DEMO, 0, "Usage: tickertalk_demo ", "Usage: tickertalk_demo "},
    {CHANNEL_READER, 0, "Usage: channel_reader ", "Usage: channel_reader "},
    {NUV, 0, "Usage: nuv [--paced] [--rate N] SCRIPT ", "nuv: unknown option '--no-such-option'\nUsage: nuv "},
    {LOG_TARGETS_DEMO, 0, "Usage: log_targets_demo [LEVEL]\n",
     "log_targets_demo: unknown option '--no-such-option'\nUsage: log_targets_demo "},
    {PLAINTALK_ECHO, 0, "Usage: plaintalk_echo [PORT]\n",
     "plaintalk_echo: unknown option '--no-such-option'\nUsage: plaintalk_echo "},
    {DISPATCHER_DEMO, 0, "Usage: dispatcher_demo\n",
     "dispatcher_demo: unknown option '--no-such-option'\nUsage: dispatcher_demo"},
#ifdef LOOP_BENCHMARK
    {LOOP_BENCHMARK, 0, "Usage: loop_benchmark [--quick] [WORD]\n",
     "loop_benchmark: unknown option '--no-such-option'\n"},
    {CAROUSEL_BENCHMARK, 0, "Usage: carousel_benchmark [--quick]\n",
     "carousel_benchmark: unknown option '--no-such-option'\n"},
    {TICKERTALK_BENCHMARK, 0, "Usage: tickertalk_benchmark [--quick] [--demo PATH]\n",
     "tickertalk_benchmark: unknown option '--no-such-option'\n"},
    {FEED_BENCHMARK, 0, "Usage: feed_benchmark [--quick]\n", "feed_benchmark: unknown option '--no-such-option'\n"},
    {SCROLLER_BENCHMARK, 0, "Usage: scroller_benchmark [--quick]\n",
     "scroller_benchmark: unknown option '--no-such-option'\n"},
    {COM_BENCHMARK, 0, "Usage: com_benchmark [--quick]\n", "com_benchmark: unknown option '--no-such-option'\n"},
    {FEED_FLOOD, 0, "Usage: feed_flood [keys|bad|both] [SECONDS] [DATAGRAMS_PER_SECOND]\n",
     "feed_flood: unknown option '--no-such-option'\nUsage: feed_flood "},
#endif
    // The Boost.Test programs: the runner's own help and its refusal of an unknown parameter.
    {PRUVEL, 0, runner_help, runner_unknown},
    {VARNICK, 0, runner_help, runner_unknown},
    {OSTWIN, 0, runner_help, runner_unknown},
    {MISTRANE, 0, runner_help, runner_unknown},
    {KELVARO, 0, runner_help, runner_unknown},
    {DRASKEL, 0, runner_help, runner_unknown},
};

struct usage_fixture {
    private_registry_folder registry{"program-usage-registry"};
    private_object_folder objects{"program-usage-objects"};
    std::string app_data = registry.root + "/appdata";
    int runs = 0;

    usage_fixture() { set_common_app_data(app_data); }

    std::unique_ptr<child_process> run(std::string const& program, std::vector<std::string> const& arguments) {
        ++runs;
        std::unique_ptr<child_process> child(new child_process(program, arguments,
                                                               registry.root + "/out" + std::to_string(runs),
                                                               registry.root + "/err" + std::to_string(runs)));
        BOOST_REQUIRE_MESSAGE(child->wait_for_exit(std::chrono::seconds(60)), program << " did not end within 60 s");
        return child;
    }

    // Whether a run left anything in the common application-data folder (a log folder, say).
    bool app_data_empty() const { return std::filesystem::is_empty(app_data); }
};

}  // namespace

BOOST_FIXTURE_TEST_CASE(every_program_answers_help_and_an_unknown_option_without_starting_its_work, usage_fixture) {
    for (program_row const& row : programs) {
        BOOST_TEST_CONTEXT(row.path) {
            std::unique_ptr<child_process> help = run(row.path, {"--help"});
            BOOST_TEST(help->exit_code == row.help_status, help->err());
            const std::string out = help->out();
            // The runner writes its help on the error stream.
            if (row.help_starts == runner_help)
                BOOST_TEST(help->err().find(runner_help) != std::string::npos, help->err());
            else
                BOOST_TEST(out.compare(0, std::string(row.help_starts).size(), row.help_starts) == 0, out);
            BOOST_TEST(app_data_empty());

            std::unique_ptr<child_process> unknown = run(row.path, {"--no-such-option"});
            BOOST_TEST(unknown->exit_code > 0);
            const std::string said = unknown->out() + unknown->err();
            BOOST_TEST(said.find(row.unknown_in) != std::string::npos, said);
            BOOST_TEST(app_data_empty());
        }
    }
}
