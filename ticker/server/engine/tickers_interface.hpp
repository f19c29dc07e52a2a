// tickers_interface: the registry of named tickers as the service's entry points (the COM ticker
// list and tickertalk) reach it; the ticker registry implements it. Loop thread only.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "engine/ticker_result.hpp"

class ticker_control_interface;

class tickers_interface {
public:
    // Creates a ticker of that name.
    virtual ticker_result AddTicker(std::string name) = 0;
    // Removes the ticker of that name.
    virtual ticker_result DeleteTicker(std::string name) = 0;
    // The ticker of that name; empty when there is none.
    virtual boost::shared_ptr<ticker_control_interface> GetTicker(std::string name) = 0;
    // The names of the tickers.
    virtual ticker_result ListTickers() = 0;

protected:
    // Not deleted through this interface: owners hold the registry itself.
    ~tickers_interface() = default;
};
