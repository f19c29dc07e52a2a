// A ticker set up for tests: a TickerControl on a controllable clock with a fake hub client, a
// capturing logger and a recording supplier, whose pulls, callbacks, supplier calls and refusals
// are written to one trace of short tokens. One test thread only.
#pragma once

#include <list>
#include <sstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "support/recording_logger.hpp"
#include "controllable_clock.hpp"
#include "fake_karvex_client.hpp"
#include "recording_supplier.hpp"
#include "engine/hub/karvex_ticker_manager.hpp"
#include "engine/ticker_control.hpp"

// The token of an element in a trace: "()" for an element without key, the text of its first
// "text" value without blanks at the end when it has one (elements made from text), else its key.
inline std::string element_token(TickerElement const& element) {
    if (element.GetIndex().empty()) return "()";
    for (element_value const& value : element.values) {
        if (value.first.second != "text") continue;
        std::string text = value.second;
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
        return text;
    }
    return element.GetIndex();
}

// A group document: the group's name, its attributes (written as given) and one element per
// blank-separated key.
inline std::string group_doc(std::string const& name, std::string const& keys, std::string const& attributes = "") {
    std::string xml = "<ticker><group name=\"" + name + "\"" + (attributes.empty() ? "" : " " + attributes) + ">";
    std::istringstream in(keys);
    std::string key;
    while (in >> key) xml += "<element key=\"" + key + "\"/>";
    return xml + "</group></ticker>";
}

inline std::string joined(std::list<std::string> const& texts, char separator = ',') {
    std::string result;
    for (std::string const& text : texts) {
        if (!result.empty()) result += separator;
        result += text;
    }
    return result;
}

struct ticker_fixture {
    controllable_clock clock;
    boost::shared_ptr<fake_karvex_client> client = boost::make_shared<fake_karvex_client>();
    boost::shared_ptr<recording_logger> logger = boost::make_shared<recording_logger>(100);
    boost::shared_ptr<KarvexTickerManager> manager = boost::make_shared<KarvexTickerManager>(client, logger);
    boost::shared_ptr<TickerControl> ticker;
    boost::shared_ptr<recording_supplier> supplier = boost::make_shared<recording_supplier>();
    std::vector<std::string> trace;

    explicit ticker_fixture(bool ignore_inactive = false, std::string const& name = "news")
        : ticker(boost::make_shared<TickerControl>(
              name, manager, logger, ignore_inactive,
              ticker_notices([this](std::string const& ticker_name) { event("at_end", ticker_name); },
                             [this](std::string const& ticker_name) { event("empty", ticker_name); },
                             [this](std::string const& ticker_name, std::string const& size) {
                                 event("prio=" + size, ticker_name);
                             },
                             [this](std::string const&, std::string const&) { trace.push_back("run"); }))) {
        // As the registry does: supplier, then the supplier gets the stream.
        ticker->SetSupplier(supplier);
        supplier->publish(boost::weak_ptr<element_stream>(ticker));
        supplier->on_call = [this](std::string const& call) { trace.push_back(call); };
    }

    // Pulls elements as the supplier does, writing each one's token ("-" for nothing) to the trace.
    void pull(int count = 1) {
        for (int i = 0; i < count; ++i) {
            TickerElement element;
            trace.push_back(supplier->pull(element) ? element_token(element) : "-");
        }
    }

    // An operation's result: a refusal shows in the trace.
    void ok(bool result) {
        if (!result) trace.push_back("refused");
    }

    // A text of the test's own in the trace, in angle brackets.
    void note(std::string const& text) { trace.push_back("<" + text + ">"); }
    void note_groups() { note(joined(ticker->ListGroups())); }
    void note_current() { note(ticker->GetCurrentGroupName()); }

    void tick(int seconds) { clock.advance(seconds); }

    std::string result() const {
        std::string text;
        for (std::string const& token : trace) text += (text.empty() ? "" : " ") + token;
        return text;
    }

private:
    void event(std::string const& token, std::string const& ticker_name) {
        trace.push_back(ticker_name == ticker->GetName() ? token : token + "(" + ticker_name + ")");
    }
};
