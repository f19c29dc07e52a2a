// The precompiled header of the test programs (quellmar_add_test): Boost.Test and the standard
// and Boost headers most tests include, parsed once per build instead of once per test source.
// Only headers that no macro of a test changes belong here: the sources of every test program
// are compiled with it, included before their first line.
#include <boost/test/unit_test.hpp>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
