// The Scroller's cost per field: one PLUGIN_EXEC_PER_FIELD of a scrolling Scroller in the host
// stand-in, with about 1, 10 and 50 elements on screen, as a share of the 20 ms of a 50 Hz
// field; then the same with the stand-in host's own work taken out: the time spent inside the
// host functions the plug-in calls, and the stand-in's own field loop (timed in the same scene
// without the instance). Prints its figures; no test.
//
// The host functions a field calls are timed here: this program exports functions of the same
// names, which the plug-in's calls reach first, and each hands on to the stand-in's own.
//
//   scroller_benchmark [--quick]
//
// --quick: a tenth of the measured fields, a smoke run.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "nuv/host.h"
#include "nuv/stand_in.hpp"
#include "soul/os/program_usage.hpp"

namespace {

typedef std::chrono::steady_clock clock_type;

constexpr double field_microseconds = 20000.0;  // one field at 50 Hz
constexpr int warm_up_fields = 3000;
int measured_fields = 5000;

// Time spent inside host functions while timing is on, the outermost call counted when one calls
// another. A host call takes about as long as reading the clock, so the whole field is timed in a
// run of its own with timing off, and what the clock adds to each timed call (measured on calls
// that do nothing) is taken off again.
bool timing_host_calls = false;
double host_call_microseconds = 0;
long host_calls = 0;
int host_call_depth = 0;

struct host_call_scope {
    clock_type::time_point start;
    const bool timed = timing_host_calls;
    host_call_scope() {
        if (timed && host_call_depth++ == 0) start = clock_type::now();
    }
    ~host_call_scope() {
        if (timed && --host_call_depth == 0) {
            host_call_microseconds += std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
            ++host_calls;
        }
    }
};

// Microseconds the timing itself adds to one timed call.
double clock_cost_per_call() {
    timing_host_calls = true;
    const double before = host_call_microseconds;
    const int rounds = 200000;
    for (int i = 0; i < rounds; ++i) host_call_scope nothing;
    timing_host_calls = false;
    return (host_call_microseconds - before) / rounds;
}

template <class F>
F stand_in_function(const char* name) {
    void* found = dlsym(RTLD_NEXT, name);
    if (!found) {
        std::fprintf(stderr, "the host stand-in has no %s\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(found);
}

}  // namespace

#define TIMED_HOST_FUNCTION(name, parameters, arguments)                          \
    extern "C" NUV_HOST_API int name parameters {                                 \
        static const auto stand_in = stand_in_function<int(*) parameters>(#name); \
        host_call_scope timed;                                                    \
        return stand_in arguments;                                                \
    }

// What the Scroller calls while it scrolls, starts elements from its cache, fills and places them
// and retires them.
TIMED_HOST_FUNCTION(_api__object_valid, (int h), (h))
TIMED_HOST_FUNCTION(_api__get_objectid_local, (const char* p, int t), (p, t))
TIMED_HOST_FUNCTION(_api__get_objectid_from_id, (int c, const char* p, int t), (c, p, t))
TIMED_HOST_FUNCTION(_api__get_objectid_global, (const char* n, const char* p, int t), (n, p, t))
TIMED_HOST_FUNCTION(_api__get_sceneid_local, (const char* p, int t), (p, t))
TIMED_HOST_FUNCTION(_api__get_position, (int h, float* x, float* y, float* z), (h, x, y, z))
TIMED_HOST_FUNCTION(_api__set_position, (int h, float x, float y, float z), (h, x, y, z))
TIMED_HOST_FUNCTION(_api__get_scaling, (int h, float* x, float* y, float* z), (h, x, y, z))
TIMED_HOST_FUNCTION(_api__container_get_bounding_box,
                    (int c, float* a, float* b, float* d, float* e, float* f, float* g), (c, a, b, d, e, f, g))
TIMED_HOST_FUNCTION(_api__container_set_active, (int c, int a), (c, a))
TIMED_HOST_FUNCTION(_api__container_get_name, (int c, const char** n), (c, n))
TIMED_HOST_FUNCTION(_api__container_level_down, (int* h), (h))
TIMED_HOST_FUNCTION(_api__container_level_up, (int* h), (h))
TIMED_HOST_FUNCTION(_api__container_next, (int* h), (h))
TIMED_HOST_FUNCTION(_api__container_move, (int c, int r, int m), (c, r, m))
TIMED_HOST_FUNCTION(_api__container_copy, (int s, int r, int m), (s, r, m))
TIMED_HOST_FUNCTION(_api__container_get_function, (int c, const char* p, int* f), (c, p, f))
TIMED_HOST_FUNCTION(_api__get_geom_params, (int g, int t, const char* p, int o, void* v), (g, t, p, o, v))
TIMED_HOST_FUNCTION(_api__set_geom_params, (int g, int t, const char* p, int o, void* v, int l, int e),
                    (g, t, p, o, v, l, e))
TIMED_HOST_FUNCTION(_api__scene_redraw, (int s), (s))
TIMED_HOST_FUNCTION(_api__kolvane_get_retrace_counter, (int* c), (c))
TIMED_HOST_FUNCTION(_api__kolvane_get_is_on_air, (unsigned char* o), (o))
TIMED_HOST_FUNCTION(_api__kolvane_send_command, (const char* c, const char** r), (c, r))
TIMED_HOST_FUNCTION(_api__gui_send_error_msg, (const char* t), (t))

namespace {

struct figures {
    double min = 0, median = 0, max = 0;
};

figures summary(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return {samples.front(), samples[samples.size() / 2], samples.back()};
}

// The active element copies in the Scroller's scroll groups.
int elements_on_screen(int ticker) {
    int count = 0;
    for (int group : nuvhost::children_of(ticker))
        if (nuvhost::name_of(group) == "SrcGrp")
            for (int copy : nuvhost::children_of(group)) count += nuvhost::is_active(copy) ? 1 : 0;
    return count;
}

// Each field of a run: its microseconds in all, and of those inside host functions.
struct field_times {
    std::vector<double> whole, in_host;
    double mean_on_screen = 0;
};

// Steps `count` fields; the elements on screen are counted after each, outside the timing.
field_times time_fields(int count, int ticker, double clock_cost = 0) {
    field_times times;
    long on_screen = 0;
    for (int i = 0; i < count; ++i) {
        const double host_before = host_call_microseconds;
        const long calls_before = host_calls;
        const clock_type::time_point start = clock_type::now();
        nuvhost::step_fields(1);
        times.whole.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - start).count());
        times.in_host.push_back(std::max(
            0.0, host_call_microseconds - host_before - static_cast<double>(host_calls - calls_before) * clock_cost));
        on_screen += elements_on_screen(ticker);
    }
    times.mean_on_screen = static_cast<double>(on_screen) / count;
    return times;
}

struct bench_scene {
    int ticker = -1;
    int instance = -1;
};

// A scene with one design of two text parts, 100 units wide, and a Scroller whose region is
// `width` wide, fed from a static list of 20 elements.
bench_scene set_up(float width) {
    nuvhost::reset();
    bench_scene made;
    std::string error;
    if (nuvhost::load_plugin(SCROLLER_PLUGIN, &error) != "Scroller") {
        std::fprintf(stderr, "cannot load the Scroller: %s\n", error.c_str());
        return made;
    }
    const int scene = nuvhost::add_scene("bench");
    const int design = nuvhost::add_container(nuvhost::add_container(scene, "Designs"), "DESIGN_item");
    const float box[6] = {0, 0, 0, 100, 20, 0};
    nuvhost::set_bounding_box(design, box);
    for (const char* part : {"txt", "price"}) nuvhost::add_geometry(nuvhost::add_container(design, part), "Text");
    nuvhost::set_reply("1 MAIN*CONFIGURATION*FONT_CODE GET", "UTF_8");
    std::string list;
    for (int i = 0; i < 20; ++i)
        list += "(DESIGN_item (txt,text,Item " + std::to_string(i) + ")(price,text," + std::to_string(100 + i) + ".5))";
    made.ticker = nuvhost::add_container(scene, "TICKER");
    made.instance = nuvhost::create_instance(
        "Scroller", made.ticker,
        {{"source", list}, {"speed", "2"}, {"width", std::to_string(width)}, {"active", "1"}, {"preload_cache", "0"}});
    if (made.instance < 0) std::fprintf(stderr, "cannot create the Scroller instance\n");
    return made;
}

}  // namespace

const char usage_text[] =
    "Usage: scroller_benchmark [--quick]\n"
    "Runs a scrolling Scroller in the host stand-in with about 1, 10 and 50 elements on screen and\n"
    "prints the microseconds of one field (min / median / max), the stand-in's own work, the\n"
    "plug-in's cost without it and its share of a 20 ms field.\n"
    "\n"
    "  --quick  a smoke run of 500 fields\n"
    "  --help   show this text\n";

int main(int argc, char** argv) {
    const int answered =
        soul::answer_usage_without_arguments(argc, argv, "scroller_benchmark", usage_text, {"--quick"});
    if (answered >= 0) return answered;
    if (argc == 2) measured_fields = 500;
    std::printf(
        "Scroller: one PLUGIN_EXEC_PER_FIELD in the host stand-in, microseconds over %d fields;\n"
        "\"without host\": less the medians of the time in the stand-in's functions (\"host calls\")\n"
        "and of its own field loop; last the share of a 20 ms field, in all and without the host\n",
        measured_fields);
    std::printf("%8s %24s %11s %10s %24s\n", "elements", "min / median / max", "host calls", "host loop",
                "without host");
    struct share {
        double on_screen;
        figures whole, plugin;
    };
    std::vector<share> shares;
    // Region widths that hold about 1, 10 and 50 elements 100 units wide.
    const float widths[] = {1, 900, 4900};
    for (float width : widths) {
        const bench_scene scene = set_up(width);
        if (scene.instance < 0) return 1;
        nuvhost::step_fields(warm_up_fields);
        const field_times with_plugin = time_fields(measured_fields, scene.ticker);
        const double clock_cost = clock_cost_per_call();
        timing_host_calls = true;
        const figures in_host = summary(time_fields(measured_fields, scene.ticker, clock_cost).in_host);
        timing_host_calls = false;
        // The copies stay in the scene when the instance goes: the same scene without the plug-in.
        nuvhost::cleanup(scene.instance);
        const figures loop = summary(time_fields(measured_fields, scene.ticker).whole);
        std::vector<double> alone;
        for (double field : with_plugin.whole) alone.push_back(std::max(0.0, field - in_host.median - loop.median));
        const figures whole = summary(with_plugin.whole);
        const figures plugin = summary(alone);
        std::printf("%8.1f %7.2f / %6.2f / %7.1f %11.2f %10.2f %7.2f / %6.2f / %7.1f\n", with_plugin.mean_on_screen,
                    whole.min, whole.median, whole.max, in_host.median, loop.median, plugin.min, plugin.median,
                    plugin.max);
        shares.push_back({with_plugin.mean_on_screen, whole, plugin});
    }
    std::printf("\nratio of one field's time to the 20 ms of a field, min / median / max\n");
    std::printf("%8s %-34s %-34s\n", "elements", "in all", "without host");
    for (share const& s : shares) {
        char whole[64], plugin[64];
        std::snprintf(whole, sizeof whole, "%.4f%% / %.4f%% / %.2f%%", 100.0 * s.whole.min / field_microseconds,
                      100.0 * s.whole.median / field_microseconds, 100.0 * s.whole.max / field_microseconds);
        std::snprintf(plugin, sizeof plugin, "%.4f%% / %.4f%% / %.2f%%", 100.0 * s.plugin.min / field_microseconds,
                      100.0 * s.plugin.median / field_microseconds, 100.0 * s.plugin.max / field_microseconds);
        std::printf("%8.1f %-34s %-34s\n", s.on_screen, whole, plugin);
    }
    nuvhost::reset();
    return 0;
}
