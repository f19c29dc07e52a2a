// The controlling side's reading of how often plug-ins called each host function, and of the
// host's whole state as text for tests that check a call changed nothing. Host thread only.
#include "nuv/stand_in.hpp"

#include "host_state.hpp"
#include "value_store.hpp"

#include <sstream>
#include <string>

namespace nuvhost {

unsigned calls_of(std::string const& function) {
    std::vector<unsigned> const& calls = host().calls;
    for (std::size_t i = 0; i < host_function_count && i < calls.size(); ++i)
        if (function == host_functions[i].name) return calls[i];
    return 0;
}

unsigned total_calls() {
    unsigned sum = 0;
    for (unsigned n : host().calls) sum += n;
    return sum;
}

std::string state_text() {
    std::ostringstream out;
    host().objects.describe(out);
    out << "host";
    describe_object(out, host().host_values);
    out << "\ncontext";
    describe_object(out, host().context_values);
    out << "\n";
    for (std::size_t i = 0; i < host().viewports.size(); ++i) {
        out << "viewport " << i;
        describe_object(out, host().viewports[i]);
        out << "\n";
    }
    record const& r = host().rec;
    out << "record " << r.journal.size() << " " << r.commands.size() << " " << r.errors.size() << " " << r.editor.size()
        << " " << r.geometries.size() << " " << r.dispatches.size() << " " << r.redraws << "\n"
        << print_record() << "last_reply=" << host().last_reply << " last_error=" << host().last_error << "\n";
    return out.str();
}

}  // namespace nuvhost
