// Taking back a name of this account's objects from another account's entry. In a folder of this
// account's own no process of another account makes objects, so an entry of another account under
// an object's name (a file, folder, FIFO or link that an account of the folder's group put there)
// is never a live object, nor is a second name of one of this account's files (the named objects
// never link a file): the folder's account, whom the sticky bit lets, removes the name or sets the
// entry aside before it makes the object. Any thread.
#pragma once

#include <string>

namespace pal {

// When the entry `name` of the folder `at` (whose path is `folder`, a folder of this account's own)
// belongs to another account, or is a second name of a file of this account's that no mark beside
// the name names (never ".guard", which processes hold): removes that name (a folder only when it
// is empty; a second name, never the file it names) or else renames the entry to ".aside-", its
// inode and 16 random hexadecimal digits, a name that no object's file name is and that nobody can
// take first, and writes one line on the standard error stream that names the entry, its kind, its
// owner and where it went, and `made` (what the name is taken back for). Nothing of the entry is
// read. An entry of this account's, or none, is left to the caller's rules. False when the entry
// can be neither removed nor set aside, said once on the error stream with its kind, its owner and
// why: the name then holds no object of this account's, and the caller refuses it.
bool take_back_name(int at, const std::string& folder, const std::string& name, const char* made);

}  // namespace pal
