// A list with room for N elements in place that constructs and destroys only the elements it
// holds: a wait on three handles makes three references, not MAXIMUM_WAIT_OBJECTS. Not
// thread-safe; one wait (one thread) owns it.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace pal {

template <class T, std::size_t N>
class fixed_list {
public:
    fixed_list() = default;
    ~fixed_list() {
        for (std::size_t i = 0; i < size_; ++i) (*this)[i].~T();
    }
    fixed_list(const fixed_list&) = delete;
    fixed_list& operator=(const fixed_list&) = delete;

    std::size_t size() const { return size_; }
    T* begin() { return &(*this)[0]; }
    T* end() { return begin() + size_; }

    // The list must not be full.
    void push_back(T value) {
        new (&slots_[size_]) T(std::move(value));
        ++size_;
    }

    T& operator[](std::size_t i) { return *std::launder(reinterpret_cast<T*>(&slots_[i])); }

private:
    struct alignas(T) slot {
        unsigned char bytes[sizeof(T)];
    };
    slot slots_[N];
    std::size_t size_ = 0;
};

}  // namespace pal
