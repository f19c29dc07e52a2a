/*
 * Builds the four notices and checks each holds a callable, so an empty one fails where it is
 * given.
 */
#include "engine/ticker_notices.hpp"

#include <stdexcept>
#include <utility>

ticker_notices::ticker_notices(name_notice at_end_notice, name_notice empty_notice, pair_notice priority_size_notice,
                               pair_notice run_notice)
    : at_end(std::move(at_end_notice)),
      empty(std::move(empty_notice)),
      priority_size(std::move(priority_size_notice)),
      run(std::move(run_notice)) {
    // An empty one would throw boost::bad_function_call at the event, far from the mistake.
    const char* missing = !at_end          ? "at_end"
                          : !empty         ? "empty"
                          : !priority_size ? "priority_size"
                          : !run           ? "run"
                                           : nullptr;
    // The chained test names only the first empty notice, in the order at_end, empty,
    // priority_size, run.
    if (missing != nullptr) throw std::invalid_argument(std::string("ticker notice ") + missing + " is empty");
}
