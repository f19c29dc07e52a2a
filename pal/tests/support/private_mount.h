// A program run in a mount namespace of its own, with a small tmpfs on a folder: so a test can
// fill a file system, or make a folder below /run, without touching the machine's. Making the
// namespace takes root (or the right to make namespaces); private_mounts_available says whether
// this process has it, and says that the test skips when not. One test thread.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include <boost/test/unit_test.hpp>

extern char** environ;

namespace private_mount {
const char unshare_program[] = "/usr/bin/unshare";
}  // namespace private_mount

// Whether a mount namespace can be made here; otherwise says that the test skips.
inline bool private_mounts_available() {
    const char* argv[] = {private_mount::unshare_program, "-m", "--propagation", "private", "true", nullptr};
    pid_t child = 0;
    int status = -1;
    if (::posix_spawn(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
        ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        BOOST_TEST_MESSAGE("no mount namespace can be made here (it needs root); skipped");
        return false;
    }
    return true;
}

// The command line that runs `command` with a tmpfs of the options (such as "size=256k,mode=0770")
// mounted on the folder, which must exist; the mount goes with the namespace when the program
// ends. The program keeps the process that is started (no fork), so its pid is the child's.
inline std::vector<std::string> with_private_tmpfs(std::string const& folder, std::string const& options,
                                                   std::vector<std::string> const& command) {
    std::vector<std::string> line{private_mount::unshare_program,
                                  "-m",
                                  "--propagation",
                                  "private",
                                  "--",
                                  "/bin/sh",
                                  "-c",
                                  "mount -t tmpfs -o \"$1\" tmpfs \"$2\" && shift 2 && exec \"$@\"",
                                  "sh",
                                  options,
                                  folder};
    line.insert(line.end(), command.begin(), command.end());
    return line;
}
