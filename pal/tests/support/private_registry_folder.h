// A private registry for one test: PAL_REGISTRY_DIR names a folder inside a new temporary
// folder while the fixture lives (the registry seeds it on first use), and both go with it.
// Tests that use it run on one thread at a time.
#pragma once

#include "private_environment_folder.h"

struct private_registry_folder : private_environment_folder {
    std::string registry;  // the registry folder inside root

    explicit private_registry_folder(std::string const& prefix = "private-registry")
        : private_environment_folder("PAL_REGISTRY_DIR", prefix, "registry"), registry(root + "/registry") {}
};
