#include "hierarchy/hierarchy.hpp"

#include <ostream>
#include <utility>
#include <vector>

hierarchy::hierarchy() {}

hierarchy::~hierarchy() {
    // Children taken out of their parents onto a list of our own, each deleted once it has no
    // children left, so deleting never recurses.
    std::vector<hierarchy*> pending;
    for (auto& child : children) pending.push_back(child.second);
    children.clear();
    while (!pending.empty()) {
        hierarchy* node = pending.back();
        pending.pop_back();
        for (auto& child : node->children) pending.push_back(child.second);
        node->children.clear();
        delete node;
    }
}

std::string hierarchy::get(const std::string& path) const {
    const hierarchy* node = this;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = start + node->fragment.size();
        if (end > path.size() || path.compare(start, node->fragment.size(), node->fragment) != 0) return std::string();
        if (end == path.size()) return node->value;
        const auto child = node->children.find(path[end]);
        if (child == node->children.end()) return std::string();
        node = child->second;
        start = end + 1;
    }
}

void hierarchy::put(const std::string& path, const std::string& value) {
    hierarchy* node = this;
    std::string::size_type pos = 0;
    for (;;) {
        std::string::size_type matched = 0;
        while (matched < node->fragment.size() && pos < path.size() && node->fragment[matched] == path[pos]) {
            ++matched;
            ++pos;
        }
        if (matched < node->fragment.size()) {
            // Split: the rest of the fragment after its byte at `matched` goes down into a new
            // node, with the children and the value; that byte becomes the branch to it.
            hierarchy* tail = new hierarchy;
            tail->fragment = node->fragment.substr(matched + 1);
            tail->children.swap(node->children);
            tail->value.swap(node->value);
            const char branch = node->fragment[matched];
            node->fragment.erase(matched);
            node->children[branch] = tail;
        }
        if (pos == path.size()) {
            node->value = value;
            return;
        }
        if (node->empty()) {
            node->fragment = path.substr(pos);
            node->value = value;
            return;
        }
        const auto found = node->children.find(path[pos]);
        if (found != node->children.end()) {
            node = found->second;
        } else {
            hierarchy* child = new hierarchy;
            try {
                node->children.emplace(path[pos], child);
            } catch (...) {
                delete child;
                throw;
            }
            node = child;
        }
        ++pos;
    }
}

void hierarchy::write_to(std::ostream& out) const {
    // Depth first with a stack of our own: each entry is a node and the prefix it is written
    // under. Children are pushed in descending order so they come off in ascending order.
    std::vector<std::pair<const hierarchy*, std::string>> pending;
    pending.emplace_back(this, std::string());
    while (!pending.empty()) {
        const hierarchy* node = pending.back().first;
        std::string prefix = std::move(pending.back().second);
        pending.pop_back();
        if (!node->value.empty()) out << prefix << node->fragment << ": " << node->value << "\n";
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
            std::string child_prefix = prefix + node->fragment + "[";
            child_prefix += child->first;
            child_prefix += "]";
            pending.emplace_back(child->second, std::move(child_prefix));
        }
    }
}
