// pal::thread_owned: each thread its own object, made at its first use and ended once at the
// thread's end; a use later in that end (another thread-local object's destructor) finds none
// and makes none.
#include <boost/test/unit_test.hpp>

#include <atomic>
#include <thread>

#include "thread/thread_owned.h"

namespace {

std::atomic<int> made{0};
std::atomic<int> ended{0};

struct counted {
    counted() { ++made; }
    ~counted() { ++ended; }
    int uses = 0;
};

typedef pal::thread_owned<counted> owned;

// Destroyed after the thread's counted object when made before it: looks for it once more and
// notes whether it found none and none was made.
struct late_user {
    bool* found_none = nullptr;
    ~late_user() {
        if (found_none == nullptr) return;
        const int made_before = made;
        *found_none = owned::get() == nullptr && owned::find() == nullptr && made == made_before;
    }
};

// Returns once `count` threads have arrived.
void meet(std::atomic<int>& arrived, int count) {
    arrived.fetch_add(1);
    while (arrived.load() < count) std::this_thread::yield();
}

}  // namespace

BOOST_AUTO_TEST_CASE(two_threads_at_once_each_reach_their_own_object_made_once) {
    made = 0;
    ended = 0;
    std::atomic<int> both_made{0};
    std::atomic<int> both_checked{0};
    counted* first[2] = {};
    counted* again[2] = {};
    auto run = [&](int index) {
        BOOST_TEST(owned::find() == nullptr);
        first[index] = owned::get();
        first[index]->uses += 1;
        // Both threads hold theirs now: neither may find the other's.
        meet(both_made, 2);
        again[index] = owned::get();
        again[index]->uses += 1;
        meet(both_checked, 2);
    };
    std::thread a(run, 0);
    std::thread b(run, 1);
    a.join();
    b.join();
    BOOST_TEST(first[0] != first[1]);
    BOOST_TEST(again[0] == first[0]);
    BOOST_TEST(again[1] == first[1]);
    BOOST_TEST(made == 2);
    BOOST_TEST(ended == 2);
}

BOOST_AUTO_TEST_CASE(a_use_after_the_threads_end_ended_its_object_finds_none_and_makes_none) {
    made = 0;
    ended = 0;
    bool late_use_found_none = false;
    std::thread([&] {
        // Made first, so destroyed after the object the thread makes next.
        thread_local late_user user;
        user.found_none = &late_use_found_none;
        owned::get()->uses += 1;
    }).join();
    BOOST_TEST(late_use_found_none);
    BOOST_TEST(made == 1);
    BOOST_TEST(ended == 1);
}

BOOST_AUTO_TEST_CASE(a_make_that_fails_leaves_nothing_and_the_next_call_tries_again) {
    std::thread([] {
        BOOST_TEST(owned::get([]() -> counted* { return nullptr; }) == nullptr);
        BOOST_TEST(owned::find() == nullptr);
        counted* made_now = owned::get();
        BOOST_TEST(made_now != nullptr);
        BOOST_TEST(owned::find() == made_now);
    }).join();
}
