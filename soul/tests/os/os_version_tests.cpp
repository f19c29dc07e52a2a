#include <boost/test/unit_test.hpp>

#include "soul/os/os_version.hpp"

BOOST_AUTO_TEST_CASE(the_system_counts_as_vista_or_later) {
    // The platform layer reports a version of the Vista family, so the elevated paths run.
    BOOST_TEST(soul::osutil::win32::is_vista_or_later());
}
