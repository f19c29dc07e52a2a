// The wrapper layer and the stand-in against the host's table: every get_/set_ pair keeps what
// its wrapper sets, every function given the handle -1 answers 0 and changes nothing, and
// every family is reached through its wrapper class.
#include <boost/test/unit_test.hpp>

#include "table_cases.hpp"

#include "nuv/stand_in.hpp"

#include <string>

namespace {

// Each case starts from a reset host that holds one scene, "main". It resets again on exit, so
// objects and call counts never carry from one case to the next.
struct table_fixture {
    table_fixture() {
        nuvhost::reset();
        nuvhost::add_scene("main");
    }
    ~table_fixture() { nuvhost::reset(); }

    // A live object of the kind, with the container flag asked for.
    static int object_of(std::string const& kind, std::string const& require) {
        if (kind == "host" || kind == "context") return 0;  // no handle: the host's own state
        // Every other kind gets a fresh object on each call, so each table row works on its own
        // object rather than one shared with earlier rows.
        int handle = nuvhost::add_object(kind);
        // "projector" adds only the projector part and "projection_target" only the target part.
        // Any other require value, "" included, adds neither.
        if (require == "projector") nuvhost::give_projector(handle, true, false);
        if (require == "projection_target") nuvhost::give_projector(handle, false, true);
        return handle;
    }
};

}  // namespace

BOOST_FIXTURE_TEST_CASE(every_pair_keeps_what_its_wrapper_sets, table_fixture) {
    // A floor on the count catches a table that came out empty or cut short, which the loop alone
    // would pass silently.
    BOOST_TEST(table_cases::pairs_count > 250u);
    for (std::size_t i = 0; i < table_cases::pairs_count; ++i) {
        auto const& c = table_cases::pairs[i];
        int handle = object_of(c.kind, c.require);
        BOOST_TEST_CONTEXT(c.getter << " / " << c.setter) {
            // Kinds "host" and "context" yield 0, so this check only rules out a negative handle
            // from add_object.
            BOOST_TEST(handle >= 0);
            // Two rounds, so that a value equal to the default cannot pass unseen.
            BOOST_TEST(c.run(handle, 7));
            BOOST_TEST(c.run(handle, 8));
            // At least two calls each, one per round, show that both wrappers reached the host
            // rather than answering without it.
            BOOST_TEST(nuvhost::calls_of(c.setter) >= 2u);
            BOOST_TEST(nuvhost::calls_of(c.getter) >= 2u);
        }
    }
}

BOOST_FIXTURE_TEST_CASE(every_function_refuses_the_handle_minus_one_and_changes_nothing, table_fixture) {
    // A container with a "Text" function gives the host state more than the bare scene, so
    // state_text has more that a call could alter.
    int container = nuvhost::add_object("container");
    nuvhost::add_function(container, "Text");
    // This guards against an empty or truncated table, as in the pair test.
    BOOST_TEST(table_cases::minus_one_count > 700u);
    for (std::size_t i = 0; i < table_cases::minus_one_count; ++i) {
        auto const& c = table_cases::minus_one[i];
        // The snapshot is taken per function, so any change is pinned to the one call that made
        // it.
        const std::string before = nuvhost::state_text();
        const unsigned calls = nuvhost::calls_of(c.function);
        const int result = c.call();
        BOOST_TEST_CONTEXT(c.function) {
            // The one function that answers a handle answers -1 for none.
            if (std::string(c.function) == "_api__stage_add_director")
                BOOST_TEST(result == -1);
            else
                BOOST_TEST(result == 0);
            // Exactly one more call shows that the case reached the named host function once,
            // neither skipping it nor calling it twice.
            BOOST_TEST(nuvhost::calls_of(c.function) == calls + 1);
            BOOST_TEST(nuvhost::state_text() == before);
        }
    }
}

BOOST_FIXTURE_TEST_CASE(every_family_is_reached_through_its_wrapper_class, table_fixture) {
    // The host's families, each with the class that reaches it.
    const std::pair<const char*, const char*> families[] = {{"lookup", "object"},
                                                            {"plugin_fields", "plugin_parameter"},
                                                            {"container", "container"},
                                                            {"transformation", "position"},
                                                            {"alpha_key", "alpha"},
                                                            {"material", "material"},
                                                            {"geometry", "geometry"},
                                                            {"function", "function"},
                                                            {"texture", "texture"},
                                                            {"image", "image"},
                                                            {"font", "font"},
                                                            {"geomod", "geomod"},
                                                            {"camera", "camera"},
                                                            {"light", "light"},
                                                            {"scene", "scene"},
                                                            {"sensor", "sensor"},
                                                            {"editor", "-"},
                                                            {"host_state", "-"},
                                                            {"pool", "pool"},
                                                            {"clock", "clock"},
                                                            {"expert", "expert"},
                                                            {"mask", "mask"},
                                                            {"clipper", "clipper"},
                                                            {"window_mask", "window_mask"},
                                                            {"stage", "stage"},
                                                            {"director", "director"},
                                                            {"animation", "animation"},
                                                            {"channel", "channel"},
                                                            {"keyframe", "keyframe"},
                                                            {"viewport", "viewport"},
                                                            {"georef", "georef"},
                                                            {"render_context", "-"}};
    // Each family must match the wrapper_class of its reach case. "-" marks the families that are
    // reached through no class.
    for (auto const& [family, cls] : families) {
        BOOST_TEST_CONTEXT(family) {
            const table_cases::reach_case* found = nullptr;
            // The scan keeps the last matching row, so if a family appears twice only the final
            // entry is checked.
            for (std::size_t i = 0; i < table_cases::reach_count; ++i)
                if (std::string(table_cases::reach[i].family) == family) found = &table_cases::reach[i];
            // The lookup, plug-in field and pool families are wrapped by hand (tested elsewhere).
            if (std::string(cls) == "object" || std::string(cls) == "plugin_parameter" || std::string(cls) == "pool") {
                // Hand-wrapped families must have no generated reach case at all.
                BOOST_TEST(!found);
                continue;
            }
            // REQUIRE ends this family's context when no case exists, so found is never
            // dereferenced as null below.
            BOOST_TEST_REQUIRE(found);
            BOOST_TEST(std::string(found->wrapper_class) == cls);
            const unsigned calls = nuvhost::calls_of(found->function);
            // The object comes from object_of, as in the pair test, so kinds and container flags
            // follow the same rules. Exactly one call of the case's function must follow.
            found->call(object_of(found->kind, found->require));
            BOOST_TEST(nuvhost::calls_of(found->function) == calls + 1);
        }
    }
}
