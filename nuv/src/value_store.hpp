// The value store behind the generated host functions (nuv/interface/host_functions.table): the
// values a get_/set_ pair keeps on its object, counters of actions, the parts an object holds
// by kind and its animation, and the count of calls of every host function. Host thread only.
#pragma once

#include "host_state.hpp"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace nuvhost {

// One host function as the table names it.
struct host_function {
    const char* name;
    const char* family;
    const char* wrapper_class;  // "-" for a free function, "none" for one the SDK does not wrap
    int has_handle;
};
extern const host_function host_functions[];
extern const std::size_t host_function_count;

void count_call(int function);

stored_value number_value(double number);
stored_value text_value(const char* text);
// "[2,key]": the values of a pair's key parameters, appended to the pair's key.
std::string key_suffix(std::initializer_list<std::string> keys);

// The values under the key, or the defaults before the first write; the number or text at an
// index (0, or "", past the end).
std::vector<stored_value> const& read_values(object& o, std::string const& key,
                                             std::vector<stored_value> const& defaults);
double number_at(std::vector<stored_value> const& values, std::size_t index, double fallback = 0);
const char* text_at(std::vector<stored_value> const& values, std::size_t index);
// The first number under the key; the fallback before the first write.
double value_of(object& o, std::string const& key, double fallback);
void write_values(object& o, std::string const& key, std::vector<stored_value> values);
void bump(object& o, std::string const& key);

// Whether the handle names a live object of that kind; the handle when it does, else -1.
bool live(int handle, kind k);
int live_handle(double handle, kind k);
// The viewport of that number (the host has four, 0 to 3); nullptr for another number.
object* viewport_object(int number);

// The object's animation: get writes it (-1 for none), create makes one unless there is one,
// delete retires it with its channels and their keyframes.
int animation_get(object& o, int* animation);
int animation_create(object& o, int owner);
int animation_delete(object& o);
void retire_animation(int animation);

// The part of a kind the object holds under the key: get writes it (-1 for none), set shares a
// live part of the kind (-1 takes it away), create makes a new one named after the path's last
// "*" word in place of the old, delete retires the part it owns; count counts the live parts
// whose key starts with the kind's name.
int part_get(object& o, std::string const& key, kind k, int* part);
int part_set(object& o, std::string const& key, kind k, int part);
int part_create(object& o, int owner, std::string const& key, kind k, const char* path);
int part_delete(object& o, int holder, std::string const& key);
int part_count(object& o, std::string const& kind_name);
// Makes a part of the kind owned by the object; its handle.
int make_part(kind k, int owner);

// Takes the handle out of the list of what an object holds and retires it; 0 when the list
// does not hold it.
int take_out_of(std::vector<int>& list, int handle);

// The kind of a name ("light"), false for a name that is none.
bool kind_named(std::string const& name, kind& k);
std::string name_of_kind(kind k);

}  // namespace nuvhost
