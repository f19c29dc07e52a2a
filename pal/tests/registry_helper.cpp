// The second process of the registry tests: writes one value of the registry that
// PAL_REGISTRY_DIR names over and over.
//   pal_registry_helper KEY VALUE LETTER ROUNDS SIZE
// creates HKEY_CURRENT_USER\KEY and sets VALUE, ROUNDS times, to SIZE bytes of LETTER
// (REG_BINARY). Ends with 0, or 2 for bad arguments or a failed registry call.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pal/windows.h"

int main(int argc, char** argv) {
    if (argc != 6) return 2;
    const std::string data(std::strtoul(argv[5], nullptr, 10), argv[3][0]);
    const unsigned long rounds = std::strtoul(argv[4], nullptr, 10);
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, argv[1], 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0)
        return 2;
    for (unsigned long round = 0; round < rounds; ++round) {
        const LONG error = RegSetValueExA(key, argv[2], 0, REG_BINARY, reinterpret_cast<const BYTE*>(data.data()),
                                          static_cast<DWORD>(data.size()));
        if (error != 0) {
            std::fprintf(stderr, "pal_registry_helper: RegSetValueExA gave %ld\n", static_cast<long>(error));
            return 2;
        }
    }
    RegCloseKey(key);
    return 0;
}
