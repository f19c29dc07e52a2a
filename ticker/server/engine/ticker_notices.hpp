// ticker_notices: the four notices through which a ticker announces its events to whoever made
// it (the registry turns them into tickertalk notifications). All four are given when the ticker
// is built, so none can be forgotten; made on the loop thread and raised there.
#pragma once

#include <string>

#include <boost/function.hpp>

struct ticker_notices {
    // Raised with the ticker name.
    typedef boost::function<void(std::string const&)> name_notice;
    // Raised with two texts.
    typedef boost::function<void(std::string const&, std::string const&)> pair_notice;

    // Throws std::invalid_argument, naming the notice, when one of them is empty.
    ticker_notices(name_notice at_end, name_notice empty, pair_notice priority_size, pair_notice run);

    name_notice at_end;
    name_notice empty;
    pair_notice priority_size;
    pair_notice run;
};
