#include <boost/test/unit_test.hpp>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "fake_registry.hpp"
#include "socketserver/tickertalk_protocol.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/net/connection.hpp"

// Every allocation of this program is counted, and the bytes of those of at least a mebibyte,
// so that a test can see how often a large text was copied.
namespace {
std::atomic<std::size_t> allocations(0);
std::atomic<std::size_t> large_bytes_allocated(0);
const std::size_t large = std::size_t{1} << 20;
}  // namespace

void* operator new(std::size_t size) {
    ++allocations;
    if (size >= large) large_bytes_allocated += size;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Not inlined: the compiler would otherwise take the free of a block from this operator new for
// a mismatch.
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// Keeps what is written; a handed-over string is kept as it is, as a TCP connection keeps it.
class keeping_connection : public soul::connection {
public:
    void write(soul::buffer_range const& data) override { copied.append(data.data, data.length); }
    void write_string(std::string&& bytes) override { kept.push_back(std::move(bytes)); }
    void use_buffering(bool) override {}
    soul::asyncore& get_asyncore() override { return loop; }
    void lose_connection() override {}
    soul::IPv4Address get_host() override { return soul::IPv4Address(); }

    soul::asyncore loop;
    std::string copied;
    std::vector<std::string> kept;
};

}  // namespace

// The reply to a command of many megabytes echoes it: the request and its reply are each held
// once, and no other copy of either is made on the way.
BOOST_AUTO_TEST_CASE(a_large_reply_is_built_and_handed_over_without_copies) {
    const std::size_t size = std::size_t{8} << 20;
    const std::string command(size, 'c');
    const std::string request = "tag {" + std::to_string(size) + "}" + command + "\r\n";
    keeping_connection connection;
    // A protocol without a registry serves nothing: these requests never reach the empty one.
    fake_registry registry;
    tickertalk_protocol protocol(boost::shared_ptr<soul::logger_base>(), nullptr, &registry);
    protocol.set_connection(&connection);
    protocol.connection_made();

    const std::size_t before = large_bytes_allocated;
    protocol.data_received(soul::buffer_range(request.data(), static_cast<unsigned>(request.size())));
    const std::size_t allocated = large_bytes_allocated - before;

    const std::string expected = "tag error {15}not implemented " + command + "\r\n";
    BOOST_REQUIRE_EQUAL(connection.kept.size(), 1u);
    BOOST_CHECK(connection.kept[0] == expected);
    BOOST_CHECK(connection.copied.empty());
    // The command's field as received, and the reply.
    BOOST_TEST_MESSAGE("allocated " << allocated << " bytes in large blocks for a command of " << size);
    BOOST_CHECK_LE(allocated, 2 * size + (size / 16));
    protocol.set_connection(nullptr);
}

// Once a conversation is under way, answering a short request allocates nothing: the fields, the
// reply and the output reuse the storage of the requests before.
BOOST_AUTO_TEST_CASE(short_requests_are_answered_without_allocating) {
    const char* const requests[] = {"t protocol noevents\r\n", "u Foo bar\r\n", "v\r\n"};
    keeping_connection connection;
    connection.copied.reserve(1 << 16);
    // A protocol without a registry serves nothing: these requests never reach the empty one.
    fake_registry registry;
    tickertalk_protocol protocol(boost::shared_ptr<soul::logger_base>(), nullptr, &registry);
    protocol.set_connection(&connection);
    protocol.connection_made();
    const auto answer = [&](std::string const& request) {
        protocol.data_received(soul::buffer_range(request.data(), static_cast<unsigned>(request.size())));
    };
    for (const char* request : requests) answer(request);
    for (const char* request : requests) {
        BOOST_TEST_CONTEXT(request) {
            const std::string text = request;
            const std::size_t before = allocations;
            for (int i = 0; i < 100; ++i) answer(text);
            BOOST_CHECK_EQUAL(allocations - before, 0u);
        }
    }
    BOOST_CHECK(connection.kept.empty());
    BOOST_CHECK_EQUAL(connection.copied.substr(0, 30), "t protocol tickertalk noevents");
    protocol.set_connection(nullptr);
}
