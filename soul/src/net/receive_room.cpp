#include "receive_room.hpp"

#include <utility>

#include "thread_owned.h"

namespace soul {

receive_room* receive_room::of_this_thread() {
    return pal::thread_owned<receive_room>::get([] { return new receive_room; });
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
