/*
 * Prints each received message to standard output as its fields, quoted, separated by commas and
 * passed through peer_text; a refused message prints nothing.
 */
#include "soul/protocol/message_consumer.hpp"

#include <iostream>

#include "soul/log/peer_text.hpp"

namespace soul {

void message_consumer::process_message(std::vector<std::string>& fields) {
    std::cout << "message: \"";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) std::cout << "\", \"";
        std::cout << peer_text(fields[i]);
    }
    std::cout << "\"" << std::endl;
}

void message_consumer::process_refused_message(std::vector<std::string>&) {}

}  // namespace soul
