// Taking back a name of this account's objects from an entry that holds no object of it. In a
// folder of this account's own no process of another account makes objects, so an entry of another
// account under an object's name (a file, folder, FIFO or link that an account of the folder's
// group put there) is never a live object, nor is a second name of one of this account's files (the
// named objects never link a file), nor any entry of this account's that is not what the name holds
// (an object's file that the mark beside the name names): the folder's account, whom the sticky bit
// lets, removes the name or sets the entry aside before it makes the object. Any thread.
#pragma once

#include <sys/stat.h>

#include <string>

namespace pal {

// Whether an entry of this account's (its status, not followed) is what the caller makes at the
// name, and so is left to the caller's rules.
using own_entry_test = bool (*)(int at, const std::string& name, const struct stat& status);

// The test for an object's file: the mark beside the name names the entry (object_mark.h), even
// when it has more names (a live object that someone linked elsewhere keeps its name).
bool marked_object_file(int at, const std::string& name, const struct stat& status);

// The test that keeps every entry of this account's of one name (the caller replaces or refuses
// it by its own rules), so that only second names of its files go.
bool entry_of_one_name(int at, const std::string& name, const struct stat& status);

// When the entry `name` of the folder `at` (whose path is `folder`, a folder of this account's own)
// belongs to another account, or is this account's and `kept` does not keep it: removes that name
// (another account's folder only when it is empty; of this account's, only a second name of a
// file, never the file it names) or else renames the entry to ".aside-", its inode and 16 random
// hexadecimal digits, a name that no object's file name is and that nobody can take first. An
// entry of this account's of one name is never removed: as the only name of a file it may hold
// someone's data. Writes one line on the standard error stream that names the entry, its kind, its
// owner and where it went, and `made` (what the name is taken back for). Nothing of the entry is
// read but by `kept`. An entry that is kept, or none, is left to the caller's rules. False when
// the entry can be neither removed nor set aside, said once on the error stream with its kind, its
// owner and why: the name then holds no object of this account's, and the caller refuses it.
bool take_back_name(int at, const std::string& folder, const std::string& name, const char* made,
                    own_entry_test kept = entry_of_one_name);

// How many times a caller takes a name back from another account's entries that come back under
// it (put back between the taking back and the making) before it refuses the name.
const int take_back_rounds = 4;

// Says once on the standard error stream that the entry of that status, another account's, stood
// under the name again each of the take_back_rounds times it was taken back for `made`; the caller
// refuses the name.
void report_entry_put_back(const std::string& folder, const std::string& name, const struct stat& status,
                           const char* made);

}  // namespace pal
