// The storage held by all TCP connections of the process together, against one bound: each
// connection reports what it holds (in coarse steps), the total is kept up to date with each
// report, and a report that takes the total past the bound picks the connections to drop, the
// biggest first, until the rest fits. A picked connection counts no
// more. One object for the process; any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/weak_ptr.hpp>

namespace soul {

class tcp_connection_base;

class connection_budget {
public:
    // Called under the budget's lock for each connection picked, biggest first, with what it
    // holds; the reporting connection may be among them. The connection cannot end meanwhile
    // (its destructor leaves the budget before anything else), so the call may reach its loop; it must take no
    // strong reference, which could end the connection on the reporting thread.
    typedef std::function<void(tcp_connection_base& picked, boost::weak_ptr<tcp_connection_base> const& owner,
                               std::size_t bytes)>
        drop_call;

    static connection_budget& instance();

    // The connection holds bytes now; past the bound, `drop` is called for each connection picked.
    void hold(tcp_connection_base& connection, std::size_t bytes, drop_call const& drop);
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
