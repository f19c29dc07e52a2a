// What a row of the host's table says beyond its text, as every output reads it: its C types,
// its wrapper method's name, its get_/set_ partner, which of its parameters are values.
#pragma once

#include "table.hpp"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace nuvgen {

// The C type of a base ("text": const char*) and of a parameter as the C function takes it.
std::string c_base(std::string const& base);
std::string c_type(param const& p);
// "int a, float b" (or "int, float" without names; "void" for none with names); "a, b".
std::string c_params(row const& r, bool names);
std::string args_of(row const& r);

bool has_self(row const& r);
// Whether the host moves the wrapper (a self* parameter): its method is not const.
bool moves_self(row const& r);
// Whether the SDK's method is generated (a class, and not "wrap hand" or "wrap none").
bool wrapped(row const& r);
// A free function in nuvutil (class "-").
bool is_free(row const& r);

// The wrapper method's name: the function's name without its prefix and without the class word.
std::string method_of(row const& r);

// The values of a parameter: an array's length (1 for a length given elsewhere), else 1.
int width_of(param const& p);
// How many parameters at the end are outputs (the values a getter gives).
std::size_t trailing_outs(row const& r);
// Splits the parameters after self into the leading keys and the values (the last ones).
void keys_and_values(row const& r, std::size_t values, std::vector<param const*>& keys,
                     std::vector<param const*>& vals);

// The get_/set_ pairs by id: of the value store's rows only, or (for the tests) of every row.
struct pairing {
    std::map<int, int> getter_of_setter, setter_of_getter;
};
pairing find_pairs(table const& t, bool with_hand);

// The key under which a get_/set_ pair keeps its value: the name without the prefix "_api__"
// and without its verb; "" when the verb is not in the name.
std::string verb_free(std::string const& name, std::string const& prefix, std::string const& verb);

}  // namespace nuvgen
