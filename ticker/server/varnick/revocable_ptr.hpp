// revocable_ptr<T>: a pointer to a T that becomes null when that T ends. It links itself into
// the revocable list of its target (for an event loop handle, the handle's lifespan), whose
// owner revokes every node when the target goes. Not locked: the pointer and its target's list
// are used on one thread at a time.
#pragma once

#include "soul/loop/asyncore.hpp"
#include "soul/loop/lifespan.hpp"

// The revocable list of a target; overloaded for every type a revocable_ptr may point at.
inline revocable_head* revocable_list_of(soul::asyncore* target) {
    return target->get_lifespan();
}

template <class T>
class revocable_ptr : public revocable_node {
public:
    revocable_ptr() = default;
    ~revocable_ptr() override {
        unlink();
        first = nullptr;
        back = nullptr;
        target = nullptr;
    }

    // Leaves the current list, then points at p and links at the front of p's list; null only
    // leaves the list.
    revocable_ptr& operator=(T* p) {
        unlink();
        first = nullptr;
        target = p;
        back = p != nullptr ? revocable_list_of(p) : nullptr;
        if (back != nullptr) {
            first = back->first;
            back->first = this;
            if (first != nullptr) first->back = this;
        }
        return *this;
    }

    T* get() const { return static_cast<T*>(target); }
    T* operator->() const { return get(); }
    explicit operator bool() const { return target != nullptr; }

private:
    void unlink() {
        if (back == nullptr) return;
        back->first = first;
        if (first != nullptr) first->back = back;
    }
};
