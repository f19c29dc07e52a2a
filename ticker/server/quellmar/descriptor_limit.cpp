/*
 * Lifts the soft open-descriptor limit to the hard limit through getrlimit and setrlimit.
 */
#include "descriptor_limit.hpp"

#include <sys/resource.h>

void raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}
