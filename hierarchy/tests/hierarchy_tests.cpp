// Tests of the path store: what get returns and what write_to writes after sequences of put,
// against a plain map as model for random sequences, and trees deeper than any stack. The store
// shared between threads under the receiver's lock is tested with the receiver.
#include <boost/test/unit_test.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/thread/thread.hpp>

#include "hierarchy/hierarchy.hpp"

namespace {

typedef std::vector<std::pair<std::string, std::string>> path_values;

std::string dump(hierarchy const& store) {
    std::ostringstream out;
    store.write_to(out);
    return out.str();
}

struct put_case {
    const char* name;
    path_values puts;
    path_values expected_gets;  // path, value get must return
    std::string expected_dump;
};

}  // namespace

static_assert(!std::is_copy_constructible<hierarchy>::value && !std::is_copy_assignable<hierarchy>::value,
              "a store has one owner: copying would share or duplicate the tree");

BOOST_AUTO_TEST_CASE(put_sequences_give_these_values_and_this_dump) {
    const std::vector<put_case> cases = {
        {"new store", {}, {{"", ""}, {"/a", ""}}, ""},
        {"empty path sets the root's value", {{"", "v"}}, {{"", "v"}, {"/", ""}}, ": v\n"},
        {"first put keeps the whole path in the root",
         {{"/yaml/is", "nice"}},
         {{"/yaml/is", "nice"}, {"/yaml", ""}},
         "/yaml/is: nice\n"},
        {"prefix splits the node where it ends",
         {{"/ab", "1"}, {"/a", "2"}},
         {{"/a", "2"}, {"/ab", "1"}, {"/", ""}, {"/abc", ""}},
         "/a: 2\n/a[b]: 1\n"},
        {"continuation adds a child",
         {{"/a", "1"}, {"/abc", "2"}},
         {{"/a", "1"}, {"/abc", "2"}, {"/ab", ""}},
         "/a: 1\n/a[b]c: 2\n"},
        {"second put replaces", {{"/a", "1"}, {"/a", "2"}}, {{"/a", "2"}}, "/a: 2\n"},
        {"empty value gives no line", {{"/a", ""}, {"/b", "x"}}, {{"/a", ""}, {"/b", "x"}}, "/[b]: x\n"},
        {"empty leaf reused by a longer path",
         {{"/x", "1"}, {"/y", ""}, {"/yz", "2"}},
         {{"/y", ""}, {"/yz", "2"}, {"/x", "1"}},
         "/[x]: 1\n/[y]z: 2\n"},
        {"siblings share their prefix",
         {{"/x/alpha", "A"}, {"/x/beta", "B"}},
         {{"/x/alpha", "A"}, {"/x/beta", "B"}, {"/x/", ""}, {"/x/a", ""}},
         "/x/[a]lpha: A\n/x/[b]eta: B\n"},
        {"feed example",
         {{"/yaml/is", "nice"}, {"/another", "test"}},
         {{"/yaml/is", "nice"}, {"/another", "test"}},
         "/[a]nother: test\n/[y]aml/is: nice\n"},
        {"slashes are ordinary bytes",
         {{"/a//b", "1"}, {"/a/b", "2"}},
         {{"/a//b", "1"}, {"/a/b", "2"}},
         "/a/[/]b: 1\n/a/[b]: 2\n"},
        {"high branch bytes before ASCII",
         {{"/k", "ascii"}, {"/\xc3\xa6", "high"}},
         {{"/k", "ascii"}, {"/\xc3\xa6", "high"}},
         "/[\xc3]\xa6: high\n/[k]: ascii\n"},
    };
    for (auto const& c : cases) {
        BOOST_TEST_CONTEXT(c.name) {
            hierarchy store;
            for (auto const& put : c.puts) store.put(put.first, put.second);
            for (auto const& get : c.expected_gets)
                BOOST_TEST(store.get(get.first) == get.second, "path " << get.first);
            BOOST_TEST(dump(store) == c.expected_dump);
        }
    }
}

BOOST_AUTO_TEST_CASE(two_stores_are_separate) {
    hierarchy hier, hier2;
    hier.put("hello", "world");
    BOOST_TEST(hier.get("hello") == "world");
    BOOST_TEST(hier2.get("hello") == "");
}

BOOST_AUTO_TEST_CASE(random_puts_read_back_as_a_map_of_the_last_values) {
    const char alphabet[] = {'/', 'a', 'b', '\x80', '\xff'};
    std::mt19937 random(17);
    for (int round = 0; round < 200; ++round) {
        hierarchy store;
        std::map<std::string, std::string> model;
        std::vector<std::string> paths;
        for (int step = 0; step < 40; ++step) {
            std::string path;
            const int length = static_cast<int>(random() % 6);
            for (int i = 0; i < length; ++i) path += alphabet[random() % sizeof alphabet];
            const std::string value = random() % 4 == 0 ? std::string() : std::to_string(step);
            store.put(path, value);
            model[path] = value;
            paths.push_back(path);
            for (auto const& known : paths) {
                if (store.get(known) != model[known]) {
                    BOOST_ERROR("round " << round << " step " << step << ": path of " << known.size() << " bytes");
                    return;
                }
            }
        }
        // The dump holds exactly one line per non-empty value.
        std::size_t lines = 0;
        for (auto const& entry : model) lines += entry.second.empty() ? 0 : 1;
        const std::string text = dump(store);
        BOOST_TEST(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) == lines);
        // Every path with a value counts; a path with no value may have been taken over by a
        // longer one passing through its node.
        BOOST_TEST(store.size() >= lines);
        BOOST_TEST(store.size() <= model.size());
    }
}

// Filled to max_paths, a store refuses every new path (a continuation, a prefix that would split
// a node, an unrelated one) and changes nothing for it, while the paths it holds take new values.
BOOST_AUTO_TEST_CASE(a_store_full_of_paths_refuses_new_ones_and_updates_the_ones_it_holds) {
    hierarchy store;
    std::size_t refused = 0;
    for (std::size_t i = 0; i < hierarchy::max_paths; ++i) refused += store.put("/k" + std::to_string(i), "1") ? 0 : 1;
    BOOST_TEST(refused == 0u);
    BOOST_TEST(store.size() == hierarchy::max_paths);
    const std::size_t bytes = store.bytes();
    for (const char* path : {"/new", "/k1x", "/k", "", "/k99999/"}) {
        BOOST_TEST(!store.put(path, "x"), path);
        BOOST_TEST(store.get(path) == "", path);
    }
    BOOST_TEST(store.size() == hierarchy::max_paths);
    BOOST_TEST(store.bytes() == bytes);
    BOOST_TEST(store.get("/k1") == "1");  // the refused "/k1x" split nothing
    BOOST_TEST(store.put("/k5", "2"));
    BOOST_TEST(store.put("/k99999", ""));
    BOOST_TEST(store.put("/k99999", "3"));
    BOOST_TEST(store.get("/k5") == "2");
    BOOST_TEST(store.get("/k99999") == "3");
    BOOST_TEST(store.get("/k6") == "1");
    BOOST_TEST(store.size() == hierarchy::max_paths);
}

// Large values fill max_bytes before max_paths: then a new path is refused, and a held path takes
// a value that fits but keeps its value when the new one would not fit.
BOOST_AUTO_TEST_CASE(a_store_full_of_bytes_refuses_new_paths_and_values_that_do_not_fit) {
    hierarchy store;
    const std::string large(40000, 'v');
    std::size_t stored = 0;
    while (store.put("/v" + std::to_string(stored), large)) ++stored;
    BOOST_TEST(stored < hierarchy::max_paths);
    BOOST_TEST(store.size() == stored);
    BOOST_TEST(store.bytes() <= hierarchy::max_bytes);
    BOOST_TEST(store.bytes() + 4 + large.size() > hierarchy::max_bytes);
    BOOST_TEST(store.get("/v" + std::to_string(stored)) == "");
    BOOST_TEST((store.get("/v0") == large));  // not printed when it fails: 40 KB
    const std::size_t room = hierarchy::max_bytes - store.bytes();
    BOOST_TEST(!store.put("/v0", large + std::string(room + 1, 'w')));
    BOOST_TEST((store.get("/v0") == large));  // not printed when it fails: 40 KB
    BOOST_TEST(store.put("/v0", large + std::string(room, 'w')));
    BOOST_TEST(store.bytes() == hierarchy::max_bytes);
    BOOST_TEST(store.put("/v1", "short"));
    BOOST_TEST(store.get("/v1") == "short");
    BOOST_TEST(store.put("/w", "x"));  // the short value made room for a short new path
    BOOST_TEST(store.size() == stored + 1);
}

BOOST_AUTO_TEST_CASE(a_tree_as_deep_as_a_long_path_is_walked_and_freed_without_recursion) {
    // Ever shorter paths of one byte: each splits the root, which leaves a chain of one node
    // per byte. Walked, dumped and freed on a thread with a 64 KiB stack, which a recursion of
    // one frame per node would overflow: a call takes at least 16 bytes of stack (its return
    // address, kept 16-byte aligned). No deeper: the dump writes each path whole, so its size
    // grows with the square of the depth.
    const std::size_t stack_size = 64 * 1024;
    const std::size_t depth = stack_size / 16;
    std::unique_ptr<hierarchy> store(new hierarchy);
    for (std::size_t length = depth; length > 0; --length) store->put(std::string(length, 'a'), "v");
    bool done = false;
    boost::thread::attributes small_stack;
    small_stack.set_stack_size(stack_size);
    boost::thread worker(small_stack, [&] {
        BOOST_TEST(store->get(std::string(depth, 'a')) == "v");
        BOOST_TEST(store->get(std::string(depth + 1, 'a')) == "");
        std::ostringstream out;
        store->write_to(out);
        const std::string text = out.str();
        BOOST_TEST(std::count(text.begin(), text.end(), '\n') == static_cast<long>(depth));
        store.reset();
        done = true;
    });
    worker.join();
    BOOST_TEST(done);
}
