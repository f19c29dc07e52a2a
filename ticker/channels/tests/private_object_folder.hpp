// A private object folder for one test: PAL_OBJECT_DIR names a new temporary folder while the
// fixture lives, and the folder goes with it. Tests that use it run on one thread at a time.
// The fixture is the platform layer's shared test support; this name stays for the ticker tests.
#pragma once

#include "support/private_object_folder.h"
