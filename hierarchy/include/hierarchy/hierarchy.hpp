// hierarchy: the feed receiver's path store, a radix tree from path text to value text, keyed
// byte by byte ("/" is an ordinary byte). Each node owns its children; the object the owner
// holds is the root. An empty value means "no value". No locking inside: whoever shares one
// store between threads guards every call (the receiver does so with its mutex).
#pragma once

#include <iosfwd>
#include <map>
#include <string>

class hierarchy {
public:
    hierarchy();
    // Frees the whole tree without recursion, so a tree as deep as the longest path (each node
    // consumes at least one byte) never exhausts the stack.
    ~hierarchy();

    // One owner per tree: a copy would either share children or copy a tree of any size.
    hierarchy(hierarchy const&) = delete;
    hierarchy& operator=(hierarchy const&) = delete;

    // The value stored at the path, copied; "" when the path is unknown or its value is empty.
    std::string get(const std::string& path) const;
    // Stores the value at the path, replacing an earlier one. Never removes or merges nodes.
    void put(const std::string& path, const std::string& value);
    // One line per non-empty value, depth first, children by branch byte compared as signed:
    // prefix + fragment + ": " + value + "\n", a child's prefix growing by fragment + "[" +
    // branch byte + "]". Nothing is escaped.
    void write_to(std::ostream& out) const;

private:
    // Branch bytes compared as signed 8-bit values on every platform, so bytes 0x80 to 0xFF come
    // before ASCII whatever the signedness of char.
    struct signed_byte_less {
        bool operator()(char a, char b) const { return static_cast<signed char>(a) < static_cast<signed char>(b); }
    };
    typedef std::map<char, hierarchy*, signed_byte_less> child_map;

    bool empty() const { return children.empty() && fragment.empty() && value.empty(); }

    std::string fragment;  // bytes of the path after the branch byte that led here
    child_map children;    // owned
    std::string value;
};
