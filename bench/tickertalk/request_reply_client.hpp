// The client code of the request/reply benchmark, the same for every server measured: a blocking
// connection for setting up, and a load of many connections driven by a few epoll loops, each
// connection with one request in flight (a reply is a line ended by LF, counted plaintalk fields
// skipped whole). The load is light on the client's side (a send and a receive per reply, no
// thread per connection), so that the server is what is measured.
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
    int fd;
    std::string pending;  // received bytes after the last reply
};

// Connections to one port, opened once and measured in slices; each slice sends the request on
// every connection again and again until the slice's time is up, then waits for the replies
// still due. One thread per epoll loop during a slice, none between slices.
class request_reply_load {
public:
    // Throws std::runtime_error when a connection cannot be made.
    request_reply_load(int port, std::string const& request, int connections, int loops);
    ~request_reply_load();
    request_reply_load(request_reply_load const&) = delete;
    request_reply_load& operator=(request_reply_load const&) = delete;

    request_reply_figures run_for(std::chrono::milliseconds time);

    // The same slice, but started in the background and ended by finish().
    void start();
    request_reply_figures finish();

private:
    struct state;
    std::unique_ptr<state> state_;
};
