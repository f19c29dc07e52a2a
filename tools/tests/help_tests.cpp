// Every program and script the README names, run with --help: each prints its usage on standard
// output and ends with 0 at once, building, installing, starting or measuring nothing. The
// Boost.Test programs answer with their runner's help on standard error; the service program
// (quellmar, and quellmar_service behind it) is the one exception: its --help prints its options
// and ends with 1. The names come from the README's own text, so a name added there is asked too:
//   - in `code` spans, the first word (after VAR=value words and sudo);
//   - in the README's code blocks, every word.
// A word is a program when it is a program of the build (an executable target that is not a test
// program; README_PROGRAMS lists them), or names one by its path in the build folder (build/...),
// or is the path from the project's root of an executable script of the repository, or, in a
// code span, such a script's file name. A path into build/, tools/, bench/ or .ci/ that names
// nothing there is a fault: the README names a program the test cannot find. Each run has a
// private object folder and registry, and a time limit, so that a program that took --help for a
// run is stopped and named.
#include <boost/test/unit_test.hpp>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/environment_value.h"
#include "support/private_folder.h"

namespace fs = std::filesystem;

namespace {

// What the test asks of one program: how it is run, how it answers.
struct program {
    std::string path;
    bool boost_test = false;  // answers with the Boost.Test runner's help on standard error
};

// The programs of the build, from the list the build writes: name, "program" or "boost_test",
// file, separated by tabs.
std::map<std::string, program> programs_of_the_build() {
    std::map<std::string, program> found;
    std::ifstream list(README_PROGRAMS);
    BOOST_REQUIRE_MESSAGE(list, "cannot read " << README_PROGRAMS);
    for (std::string line; std::getline(list, line);) {
        const std::size_t first_tab = line.find('\t'), second_tab = line.find('\t', first_tab + 1);
        if (second_tab == std::string::npos) continue;
        found[line.substr(0, first_tab)] = {line.substr(second_tab + 1),
                                            line.substr(first_tab + 1, second_tab - first_tab - 1) == "boost_test"};
    }
    return found;
}

// The executable files of the repository, by their paths from its root; build folders (those
// holding a CMakeCache.txt) and .git are left out.
std::set<std::string> scripts_of_the_repository(std::string const& top) {
    std::set<std::string> scripts;
    fs::recursive_directory_iterator walk(top, fs::directory_options::skip_permission_denied);
    for (auto entry = walk; entry != fs::recursive_directory_iterator(); ++entry) {
        std::error_code ignored;
        if (entry->is_directory(ignored)) {
            if (entry->path().filename() == ".git" || fs::exists(entry->path() / "CMakeCache.txt", ignored))
                entry.disable_recursion_pending();
            continue;
        }
        struct stat status;
        if (entry->is_regular_file(ignored) && ::stat(entry->path().c_str(), &status) == 0 &&
            (status.st_mode & S_IXUSR) != 0)
            scripts.insert(fs::relative(entry->path(), top).string());
    }
    return scripts;
}

// A word of the README that may name a program: the first word of a code span, or a word of a
// code block, where a script's file name alone is no name of it (build, test: folders, targets).
struct candidate {
    std::string word;
    bool in_block;
};

// The words of the README that may name programs.
std::vector<candidate> candidate_words(std::string const& readme) {
    std::vector<candidate> words;
    const std::regex assignment("^[A-Za-z_][A-Za-z0-9_]*=.*");
    std::istringstream lines(readme);
    bool in_block = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 3, "```") == 0) {
            in_block = !in_block;
            continue;
        }
        if (in_block) {
            std::istringstream in_line(line);
            for (std::string word; in_line >> word;) {
                // A word that ends a sentence or a list keeps its punctuation in the text.
                while (!word.empty() && std::string(",;:)").find(word.back()) != std::string::npos) word.pop_back();
                words.push_back({word, true});
            }
            continue;
        }
        for (std::size_t open = line.find('`'); open != std::string::npos; open = line.find('`', open + 1)) {
            const std::size_t close = line.find('`', open + 1);
            if (close == std::string::npos) break;
            std::istringstream span(line.substr(open + 1, close - open - 1));
            std::string word;
            while (span >> word && (std::regex_match(word, assignment) || word == "sudo")) {}
            if (!word.empty() && !std::regex_match(word, assignment) && word != "sudo") words.push_back({word, false});
            open = close;
        }
    }
    return words;
}

// What the README names and the test runs: by the name the usage line shows.
struct named_program {
    std::string name;
    program run;
};

// Whether a line of the text starts with `start` and holds `part`.
bool has_line(std::string const& text, std::string const& start, std::string const& part) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, start.size(), start) == 0 && line.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

BOOST_AUTO_TEST_CASE(every_program_and_script_the_readme_names_answers_help_with_its_usage) {
    const std::string top = PROJECT_SOURCE_DIR;
    std::ifstream readme_file(top + "/README.md");
    BOOST_REQUIRE(readme_file);
    std::stringstream readme;
    readme << readme_file.rdbuf();
    const std::map<std::string, program> built = programs_of_the_build();
    const std::set<std::string> scripts = scripts_of_the_repository(top);
    std::map<std::string, std::string> scripts_by_file_name;  // empty where two share a name
    for (std::string const& script : scripts) {
        const std::string file_name = fs::path(script).filename().string();
        scripts_by_file_name[file_name] = scripts_by_file_name.count(file_name) != 0 ? "" : script;
    }

    std::map<std::string, named_program> asked;  // by the name the usage line shows
    std::set<std::string> not_found;
    for (candidate const& found : candidate_words(readme.str())) {
        std::string const& word = found.word;
        if (word.empty() || word.back() == '/') continue;  // a folder
        const bool in_build_folder = word.compare(0, 6, "build/") == 0;
        const bool in_tool_folder =
            word.compare(0, 6, "tools/") == 0 || word.compare(0, 6, "bench/") == 0 || word.compare(0, 4, ".ci/") == 0;
        if (in_build_folder) {
            const std::string file_name = fs::path(word).filename().string();
            // A file with an extension there is a plug-in or an output, no program.
            if (file_name.find('.') != std::string::npos) continue;
            if (built.count(file_name) != 0) asked[file_name] = {file_name, built.at(file_name)};
#if !HELP_BENCHMARKS
            else if (word.compare(0, 12, "build/bench/") == 0)
                continue;  // the benchmarks are not built here
#endif
            else
                not_found.insert(word);
        } else if (word.find('/') != std::string::npos) {
            if (scripts.count(word) != 0)
                asked[word] = {word, {top + "/" + word}};
            else if (in_tool_folder && !fs::exists(top + "/" + word))
                not_found.insert(word);
        } else if (built.count(word) != 0) {
            asked[word] = {word, built.at(word)};
        } else if (!found.in_block && !scripts_by_file_name[word].empty()) {
            const std::string script = scripts_by_file_name[word];
            asked[script] = {script, {top + "/" + script}};
        }
    }
    for (std::string const& word : not_found)
        BOOST_ERROR("the README names " << word << ", which is neither a program of the build nor a script here");
    // The parse finds what the README has always named: a program, a Boost.Test program, a script.
    for (const char* known : {"quellmar", "varnick", "tools/start"})
        BOOST_TEST(asked.count(known) == 1u, known << " not found in the README");

    for (auto const& entry : asked) {
        named_program const& named = entry.second;
        const bool service_program = named.name == "quellmar" || named.name == "quellmar_service";
        BOOST_TEST_CONTEXT(named.name) {
            private_folder folder("help");
            environment_value objects("PAL_OBJECT_DIR", folder.path("objects").c_str());
            environment_value registry("PAL_REGISTRY_DIR", folder.path("registry").c_str());
            child_process run(named.run.path, {"--help"}, folder.path("out"), folder.path("err"));
            const bool ended = run.wait_for_exit(std::chrono::seconds(30));
            BOOST_TEST(ended, "still running 30 s after --help");
            if (!ended) continue;
            BOOST_TEST(run.exit_code == (service_program ? 1 : 0), run.err());
            const bool usage = named.run.boost_test ? has_line(run.err(), "  Usage", "") &&
                                                          has_line(run.err(), "", named.name + " [Boost.Test argument]")
                               : service_program ? has_line(run.out(), "Allowed options", "")
                                                 : has_line(run.out(), "Usage: ", named.name);
            BOOST_TEST(usage, "standard output:\n" << run.out() << "\nstandard error:\n" << run.err());
        }
    }
    std::string names;
    for (auto const& entry : asked) names += " " + entry.first;
    BOOST_TEST_MESSAGE(asked.size() << " programs and scripts the README names, asked for --help:" << names);
}
