/*
 * Answers each registry call with success and the call's name followed by its argument, so
 * pruvel's client can predict every reply from the line it sent.
 */
#include "test_tickers.hpp"

namespace {

ticker_result succeeded(std::string const& text) {
    ticker_result result;
    result.success = true;
    result.text = text;
    return result;
}

}  // namespace

ticker_result test_tickers::AddTicker(std::string name) {
    return succeeded("AddTicker " + name);
}

ticker_result test_tickers::DeleteTicker(std::string name) {
    return succeeded("DeleteTicker " + name);
}

// No ticker is ever returned, whatever the name.
boost::shared_ptr<ticker_control_interface> test_tickers::GetTicker(std::string) {
    return boost::shared_ptr<ticker_control_interface>();
}

ticker_result test_tickers::ListTickers() {
    return succeeded("ListTickers");
}
