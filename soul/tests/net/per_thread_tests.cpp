// The connections' per-thread rooms: the receive room and the output block pool. Two threads at
// once each have their own, so what one borrows or gives back never reaches the other; a use
// late in a thread's end, after its own have gone, finds none.
#include <boost/test/unit_test.hpp>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/output_block_pool.hpp"
#include "net/receive_room.hpp"

namespace {

// Returns once `count` threads have arrived.
void meet(std::atomic<int>& arrived, int count) {
    arrived.fetch_add(1);
    while (arrived.load() < count) std::this_thread::yield();
}

// What a thread saw of its rooms while the other thread held its own.
struct seen {
    soul::receive_room* room = nullptr;
    soul::output_block_pool* pool = nullptr;
    bool room_available_while_other_borrows = false;
    std::size_t pooled_after_other_gave_back = 99;
};

}  // namespace

BOOST_AUTO_TEST_CASE(two_threads_at_once_each_borrow_their_own_room_and_keep_their_own_blocks) {
    seen sides[2];
    std::atomic<int> both_hold{0};
    std::atomic<int> both_looked{0};
    auto run = [&](int index) {
        seen& mine = sides[index];
        mine.room = soul::receive_room::of_this_thread();
        mine.pool = soul::output_block_pool::of_this_thread();
        const bool has_both = mine.room != nullptr && mine.pool != nullptr;
        // Thread 0 borrows its room and gives a block back to its pool; thread 1 then looks at its
        // own: free to borrow, and no block in it.
        std::vector<char> lent;
        if (index == 0 && has_both) {
            lent = mine.room->borrow(16);
            mine.pool->give_back(soul::output_block_pool::new_block(1));
        }
        meet(both_hold, 2);
        if (index == 1 && has_both) {
            mine.room_available_while_other_borrows = soul::receive_room::of_this_thread()->available();
            mine.pooled_after_other_gave_back = soul::output_block_pool::of_this_thread()->pooled();
        }
        meet(both_looked, 2);
        if (index == 0 && has_both) mine.room->give_back(std::move(lent));
    };
    std::thread first(run, 0);
    std::thread second(run, 1);
    first.join();
    second.join();
    BOOST_TEST_REQUIRE(sides[0].room != nullptr);
    BOOST_TEST_REQUIRE(sides[1].room != nullptr);
    BOOST_TEST(sides[0].room != sides[1].room);
    BOOST_TEST(sides[0].pool != sides[1].pool);
    BOOST_TEST(sides[1].room_available_while_other_borrows);
    BOOST_TEST(sides[1].pooled_after_other_gave_back == 0u);
}

namespace {

// Made before a thread's rooms, so destroyed after them: looks for them once more.
struct late_user {
    bool* found_none = nullptr;
    ~late_user() {
        if (found_none != nullptr)
            *found_none =
                soul::receive_room::of_this_thread() == nullptr && soul::output_block_pool::of_this_thread() == nullptr;
    }
};

}  // namespace

BOOST_AUTO_TEST_CASE(a_use_late_in_a_threads_end_finds_no_room_and_no_pool) {
    bool found_none = false;
    std::thread([&] {
        thread_local late_user user;
        user.found_none = &found_none;
        soul::receive_room::of_this_thread()->give_back(soul::receive_room::of_this_thread()->borrow(16));
        soul::output_block_pool::of_this_thread()->give_back(soul::output_block_pool::new_block(1));
    }).join();
    BOOST_TEST(found_none);
}
