// ticker_protocol_control_adapter: runs one tickertalk "on_ticker" request as one operation of a
// ticker and turns the outcome into a ticker_result. The protocol makes one per request and
// drops it after the answer; it shares the ticker for that time. The ticker commands are one
// constant table, looked up by name in an index made once for the process. Loop thread only,
// as the ticker it calls.
#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "engine/ticker_control_interface.hpp"
#include "engine/ticker_result.hpp"

class ticker_protocol_control_adapter {
public:
    // Keeps the ticker; cheap to make.
    explicit ticker_protocol_control_adapter(boost::shared_ptr<ticker_control_interface> ticker);
    ticker_protocol_control_adapter(ticker_protocol_control_adapter const&) = delete;
    ticker_protocol_control_adapter& operator=(ticker_protocol_control_adapter const&) = delete;

    // fields: the tag, "on_ticker", the ticker name, the ticker command and its arguments.
    // Checks the argument count, converts integer arguments and calls the ticker. Exceptions of
    // the ticker pass through.
    ticker_result dispatch(std::vector<std::string> const& fields);

private:
    boost::shared_ptr<ticker_control_interface> ticker_;
};

// The arguments are the fields after the ticker command. True when their number equals
// expected (exact) or is at least expected; otherwise false, with result failed and the count
// text.
bool check_ticker_argument_count(std::string const& command, std::vector<std::string> const& fields, int expected,
                                 ticker_result& result, bool exact);

// Reads the text as an int; otherwise false, with result failed and the text "Could not
// convert parameter '" + text + "' to integer.".
bool convert_int_argument(std::string const& text, ticker_result& result, int& value);
