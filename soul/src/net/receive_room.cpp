#include "receive_room.hpp"

#include <utility>

namespace soul {

namespace {

// The calling thread's receive room, reached at every command: also held as a pointer without
// a destructor in the initial-exec model, which costs no call into the dynamic loader. The
// guarded thread-local objects below are touched only at the thread's first use; the pointer is
// let go before the room goes at the thread's end.
thread_local receive_room* this_thread_room __attribute__((tls_model("initial-exec"))) = nullptr;

struct forget_room {
    ~forget_room() { this_thread_room = nullptr; }
};

}  // namespace

receive_room& receive_room::of_this_thread() {
    if (this_thread_room != nullptr) return *this_thread_room;
    static thread_local receive_room room;
    static thread_local forget_room forget;  // made after it, so gone before it
    this_thread_room = &room;
    return room;
}

std::vector<char> receive_room::borrow(std::size_t size) {
    if (room_.size() < size) room_.resize(size < usual_size ? usual_size : size);
    borrowed_ = true;
    return std::move(room_);
}

void receive_room::give_back(std::vector<char>&& room) {
    borrowed_ = false;
    if (room.capacity() > 4 * usual_size) {
        // Zeroed again on the next use: a huge room once is cheaper than one kept for good.
        room_ = std::vector<char>();
        return;
    }
    room_ = std::move(room);
}

}  // namespace soul
