// A supplier for tests: it records what the ticker asks of it (flush, refresh of the section
// titles) in place of writing to the renderer's channels, and pulls elements from the ticker it
// was published to. One test thread only.
#pragma once

#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "engine/element_stream.hpp"
#include "engine/supplier_base.hpp"
#include "engine/ticker_element.hpp"

class recording_supplier final : public supplier_base {
public:
    void publish(boost::weak_ptr<element_stream> published) override {
        stream = published;
        record("publish");
    }
    void flush() override {
        log_message.clear();
        record("flush");
    }
    void refresh_current_section_titles() override { record("refresh"); }

    // Takes one element from the ticker into a fresh element, as the supplier does when the
    // renderer frees its slot; false when the ticker has nothing or is gone.
    bool pull(TickerElement& element) {
        const boost::shared_ptr<element_stream> ticker = stream.lock();
        if (!ticker) return false;
        element = TickerElement();
        const bool delivered = ticker->GetNextElement(element);
        log_message = element.GetLogMsg();
        return delivered;
    }

    boost::weak_ptr<element_stream> stream;
    // Every call the ticker made, in order ("publish", "flush", "refresh").
    std::vector<std::string> calls;
    // The log message of the element last pulled ("" after a flush).
    std::string log_message;
    // Called with each call's name as well, when set.
    boost::function<void(std::string const&)> on_call;

private:
    void record(std::string const& call) {
        calls.push_back(call);
        if (on_call) on_call(call);
    }
};
