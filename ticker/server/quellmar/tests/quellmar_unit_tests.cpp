// The systemd unit of the service as the build makes it: sandboxed so that systemd rates its
// exposure "OK" (3.0 or lower), and naming the folders the program uses. The rating needs
// systemd-analyze with --offline (systemd 250 on); without it the rating is skipped.
#include <boost/test/unit_test.hpp>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "support/child_process.h"

namespace {

std::string unit_text() {
    std::ifstream in(QUELLMAR_UNIT);
    BOOST_REQUIRE_MESSAGE(in, "no unit at " QUELLMAR_UNIT);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The path of a program found on PATH; empty when there is none.
std::string on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/" + program;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::string();
}

// The major version systemd-analyze reports ("systemd 252 (...)"); 0 when unknown.
int systemd_version(const std::string& analyze) {
    child_process version({analyze, "--version"});
    const std::string line = version.line();
    return line.compare(0, 8, "systemd ") == 0 ? std::atoi(line.c_str() + 8) : 0;
}

}  // namespace

BOOST_AUTO_TEST_CASE(the_unit_names_the_folders_the_program_uses) {
    const std::string unit = unit_text();
    const std::string log_folder = QUELLMAR_LOG_FOLDER;
    const std::string registry = PAL_MACHINE_REGISTRY_DIR;
    for (const std::string& line : {
             "Environment=PAL_REGISTRY_DIR=" + registry + "\n",
             "ExecStartPre=+/usr/bin/install -d -m 0750 -o quellmar -g quellmar \"" + log_folder + "\"\n",
             "ReadWritePaths=\"" + log_folder + "\" -" + registry + "\n",
             std::string("RuntimeDirectory=quellmar\n"),
             // The group's accounts (renderers) rename and remove none of the service's objects.
             std::string("RuntimeDirectoryMode=1770\n"),
             std::string("Environment=PAL_OBJECT_DIR=/run/quellmar\n"),
             std::string("UMask=0027\n"),
             // A descriptor limit of its own, far above the login default of 1,024.
             std::string("LimitNOFILE=65536\n"),
             // The service manager starts the launcher, which runs the service program beside it.
             std::string("ExecStart=" QUELLMAR_INSTALLED_LAUNCHER "\n"),
         })
        BOOST_TEST(unit.find(line) != std::string::npos, line);
}

BOOST_AUTO_TEST_CASE(systemd_rates_the_units_exposure_ok) {
    const std::string analyze = on_path("systemd-analyze");
    if (analyze.empty()) {
        BOOST_TEST_MESSAGE("systemd-analyze is not installed: the unit's rating is skipped");
        return;
    }
    if (systemd_version(analyze) < 250) {
        BOOST_TEST_MESSAGE("systemd-analyze before 250 cannot rate a unit file offline: skipped");
        return;
    }
    child_process rating({analyze, "security", "--offline=true", "--no-pager", QUELLMAR_UNIT});
    const std::vector<std::string> lines = rating.lines();
    BOOST_TEST(rating.exit_status() == 0);
    const std::string overall = "Overall exposure level for quellmar.service: ";
    double level = 10;
    std::string said;
    for (const std::string& line : lines) {
        said += line + "\n";
        const std::size_t at = line.find(overall);
        if (at != std::string::npos) level = std::atof(line.c_str() + at + overall.size());
    }
    BOOST_TEST_MESSAGE((lines.empty() ? std::string("no rating") : lines.back()));
    BOOST_TEST(level <= 3.0, said);
}
