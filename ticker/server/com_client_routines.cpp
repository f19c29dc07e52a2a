/*
 * Implements the HRESULT guards and BSTR conversions declared alongside, plus COM start-up for
 * client threads.
 */
#include "com_client_routines.hpp"

#include <cstdlib>

#include "soul/os/utf8.hpp"
#include "soul/os/win32_error.hpp"

HRESULT check_hresult(HRESULT hr, const char* what) {
    // Any non-negative code, S_FALSE included, counts as success and is returned unchanged.
    if (hr >= 0) return hr;
    soul::osutil::win32::throw_win32_error(what, static_cast<DWORD>(hr));
}

HRESULT check_com_call(HRESULT hr) {
    return check_hresult(hr, "Win32 error");
}

std::wstring wstr(BSTR text) {
    if (text == nullptr) return std::wstring();
    const UINT length = SysStringLen(text);
    // SysStringLen bounds the scan, so the text is never read past its recorded length.
    UINT end = 0;
    while (end < length && text[end] != 0) ++end;
    return std::wstring(text, end);
}

BSTR to_bstr(std::string const& utf8) {
    const std::string text(utf8.c_str());  // a NUL inside the text ends it
    const std::wstring wide = soul::utf8::to_wstring(text);
    BSTR result = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    // A failed allocation is turned into the thrown E_OUTOFMEMORY error.
    if (result == nullptr) check_hresult(E_OUTOFMEMORY, "SysAllocStringLen");
    return result;
}

com_initializer::com_initializer() {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (hr == RPC_E_CHANGED_MODE) hr = CoInitialize(nullptr);
    check_hresult(hr, "Couldn't initialize COM");
}

int random_below_1000() {
    return std::rand() % 1000;
}
