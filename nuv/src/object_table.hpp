// The host's objects under their handles. A handle is given once and never again: an object the
// table retires (and every object reset() clears away) leaves a stale handle that stays invalid
// for good, and an object keeps the kind it was made with. Owned by the host state; host thread
// only.
#pragma once

#include "scene_object.hpp"

#include <map>
#include <ostream>
#include <vector>

namespace nuvhost {

// One object with all it holds, on one line.
void describe_object(std::ostream& out, object const& o);

class object_table {
public:
    object_table() = default;
    object_table(object_table const&) = delete;
    object_table& operator=(object_table const&) = delete;

    // A new live object of that kind under the next handle, which it returns.
    int make(kind k);
    // The live object under the handle, of that kind; nullptr for a retired, unknown or other one.
    object* find(int handle, kind k);
    // The live object under the handle, of any kind; nullptr for a retired or unknown one.
    object* any(int handle);
    // The live object under a handle the caller knows to be live: one it has just made, or a part
    // a live object always has (a live container's transformations). Throws std::out_of_range for
    // any other handle, never making an object up.
    object& at(int handle);
    // Retires the object: its handle finds nothing from now on. A retired or unknown handle is
    // left as it is.
    void retire(int handle);
    // The live objects of that kind in the order they were made; the first of them, or -1.
    std::vector<int> live(kind k) const;
    int first_live(kind k) const;
    // Every object, live or retired, with all it holds, one line each: the state tests compare.
    void describe(std::ostream& out) const;
    // Forgets every object; the handles given so far stay invalid, as handles of retired ones do.
    void clear();

private:
    struct entry {
        kind k;
        bool alive;
        object data;
    };
    std::map<int, entry> entries_;
    int next_handle_ = 1;
};

}  // namespace nuvhost
