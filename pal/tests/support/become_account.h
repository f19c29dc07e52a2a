// Turns a helper program of the tests into another account, given as "UID:GID[:G,...]": the user,
// its group and its further groups. Needs root. Called before the program starts any thread.
#pragma once

#include <grp.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

// False when the text is not of that form or the account cannot be taken.
inline bool become_account(const std::string& account) {
    std::vector<gid_t> groups;
    char* end = nullptr;
    const uid_t uid = static_cast<uid_t>(std::strtoul(account.c_str(), &end, 10));
    if (*end != ':') return false;
    const gid_t gid = static_cast<gid_t>(std::strtoul(end + 1, &end, 10));
    while (*end == ':' || *end == ',') groups.push_back(static_cast<gid_t>(std::strtoul(end + 1, &end, 10)));
    if (*end != '\0') return false;
    return ::setgroups(groups.size(), groups.data()) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0;
}
