// receiver: the live end of the feed. It binds UDP port 21190 and runs one receive thread that
// reads each datagram as one YAML document and stores every text leaf under its top-level key
// "put" in `cache`, at the path of its keys joined by "/". Built and destroyed on one thread
// (through hierarchy_cache). Any thread may read `cache` while holding `mutex`, which the
// receive thread holds for each single put. The thread never ends by an exception: a datagram
// it cannot apply is reported on the standard log stream and skipped. A flood of such
// datagrams, or of new paths beyond what the store holds, gives the first report of each kind in
// full and then a count once a second.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include <boost/noncopyable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "hierarchy/hierarchy.hpp"
#include "hierarchy/udp_client.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/log/report_limiter.hpp"
#include "yaml/mapping.hpp"

class receiver : private boost::noncopyable {
public:
    enum { port = 21190, datagram_size = 40960 };
    // The receive thread's stack: a datagram may nest 282 levels, which the recursive grammar
    // reads in well under a quarter of this (also with AddressSanitizer's larger frames).
    static const std::size_t receive_thread_stack_size = 8 * 1024 * 1024;

    // Binds the port (soul::net::bind_failed when it is taken; no thread is started then) and
    // starts the receive thread.
    receiver();
    // Stops and joins the receive thread, then closes the socket.
    ~receiver();

    // Asks the receive thread to end after its current step, without waiting for it.
    void notify();

    // The received values by path. The store does no locking of its own: a reader locks `mutex`,
    // then calls cache.get (hierarchy_cache::get does so).
    hierarchy cache;
    // Guards `cache`: held by the receive thread for each single put, by a reader for each get,
    // never while a datagram is parsed.
    boost::mutex mutex;

private:
    void start();
    void run();
    // One completed read of `count` bytes with the transfer's Windows error.
    void receive(std::size_t count, unsigned long error);
    void pause_after_failure();
    void interpret(const yaml::mapping& document);
    void put(const yaml::mapping& map, const std::string& prefix);

    // The kinds of report of the receive thread, each limited on its own.
    enum report_kind { bad_yaml, too_long, transfer_failed, no_mapping, store_full, skipped, report_kinds };
    // One report of the kind: written, or counted for a later line.
    void report(report_kind kind, std::string const& text);
    // A refused path, with the store's figures at the refusal.
    void report_store_full(const std::string& path, std::size_t paths, std::size_t bytes);
    // Writes the counts of reports held back that are due, or all of them when the thread ends.
    void report_held_back(bool ending);
    bool holding_reports() const;

    soul::asyncore core_;
    std::vector<char> buffer_;
    udp_client client_;
    std::atomic<bool> stop_;
    soul::report_limiter limiters_[report_kinds];  // the receive thread's
    boost::thread_group threads_;
};
