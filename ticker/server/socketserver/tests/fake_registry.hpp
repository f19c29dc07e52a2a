// fake_registry: a ticker registry over recording_tickers: records its calls, makes a ticker
// on AddTicker unless told not to, and can be told to throw. Used on the loop's thread (the
// test's own).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "engine/tickers_interface.hpp"
#include "recording_ticker.hpp"

class fake_registry : public tickers_interface {
public:
    ticker_result AddTicker(std::string name) override {
        calls.push_back("AddTicker(" + name + ")");
        if (on_call) on_call();
        ticker_result result;
        if (refuse_new_tickers || tickers.count(name)) {
            result.text = "Refused ticker '" + name + "'";
            return result;
        }
        tickers[name] = boost::make_shared<recording_ticker>();
        tickers[name]->name = name;
        result.success = true;
        result.text = "Added ticker '" + name + "'";
        return result;
    }
    ticker_result DeleteTicker(std::string name) override {
        calls.push_back("DeleteTicker(" + name + ")");
        if (on_call) on_call();
        ticker_result result;
        result.success = tickers.erase(name) == 1;
        if (!result.success) result.text = "No ticker '" + name + "'";
        return result;
    }
    boost::shared_ptr<ticker_control_interface> GetTicker(std::string name) override {
        calls.push_back("GetTicker(" + name + ")");
        if (on_call) on_call();
        auto found = tickers.find(name);
        if (found == tickers.end()) return boost::shared_ptr<ticker_control_interface>();
        return found->second;
    }
    ticker_result ListTickers() override {
        calls.push_back("ListTickers()");
        if (on_call) on_call();
        ticker_result result;
        result.success = true;
        for (auto const& entry : tickers) result.text += entry.first + "\n";
        return result;
    }

    std::map<std::string, boost::shared_ptr<recording_ticker>> tickers;
    std::vector<std::string> calls;
    bool refuse_new_tickers = false;
    // Called (after recording) by every operation when set; may throw.
    std::function<void()> on_call;
};
