// Fuzz target of the feed's YAML reader: the input is one datagram's bytes, read as the receiver
// reads them. Checks: the outcome fields agree (a hit stops at first + length, a full match at
// the end, no hit has length -1), a full match built at least one pair and only text and
// mappings, and a full document stays full and the same with one more line end.
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_target.hpp"
#include "yaml/parse_document.hpp"

namespace {

std::string dump(yaml::mapping const& document) {
    std::ostringstream out;
    yaml::dump_document(out, document, 0);
    return out.str();
}

bool only_text_and_mappings(yaml::mapping const& document) {
    for (auto const& pair : document) {
        if (pair.second.type() == typeid(std::string)) continue;
        const yaml::mapping* nested = boost::any_cast<yaml::mapping>(&pair.second);
        if (nested == nullptr || nested->empty() || !only_text_and_mappings(*nested)) return false;
    }
    return true;
}

}  // namespace

std::string fuzz_target::run(std::uint8_t const* data, std::size_t size) {
    std::vector<char> bytes(data, data + size);
    bytes.push_back('\n');
    char* first = bytes.data();
    char* last = first + size;
    const yaml::parse_result result = yaml::parse_document(first, last);
    if (!result.hit) return result.length == -1 ? std::string() : "no hit with a length";
    if (result.length < 0 || result.stop != first + result.length) return "a hit that stops elsewhere than its length";
    if (result.full != (result.stop == last)) return "full does not match the stop";
    if (!result.full) return std::string();
    if (result.document.empty()) return "a full match without a pair";
    if (!only_text_and_mappings(result.document)) return "a value that is neither text nor a non-empty mapping";
    const yaml::parse_result longer = yaml::parse_document(first, last + 1);
    if (!longer.full) return "a full document is not full with one more line end";
    if (dump(longer.document) != dump(result.document)) return "one more line end changed the document";
    return std::string();
}
