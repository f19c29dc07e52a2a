// soul::message_consumer: receives whole plaintalk messages as lists of fields. Used on the
// reading protocol's thread.
#pragma once

#include <string>
#include <vector>

namespace soul {

class message_consumer {
public:
    virtual ~message_consumer() = default;

    // Writes "message: " and the fields, each in double quotes and separated by ", ", and a
    // line end to std::cout; each field as soul::peer_text shows it (escaped, a long one cut).
    virtual void process_message(std::vector<std::string>& fields);
    // A message refused for a count that is not all digits, with the fields that ended before
    // that count (the first one, a request's tag, among them when it had ended). Nothing here:
    // the reader has reported it.
    virtual void process_refused_message(std::vector<std::string>& fields_before);
};

}  // namespace soul
