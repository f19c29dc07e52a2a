// The host's table (host_functions.table) as the generator reads it: families of rows, each row
// one C function with its parameters, the wrapper class it belongs to and what the stand-in does
// for it. The generator is one thread that runs once in the build.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace nuvgen {

// Stops the generator with the table's line (0 for none) and the reason.
[[noreturn]] void fail(int line, std::string const& why);

// One parameter of a host function.
struct param {
    enum form { self, self_address, component, value, out, array, text_list, wrapper_in, wrapper_out } f = value;
    std::string base;  // int, float, double, text, uchar, ptr, cptr, intptr
    bool constant = false;
    int length = 0;   // arrays: values, 0 for a length given elsewhere
    std::string cls;  // wrapper parameters: the class
    std::string name;
};

// The wrapper class rows belong to (@family or @class).
struct clazz {
    std::string name, word, kind, guard, require;
};

struct row {
    int line = 0, id = 0;
    std::string family, name, prefix;
    clazz cls;
    std::vector<param> params;
    bool hand = false, noguard = false, nopair = false, flag = false;
    std::string wrap = "gen";  // gen, hand, none
    std::vector<std::string> defaults;
    std::vector<std::pair<std::string, std::vector<std::string>>> acts;
    std::string count_key, sub_op, sub_kind, anim_op, method;
};

struct family {
    std::string key;
    int count = 0, line = 0;
    std::vector<int> rows;
};

struct table {
    std::vector<row> rows;  // in the table's order; a row's id is its index
    std::vector<family> families;
    std::map<std::string, int> by_name;
};

// Reads the table; stops with the line of a row it cannot read or of a family that does not
// hold its count.
table read_table(std::string const& path);

}  // namespace nuvgen
