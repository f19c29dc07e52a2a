// group_document: what a group document sets, read apart from the group so that a document is
// taken whole or not at all: the group's settings as they stood before the document, changed by
// its attributes and elements, and the elements it holds in document order. Loop thread only.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "engine/ticker_element.hpp"
#include "soul/log/logger_base.hpp"

struct group_document {
    // One element of the document, with the group's default design at the moment it ended (the
    // design an element without one gets when it is added).
    struct entry {
        TickerElement element;
        std::string default_design;
    };

    std::string name;
    int chunking = 0;
    bool mortal = false;
    int interval = 1;
    std::int64_t last_run = 0;
    int duration = -1;
    int ttl = -1;
    std::string section;
    std::string default_design;
    // The subscribe URLs the document adds, in document order.
    std::list<std::string> subscribe_urls;
    std::vector<entry> elements;
    // Some element of the document was marked role="main".
    bool has_main_element = false;

    // Reads the document on top of the settings already held. Logs what it finds to the logger
    // (which may be empty). False, with the error on the standard error stream, when the document
    // is not well-formed; the object is then to be discarded.
    bool read(std::string const& text, boost::shared_ptr<soul::logger_base> const& logger);
};
