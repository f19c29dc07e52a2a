// Helpers of the named-object tests: security attributes with a present null DACL (the "every
// account" access the channels use), and a handle closed when the guard goes. One test thread.
#pragma once

#include <boost/test/unit_test.hpp>

#include "pal/windows.h"

// A security descriptor with a present null DACL, and attributes that carry it.
struct everyone_access {
    SECURITY_DESCRIPTOR descriptor;
    SECURITY_ATTRIBUTES attributes;
    everyone_access() {
        BOOST_REQUIRE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
        BOOST_REQUIRE(SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE));
        attributes = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &descriptor, TRUE};
    }
};

struct handle_guard {
    HANDLE handle;
    handle_guard(HANDLE h) : handle(h) {}
    handle_guard(const handle_guard&) = delete;
    handle_guard& operator=(const handle_guard&) = delete;
    ~handle_guard() {
        if (handle) CloseHandle(handle);
    }
};
