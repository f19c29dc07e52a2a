// Points the registry's "Common AppData" (where programs put their log folders) at a folder of
// the test, which it makes. For a private registry folder; one test thread only.
#pragma once

#include <filesystem>
#include <string>

#include <boost/test/unit_test.hpp>

#include "pal/registry.h"

inline void set_common_app_data(std::string const& folder) {
    std::filesystem::create_directories(folder);
    HKEY key = nullptr;
    BOOST_REQUIRE(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                                  "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders", 0, nullptr,
                                  0, KEY_WRITE, nullptr, &key, nullptr) == 0);
    BOOST_REQUIRE(RegSetValueExA(key, "Common AppData", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                                 static_cast<DWORD>(folder.size() + 1)) == 0);
    RegCloseKey(key);
}
