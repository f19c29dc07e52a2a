// make_karvex_ticker_manager: builds a ticker's data-hub manager together with the hub client
// it owns, both on the ticker's loop and logger. Loop thread only.
#pragma once

#include <boost/shared_ptr.hpp>

#include "engine/hub/karvex_ticker_manager.hpp"
#include "soul/loop/asyncore.hpp"
#include "soul/log/logger_base.hpp"

// A new karvex_client on the loop and the logger, and a KarvexTickerManager over it with the
// same logger.
boost::shared_ptr<KarvexTickerManager> make_karvex_ticker_manager(boost::shared_ptr<soul::asyncore> const& loop,
                                                                  boost::shared_ptr<soul::logger_base> const& logger);
