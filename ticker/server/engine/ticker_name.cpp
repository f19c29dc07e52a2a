#include "engine/ticker_name.hpp"

const char* const empty_ticker_name_text = "Ticker name is empty";

const char* ticker_name_refusal(std::string const& name) {
    return name.empty() ? empty_ticker_name_text : nullptr;
}
