// hierarchy: the feed receiver's path store, a radix tree from path text to value text, keyed
// byte by byte ("/" is an ordinary byte). The store owns its nodes; each node owns its children.
// An empty value means "no value". The store is bounded (max_paths, max_bytes): a new path
// beyond the bound is refused, paths it holds still take new values. No locking inside:
// whoever shares one store between threads guards every call (the receiver does so with its
// mutex).
#pragma once

#include <cstddef>
#include <iosfwd>
#include <map>
#include <string>

class hierarchy {
public:
    // The most paths a store holds. A real feed has a few thousand; the bound keeps a sender of
    // ever new keys from growing the store without end.
    static constexpr std::size_t max_paths = 100000;
    // The most bytes of paths and values a store holds (32 MiB), for the same reason: a single
    // datagram may carry a key or a value of 40 KB.
    static constexpr std::size_t max_bytes = 32 * 1024 * 1024;

    hierarchy();
    // Frees the whole tree without recursion, so a tree as deep as the longest path (each node
    // consumes at least one byte) never exhausts the stack.
    ~hierarchy();

    // One owner per tree: a copy would either share children or copy a tree of any size.
    hierarchy(hierarchy const&) = delete;
    hierarchy& operator=(hierarchy const&) = delete;

    // The value stored at the path, copied; "" when the path is unknown or its value is empty.
    std::string get(const std::string& path) const;
    // Stores the value at the path, replacing an earlier one, and returns true. Never removes or
    // merges nodes. Returns false and changes nothing when the store is full: a new path would
    // take it past max_paths or max_bytes, or a new value past max_bytes.
    bool put(const std::string& path, const std::string& value);
    // One line per non-empty value, depth first, children by branch byte compared as signed:
    // prefix + fragment + ": " + value + "\n", a child's prefix growing by fragment + "[" +
    // branch byte + "]". Nothing is escaped.
    void write_to(std::ostream& out) const;

    // The number of paths stored (a path stored with an empty value counts).
    std::size_t size() const { return paths_; }
    // The bytes of the paths and values stored.
    std::size_t bytes() const { return bytes_; }

private:
    // Branch bytes compared as signed 8-bit values on every platform, so bytes 0x80 to 0xFF come
    // before ASCII whatever the signedness of char.
    struct signed_byte_less {
        bool operator()(char a, char b) const { return static_cast<signed char>(a) < static_cast<signed char>(b); }
    };
    struct node;
    typedef std::map<char, node*, signed_byte_less> child_map;

    struct node {
        std::string fragment;  // bytes of the path after the branch byte that led here
        child_map children;    // owned
        std::string value;
        bool ends_path = false;  // a put ended here: the node is the end of a stored path

        bool empty() const { return children.empty() && fragment.empty() && value.empty(); }
    };

    // The node of a stored path, or null.
    const node* find(const std::string& path) const;
    // Whether the store has room for the put.
    bool has_room(const std::string& path, const std::string& value) const;

    node root_;
    std::size_t paths_ = 0;
    std::size_t bytes_ = 0;  // fragments, branch bytes and values
};
