// yaml::mapping: the value of one YAML document as the feed's reader builds it: keys in byte
// order, each value holding either a std::string (a scalar, escapes resolved) or a nested
// yaml::mapping. Plain value semantics; copying copies the whole tree. The dump writes a
// mapping as indented text for people to read (nothing quoted or escaped). Any thread.
#pragma once

#include <iosfwd>
#include <map>
#include <string>

#include <boost/any.hpp>

namespace yaml {

typedef std::map<std::string, boost::any> mapping;

// Every pair in key order: four spaces per depth level (none for depth 0 or less), the key,
// then ": " + text + "\n" for text, ":\n" and the nested mapping one level deeper for a
// mapping, ": <unknown>\n" for anything else.
void dump_document(std::ostream& out, mapping const& document, int depth);

}  // namespace yaml

// dump_document(out, document, 1).
std::ostream& operator<<(std::ostream& out, const yaml::mapping& document);
