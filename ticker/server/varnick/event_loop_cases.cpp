// The handles of the event loop: a loop's state outlives the handle that owns it while further
// handles on it exist, and such a handle can be carried to thread-pool work and released there
// while the owner goes away; a revocable pointer to the owner learns that it went.

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/test/unit_test.hpp>
#include <boost/weak_ptr.hpp>

#include "fake_karvex_hub.hpp"
#include "revocable_ptr.hpp"
#include "soul/loop/asyncore.hpp"
#include "varnick_cases.hpp"

namespace {

void set_flag(boost::shared_ptr<bool> flag) {
    *flag = true;
}

// Runs on the thread pool; the loop handle it was given goes when it returns.
boost::shared_ptr<bool> work_with_copy(boost::shared_ptr<soul::asyncore> loop, boost::shared_ptr<bool> flag) {
    loop.reset();
    return flag;
}

}  // namespace

void test_asyncore_copy() {
    soul::asyncore core;
    boost::weak_ptr<soul::asyncore_state> weak = core.get_weak_ptr();
    boost::shared_ptr<soul::asyncore_state> state = weak.lock();
    { soul::asyncore second(state); }
    state.reset();
    weak.reset();
}

void test_copy_asyncore() {
    soul::asyncore core;
    revocable_ptr<soul::asyncore> ptr;
    const boost::shared_ptr<bool> flag = boost::make_shared<bool>(false);
    boost::shared_ptr<soul::asyncore> other(new soul::asyncore());
    ptr = other.get();

    core.run_in_thread_pool(boost::bind(&work_with_copy, other->get_shared_ptr(), flag), &set_flag,
                            "varnick::test_copy_asyncore");
    other.reset();
    // The owner's lifespan revoked the pointer as the owner went.
    BOOST_CHECK(!ptr);

    wait_until(core, [&] { return *flag; });
    BOOST_CHECK(*flag);
}
