// The Scroller's cost per field: one PLUGIN_EXEC_PER_FIELD of a scrolling Scroller in the host
// stand-in, with about 1, 10 and 50 elements on screen, as a share of the 20 ms of a 50 Hz
// field. The same fields are stepped again in the same scene without the plug-in instance, and
// that, the stand-in host's own work per field, is subtracted. Prints its figures; no test.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "nuv/stand_in.hpp"

namespace {

typedef std::chrono::steady_clock clock_type;

constexpr double field_microseconds = 20000.0;  // one field at 50 Hz
constexpr int warm_up_fields = 3000;
constexpr int measured_fields = 5000;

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

// Microseconds of each of `count` fields, and the elements on screen after each (counted
// outside the timing).
std::vector<double> time_fields(int count, int ticker, double& mean_on_screen) {
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(count));
    long on_screen = 0;
    for (int i = 0; i < count; ++i) {
        const clock_type::time_point start = clock_type::now();
        nuvhost::step_fields(1);
        samples.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - start).count());
        on_screen += elements_on_screen(ticker);
    }
    mean_on_screen = static_cast<double>(on_screen) / count;
    return samples;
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

int main() {
    std::printf("Scroller: one PLUGIN_EXEC_PER_FIELD in the host stand-in, microseconds over %d fields\n",
                measured_fields);
    std::printf("%9s %26s %12s %28s %15s\n", "elements", "field min/median/max", "host median",
                "plug-in min/median/max", "share of 20 ms");
    // Region widths that hold about 1, 10 and 50 elements 100 units wide.
    const float widths[] = {1, 900, 4900};
    for (float width : widths) {
        const bench_scene scene = set_up(width);
        if (scene.instance < 0) return 1;
        nuvhost::step_fields(warm_up_fields);
        double on_screen = 0, unused = 0;
        const std::vector<double> with_plugin = time_fields(measured_fields, scene.ticker, on_screen);
        // The copies stay in the scene when the instance goes: the same scene without the plug-in.
        nuvhost::cleanup(scene.instance);
        const std::vector<double> host_alone = time_fields(measured_fields, scene.ticker, unused);
        const figures field = summary(with_plugin);
        const figures host = summary(host_alone);
        std::vector<double> net;
        for (double sample : with_plugin) net.push_back(std::max(0.0, sample - host.median));
        const figures plugin = summary(net);
        std::printf("%9.1f %8.1f / %6.1f / %7.1f %12.1f %8.1f / %6.1f / %7.1f %14.3f%%\n", on_screen, field.min,
                    field.median, field.max, host.median, plugin.min, plugin.median, plugin.max,
                    100.0 * plugin.median / field_microseconds);
    }
    nuvhost::reset();
    return 0;
}
