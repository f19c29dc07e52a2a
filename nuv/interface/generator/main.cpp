// Reads the table of the renderer host's C functions (host_functions.table) and writes what is
// made from it: the headers a reader needs (committed in the source tree) and the sources the
// build compiles. Stops with the table's line number on a row it cannot read.
//
// Usage: nuv_generate TABLE SOURCE_DIRECTORY [HEADER_ROOT] (usage_text below).
#include "outputs.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "soul/os/program_usage.hpp"

namespace nuvgen {

const output outputs[] = {
    {"nuv/include/nuv/host_functions.h", true, write_declarations},
    {"nuv/src/host_hand.hpp", true, write_hand_declarations},
    {"plugins/sdk/include/nuvutil/wrapper_members.hpp", true, write_wrapper_members},
    {"host_exports.cpp", false, write_exports},
    {"host_rows.cpp", false, write_dispatch_rows},
    {"wrappers.cpp", false, write_wrapper_sources},
    {"table_cases.cpp", false, write_test_cases},
};
const std::size_t output_count = sizeof outputs / sizeof outputs[0];

std::string generated_note(const char* comment, std::string const& what, bool committed) {
    bool c = std::string(comment) == " *";
    std::string text = "Generated from nuv/interface/host_functions.table by nuv/interface/generator/: " + what +
                       " Edit the table, not this file" +
                       (committed ? ", and refresh this copy with `cmake --build build --target "
                                    "nuv_refresh_headers` (the test nuv_headers_fresh holds it)."
                                  : ".");
    // The words in lines of at most 100 characters, each line a comment's.
    std::string note = c ? "/*" : "//", word;
    std::size_t line_start = 0;
    for (std::istringstream words(text); words >> word;) {
        if (note.size() - line_start + 1 + word.size() > 100) {
            line_start = note.size() + 1;
            note += std::string("\n") + comment;
        }
        note += " " + word;
    }
    note += c ? " */\n" : "\n";
    // The generator lays the committed headers out; clang-format leaves them as they are.
    if (committed) note += c ? "/* clang-format off */\n" : "// clang-format off\n";
    return note;
}

}  // namespace nuvgen

namespace {

const char usage_text[] =
    "Usage: nuv_generate TABLE SOURCE_DIRECTORY [HEADER_ROOT]\n"
    "Reads the table of the renderer host's C functions (nuv/interface/host_functions.table) and\n"
    "writes the sources the build compiles into SOURCE_DIRECTORY; with HEADER_ROOT, also the\n"
    "headers made from it, under HEADER_ROOT at their paths in the source tree (the project's root\n"
    "refreshes the committed ones). Stops with the table's line number on a row it cannot read.\n"
    "\n"
    "Options:\n"
    "  --help    show this text\n";

// Writes the file unless it holds that text already: unchanged files keep their time, so that a
// table edit rebuilds only what it changes.
void write_file(std::string const& path, std::string const& text) {
    std::ifstream old(path, std::ios::binary);
    if (old) {
        std::ostringstream was;
        was << old.rdbuf();
        if (was.str() == text) return;
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) nuvgen::fail(0, "cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    const int answered = soul::answer_usage(argc, argv, "nuv_generate", usage_text);
    if (answered >= 0) return answered;
    if (argc != 3 && argc != 4) {
        std::cerr << usage_text;
        return 2;
    }
    nuvgen::table t = nuvgen::read_table(argv[1]);
    for (std::size_t i = 0; i < nuvgen::output_count; ++i) {
        nuvgen::output const& o = nuvgen::outputs[i];
        if (o.header && argc == 3) continue;
        std::ostringstream text;
        o.write(t, text);
        write_file(std::string(o.header ? argv[3] : argv[2]) + "/" + o.path, text.str());
    }
    return 0;
}
