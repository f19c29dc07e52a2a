/*
 * Builds a KarvexTickerManager over a fresh karvex_client made on the given loop and logger,
 * passing the same logger to both.
 */
#include "engine/hub/make_karvex_ticker_manager.hpp"

#include <boost/make_shared.hpp>

#include "engine/hub/karvex_client.hpp"

boost::shared_ptr<KarvexTickerManager> make_karvex_ticker_manager(boost::shared_ptr<soul::asyncore> const& loop,
                                                                  boost::shared_ptr<soul::logger_base> const& logger) {
    return boost::make_shared<KarvexTickerManager>(boost::make_shared<karvex_client>(loop, logger), logger);
}
