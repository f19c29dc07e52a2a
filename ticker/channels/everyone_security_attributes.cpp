/*
 * Fills a SECURITY_ATTRIBUTES with an inheritable handle flag and a descriptor holding a null
 * DACL, which Windows takes as giving every caller access. Each failing call throws with its last
 * error.
 */
#include "channels/everyone_security_attributes.hpp"

#include "soul/os/win32_error.hpp"

everyone_security_attributes::everyone_security_attributes() {
    nLength = sizeof(SECURITY_ATTRIBUTES);
    lpSecurityDescriptor = &descriptor;
    bInheritHandle = TRUE;
    if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION))
        soul::osutil::win32::throw_win32_error("Couldn't create security descriptor", GetLastError());
    if (!SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE))
        soul::osutil::win32::throw_win32_error("Couldn't grant everyone access", GetLastError());
}
