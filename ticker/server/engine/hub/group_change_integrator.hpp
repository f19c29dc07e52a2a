// group_change_integrator: the data-hub subscriber of one hub-fed group; merges every hub message
// into the group. Held by the hub client; it does not keep its group alive, so a dropped group
// ends with its subscription. Loop thread only.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "engine/element_handler.hpp"
#include "engine/hub/karvex_subscriber.hpp"
#include "engine/ticker_group_base.hpp"
#include "soul/log/logger_base.hpp"

class group_change_integrator final : public karvex_subscriber {
public:
    group_change_integrator(boost::shared_ptr<ticker_group_base> const& group,
                            boost::shared_ptr<ElementHandler> const& index,
                            boost::shared_ptr<soul::logger_base> const& logger);
    ~group_change_integrator();

    // Merges one hub message into the group (the message is read as UTF-8 whatever it declares).
    // A message that is not well-formed is logged; what was merged before the error stands. An
    // empty message, or one for a group that is gone, does nothing.
    void on_message(std::string const& message) override;

private:
    boost::weak_ptr<ticker_group_base> group_;
    boost::shared_ptr<ElementHandler> index_;
    boost::shared_ptr<soul::logger_base> logger_;
};
