/*
 * Builds a feed key from a locator and a sub-locator, changing only the slashes at the seam and
 * the leading character.
 */
#include "locator_path.hpp"

namespace feed {

std::string join_locator_path(std::string const& a, std::string const& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const bool a_slash = a.back() == '/';
    const bool b_slash = b.front() == '/';
    // For example, "a/" and "/b" give "a/b", and build_locator_key("a", "b") gives "/a/b".
    if (a_slash && b_slash) return a + b.substr(1);
    if (a_slash || b_slash) return a + b;
    return a + "/" + b;
}

std::string build_locator_key(std::string const& locator, std::string const& sublocator) {
    std::string key = join_locator_path(locator, sublocator);
    if (!key.empty() && key.front() != '/') key.insert(key.begin(), '/');
    return key;
}

}  // namespace feed
