// The pools and the items saved in them (see pool_table.hpp). Host thread only.
#include "pool_table.hpp"

namespace nuvhost {

void pool_table::add_pool(std::string const& name, int number) {
    // Adding a name again replaces its number, and two names may share one number.
    pools_[name] = number;
}

int pool_table::pool_number(std::string const& name) const {
    auto it = pools_.find(name);
    return it == pools_.end() ? -1 : it->second;
}

bool pool_table::has_pool(std::string const& name) const {
    return pools_.count(name) != 0;
}

// Pools are keyed by name, so finding one by number takes a linear scan.
bool pool_table::known(int pool) const {
    for (auto const& [name, number] : pools_)
        if (number == pool) return true;
    return false;
}

void pool_table::save(int pool, std::string const& name, int item) {
    // operator[] makes the pool's item map on the first save, whether or not add_pool gave that
    // number.
    items_[pool][name] = item;
}

int pool_table::item(int pool, std::string const& name) const {
    auto in = items_.find(pool);
    // find is used instead of operator[], so that asking adds nothing.
    if (in == items_.end()) return -1;
    auto it = in->second.find(name);
    return it == in->second.end() ? -1 : it->second;
}

bool pool_table::has_item(int pool, std::string const& name) const {
    auto in = items_.find(pool);
    return in != items_.end() && in->second.count(name) != 0;
}

bool pool_table::erase(int pool, std::string const& name) {
    auto in = items_.find(pool);
    return in != items_.end() && in->second.erase(name) != 0;
}

void pool_table::clear() {
    // The saved items are forgotten along with the pools.
    pools_.clear();
    items_.clear();
}

}  // namespace nuvhost
