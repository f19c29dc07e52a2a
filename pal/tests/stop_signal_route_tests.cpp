// The route that carries SIGTERM and SIGINT to services and console handlers is set up by its
// first user. When the process has no descriptors left for the route's pipe, the calls that need
// it fail and say why instead of running without a way to stop. A program of its own, so that
// no earlier test has set the route up.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include <boost/test/unit_test.hpp>

#include "pal/windows.h"
#include "support/descriptor_exhaustion.h"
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

}  // namespace

BOOST_AUTO_TEST_CASE(without_descriptors_for_the_route_the_calls_that_need_it_fail) {
    environment_value forced("PAL_SERVICE", "1");
    {
        descriptor_exhaustion exhausted;
        exhausted.leave_one_free();  // a pipe needs two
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
