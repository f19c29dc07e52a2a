// The second process of the registry tests, run as another account or beside the test.
//   pal_registry_helper KEY VALUE LETTER ROUNDS SIZE
// creates HKEY_CURRENT_USER\KEY and sets VALUE, ROUNDS times, to SIZE bytes of LETTER
// (REG_BINARY). Ends with 0, or 2 for bad arguments or a failed registry call.
//   pal_registry_helper read KEY VALUE
// reads VALUE of HKEY_CURRENT_USER\KEY and writes its bytes on the standard output. Ends with
// 0, or with the error the registry gave (5 when it refused to read), or 2 for bad arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pal/windows.h"

namespace {

int read_value(const char* key_path, const char* value) {
    HKEY key = nullptr;
    if (const LONG error = RegOpenKeyExA(HKEY_CURRENT_USER, key_path, 0, KEY_READ, &key))
        return static_cast<int>(error);
    std::vector<BYTE> data(4096);
    DWORD size = static_cast<DWORD>(data.size());
    DWORD type = 0;
    const LONG error = RegQueryValueExA(key, value, nullptr, &type, data.data(), &size);
    RegCloseKey(key);
    if (error != 0) return static_cast<int>(error);
    std::fwrite(data.data(), 1, size, stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "read") == 0) return read_value(argv[2], argv[3]);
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
