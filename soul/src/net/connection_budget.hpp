// The storage held by all TCP connections of the process together, against one bound. Each
// connection counts from its construction with what it holds then, publishes what it holds at
// every change and reports it under the budget's lock once it differs by the report step from
// what the budget knows of it. The step is chosen so that the connections together can never
// keep more than the room left under the bound to themselves: it shrinks as that room shrinks
// (to nothing at the bound, when every change is reported), and when it must shrink the budget
// first reads what every connection holds now. A report that takes the total past the bound
// picks the connections to drop, the biggest first, until the rest fits. A picked connection
// counts no more. One object for the process; any thread.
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

    // The largest report step: small changes of every read and write do not take the lock.
    static constexpr std::size_t max_report_step = 64 * 1024;

    static connection_budget& instance();

    // A connection being constructed holds bytes: it counts from now on, and can be picked once
    // it has reported through hold.
    void enter(tcp_connection_base& connection, std::size_t bytes);
    // The connection holds bytes now; past the bound, `drop` is called for each connection picked.
    void hold(tcp_connection_base& connection, std::size_t bytes, drop_call const& drop);
    // The connection is gone.
    void leave(tcp_connection_base& connection);

    // A connection reports once what it holds differs by at least this much from what the
    // budget knows of it (held_known_). Read after the connection has published what it holds.
    std::size_t report_step() const { return step_.load(); }

    std::size_t limit() const { return limit_; }
    // The new bound applies to the next report; the report step is brought in line at once.
    void set_limit(std::size_t bytes);
    // Held by the connections not picked for dropping, as far as the budget knows.
    std::size_t total() const;

private:
    connection_budget();

    struct entry {
        boost::weak_ptr<tcp_connection_base> owner;  // empty until the connection's first report
        std::size_t bytes = 0;
        bool reported = false;  // only a connection that reported can be picked
        bool dropped = false;
    };
    typedef std::unordered_map<tcp_connection_base*, entry> entry_map;

    // Keeps the report step valid after the total or the number of counted connections grew:
    // when the connections could hold more than the bound without reporting, reads what each
    // holds now and sets a step that fits the room left. With a drop call, then picks
    // connections while the total is past the bound.
    void keep_within_bound_locked(drop_call const* drop);
    // Reads what every counted connection holds now into the budget.
    void settle_locked();
    // The step that lets every counted connection keep less than half its share of the room
    // left: the room can then shrink by half before the connections have to be read again, so
    // near the bound they are read a few times, not at every report.
    std::size_t fitting_step_locked() const;

    mutable std::mutex mutex_;
    entry_map entries_;
    std::size_t total_;    // bytes of the entries not dropped
    std::size_t counted_;  // entries not dropped
    std::atomic<std::size_t> limit_;
    std::atomic<std::size_t> step_;
};

}  // namespace soul
