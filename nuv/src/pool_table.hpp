// The pools the host offers (numbers by name, given by tests) and the items plug-ins save in
// them by name. Asking about a pool or an item never adds one. Owned by the host state; host
// thread only.
#pragma once

#include <map>
#include <string>

namespace nuvhost {

class pool_table {
public:
    void add_pool(std::string const& name, int number);
    // The number of the pool of that name; -1 when there is none.
    int pool_number(std::string const& name) const;
    bool has_pool(std::string const& name) const;
    // Whether a pool of that number exists.
    bool known(int pool) const;
    // Saves the item in the pool under the name, in place of any item saved there before.
    void save(int pool, std::string const& name, int item);
    // The item saved in the pool under the name; -1 when there is none.
    int item(int pool, std::string const& name) const;
    bool has_item(int pool, std::string const& name) const;
    // Forgets the item saved in the pool under the name; whether there was one.
    bool erase(int pool, std::string const& name);
    void clear();

private:
    std::map<std::string, int> pools_;
    std::map<int, std::map<std::string, int>> items_;
};

}  // namespace nuvhost
