// The feed's road: datagrams parsed by the YAML reader and stored by path per second, beside
// libyaml loading the same documents in the same run (as a ratio), and the latency from sendto
// on loopback to the value being readable through hierarchy_cache. Prints its figures; no test.
// Binds UDP port 21190 (no renderer host with a feed plug-in may run meanwhile); when the port is
// taken, it says so and measures the parsing alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hierarchy/hierarchy.hpp"
#include "hierarchy/hierarchy_cache.hpp"
#include "hierarchy/receiver.hpp"
#include "pal/windows.h"
#include "soul/socket_error.hpp"
#include "soul/winsock_initializer.hpp"
#include "soul/program_usage.hpp"
#include "yaml/parse_document.hpp"

#if defined(FEED_BENCHMARK_LIBYAML)
#include <yaml.h>
#endif

namespace {

typedef std::chrono::steady_clock clock_type;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Feed documents of three sizes: a price update, a board of quotes, a large nested snapshot.
std::vector<std::string> documents() {
    std::vector<std::string> result;
    result.push_back("put:\n  cur:\n    msft:\n      value: 53.125\n      change: \"-0.25\"\n");
    std::string board = "put:\n  board:\n";
    for (int i = 0; i < 40; ++i)
        board += "    sym" + std::to_string(i) + ":\n      last: " + std::to_string(100 + i) +
                 ".5\n      name: \"Company number " + std::to_string(i) + "\"\n";
    result.push_back(board);
    std::string snapshot = "put:\n";
    for (int market = 0; market < 8; ++market) {
        snapshot += "  market" + std::to_string(market) + ":\n";
        for (int i = 0; i < 60; ++i)
            snapshot += "    s" + std::to_string(i) + ":\n      bid: " + std::to_string(i) +
                        ".25\n      ask: " + std::to_string(i) + ".75\n";
    }
    result.push_back(snapshot.substr(0, std::min<std::size_t>(snapshot.size(), 40000)));
    // The cut must leave a whole document: end it at the last complete line.
    std::string& last = result.back();
    last.erase(last.rfind('\n') + 1);
    return result;
}

// What the receiver does with a parsed document: every text leaf under "put" at its path.
void store(hierarchy& cache, yaml::mapping const& map, std::string const& prefix) {
    for (auto const& pair : map) {
        const std::string path = prefix + "/" + pair.first;
        if (const std::string* text = boost::any_cast<std::string>(&pair.second))
            cache.put(path, *text);
        else if (const yaml::mapping* nested = boost::any_cast<yaml::mapping>(&pair.second))
            store(cache, *nested, path);
    }
}

double reader_documents_per_second(std::string const& text, int rounds) {
    std::vector<char> bytes(text.begin(), text.end());
    hierarchy cache;
    const clock_type::time_point start = clock_type::now();
    for (int i = 0; i < rounds; ++i) {
        const yaml::parse_result result = yaml::parse_document(bytes.data(), bytes.data() + bytes.size());
        if (!result.full) {
            std::fprintf(stderr, "benchmark document refused\n");
            return 0;
        }
        store(cache, boost::any_cast<yaml::mapping const&>(result.document.at("put")), "");
    }
    return rounds / seconds_since(start);
}

#if defined(FEED_BENCHMARK_LIBYAML)
double libyaml_documents_per_second(std::string const& text, int rounds) {
    const clock_type::time_point start = clock_type::now();
    for (int i = 0; i < rounds; ++i) {
        yaml_parser_t parser;
        yaml_document_t document;
        yaml_parser_initialize(&parser);
        yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        if (!yaml_parser_load(&parser, &document)) {
            std::fprintf(stderr, "libyaml refused the benchmark document\n");
            yaml_parser_delete(&parser);
            return 0;
        }
        yaml_document_delete(&document);
        yaml_parser_delete(&parser);
    }
    return rounds / seconds_since(start);
}
#endif

void throughput() {
    std::printf("parse and store, documents per second (best of 3)\n");
    std::printf("%10s %14s %14s %16s\n", "bytes", "reader", "libyaml", "reader/libyaml");
    for (std::string const& text : documents()) {
        const int rounds = static_cast<int>(std::max<std::size_t>(200, 2000000 / text.size()));
        double reader = 0, other = 0;
        for (int run = 0; run < 3; ++run) {
            reader = std::max(reader, reader_documents_per_second(text, rounds));
#if defined(FEED_BENCHMARK_LIBYAML)
            other = std::max(other, libyaml_documents_per_second(text, rounds));
#endif
        }
        if (other > 0)
            std::printf("%10zu %14.0f %14.0f %16.2f\n", text.size(), reader, other, reader / other);
        else
            std::printf("%10zu %14.0f %14s %16s\n", text.size(), reader, "(no libyaml)", "-");
    }
}

void latency() {
    soul::net::winsock_initializer winsock;
    std::unique_ptr<hierarchy_cache> live;
    try {
        live.reset(new hierarchy_cache);
    } catch (soul::net::bind_failed const&) {
        std::printf(
            "UDP port %d is taken (a renderer host with a feed plug-in, or another run?): the latency is not "
            "measured.\n",
            static_cast<int>(receiver::port));
        return;
    }
    hierarchy_cache& cache = *live;
    const SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, 0);
    sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(receiver::port);
    std::vector<double> microseconds;
    const int rounds = 2000;
    for (int i = 0; i < rounds; ++i) {
        const std::string value = std::to_string(i);
        const std::string datagram = "put:\n  bench:\n    seq: " + value + "\n";
        const clock_type::time_point start = clock_type::now();
        sendto(s, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        while (cache.get("/bench/seq") != value) {
            if (seconds_since(start) > 1) {
                std::fprintf(stderr, "datagram %d not seen within 1 s\n", i);
                break;
            }
        }
        microseconds.push_back(seconds_since(start) * 1e6);
    }
    closesocket(s);
    std::sort(microseconds.begin(), microseconds.end());
    std::printf("sendto to value readable through hierarchy_cache, microseconds over %d datagrams\n", rounds);
    std::printf("  min %.1f  median %.1f  p99 %.1f  max %.1f\n", microseconds.front(),
                microseconds[microseconds.size() / 2], microseconds[microseconds.size() * 99 / 100],
                microseconds.back());
}

}  // namespace

const char usage_text[] =
    "Usage: feed_benchmark\n"
    "Prints the latency from sendto on loopback to the value being readable through\n"
    "hierarchy_cache, then feed documents of three sizes parsed and stored per second beside\n"
    "libyaml loading them (when built with it), as a ratio. Binds UDP port 21190; when the port is\n"
    "taken it says so and measures the parsing alone. Takes no arguments but --help.\n";

int main(int argc, char** argv) {
    const int answered = soul::answer_usage_without_arguments(argc, argv, "feed_benchmark", usage_text);
    if (answered >= 0) return answered;
    // The ratio to libyaml comes last.
    latency();
    throughput();
    return 0;
}
