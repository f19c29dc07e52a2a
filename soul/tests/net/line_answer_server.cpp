// A TCP server for tests that look at a serving process from outside (its descriptors, its
// memory): answers every line with "ok " and the line. Prints its port on the first line of its
// standard output, logs failures to its standard error and runs until it is killed. Optional
// arguments: the partial line bound in milliseconds, the soft descriptor limit (0: as started).

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <boost/make_shared.hpp>

#include "soul/log/log_level.hpp"
#include "soul/log/logger_base.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/net/listen_tcp.hpp"
#include "soul/net/tcp_connection_base.hpp"
#include "soul/protocol/line_receiver.hpp"
#include "soul/protocol/protocol_factory_base.hpp"

// Each return of freed memory to the system is written to the standard error before it is made:
// where the resident memory shows nothing of it (the sanitizers' allocator ignores the call), a
// test still sees whether and when it was made.
extern "C" int malloc_trim(std::size_t pad) noexcept {
    static int (*const system_trim)(std::size_t) =
        reinterpret_cast<int (*)(std::size_t)>(::dlsym(RTLD_NEXT, "malloc_trim"));
    static const char line[] = "malloc_trim\n";
    if (::write(2, line, sizeof line - 1) < 0) return 0;
    return system_trim != nullptr ? system_trim(pad) : 0;
}

namespace {

// Writes records of level 20 and below only, on every logger of the process.
class failures_logger : public soul::logger_base {
public:
    bool should_log(log_level level) const override { return level <= soul::level::failure; }
    boost::shared_ptr<soul::logger_base> create_sublogger(std::string const&, log_level) override {
        return boost::make_shared<failures_logger>();
    }
};

class answering_protocol : public soul::line_receiver {
public:
    void line_received(const char* line, unsigned length) override {
        std::string answer = "ok ";
        answer.append(line, length);
        answer += "\n";
        write_string(std::move(answer));
    }
};

class answering_factory : public soul::protocol_factory_base {
public:
    boost::shared_ptr<soul::base_protocol> build_protocol() override {
        return boost::make_shared<answering_protocol>();
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) soul::tcp_connection_base::set_partial_line_bound_milliseconds(std::strtoul(argv[1], nullptr, 10));
    if (argc > 2 && std::strtoul(argv[2], nullptr, 10) != 0) {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::strtoul(argv[2], nullptr, 10);
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            std::perror("setrlimit");
            return 2;
        }
    }
    soul::asyncore loop(boost::make_shared<failures_logger>());
    boost::shared_ptr<answering_factory> factory = boost::make_shared<answering_factory>();
    factory->set_logger(loop.get_logger());
    boost::shared_ptr<soul::listening_port_base> port = soul::listen_tcp(loop.get_shared_ptr(), 0, factory);
    std::printf("%d\n", port->get_host().port);
    std::fflush(stdout);
    loop.run();
    return 0;
}
