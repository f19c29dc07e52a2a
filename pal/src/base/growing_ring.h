// A first-in first-out queue on a ring that only grows: once it has reached the size a load
// needs, queueing allocates nothing. Not thread-safe; its owner's lock guards it.
#pragma once

#include <cstddef>
#include <vector>

namespace pal {

template <class T>
class growing_ring {
public:
    // Room for `capacity` elements at first; 0 allocates nothing until the first push.
    explicit growing_ring(std::size_t capacity = 0) : ring_(capacity) {}

    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }

    // The oldest element; the ring must not be empty.
    T& front() { return ring_[head_]; }

    // Appends a copy. Throws std::bad_alloc when the ring cannot grow; the ring is unchanged then.
    void push_back(const T& value) {
        if (count_ == ring_.size()) grow();
        ring_[(head_ + count_) % ring_.size()] = value;
        ++count_;
    }

    // Removes the oldest element; the ring must not be empty.
    void pop_front() {
        head_ = (head_ + 1) % ring_.size();
        --count_;
    }

    // Removes the newest element (takes back a push); the ring must not be empty.
    void pop_back() { --count_; }

    // Removes every element, keeping the room.
    void clear() {
        head_ = 0;
        count_ = 0;
    }

private:
    // Doubles the room, unrolling the ring so that the oldest element comes first again.
    void grow() {
        std::vector<T> larger(ring_.empty() ? 4 : ring_.size() * 2);
        for (std::size_t i = 0; i < count_; ++i) larger[i] = ring_[(head_ + i) % ring_.size()];
        ring_.swap(larger);
        head_ = 0;
    }

    std::vector<T> ring_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace pal
