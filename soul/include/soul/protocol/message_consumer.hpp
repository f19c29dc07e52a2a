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
    // line end to std::cout.
    virtual void process_message(std::vector<std::string>& fields);
};

}  // namespace soul
