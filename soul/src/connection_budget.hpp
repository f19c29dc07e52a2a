// The storage held by all TCP connections of the process together, against one bound: each
// connection reports what it holds, and a report that takes the total past the bound picks the
// connections to drop, the biggest first, until the rest fits. A picked connection counts no
// more. One object for the process; any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

namespace soul {

class tcp_connection_base;

class connection_budget {
public:
    typedef std::vector<std::pair<boost::shared_ptr<tcp_connection_base>, std::size_t>> drops;

    static connection_budget& instance();

    // The connection holds bytes now. Returns the connections to drop (still alive), each with
    // what it holds, biggest first; the reporting connection may be among them.
    drops hold(tcp_connection_base& connection, std::size_t bytes);
    // The connection is gone.
    void leave(tcp_connection_base& connection);

    std::size_t limit() const { return limit_; }
    void set_limit(std::size_t bytes) { limit_ = bytes; }
    // Held by the connections not picked for dropping.
    std::size_t total() const;

private:
    connection_budget();

    struct entry {
        boost::weak_ptr<tcp_connection_base> owner;
        std::size_t bytes = 0;
        bool dropped = false;
    };

    mutable std::mutex mutex_;
    std::unordered_map<tcp_connection_base*, entry> entries_;
    std::size_t total_;
    std::atomic<std::size_t> limit_;
};

}  // namespace soul
