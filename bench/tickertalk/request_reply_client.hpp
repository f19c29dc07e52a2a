// The client code of the request/reply benchmark, the same for every server measured: a blocking
// connection for setting up, a group of connections each answered once (what accepting and holding
// them costs a server), and a load of many connections driven by a few epoll loops, each
// connection with one request in flight (a reply is a line ended by LF, counted plaintalk fields
// skipped whole). The load is light on the client's side (a send and a receive per reply, no
// thread per connection), so that the server is what is measured; each slice says how busy the
// client's loops were, so that a client at its limit shows. One thread uses each object.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// What one slice of a load measured.
struct request_reply_figures {
    long requests = 0;              // replies received within the slice
    long answered = 0;              // every reply of the run: the slice's and those due after it
    double seconds = 0;             // the slice's length
    std::vector<double> latencies;  // microseconds, one per reply
    std::vector<double> loop_busy;  // per client loop: its thread's CPU time over its running time
    std::vector<int> loop_cpus;     // per client loop: the CPU its thread ran on last
    std::string failure;            // empty when every connection kept answering

    double per_second() const { return seconds > 0 ? requests / seconds : 0; }
    // The latency below which the given share of the replies came (0.5 the median).
    double latency_quantile(double share) const;
};

// The value below which the given share of the values lie (0.5 the median); 0 for none.
double quantile(std::vector<double> values, double share);

// One connection to a port of this host; throws std::runtime_error when it cannot connect.
class request_reply_connection {
public:
    explicit request_reply_connection(int port);
    ~request_reply_connection();
    request_reply_connection(request_reply_connection const&) = delete;
    request_reply_connection& operator=(request_reply_connection const&) = delete;

    // Sends the request and returns the reply line; throws std::runtime_error when the server
    // closes or nothing comes within the time limit.
    std::string ask(std::string const& request);

private:
    int fd_;
    std::string pending_;  // received bytes after the last reply
};

// Connections to one port that count as open once each has had the reply to one request: the
// time to open them is the server's time to accept them and answer each once. Connections the
// server closes or leaves unanswered are counted as lost, not thrown.
class connection_group {
public:
    connection_group(int port, std::string const& request);
    ~connection_group();
    connection_group(connection_group const&) = delete;
    connection_group& operator=(connection_group const&) = delete;

    // Opens `count` more connections, at most `window` of them waiting for their first reply at
    // once (so that the server's backlog never overflows); returns the seconds from the first
    // connect to the last reply. Stops early when a connection cannot be made (see failure()).
    double open(int count, int window);
    // Asks every open connection once more, all at once; returns how many answered. Those that
    // did not (closed by the server, or silent for 10 seconds) are closed and counted as lost.
    long ask_all();

    std::size_t size() const { return descriptors_.size(); }
    long lost() const { return lost_; }
    std::string const& failure() const { return failure_; }
    // Hands the open descriptors over to the caller, who closes them.
    std::vector<int> release();

private:
    int port_;
    std::string request_;
    std::vector<int> descriptors_;
    long lost_ = 0;
    std::string failure_;
};

// Connections to one port, opened once (each answered once before the first slice) and measured
// in slices; each slice sends the request on every connection again and again until the slice's
// time is up, then waits for the replies still due. One thread per epoll loop during a slice, none
// between slices.
class request_reply_load {
public:
    // Throws std::runtime_error when a connection cannot be made or is not answered.
    request_reply_load(int port, std::string const& request, int connections, int loops);
    ~request_reply_load();
    request_reply_load(request_reply_load const&) = delete;
    request_reply_load& operator=(request_reply_load const&) = delete;

    // The CPUs each loop's thread may run on from the next slice on: entry i for loop i, an empty
    // entry or list for no pinning.
    void pin_loops(std::vector<std::vector<int>> const& cpus);

    request_reply_figures run_for(std::chrono::milliseconds time);

    // The same slice, but started in the background and ended by finish().
    void start();
    request_reply_figures finish();

private:
    struct state;
    std::unique_ptr<state> state_;
};
