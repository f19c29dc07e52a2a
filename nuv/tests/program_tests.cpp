// The nuv program from outside: its command line, fields paced at a rate and waits that take at
// least their time (bounds from below only, so a slow machine never fails them), fields that run
// until a text is shown, and pictures written as SVG files. The probe plug-in writes
// "<label> <field count>" into its container every field.
#include <boost/test/unit_test.hpp>

#include "support/child_process.hpp"
#include "support/private_folder.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;

struct finished {
    int code;
    std::string out, err;
    milliseconds took;
};

std::string file_text(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool holds(std::string const& text, std::string const& part) {
    return text.find(part) != std::string::npos;
}

// The probe at (7, 0) with its label, counting fields.
const std::string probe_scene =
    "scene main\n"
    "container Box\n"
    "  position 7 0 0\n"
    "  text start\n"
    "  instance p probe label=hello visible=1\n";

struct program_fixture : private_folder {
    int runs = 0;
    program_fixture() : private_folder("nuv-program") {}

    finished run(std::vector<std::string> arguments) {
        ++runs;
        const auto start = std::chrono::steady_clock::now();
        child_process nuv(NUV_PROGRAM, arguments, path("out" + std::to_string(runs)),
                          path("err" + std::to_string(runs)));
        BOOST_REQUIRE_MESSAGE(nuv.wait_for_exit(std::chrono::seconds(60)), "nuv did not end within 60 s");
        return {nuv.exit_code, nuv.out(), nuv.err(),
                std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start)};
    }

    // Runs a script with the probe plug-in loaded, after the options.
    finished script(std::string const& text, std::vector<std::string> options = {}) {
        const std::string file = path("script" + std::to_string(runs + 1) + ".nuv");
        std::ofstream(file) << text;
        options.push_back(file);
        options.push_back(PROBE_PLUGIN);
        return run(options);
    }
};

// The forms of the script lines that the table of lines in nuv/README.md lists: every text in
// backticks in the table's first column, "\\|" read as "|".
std::vector<std::string> readme_line_forms() {
    std::ifstream readme(NUV_README);
    std::vector<std::string> forms;
    bool in_table = false;
    for (std::string row; std::getline(readme, row);) {
        if (row == "| line | effect |") {
            in_table = true;
            continue;
        }
        if (!in_table || row.compare(0, 4, "|---") == 0) continue;
        if (row.empty() || row[0] != '|') break;
        std::string cell;
        for (std::size_t i = 1; i < row.size() && row[i] != '|'; ++i) {
            if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') ++i;
            cell += row[i];
        }
        for (std::size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open)) {
            const std::size_t close = cell.find('`', open + 1);
            if (close == std::string::npos) break;
            forms.push_back(cell.substr(open + 1, close - open - 1));
            open = close + 1;
        }
    }
    return forms;
}

}  // namespace

BOOST_FIXTURE_TEST_SUITE(nuv_program, program_fixture)

BOOST_AUTO_TEST_CASE(help_lists_the_script_lines_of_the_readme_and_an_unknown_line_is_refused) {
    const std::vector<std::string> listed = readme_line_forms();
    BOOST_TEST_REQUIRE(listed.size() > 20u);

    const finished help = run({"--help"});
    BOOST_TEST(help.code == 0);
    std::vector<std::string> forms;
    std::istringstream out(help.out);
    bool in_lines = false;
    for (std::string line; std::getline(out, line);) {
        if (line.compare(0, 12, "Script lines") == 0)
            in_lines = true;
        else if (in_lines && line.compare(0, 2, "  ") == 0)
            forms.push_back(line.substr(2));
    }
    BOOST_TEST(forms == listed, boost::test_tools::per_element());

    const finished unknown = script(probe_scene + "jump 3\n");
    BOOST_TEST(unknown.code == 1);
    BOOST_TEST(holds(unknown.err,
                     "nuv: line 6: unknown command jump (a line starts with one of: scene, container, "
                     "builtin, text, function, active, position, scaling, box, clip, instance, load, set, "
                     "press, gui, geometry, cleanup, fields, wait, snapshot, boxes, reply, on-air, "
                     "retrace, print, record)\n"),
               unknown.err);
}

BOOST_AUTO_TEST_CASE(the_command_line_is_checked_and_explained) {
    const struct {
        std::vector<std::string> arguments;
        std::string in_err;
    } rows[] = {
        {{}, "nuv: no script given"},
        {{"--rate"}, "--rate takes a number of fields a second from 0.1 to 10000, not ''"},
        {{"--rate", "0", "x.nuv"}, "not '0'"},
        {{"--rate", "fast", "x.nuv"}, "not 'fast'"},
        {{"--slow", "x.nuv"}, "nuv: unknown option '--slow'"},
    };
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.in_err) {
            const finished outcome = run(row.arguments);
            BOOST_TEST(outcome.code == 2);
            BOOST_TEST(holds(outcome.err, row.in_err), outcome.err);
            BOOST_TEST(holds(outcome.err, "Usage: nuv [--paced] [--rate N] SCRIPT [PLUGIN_LIBRARY...]"));
        }
    }
    const finished help = run({"--help"});
    BOOST_TEST(help.code == 0);
    BOOST_TEST(help.err.empty());
    for (const char* option : {"--paced", "--rate N", "--help"}) BOOST_TEST(holds(help.out, option), option);
}

BOOST_AUTO_TEST_CASE(paced_fields_and_waits_take_at_least_their_time) {
    // Timed between two pictures the script writes, so that starting the program does not count;
    // file times may lag the clock by a few milliseconds. The first picture comes before the
    // first field: fields are paced from the one before, so a first picture that a loaded
    // machine wrote late would shorten the time measured after it.
    const struct {
        std::vector<std::string> options;
        std::string lines;
        long at_least_ms;
        std::string last;
    } rows[] = {
        {{"--rate", "20"}, "fields 11\n", 500, "hello 12"},           // 10 periods of 50 ms after the first
        {{"--paced"}, "fields 6\nfields 5\n", 200, "hello 12"},       // 50 a second, across lines
        {{"--paced", "--rate", "10"}, "fields 4\n", 300, "hello 5"},  // the rate counts
        {{}, "wait 300\n", 300, "hello 1"},
        {{"--rate", "10"}, "wait 250\nfields 2\n", 350, "hello 3"},  // a field at once after a longer wait
    };
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.lines) {
            const finished outcome = script(probe_scene + "snapshot " + path("before.svg") + "\nfields 1\n" +
                                                row.lines + "snapshot " + path("after.svg") + "\nprint\n",
                                            row.options);
            BOOST_TEST(outcome.code == 0, outcome.err);
            const auto took =
                std::chrono::duration_cast<milliseconds>(std::filesystem::last_write_time(path("after.svg")) -
                                                         std::filesystem::last_write_time(path("before.svg")));
            BOOST_TEST(took.count() >= row.at_least_ms - 10);
            BOOST_TEST(holds(outcome.out, "text=\"" + row.last + "\""), outcome.out);
        }
    }
}

BOOST_AUTO_TEST_CASE(fields_until_a_text_end_as_it_is_shown_and_fail_when_it_never_is) {
    finished outcome =
        script(probe_scene + "fields 20 until hello 7\nprint\nfields 5 until hello 7\nfields 3 until hello 8\nprint\n");
    BOOST_TEST(outcome.code == 0, outcome.err);
    BOOST_TEST(holds(outcome.out, "text=\"hello 7\"\n"), outcome.out);  // no field once it is shown
    BOOST_TEST(holds(outcome.out, "text=\"hello 8\"\n"), outcome.out);
    BOOST_TEST(!holds(outcome.out, "hello 9"), outcome.out);

    // Never shown: the text never comes, or comes on an inactive container.
    const struct {
        std::string script, in_err;
    } rows[] = {
        {probe_scene + "fields 5 until hello 6\n", "nuv: line 6: 'hello 6' was not shown within 5 fields"},
        {"scene main\ncontainer Box\n  text start\n  instance p probe label=hello visible=0\nfields 9 until hello 2\n",
         "nuv: line 5: 'hello 2' was not shown within 9 fields"},
        {probe_scene + "fields 5 until\n", "nuv: line 6: fields N until TEXT needs a text"},
        {probe_scene + "fields 5 when hello 1\n", "nuv: line 6: fields N until TEXT: 'when' is not 'until'"},
        {probe_scene + "fields many\n", "nuv: line 6: fields takes a number of fields, not 'many'"},
        {probe_scene + "wait soon\n", "nuv: line 6: wait takes milliseconds, 0 to 3600000, not 'soon'"},
    };
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.in_err) {
            outcome = script(row.script);
            BOOST_TEST(outcome.code == 1);
            BOOST_TEST(holds(outcome.err, row.in_err), outcome.err);
        }
    }
}

// A plug-in's message reaches the error stream as it comes, one line: its control bytes written
// as escapes, so that a name a service's client gave cannot drive the terminal; bytes of UTF-8
// stand as they are, and the record keeps the message as it was given.
BOOST_AUTO_TEST_CASE(a_plug_ins_message_is_shown_on_one_line_with_its_control_bytes_escaped) {
    const finished outcome = script(
        "scene main\ncontainer Box\n  text start\n  instance p probe label=a\x1b[2Jb\xc3\xa9\x7f\x01 interval=1 "
        "visible=1\n"
        "press p 3\nrecord\n");
    BOOST_TEST(outcome.code == 0, outcome.err);
    BOOST_TEST(outcome.err == "error: probe: a\\x1b[2Jb\xc3\xa9\\x7f\\x01\n", outcome.err);
    BOOST_TEST(holds(outcome.out, "probe: a\x1b[2Jb\xc3\xa9\x7f\x01"), outcome.out);

    // A long message: its first 1,024 bytes and its length; the record keeps it whole.
    const std::string label(50, 'x');
    const finished long_one = script("scene main\ncontainer Box\n  text start\n  instance p probe label=" + label +
                                     " interval=100 visible=1\npress p 3\nrecord\n");
    BOOST_TEST(long_one.code == 0, long_one.err);
    const std::string said = "probe: " + std::string(5000, 'x');
    BOOST_TEST(long_one.err == "error: " + said.substr(0, 1024) + "... (5007 bytes)\n", long_one.err);
    BOOST_TEST(holds(long_one.out, said), long_one.out.size());
}

BOOST_AUTO_TEST_CASE(snapshots_write_the_scene_as_svg_and_a_sequence_shares_its_frame) {
    const finished outcome = script(probe_scene + "fields 2\nsnapshot " + path("one/now.svg") + "\nsnapshot " +
                                    path("frames/f-###.svg") + " 3 4\nprint\n");
    BOOST_TEST(outcome.code == 0, outcome.err);
    // The folders are made; the text stands at the probe container's place.
    const std::string now = file_text(path("one/now.svg"));
    BOOST_TEST(holds(now, "<title>field 2</title>"), now);
    BOOST_TEST(holds(now,
                     "<text x=\"7\" y=\"-5\" font-size=\"16\" textLength=\"70\" "
                     "lengthAdjust=\"spacingAndGlyphs\">hello 2</text>"),
               now);
    // The first picture now, then one every 4 fields; the scene goes on from the last.
    const char* frames[] = {"f-001.svg", "f-002.svg", "f-003.svg"};
    const char* fields[] = {"field 2", "field 6", "field 10"};
    for (int i = 0; i < 3; ++i) {
        const std::string frame = file_text(path(std::string("frames/") + frames[i]));
        BOOST_TEST(holds(frame, std::string("<title>") + fields[i] + "</title>"), frame);
        BOOST_TEST(holds(frame, std::string(">hello ") + (fields[i] + 6) + "</text>"), frame);
        BOOST_TEST(holds(frame, "viewBox=\"-3 -30 100 40\""), frame);  // "hello 10" is the widest
    }
    BOOST_TEST(holds(outcome.out, "text=\"hello 10\""));
    // Beside them the contact sheet: the three pictures one below the other, in their frame.
    const std::string sheet = file_text(path("frames/f-sheet.svg"));
    BOOST_TEST(holds(sheet, "<title>3 pictures</title>"), sheet);
    for (const char* field : fields) BOOST_TEST(holds(sheet, std::string("<g><title>") + field + "</title>"), sheet);
    BOOST_TEST(holds(sheet, "<svg x=\"90\" y=\"84\" width=\"100\" height=\"40\" viewBox=\"-3 -30 100 40\">"), sheet);
    BOOST_TEST(holds(sheet, ">hello 10</text>"), sheet);

    std::ofstream(path("plain")) << "a file, not a folder";
    const struct {
        std::string line, in_err;
    } rows[] = {
        {"snapshot\n", "snapshot needs a file name"},
        {"snapshot f.svg 3 4\n", "snapshot FILE COUNT EVERY: FILE needs a run of '#' for the number"},
        {"snapshot f-#.svg 0 4\n", "snapshot FILE COUNT EVERY takes a count and a number of fields"},
        {"snapshot " + path("plain/x.svg") + "\n", "cannot write " + path("plain/x.svg")},
        {"boxes yes\n", "boxes takes 0 or 1, not 'yes'"},
    };
    for (auto const& row : rows) {
        BOOST_TEST_CONTEXT(row.line) {
            const finished failed = script(probe_scene + row.line);
            BOOST_TEST(failed.code == 1);
            BOOST_TEST(holds(failed.err, "nuv: line 6: " + row.in_err), failed.err);
        }
    }
    const finished shapeless = script(probe_scene + "container Empty\n  clip\n");
    BOOST_TEST(shapeless.code == 1);
    BOOST_TEST(holds(shapeless.err,
                     "nuv: line 7: clip needs the container's own shape: a box line before it (or a "
                     "text)\n"),
               shapeless.err);
}

// Bounding boxes only after "boxes 1"; a container with "clip" cuts off what it shows at its
// box, and the pictures hold only what shows.
BOOST_AUTO_TEST_CASE(boxes_are_drawn_when_asked_and_a_clipping_container_cuts_off_what_it_shows) {
    const std::string scene =
        "scene main\n"
        "container Region\n"
        "  box 0 0 0 50 20 0\n"
        "  clip\n"
        "  container Inside\n"
        "    position 30 0 0\n"
        "    text wider\n"
        "  container Away\n"
        "    position 200 0 0\n"
        "    text gone\n";
    const finished outcome =
        script(scene + "snapshot " + path("plain.svg") + "\nboxes 1\nsnapshot " + path("boxes.svg") + "\n");
    BOOST_TEST(outcome.code == 0, outcome.err);
    const std::string plain = file_text(path("plain.svg")), boxes = file_text(path("boxes.svg"));
    // The region's band, the text cut at x = 50, nothing of the text beyond it, no boxes at first.
    BOOST_TEST(holds(plain, "<clipPath id=\"clip-0\"><rect x=\"0\" y=\"-20\" width=\"50\" height=\"20\"/>"), plain);
    BOOST_TEST(holds(plain, "<rect x=\"0\" y=\"-20\" width=\"50\" height=\"20\" fill=\"#e6edf5\"/>"), plain);
    BOOST_TEST(holds(plain, "<g clip-path=\"url(#clip-0)\"><g><title>Inside #"), plain);
    BOOST_TEST(!holds(plain, "gone"), plain);
    BOOST_TEST(!holds(plain, "stroke="), plain);
    BOOST_TEST(holds(plain, "viewBox=\"-10 -30 70 40\""), plain);
    BOOST_TEST(holds(boxes, "<rect x=\"30\" y=\"-20\" width=\"50\" height=\"20\" fill=\"none\" stroke="), boxes);
}

BOOST_AUTO_TEST_SUITE_END()
