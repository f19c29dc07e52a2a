// plaintalk echo server: listens on a TCP port (default 8594) and writes every plaintalk message
// it receives back to its sender, re-encoded, with CR LF. Connection events are logged to the
// console. Ends on SIGINT or SIGTERM.
//
//   plaintalk_echo [PORT]
//   exec 3<>/dev/tcp/127.0.0.1/8594; printf 'tag hello {11}ticker name\n' >&3; head -1 <&3
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "soul/loop/asyncore.hpp"
#include "soul/net/listen_tcp.hpp"
#include "soul/protocol/message.hpp"
#include "soul/protocol/plaintalk_protocol.hpp"
#include "soul/os/program_usage.hpp"
#include "soul/protocol/protocol_factory_base.hpp"

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int) {
    stop_requested = 1;
}

// Writes each message back: the first field as it came, the others counted where they need it.
class echo_protocol : public soul::plaintalk_protocol {
public:
    void process_message(std::vector<std::string>& fields) override {
        soul::message reply;
        reply.start(fields[0]);
        for (std::size_t i = 1; i < fields.size(); ++i) reply.add_field(fields[i]);
        const std::string line = reply.str() + "\r\n";
        write(soul::buffer_range(line.data(), static_cast<unsigned>(line.size())));
    }
};

class echo_factory : public soul::protocol_factory_base {
public:
    boost::shared_ptr<soul::base_protocol> build_protocol() override { return boost::make_shared<echo_protocol>(); }
};

const char usage_text[] =
    "Usage: plaintalk_echo [PORT]\n"
    "A plaintalk server on the event loop: writes every message it receives back to its sender,\n"
    "re-encoded, with CR LF, and logs connections to the console, until SIGINT (Ctrl-C) or SIGTERM.\n"
    "\n"
    "  PORT     the TCP port to listen on, 1 to 65535 (default 8594)\n"
    "  --help   show this text\n";

// The port argument: a whole number from 1 to 65535.
bool parse_port(const char* text, int& port) {
    const std::string digits(text);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::atoi(text);
    return port >= 1 && port <= 65535;
}

}  // namespace

int main(int argc, char** argv) {
    const int answered = soul::answer_usage(argc, argv, "plaintalk_echo", usage_text);
    if (answered >= 0) return answered;
    int port = 8594;
    if (argc > 2 || (argc == 2 && !parse_port(argv[1], port))) {
        std::cerr << "plaintalk_echo: the port must be a whole number from 1 to 65535\n" << usage_text;
        return 2;
    }
    try {
        soul::asyncore loop;
        boost::shared_ptr<echo_factory> factory = boost::make_shared<echo_factory>();
        boost::shared_ptr<soul::listening_port_base> listening = soul::listen_tcp(loop.get_shared_ptr(), port, factory);
        std::clog << "plaintalk echo server on port " << listening->get_host().port << "; Ctrl-C ends it" << std::endl;
        std::signal(SIGINT, request_stop);
        std::signal(SIGTERM, request_stop);
        while (!stop_requested) loop.process(500);
        std::clog << "plaintalk echo server stopping" << std::endl;
        listening->dispose();
    } catch (std::exception const& failure) {
        std::cerr << "plaintalk_echo: " << failure.what() << std::endl;
        return 1;
    }
    return 0;
}
