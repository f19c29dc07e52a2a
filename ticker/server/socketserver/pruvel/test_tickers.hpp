// test_tickers: the ticker registry pruvel's server runs over: it keeps nothing, holds no
// ticker, and answers every call from its argument alone. Stateless, so any thread may call it.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "engine/tickers_interface.hpp"

class test_tickers : public tickers_interface {
public:
    // ok, "AddTicker " and the name.
    ticker_result AddTicker(std::string name) override;
    // ok, "DeleteTicker " and the name.
    ticker_result DeleteTicker(std::string name) override;
    // Always empty.
    boost::shared_ptr<ticker_control_interface> GetTicker(std::string name) override;
    // ok, "ListTickers".
    ticker_result ListTickers() override;
};
