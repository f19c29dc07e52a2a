// The entries that an object folder's account set aside when it took a name back from another
// account: each under ".aside-", its inode, "-" and 16 hexadecimal digits. For the tests that look
// for them. One test thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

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
