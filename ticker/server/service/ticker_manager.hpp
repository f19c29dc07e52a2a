// ticker_manager: the ticker registry of the service: it creates a ticker with everything that
// belongs to it (its data-hub manager, its carousel, its supplier), finds, lists and deletes
// tickers, and turns what happens in a ticker into notifications for every tickertalk client
// that asked for events. One per service process, held by boost::shared_ptr. Loop thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "engine/ticker_control_interface.hpp"
#include "engine/ticker_result.hpp"
#include "engine/tickers_interface.hpp"
#include "soul/log/logger_base.hpp"

class app_core;

class ticker_manager : public tickers_interface {
public:
    // An empty registry logging through the sub-logger "ticker_manager" of the core's logger.
    explicit ticker_manager(boost::shared_ptr<app_core> const& core);
    // Releases the core, the logger and the tickers.
    ~ticker_manager();

    ticker_manager(ticker_manager const&) = delete;
    ticker_manager& operator=(ticker_manager const&) = delete;

    // Creates the ticker: success false with ticker_name_refusal's text for a name no ticker may
    // have (one too long for its objects' names; the empty name is a name), before anything is made or
    // logged with it; with "Ticker already exists" for a registered name, and with
    // too_many_tickers_text when the loop has no place left for its supplier. An exception
    // while building the ticker leaves with everything made for it released.
    ticker_result AddTicker(std::string name) override;
    // Removes the ticker; ok false with "Ticker not found" for an unknown name.
    ticker_result DeleteTicker(std::string name) override;
    // The ticker of that name, or an empty pointer.
    boost::shared_ptr<ticker_control_interface> GetTicker(std::string name) override;
    // Every ticker name followed by "\n", in byte-wise order.
    ticker_result ListTickers() override;

    // Deletes every ticker at once, as the service stops: their suppliers and named objects go
    // now, before the loop they wait on, however long the registry itself is held after (a COM
    // client's hold on the ticker list is never given back once the apartment has stopped).
    void delete_all_tickers();

    // A ticker event: the notification "event", the event name, a and b.
    void on_event(std::string event_name, std::string a, std::string b);
    // A delivered element: the notification "run", a (the log message in its time-to-live form)
    // and b (the ticker name).
    void on_run(std::string a, std::string b);
    // Broadcasts the fields s2, s1, s3 and, when not empty, s4 through the core's tickertalk
    // factory; without one, logs that the notification is skipped.
    void send_message(std::string s1, std::string s2, std::string s3, std::string s4);

private:
    std::map<std::string, boost::shared_ptr<ticker_control_interface>> tickers_;
    boost::shared_ptr<soul::logger_base> logger_;
    boost::shared_ptr<app_core> core_;
};
