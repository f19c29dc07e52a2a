// The value store behind the generated host functions (see value_store.hpp). Host thread only.
#include "value_store.hpp"

#include "journal_text.hpp"

#include <algorithm>
#include <cmath>

namespace nuvhost {
namespace {

// kind_named casts an index in this array to kind and name_of_kind indexes it by kind, so the
// entries must keep the enumeration's order.
const char* const kind_names[] = {"scene",     "container",      "geometry",    "function", "position",    "rotation",
                                  "scaling",   "center",         "material",    "texture",  "stage",       "director",
                                  "animation", "channel",        "clock",       "image",    "keyframe",    "camera",
                                  "pool_item", "alpha",          "key",         "mask",     "mask_target", "expert",
                                  "clipper",   "clipper_target", "window_mask", "light",    "font",        "geomod",
                                  "georef",    "sensor",         "viewport"};

}  // namespace

void count_call(int function) {
    std::vector<unsigned>& calls = host().calls;
    // The call table grows to the full function count on first use; function must be below
    // host_function_count.
    if (calls.size() < host_function_count) calls.resize(host_function_count);
    ++calls[static_cast<std::size_t>(function)];
}

stored_value number_value(double number) {
    stored_value v;
    v.number = number;
    return v;
}

stored_value text_value(const char* text) {
    stored_value v;
    v.text = text_or(text);
    return v;
}

std::string key_suffix(std::initializer_list<std::string> keys) {
    std::string s = "[";
    // The comma is added only once the string holds more than the opening bracket: {"2","a"} gives
    // "[2,a]" and an empty list gives "[]".
    for (auto const& k : keys) s += (s.size() > 1 ? "," : "") + k;
    return s + "]";
}

std::vector<stored_value> const& read_values(object& o, std::string const& key,
                                             std::vector<stored_value> const& defaults) {
    auto it = o.values.find(key);
    // Returns a reference either into the object's map or to the caller's defaults, so the
    // defaults must outlive its use and it must not be held across a write of the key.
    return it == o.values.end() ? defaults : it->second;
}

double number_at(std::vector<stored_value> const& values, std::size_t index, double fallback) {
    return index < values.size() ? values[index].number : fallback;
}

const char* text_at(std::vector<stored_value> const& values, std::size_t index) {
    return index < values.size() ? values[index].text.c_str() : "";
}

double value_of(object& o, std::string const& key, double fallback) {
    auto it = o.values.find(key);
    // A key written with an empty list also yields the fallback.
    return it == o.values.end() || it->second.empty() ? fallback : it->second[0].number;
}

void write_values(object& o, std::string const& key, std::vector<stored_value> values) {
    o.values[key] = std::move(values);
    // Replacing the list counts as one change on the object whatever the values were.
    ++o.changes;
}

void bump(object& o, std::string const& key) {
    std::vector<stored_value>& v = o.values[key];
    // A missing counter starts at 0, so the first bump leaves 1.
    if (v.empty()) v.push_back(number_value(0));
    v[0].number += 1;
}

bool live(int handle, kind k) {
    return find(handle, k) != nullptr;
}

int live_handle(double handle, kind k) {
    // Negative numbers, NaN (every comparison is false) and values too large for int are rejected
    // before the cast; 3.0 gives 3 when live, -1.5 gives -1.
    if (!(handle >= 0 && handle < 2147483647.0)) return -1;
    int h = static_cast<int>(handle);
    return live(h, k) ? h : -1;
}

object* viewport_object(int number) {
    std::vector<object>& viewports = host().viewports;
    return number >= 0 && static_cast<std::size_t>(number) < viewports.size()
               ? &viewports[static_cast<std::size_t>(number)]
               : nullptr;
}

int animation_get(object& o, int* animation) {
    if (!animation) return 0;
    *animation = live(o.animation, kind::animation) ? o.animation : -1;
    return *animation >= 0;
}

int animation_create(object& o, int owner) {
    // While a live animation exists it is kept with its owner unchanged and 1 is still returned.
    if (!live(o.animation, kind::animation)) {
        int a = make(kind::animation);
        host().objects.at(a).owner = owner;
        o.animation = a;
    }
    return 1;
}

void retire_animation(int animation) {
    object* a = find(animation, kind::animation);
    if (!a) return;
    // Keyframes, then channels, then the animation are retired; channel handles no longer live are
    // skipped with their keyframes.
    for (int c : a->channels)
        if (object* ch = find(c, kind::channel)) {
            for (int k : ch->keyframes) host().objects.retire(k);
            host().objects.retire(c);
        }
    host().objects.retire(animation);
}

int animation_delete(object& o) {
    if (!live(o.animation, kind::animation)) return 0;
    retire_animation(o.animation);
    o.animation = -1;
    return 1;
}

int part_get(object& o, std::string const& key, kind k, int* part) {
    if (!part) return 0;
    auto it = o.parts.find(key);
    *part = it != o.parts.end() && live(it->second, k) ? it->second : -1;
    return *part >= 0;
}

int part_set(object& o, std::string const& key, kind k, int part) {
    // -1 removes the key and always succeeds; another handle must be live of the kind and is
    // stored without changing its owner.
    if (part == -1) {
        o.parts.erase(key);
        return 1;
    }
    if (!live(part, k)) return 0;
    o.parts[key] = part;
    return 1;
}

int make_part(kind k, int owner) {
    int handle = make(k);
    host().objects.at(handle).owner = owner;
    return handle;
}

int part_create(object& o, int owner, std::string const& key, kind k, const char* path) {
    std::string name = text_or(path);
    // Example: path "a*b*c" names the part "c"; a path without '*' names it whole.
    std::size_t star = name.rfind('*');
    if (star != std::string::npos) name = name.substr(star + 1);
    // The old part under the key is deleted first, which retires it only if owner owns it.
    part_delete(o, owner, key);
    int handle = make_part(k, owner);
    host().objects.at(handle).name = name;
    o.parts[key] = handle;
    return 1;
}

int part_delete(object& o, int holder, std::string const& key) {
    auto it = o.parts.find(key);
    if (it == o.parts.end()) return 0;
    int part = it->second;
    // The key is removed even when the object behind it is gone; the result is then 0.
    o.parts.erase(it);
    object* p = any_object(part);
    if (!p) return 0;
    // A part shared with set is only let go; the one made for this holder is retired.
    if (p->owner == holder) host().objects.retire(part);
    return 1;
}

int part_count(object& o, std::string const& kind_name) {
    int n = 0;
    kind k;
    if (!kind_named(kind_name, k)) return 0;
    for (auto const& [key, part] : o.parts)
        if (key.compare(0, kind_name.size() + 1, kind_name + "[") == 0 && live(part, k)) ++n;
    return n;
}

int take_out_of(std::vector<int>& list, int handle) {
    auto at = std::find(list.begin(), list.end(), handle);
    if (at == list.end()) return 0;
    list.erase(at);
    host().objects.retire(handle);
    return 1;
}

bool kind_named(std::string const& name, kind& k) {
    for (std::size_t i = 0; i < sizeof kind_names / sizeof kind_names[0]; ++i)
        if (name == kind_names[i]) {
            k = static_cast<kind>(i);
            return true;
        }
    return false;
}

std::string name_of_kind(kind k) {
    std::size_t i = static_cast<std::size_t>(k);
    return i < sizeof kind_names / sizeof kind_names[0] ? kind_names[i] : "?";
}

}  // namespace nuvhost
