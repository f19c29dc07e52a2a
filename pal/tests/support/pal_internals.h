// Test support: the platform layer's internals that tests of other components reach, the
// calls carried by thread messages and the errno translation. The layer's own tests include
// these from pal/src directly.
#pragma once

#include "../../src/errors/errno_mapping.h"
#include "../../src/thread/thread_calls.h"
