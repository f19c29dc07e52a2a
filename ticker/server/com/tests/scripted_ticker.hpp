// scripted_ticker and scripted_registry: a ticker and a ticker registry for the COM object
// tests. The ticker records every operation as recording_ticker does (maps as key=value pairs)
// and answers the reading operations from fields the test sets. The registry makes scripted
// tickers, refuses a name it holds, refuses the listing while `listing_ok` is false, and throws
// every operation while `failure` is set. Used on
// the test's own thread.
#pragma once

#include <cstdio>
#include <list>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "engine/ticker_control_interface.hpp"
#include "engine/tickers_interface.hpp"
#include "recording_ticker.hpp"

// Printable ASCII as it is, every other byte as \xHH.
inline std::string visible(std::string const& text) {
    std::string shown;
    for (unsigned char byte : text) {
        if (byte >= 0x20 && byte < 0x7F) {
            shown += static_cast<char>(byte);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    return shown;
}

// A group whose element documents are a fixed UTF-16 text.
class scripted_group : public ticker_group_base {
public:
    explicit scripted_group(std::wstring xml) : xml_(std::move(xml)) {}
    void ReplaceElements(element_map&) override {}
    void SetGroupId(std::string const&) override {}
    std::wstring GetElementsXml() override { return xml_; }
    bool GetElement(std::string const&, TickerElement&) override { return false; }

private:
    std::wstring xml_;
};

// A recording_ticker that answers the reading operations from fields the test sets and records
// the maps it is given.
class scripted_ticker final : public recording_ticker {
public:
    void SetDesigns(text_map const& designs) override { record("SetDesigns", {pairs(designs)}); }
    void SetIcons(text_map const& icon_designs, text_map const& icon_commands) override {
        record("SetIcons", {pairs(icon_designs), pairs(icon_commands)});
    }
    bool GetGroup(std::string const& group_name, boost::shared_ptr<ticker_group_base>& found) override {
        if (!answer_to("GetGroup", {group_name})) return false;
        found = group;
        return true;
    }
    bool GetNextElement(TickerElement& element) override {
        record("GetNextElement", {});
        if (!has_next_element) return false;
        element = next_element;
        return true;
    }
    std::string GetCurrentGroupName() override { return record("GetCurrentGroupName", {}), current_group; }
    int GetPriorityQueueSize() override { return record("GetPriorityQueueSize", {}), priority_queue_size; }
    std::list<std::string> ListGroups() override { return record("ListGroups", {}), group_names; }
    bool GetElement(std::string const& group_name, std::string const& element_key, TickerElement& found) override {
        if (!answer_to("GetElement", {group_name, element_key})) return false;
        found = next_element;
        return true;
    }

    // The calls so far, each byte outside printable ASCII as \xHH.
    std::vector<std::string> visible_calls() const {
        std::vector<std::string> shown;
        for (std::string const& call : calls) shown.push_back(visible(call));
        return shown;
    }

    std::list<std::string> group_names;
    std::string current_group;
    bool has_next_element = false;
    TickerElement next_element;  // what GetNextElement and GetElement give
    boost::shared_ptr<ticker_group_base> group = boost::make_shared<scripted_group>(L"<element key='k'/>\n");
    int priority_queue_size = 0;

private:
    static std::string pairs(text_map const& map) {
        std::string shown;
        for (auto const& entry : map) shown += (shown.empty() ? "" : ",") + entry.first + "=" + entry.second;
        return shown;
    }
};

class scripted_registry : public tickers_interface {
public:
    ticker_result AddTicker(std::string name) override {
        record("AddTicker(" + visible(name) + ")");
        ticker_result result;
        if (tickers.count(name)) {
            result.text = "Ticker already exists";
            return result;
        }
        tickers[name] = boost::make_shared<scripted_ticker>();
        result.success = true;
        return result;
    }
    ticker_result DeleteTicker(std::string name) override {
        record("DeleteTicker(" + visible(name) + ")");
        ticker_result result;
        result.success = tickers.erase(name) == 1;
        if (!result.success) result.text = "Ticker not found";
        return result;
    }
    boost::shared_ptr<ticker_control_interface> GetTicker(std::string name) override {
        record("GetTicker(" + visible(name) + ")");
        auto found = tickers.find(name);
        if (found == tickers.end()) return boost::shared_ptr<ticker_control_interface>();
        return found->second;
    }
    ticker_result ListTickers() override {
        record("ListTickers()");
        ticker_result result;
        result.success = listing_ok;
        for (auto const& entry : tickers) result.text += entry.first + "\n";
        if (!listing_ok) result.text = "No tickers";
        return result;
    }

    std::map<std::string, boost::shared_ptr<scripted_ticker>> tickers;
    std::vector<std::string> calls;
    const char* failure = nullptr;
    bool listing_ok = true;  // false: ListTickers refuses, with the text "No tickers"

private:
    void record(std::string const& call) {
        calls.push_back(call);
        if (failure != nullptr) throw std::runtime_error(failure);
    }
};
