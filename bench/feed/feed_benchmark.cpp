// The feed's road: the latency from sendto on loopback to the value being readable through
// hierarchy_cache, then feed documents of three sizes parsed and stored per second, by the YAML
// reader and by libyaml (yaml_parser_load) in alternating slices of the same run: both sides walk
// their document as the receiver does, building the same "/"-joined paths and putting every text
// leaf under "put" into a store of the receiver's kind. Prints its figures, the ratios last; no
// test. Binds UDP port 21190 (no renderer host with a feed plug-in may run meanwhile); when the
// port is taken, it says so and measures the parsing alone.
//
//   feed_benchmark [--quick]
//
// --quick: short slices and few rounds, a smoke run of a second or two.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hierarchy/hierarchy.hpp"
#include "hierarchy/hierarchy_cache.hpp"
#include "hierarchy/receiver.hpp"
#include "pal/windows.h"
#include "soul/os/socket_error.hpp"
#include "soul/os/winsock_initializer.hpp"
#include "soul/os/program_usage.hpp"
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

// How long one side of a document runs per slice, and how many slices each side has.
std::chrono::milliseconds slice(300);
int repetitions = 7;
int latency_rounds = 2000;

// The receiver's path for a key under a prefix: keys joined with "/", a leading "/" added.
std::string joined(std::string const& prefix, std::string const& key) {
    if (!prefix.empty()) return prefix + "/" + key;
    if (!key.empty() && key[0] != '/') return "/" + key;
    return key;
}

// What the receiver does with a parsed document: every text leaf under "put" at its path.
void store(hierarchy& cache, yaml::mapping const& map, std::string const& prefix) {
    for (auto const& pair : map) {
        const std::string path = joined(prefix, pair.first);
        if (const std::string* text = boost::any_cast<std::string>(&pair.second))
            cache.put(path, *text);
        else if (const yaml::mapping* nested = boost::any_cast<yaml::mapping>(&pair.second))
            store(cache, *nested, path);
    }
}

// Parses and stores one document with the reader; false when it is refused.
bool reader_parse_and_store(std::vector<char>& bytes, hierarchy& cache) {
    const yaml::parse_result result = yaml::parse_document(bytes.data(), bytes.data() + bytes.size());
    if (!result.full) return false;
    const auto put = result.document.find("put");
    const yaml::mapping* values = put == result.document.end() ? nullptr : boost::any_cast<yaml::mapping>(&put->second);
    if (values == nullptr) return false;
    store(cache, *values, "");
    return true;
}

#if defined(FEED_BENCHMARK_LIBYAML)
std::string scalar_text(yaml_node_t const* node) {
    return std::string(reinterpret_cast<const char*>(node->data.scalar.value), node->data.scalar.length);
}

// The same walk over libyaml's document: scalar keys, text leaves stored, mappings walked.
void store(hierarchy& cache, yaml_document_t* document, yaml_node_t* map, std::string const& prefix) {
    for (yaml_node_pair_t* pair = map->data.mapping.pairs.start; pair < map->data.mapping.pairs.top; ++pair) {
        yaml_node_t* key = yaml_document_get_node(document, pair->key);
        yaml_node_t* value = yaml_document_get_node(document, pair->value);
        if (key == nullptr || value == nullptr || key->type != YAML_SCALAR_NODE) continue;
        const std::string path = joined(prefix, scalar_text(key));
        if (value->type == YAML_SCALAR_NODE)
            cache.put(path, scalar_text(value));
        else if (value->type == YAML_MAPPING_NODE)
            store(cache, document, value, path);
    }
}

// Loads and stores one document with libyaml; false when it is refused.
bool libyaml_parse_and_store(std::vector<char>& bytes, hierarchy& cache) {
    yaml_parser_t parser;
    yaml_document_t document;
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    bool stored = false;
    if (yaml_parser_load(&parser, &document)) {
        yaml_node_t* root = yaml_document_get_root_node(&document);
        if (root != nullptr && root->type == YAML_MAPPING_NODE)
            for (yaml_node_pair_t* pair = root->data.mapping.pairs.start; pair < root->data.mapping.pairs.top; ++pair) {
                yaml_node_t* key = yaml_document_get_node(&document, pair->key);
                yaml_node_t* value = yaml_document_get_node(&document, pair->value);
                if (key != nullptr && key->type == YAML_SCALAR_NODE && scalar_text(key) == "put" && value != nullptr &&
                    value->type == YAML_MAPPING_NODE) {
                    store(cache, &document, value, "");
                    stored = true;
                    break;
                }
            }
        yaml_document_delete(&document);
    }
    yaml_parser_delete(&parser);
    return stored;
}
#endif

typedef bool (*parse_and_store)(std::vector<char>&, hierarchy&);

// Documents parsed and stored per second over one slice, into a store of the slice's own; 0
// when the document is refused.
double documents_per_second(parse_and_store side, std::string const& text) {
    std::vector<char> bytes(text.begin(), text.end());
    hierarchy cache;
    long documents = 0;
    const clock_type::time_point start = clock_type::now();
    const clock_type::time_point deadline = start + slice;
    do {
        for (int i = 0; i < 16; ++i, ++documents)
            if (!side(bytes, cache)) return 0;
    } while (clock_type::now() < deadline);
    return documents / seconds_since(start);
}

// The store a side leaves after one document, as text: both sides must store the same.
std::string stored_text(parse_and_store side, std::string const& text) {
    std::vector<char> bytes(text.begin(), text.end());
    hierarchy cache;
    if (!side(bytes, cache)) return std::string();
    std::ostringstream out;
    cache.write_to(out);
    return out.str();
}

struct spread {
    double min, median, max;
};

spread spread_of(std::vector<double> values) {
    if (values.empty()) return {0, 0, 0};
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

void throughput() {
    std::printf(
        "\nparse and store, documents per second: %d slices of %lld ms a side, the sides taking turns (each\n"
        "first in every other pair); both walk the document as the receiver does and put every text leaf\n"
        "under \"put\" at its \"/\"-joined path into a store of its own; min / median / max\n",
        repetitions, static_cast<long long>(slice.count()));
    std::printf("%8s %-28s %-28s\n", "bytes", "reader", "libyaml");
    std::vector<std::pair<std::size_t, std::vector<double>>> ratios;
    for (std::string const& text : documents()) {
        std::vector<double> reader, other, ratio;
#if defined(FEED_BENCHMARK_LIBYAML)
        if (stored_text(reader_parse_and_store, text) != stored_text(libyaml_parse_and_store, text)) {
            std::printf("%8zu the reader and libyaml stored different paths or values: not compared\n", text.size());
            continue;
        }
        documents_per_second(reader_parse_and_store, text);  // warm-up, not counted
        documents_per_second(libyaml_parse_and_store, text);
        for (int n = 0; n < repetitions; ++n) {
            double ours, theirs;
            if (n % 2 == 0) {
                ours = documents_per_second(reader_parse_and_store, text);
                theirs = documents_per_second(libyaml_parse_and_store, text);
            } else {
                theirs = documents_per_second(libyaml_parse_and_store, text);
                ours = documents_per_second(reader_parse_and_store, text);
            }
            reader.push_back(ours);
            other.push_back(theirs);
            ratio.push_back(theirs > 0 ? ours / theirs : 0);
        }
#else
        documents_per_second(reader_parse_and_store, text);
        for (int n = 0; n < repetitions; ++n) reader.push_back(documents_per_second(reader_parse_and_store, text));
#endif
        const spread r = spread_of(reader);
        char reader_text[64], other_text[64] = "(no libyaml)";
        std::snprintf(reader_text, sizeof reader_text, "%.0f / %.0f / %.0f", r.min, r.median, r.max);
        if (!other.empty()) {
            const spread o = spread_of(other);
            std::snprintf(other_text, sizeof other_text, "%.0f / %.0f / %.0f", o.min, o.median, o.max);
            ratios.push_back({text.size(), ratio});
        }
        std::printf("%8zu %-28s %-28s\n", text.size(), reader_text, other_text);
    }
    std::printf("\nratio reader / libyaml, documents per second (above 1: the reader is faster), min / median / max\n");
#if !defined(FEED_BENCHMARK_LIBYAML)
    std::printf("  - (built without libyaml's headers: bench/feed/run-feed-benchmark installs them)\n");
#endif
    for (auto const& entry : ratios) {
        const spread r = spread_of(entry.second);
        std::printf("%8zu bytes  %.2f / %.2f / %.2f\n", entry.first, r.min, r.median, r.max);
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
    const int rounds = latency_rounds;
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
    "Usage: feed_benchmark [--quick]\n"
    "Prints the latency from sendto on loopback to the value being readable through\n"
    "hierarchy_cache, then feed documents of three sizes parsed and stored per second beside\n"
    "libyaml loading them and doing the same walk and store (when built with it), as a ratio. Binds\n"
    "UDP port 21190; when the port is taken it says so and measures the parsing alone.\n"
    "\n"
    "  --quick  a smoke run: short slices and three rounds\n"
    "  --help   show this text\n";

int main(int argc, char** argv) {
    const int answered = soul::answer_usage_without_arguments(argc, argv, "feed_benchmark", usage_text, {"--quick"});
    if (answered >= 0) return answered;
    if (argc == 2) {
        slice = std::chrono::milliseconds(50);
        repetitions = 3;
        latency_rounds = 200;
    }
    // The ratio to libyaml comes last.
    latency();
    throughput();
    return 0;
}
