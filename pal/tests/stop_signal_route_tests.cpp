// The route that carries SIGTERM and SIGINT to services and console handlers is set up by its
// first user. When the process has no descriptors left for the route's pipe, the calls that need
// it fail and say why instead of running without a way to stop. A program of its own, so that
// no earlier test has set the route up.
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include <boost/test/unit_test.hpp>

#include "pal/windows.h"
#include "support/environment_value.h"

namespace {

std::atomic<int> service_mains{0};

void idle_service_main(DWORD, LPWSTR*) {
    ++service_mains;
}

BOOL ignore_control(DWORD) {
    return TRUE;
}

const SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(L"RouteService"), idle_service_main}, {nullptr, nullptr}};

// Leaves the process one free descriptor (a pipe needs two) while it lives.
struct descriptors_used_up {
    rlimit saved{};
    std::vector<int> held;

    descriptors_used_up() {
        getrlimit(RLIMIT_NOFILE, &saved);
        int highest = 2;
        if (DIR* open_ones = opendir("/proc/self/fd")) {
            while (dirent* entry = readdir(open_ones)) highest = std::max(highest, std::atoi(entry->d_name));
            closedir(open_ones);
        }
        rlimit low = saved;
        low.rlim_cur = static_cast<rlim_t>(highest) + 16;
        BOOST_REQUIRE(setrlimit(RLIMIT_NOFILE, &low) == 0);
        for (int fd; (fd = dup(0)) >= 0;) held.push_back(fd);
        BOOST_REQUIRE(!held.empty());
        close(held.back());
        held.pop_back();
    }
    ~descriptors_used_up() {
        for (int fd : held) close(fd);
        setrlimit(RLIMIT_NOFILE, &saved);
    }
};

}  // namespace

BOOST_AUTO_TEST_CASE(without_descriptors_for_the_route_the_calls_that_need_it_fail) {
    environment_value forced("PAL_SERVICE", "1");
    {
        descriptors_used_up exhausted;
        SetLastError(0);
        BOOST_TEST(StartServiceCtrlDispatcherW(table) == FALSE);
        BOOST_TEST(GetLastError() == static_cast<DWORD>(ERROR_TOO_MANY_OPEN_FILES));
        BOOST_TEST(service_mains == 0);
        SetLastError(0);
        BOOST_TEST(SetConsoleCtrlHandler(ignore_control, TRUE) == FALSE);
        BOOST_TEST(GetLastError() == static_cast<DWORD>(ERROR_TOO_MANY_OPEN_FILES));
        // The handler was not entered, so there is nothing to remove.
        BOOST_TEST(SetConsoleCtrlHandler(ignore_control, FALSE) == FALSE);
    }
    // With descriptors back, both work.
    BOOST_TEST(StartServiceCtrlDispatcherW(table) == TRUE);
    BOOST_TEST(service_mains == 1);
    BOOST_TEST(SetConsoleCtrlHandler(ignore_control, TRUE) == TRUE);
    BOOST_TEST(SetConsoleCtrlHandler(ignore_control, FALSE) == TRUE);
}
