// A COM client of a running quellmar under another account, for the tests of who may call the
// service: "quellmar_com_probe UID:GID[:G,...] TICKER" becomes that account (with those further
// groups), asks the ticker list to add the ticker, and says on standard output "created" and the
// HRESULT of the list's creation in hexadecimal, then, with the list, "added", the call's HRESULT
// and its result. Exit 0 when it asked; 9 when it cannot become the account, 3 without COM.
#include <cstdio>
#include <string>

#include "com/quellmar_interfaces.hpp"
#include "com/quellmar_type_library.hpp"
#include "pal/utf16.h"
#include "pal/windows.h"
#include "support/become_account.h"

int main(int argc, char** argv) {
    if (argc != 3 || !become_account(argv[1])) return 9;
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;
    pal::register_proxy_library(quellmar_type_library());
    IQuellmars* list = nullptr;
    const HRESULT made = CoCreateInstance(CLSID_Quellmars, nullptr, CLSCTX_LOCAL_SERVER, IID_IQuellmars,
                                          reinterpret_cast<void**>(&list));
    std::printf("created 0x%08x\n", static_cast<unsigned>(made));
    if (SUCCEEDED(made)) {
        const std::wstring text = pal::utf8_to_utf16(argv[2]);
        BSTR name = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        LONG done = 0;
        const HRESULT added = list->AddTicker(name, &done);
        std::printf("added 0x%08x %d\n", static_cast<unsigned>(added), static_cast<int>(done));
        SysFreeString(name);
        list->Release();
    }
    std::fflush(stdout);
    CoUninitialize();
    return 0;
}
