// The one client code of the request/reply benchmark: TCP connections on plain POSIX sockets that
// each send a request line, wait for the whole reply line (a line ended by LF; counted plaintalk
// fields skipped whole) and send the next. Each connection has its own thread during a run.
#pragma once

#include <chrono>
#include <string>
#include <vector>

// What one run of concurrent clients measured.
struct request_reply_figures {
    long requests = 0;                   // replies received
    double seconds = 0;                  // from the common start to the last reply
    std::vector<double> latencies;       // microseconds, one per reply
    std::string failure;                 // empty when every client finished its share

    double per_second() const { return seconds > 0 ? requests / seconds : 0; }
    // The latency below which the given share of the replies came (0.5 the median).
    double latency_quantile(double share) const;
};

// One connection to a port of this host; throws std::runtime_error when it cannot connect.
class request_reply_connection
{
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

// Runs `clients` connections at once, each sending `requests_per_client` copies of the request
// one after the other, started together, and each stopping early when the time is up.
request_reply_figures run_clients(int port, std::string const& request, int clients, int requests_per_client,
                                  std::chrono::milliseconds time_limit);
