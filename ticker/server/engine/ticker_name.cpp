/*
 * Refuses a name with the fixed too-long text when ticker_name_fits_objects rejects it; otherwise
 * returns nullptr.
 */
#include "engine/ticker_name.hpp"

#include "channels/channel_names.hpp"

const char* const ticker_name_too_long_text = "Ticker name too long for the names of its objects";

const char* ticker_name_refusal(std::string const& name) {
    if (!ticker_name_fits_objects(name)) return ticker_name_too_long_text;
    return nullptr;
}
