// Taking back a name of this account's objects from another account's entry. In a folder of this
// account's own no process of another account makes objects, so an entry of another account under
// an object's name (a file, folder or FIFO that an account of the folder's group put there) is
// never a live object: the folder's account, whom the sticky bit lets, removes it or sets it aside
// before it makes the object. Any thread.
#pragma once

#include <string>

namespace pal {

// When the entry `name` of the folder `at` (whose path is `folder`, a folder of this account's own)
// belongs to another account: removes it (a folder only when it is empty) or else renames it to
// ".aside-" and a number, which no object's file name is, and writes one line on the standard error
// stream that names the entry, its kind, its owner and where it went, and `made` (what the name is
// taken back for). Nothing of the entry is read. An entry of this account's, or none, is left to
// the caller's rules; so is one that can be neither removed nor set aside.
void take_back_name(int at, const std::string& folder, const std::string& name, const char* made);

}  // namespace pal
