// An element stream for tests: it hands out the elements queued in it, one per pull, counts
// the notices that it ran dry, offers section titles as told, and can be told to fail.
// One test thread only.
#pragma once

#include <deque>
#include <list>
#include <stdexcept>
#include <string>

#include "engine/element_stream.hpp"
#include "engine/ticker_element.hpp"

class scripted_stream final : public element_stream {
public:
    // Queues an element with a key, a design, one value, the log message and time to live.
    void add(std::string const& log_message, int time_to_live = -1, std::string const& key = "k") {
        TickerElement element;
        element.SetIndex(key);
        element.SetDesign("design");
        element.AddValue("part", "text", key + " value");
        element.SetLogMsg(log_message);
        element.set_time_to_live(time_to_live);
        elements.push_back(element);
    }

    bool GetNextElement(TickerElement& element) override {
        ++pulls;
        if (!failure.empty()) throw std::runtime_error(failure);
        if (elements.empty()) return false;
        element = elements.front();
        elements.pop_front();
        return true;
    }
    void NotifyEmpty() override { ++notices; }
    std::list<std::string> GetSectionTitles() override { return titles; }
    bool CurrentGroupHasSection() override { return has_section; }

    std::deque<TickerElement> elements;
    std::list<std::string> titles;
    bool has_section = false;
    std::string failure;  // when not empty, GetNextElement throws std::runtime_error with it
    int pulls = 0;
    int notices = 0;
};
