// everyone_security_attributes: the security attributes every named object of the ticker
// channels is created with: a present null DACL, so every account may open, wait on, set and map
// the object (on Linux every account of the object folder's group, where a renderer's account
// belongs). Build a fresh one for each creation call; any thread.
#pragma once

#include "pal/windows.h"

// The attributes proper come first, then the descriptor they point at; not copyable, since the
// pointer refers to this object's own descriptor.
struct everyone_security_attributes : SECURITY_ATTRIBUTES {
    // Throws the Windows error "Couldn't create security descriptor" or "Couldn't grant everyone
    // access" when the descriptor cannot be built.
    everyone_security_attributes();
    everyone_security_attributes(everyone_security_attributes const&) = delete;
    everyone_security_attributes& operator=(everyone_security_attributes const&) = delete;

    SECURITY_DESCRIPTOR descriptor;
};
