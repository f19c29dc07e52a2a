/*
 * Keeps string resources in a process-wide table keyed by numeric id. Each string_resource object
 * registers its text under an id, and LoadStringW copies that text into a caller's buffer. One
 * mutex guards the map for both operations.
 */
#include "pal/resources.h"

#include <algorithm>
#include <map>
#include <string>

#include "base/annotated_mutex.h"
#include "pal/errors.h"

namespace {

struct string_table {
    pal::mutex lock;
    std::map<UINT, std::wstring> strings GUARDED_BY(lock);
};

string_table& table() {
    // The table is built on first use and never destroyed, so it can be used by static objects in
    // other files whatever their order of construction or destruction.
    static string_table* t = new string_table;
    return *t;
}

}  // namespace

pal::string_resource::string_resource(UINT id, const WCHAR* text) {
    string_table& t = table();
    pal::lock_guard guard(t.lock);
    // Registering an id twice keeps the last text.
    t.strings[id] = text;
}

int LoadStringW(HINSTANCE, UINT id, LPWSTR buffer, int size) {
    if (buffer == nullptr || size < 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    string_table& t = table();
    pal::lock_guard guard(t.lock);
    const auto found = t.strings.find(id);
    if (found == t.strings.end()) {
        buffer[0] = 0;
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    // The text is cut to size - 1 units so the terminator always fits. With size 4 and "hello",
    // the buffer gets "hel" and the call returns 3.
    const std::size_t length = std::min(found->second.size(), static_cast<std::size_t>(size - 1));
    found->second.copy(buffer, length);
    buffer[length] = 0;
    return static_cast<int>(length);
}
