/*
 * Writes a mapping as indented lines by walking the std::map in key order and recursing into a
 * nested mapping one depth deeper; the stream operator starts the same walk at depth 1.
 */
#include "yaml/mapping.hpp"

#include <ostream>

namespace yaml {

// A nested mapping is written where it stands, not copied.
void dump_document(std::ostream& out, mapping const& document, int depth) {
    for (auto const& pair : document) {
        for (int level = 0; level < depth; ++level) out << "    ";
        out << pair.first;
        // type() must equal the type exactly, so an empty any or a value of any other type is
        // written as <unknown>.
        if (pair.second.type() == typeid(std::string)) {
            out << ": " << *boost::any_cast<std::string>(&pair.second) << "\n";
        } else if (pair.second.type() == typeid(mapping)) {
            out << ":\n";
            dump_document(out, *boost::any_cast<mapping>(&pair.second), depth + 1);
        } else {
            out << ": <unknown>\n";
        }
    }
}

}  // namespace yaml

std::ostream& operator<<(std::ostream& out, const yaml::mapping& document) {
    yaml::dump_document(out, document, 1);
    return out;
}
