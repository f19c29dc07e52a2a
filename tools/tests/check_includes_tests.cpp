// tools/check-includes from outside, in a git tree of its own that holds one header and one file
// including it: an include that keeps the order of the rooms passes, one that breaks it is named
// by file and line and fails the check.
#include <boost/test/unit_test.hpp>

#include <filesystem>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "check_script_tree.hpp"
#include "support/child_process.hpp"

namespace {

// A git tree with tools/check-includes in it.
struct include_fixture : check_script_tree {
    include_fixture() : check_script_tree("check-includes", CHECK_INCLUDES_SCRIPT) {}
};

struct include_case {
    const char* file;      // the file that includes
    const char* included;  // the tracked header, included by its path below the room's include folder
    const char* as;        // the include's text
    const char* fault;     // the start of the line that names the fault, or null when there is none
};

}  // namespace

BOOST_AUTO_TEST_SUITE(check_includes)

BOOST_AUTO_TEST_CASE(each_room_includes_only_the_rooms_below_it) {
    const include_case cases[] = {
        // The ticker service's rooms, each on the ones before it.
        {"ticker/server/tools/reader.cpp", "nuv/include/nuv/stand_in.hpp", "nuv/stand_in.hpp",
         "ticker/server/tools/reader.cpp:2: tools includes nuv"},
        {"ticker/server/tools/reader.cpp", "ticker/server/service/app_core.hpp", "service/app_core.hpp", nullptr},
        {"ticker/channels/slot.hpp", "ticker/server/engine/ticker_element.hpp", "engine/ticker_element.hpp",
         "ticker/channels/slot.hpp:2: channels includes engine"},
        {"ticker/server/engine/ticker_name.cpp", "ticker/channels/channel_names.hpp", "channels/channel_names.hpp",
         nullptr},
        {"ticker/server/engine/document/base64.cpp", "ticker/server/engine/ticker_element.hpp",
         "engine/ticker_element.hpp", "ticker/server/engine/document/base64.cpp:2: engine/document includes engine"},
        {"ticker/server/engine/element_handler.hpp", "ticker/server/engine/hub/group_parser.hpp",
         "engine/hub/group_parser.hpp", "ticker/server/engine/element_handler.hpp:2: engine includes engine/hub"},
        {"ticker/server/engine/hub/group_parser.hpp", "ticker/server/engine/ticker_control.hpp",
         "engine/ticker_control.hpp", "ticker/server/engine/hub/group_parser.hpp:2: engine/hub includes carousel"},
        {"ticker/server/engine/hub/group_parser.hpp", "ticker/server/engine/text/text_group_builder.hpp",
         "engine/text/text_group_builder.hpp",
         "ticker/server/engine/hub/group_parser.hpp:2: engine/hub includes engine/text"},
        {"ticker/server/engine/hub/group_parser.hpp", "ticker/server/engine/ticker_control_interface.hpp",
         "engine/ticker_control_interface.hpp", nullptr},
        {"ticker/server/engine/ticker_control.cpp", "ticker/server/engine/hub/karvex_ticker_manager.hpp",
         "engine/hub/karvex_ticker_manager.hpp", nullptr},
        {"ticker/server/socketserver/reply.cpp", "ticker/server/service/app_core.hpp", "service/app_core.hpp",
         "ticker/server/socketserver/reply.cpp:2: socketserver includes service"},
        {"ticker/server/com/quellmars.cpp", "ticker/clients/kelvaro.hpp", "clients/kelvaro.hpp",
         "ticker/server/com/quellmars.cpp:2: com includes clients"},
        {"ticker/clients/kelvaro.cpp", "ticker/server/com/quellmars.hpp", "com/quellmars.hpp", nullptr},
        {"ticker/server/com/tests/com_tests.cpp", "ticker/server/socketserver/tests/recording_ticker.hpp",
         "recording_ticker.hpp", nullptr},
        // The host stand-in, the plug-ins and the feed receiver.
        {"nuv/src/extent.hpp", "plugins/sdk/include/nuvutil/objects.hpp", "nuvutil/objects.hpp",
         "nuv/src/extent.hpp:2: nuv includes plugins/sdk"},
        {"plugins/sdk/include/nuvutil/objects.hpp", "nuv/include/nuv/host.h", "nuv/host.h", nullptr},
        {"plugins/scroller/element.hpp", "ticker/server/engine/ticker_element.hpp", "engine/ticker_element.hpp",
         "plugins/scroller/element.hpp:2: plugins/scroller includes engine"},
        {"plugins/scroller/element_source.cpp", "ticker/channels/element_record_reader.hpp",
         "channels/element_record_reader.hpp", nullptr},
        {"plugins/feed/feed_base.cpp", "hierarchy/include/hierarchy/hierarchy_cache.hpp",
         "hierarchy/hierarchy_cache.hpp", nullptr},
        {"plugins/feed/feed_base.cpp", "plugins/scroller/element.hpp", "element.hpp",
         "plugins/feed/feed_base.cpp:2: plugins/feed includes plugins/scroller"},
        {"hierarchy/src/receiver.cpp", "ticker/channels/channel_names.hpp", "channels/channel_names.hpp",
         "hierarchy/src/receiver.cpp:2: hierarchy includes channels"},
        {"soul/yaml/include/yaml/builder.hpp", "soul/include/soul/log/logger_base.hpp", "soul/log/logger_base.hpp",
         "soul/yaml/include/yaml/builder.hpp:2: yaml includes log"},
        // The benchmarks stand over everything, and nothing stands on them.
        {"bench/carousel/carousel_benchmark.cpp", "ticker/clients/kelvaro.hpp", "clients/kelvaro.hpp", nullptr},
        {"ticker/server/engine/ticker_group.cpp", "bench/fuzz/fuzz_ticker.hpp", "fuzz/fuzz_ticker.hpp",
         "ticker/server/engine/ticker_group.cpp:2: production code includes the test or bench header"},
    };
    for (include_case const& c : cases) {
        BOOST_TEST_CONTEXT(c.file << " including " << c.included) {
            include_fixture tree;
            tree.write_file(c.included, "#pragma once\n");
            tree.write_file(c.file, std::string("#pragma once\n#include \"") + c.as + "\"\n");
            BOOST_REQUIRE_EQUAL(tree.run("/usr/bin/git", {"-C", tree.root, "add", "-A"})->exit_code, 0);
            const std::unique_ptr<child_process> check = tree.run("/usr/bin/perl", {tree.path("tools/check-includes")});
            if (c.fault == nullptr) {
                BOOST_TEST(check->exit_code == 0, check->err());
                BOOST_TEST(check->out().find("keep the order of the rooms") != std::string::npos);
            } else {
                BOOST_TEST(check->exit_code == 1);
                BOOST_TEST(check->err().rfind(c.fault, 0) == 0, check->err());
            }
        }
    }
}

// A folder the order does not name has no rule to keep: it is named rather than passed over.
BOOST_AUTO_TEST_CASE(a_room_the_order_does_not_name_is_reported) {
    include_fixture tree;
    tree.write_file("ticker/server/newroom/thing.cpp", "int thing;\n");
    BOOST_REQUIRE_EQUAL(tree.run("/usr/bin/git", {"-C", tree.root, "add", "-A"})->exit_code, 0);
    const std::unique_ptr<child_process> check = tree.run("/usr/bin/perl", {tree.path("tools/check-includes")});
    BOOST_TEST(check->exit_code == 1);
    BOOST_TEST(check->err().rfind("ticker/server/newroom/thing.cpp:1: lies in newroom", 0) == 0, check->err());
}

BOOST_AUTO_TEST_SUITE_END()
