// The entries that an object folder's account set aside when it took a name back from another
// account: each under ".aside-", its inode, "-" and 16 hexadecimal digits; and the folder holding
// a member's file that it sets aside, as a member makes it. For the tests that look for them. One
// test thread.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <boost/test/unit_test.hpp>

// Whether the name is one that an entry of that inode (of any inode: 0) was set aside under.
inline bool is_aside_name(const std::string& name, ino_t inode = 0) {
    const std::string start = ".aside-";
    const std::size_t dash = name.find('-', start.size());
    if (name.compare(0, start.size(), start) != 0 || dash == std::string::npos || dash == start.size()) return false;
    const std::string number = name.substr(start.size(), dash - start.size());
    const std::string random = name.substr(dash + 1);
    return number.find_first_not_of("0123456789") == std::string::npos &&
           (inode == 0 || number == std::to_string(inode)) && random.size() == 16 &&
           random.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The names in the folder that entries of that inode (of any inode: 0) were set aside under.
inline std::vector<std::string> aside_names(const std::string& folder, ino_t inode = 0) {
    std::vector<std::string> found;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (is_aside_name(name, inode)) found.push_back(name);
    }
    return found;
}

// The names an older build set an entry of that inode aside under, in turn, when it could not use
// the one before: ".aside-<inode>", then that and "-1" to "-15". A member could make them first.
inline std::vector<std::string> numbered_aside_names(ino_t inode) {
    const std::string first = ".aside-" + std::to_string(inode);
    std::vector<std::string> names{first};
    for (int number = 1; number < 16; ++number) names.push_back(first + "-" + std::to_string(number));
    return names;
}

// The names a slip in place of the random digits would give an entry of that inode to set aside:
// of a constant (each hexadecimal digit sixteen times, the inode's own number), or of a counter
// up from 0000000000000001 or down from ffffffffffffffff, 64 steps each. A member could make
// them first.
inline std::vector<std::string> guessable_aside_names(ino_t inode) {
    const std::string first = ".aside-" + std::to_string(inode) + "-";
    std::vector<std::string> names;
    auto add = [&first, &names](std::uint64_t digits) {
        char text[17];
        std::snprintf(text, sizeof text, "%016" PRIx64, digits);
        if (std::find(names.begin(), names.end(), first + text) == names.end()) names.push_back(first + text);
    };
    for (std::uint64_t digit = 0; digit < 16; ++digit) add(digit * 0x1111111111111111u);
    add(inode);
    for (std::uint64_t step = 1; step <= 64; ++step) {
        add(step);
        add(~std::uint64_t(0) - step);
    }
    return names;
}

// The names a member makes first for an entry of that inode: what an older build, a constant or a
// counter would set it aside under.
inline std::vector<std::string> aside_names_made_first(ino_t inode) {
    std::vector<std::string> names = numbered_aside_names(inode);
    const std::vector<std::string> guessable = guessable_aside_names(inode);
    names.insert(names.end(), guessable.begin(), guessable.end());
    return names;
}

// Makes each of those names in the folder as an empty folder; false when one could not be made.
// Checks nothing itself, so a member's process may call it.
inline bool make_aside_names_first(const std::string& folder, ino_t inode) {
    for (const std::string& name : aside_names_made_first(inode))
        if (::mkdir((folder + "/" + name).c_str(), 0755) != 0) return false;
    return true;
}

// Removes the names made first, each still the empty folder it was made as.
inline void remove_aside_names_made_first(const std::string& folder, ino_t inode) {
    for (const std::string& name : aside_names_made_first(inode))
        BOOST_TEST(::rmdir((folder + "/" + name).c_str()) == 0, name);
}

// The random digits of a name that an entry was set aside under.
inline std::string aside_digits(const std::string& name) {
    return name.substr(name.rfind('-') + 1);
}

// Makes a folder at the path holding a file of the maker's, "kept", which the folder's account
// cannot remove, so that it sets the folder aside whole; false when it could not. Checks nothing
// itself, so a member's process may call it.
inline bool make_folder_holding_a_file(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) != 0) return false;
    const int made = ::open((path + "/kept").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    const bool written = made >= 0 && ::write(made, "kept", 4) == 4;
    if (made >= 0) ::close(made);
    return written;
}

// The folder set aside under that name in the object folder holds the maker's file as it was; it
// is removed then.
inline void check_and_remove_set_aside(const std::string& folder, const std::string& aside) {
    const std::string path = folder + "/" + aside;
    std::ifstream kept(path + "/kept");
    BOOST_TEST(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()) == "kept", path);
    std::filesystem::remove_all(path);
}
