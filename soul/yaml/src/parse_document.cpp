/*
 * Runs the grammar over the caller's bytes with a fresh builder, copies Spirit's match info into
 * the result, and moves the top-level mapping out of the builder.
 */
#include "yaml/parse_document.hpp"

#include <utility>

#include "yaml/grammar.hpp"

namespace yaml {

parse_result::parse_result(char* first, char* last) : stop(first), hit(false), full(false), length(-1) {
    builder target;
    yaml_doc grammar(target);
    const spirit::parse_info<char*> info = spirit::parse(first, last, grammar);
    stop = info.stop;
    hit = info.hit;
    full = info.full;
    length = static_cast<int>(info.length);
    document = std::move(target.current.map);
}

}  // namespace yaml
