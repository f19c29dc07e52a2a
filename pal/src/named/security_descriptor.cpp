/*
 * Fills the in-memory security descriptor. InitializeSecurityDescriptor zeroes it and stamps the
 * revision, which SetSecurityDescriptorDacl requires before it records or clears the DACL pointer
 * and its present and defaulted control bits.
 */
#include "pal/named.h"

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
    if (descriptor == nullptr || revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *static_cast<SECURITY_DESCRIPTOR*>(descriptor) = SECURITY_DESCRIPTOR{};
    static_cast<SECURITY_DESCRIPTOR*>(descriptor)->Revision = static_cast<BYTE>(revision);
    return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL dacl_present, PACL dacl, BOOL dacl_defaulted) {
    auto* target = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    if (target == nullptr || target->Revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Both bits are cleared first, so a call with dacl_present or dacl_defaulted false undoes an
    // earlier setting; only the ACL pointer is stored.
    target->Control = static_cast<WORD>(target->Control & ~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
    if (dacl_present) {
        target->Control = static_cast<WORD>(target->Control | SE_DACL_PRESENT);
        if (dacl_defaulted) target->Control = static_cast<WORD>(target->Control | SE_DACL_DEFAULTED);
        target->Dacl = dacl;
    } else {
        target->Dacl = nullptr;
    }
    return TRUE;
}
