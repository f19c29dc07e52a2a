#include "hierarchy/hierarchy.hpp"

#include <ostream>
#include <utility>
#include <vector>

hierarchy::hierarchy() {}

hierarchy::~hierarchy() {
    // Children taken out of their parents onto a list of our own, each deleted once it has no
    // children left, so deleting never recurses.
    std::vector<node*> pending;
    for (auto& child : root_.children) pending.push_back(child.second);
    root_.children.clear();
    while (!pending.empty()) {
        node* n = pending.back();
        pending.pop_back();
        for (auto& child : n->children) pending.push_back(child.second);
        n->children.clear();
        delete n;
    }
}

const hierarchy::node* hierarchy::find(const std::string& path) const {
    const node* n = &root_;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = start + n->fragment.size();
        if (end > path.size() || path.compare(start, n->fragment.size(), n->fragment) != 0) return nullptr;
        if (end == path.size()) return n;
        const auto child = n->children.find(path[end]);
        if (child == n->children.end()) return nullptr;
        n = child->second;
        start = end + 1;
    }
}

std::string hierarchy::get(const std::string& path) const {
    const node* n = find(path);
    return n ? n->value : std::string();
}

bool hierarchy::has_room(const std::string& path, const std::string& value) const {
    // A put grows the store by at most the bytes of its path and value, and by one path.
    if (paths_ < max_paths && bytes_ + path.size() + value.size() <= max_bytes) return true;
    // Near the bound only a path already stored may change, and only within max_bytes.
    const node* n = find(path);
    if (!n || !n->ends_path) return false;
    return bytes_ - n->value.size() + value.size() <= max_bytes;
}

bool hierarchy::put(const std::string& path, const std::string& value) {
    if (!has_room(path, value)) return false;
    node* n = &root_;
    std::string::size_type pos = 0;
    for (;;) {
        std::string::size_type matched = 0;
        while (matched < n->fragment.size() && pos < path.size() && n->fragment[matched] == path[pos]) {
            ++matched;
            ++pos;
        }
        if (matched < n->fragment.size()) {
            // Split: the rest of the fragment after its byte at `matched` goes down into a new
            // node, with the children, the value and the path that ended here; that byte becomes
            // the branch to it.
            node* tail = new node;
            tail->fragment = n->fragment.substr(matched + 1);
            tail->children.swap(n->children);
            tail->value.swap(n->value);
            tail->ends_path = n->ends_path;
            n->ends_path = false;
            const char branch = n->fragment[matched];
            n->fragment.erase(matched);
            n->children[branch] = tail;
        }
        // The path ends here, or an empty node (a new child, the root of a new store, or a
        // path's end holding no value) takes the rest of it.
        if (pos == path.size() || n->empty()) {
            if (pos != path.size()) {
                n->fragment = path.substr(pos);
                bytes_ += n->fragment.size();
            }
            const std::size_t old_size = n->value.size();
            n->value = value;
            bytes_ = bytes_ - old_size + value.size();
            if (!n->ends_path) ++paths_;
            n->ends_path = true;
            return true;
        }
        const auto found = n->children.find(path[pos]);
        if (found != n->children.end()) {
            n = found->second;
        } else {
            node* child = new node;
            try {
                n->children.emplace(path[pos], child);
            } catch (...) {
                delete child;
                throw;
            }
            bytes_ += 1;
            n = child;
        }
        ++pos;
    }
}

void hierarchy::write_to(std::ostream& out) const {
    // Depth first with a stack of our own: each entry is a node and the prefix it is written
    // under. Children are pushed in descending order so they come off in ascending order.
    std::vector<std::pair<const node*, std::string>> pending;
    pending.emplace_back(&root_, std::string());
    while (!pending.empty()) {
        const node* n = pending.back().first;
        std::string prefix = std::move(pending.back().second);
        pending.pop_back();
        if (!n->value.empty()) out << prefix << n->fragment << ": " << n->value << "\n";
        for (auto child = n->children.rbegin(); child != n->children.rend(); ++child) {
            std::string child_prefix = prefix + n->fragment + "[";
            child_prefix += child->first;
            child_prefix += "]";
            pending.emplace_back(child->second, std::move(child_prefix));
        }
    }
}
