// soul::receive_room: the room a thread's connection reads land in. A read borrows it for the
// receive and the protocol's parse, and gives it back; what the protocol leaves unparsed is
// copied out to the connection, so an idle connection keeps no room of its own. One per thread
// (thread-local); used by its own thread only.
#pragma once

#include <cstddef>
#include <vector>

namespace soul {

class receive_room {
public:
    // The calling thread's room, made at its first call; null once the thread has started to end
    // (its thread-local objects are being destroyed): a read then brings room of its own.
    static receive_room* of_this_thread();

    // False while a read has borrowed the room (a protocol that runs a nested read on the same
    // thread): that read must bring room of its own.
    bool available() const { return !borrowed_; }
    // Hands out the room, at least `size` bytes long, and marks it borrowed. New room is zeroed
    // once, when the room first grows to that size.
    std::vector<char> borrow(std::size_t size);
    // Takes the room back (whatever the borrower made of it; a room grown far beyond its usual
    // size is let go, so that one huge read does not stay with the thread).
    void give_back(std::vector<char>&& room);

    // The size the room is kept at: the unparsed bytes a connection may bring plus a read.
    static const std::size_t usual_size = 2 * 65536;

private:
    receive_room() = default;

    std::vector<char> room_;
    bool borrowed_ = false;
};

}  // namespace soul
