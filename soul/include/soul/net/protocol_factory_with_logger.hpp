// soul::protocol_factory_with_logger: the part of a factory that keeps its logger (empty until
// set; listening and connecting fill an empty one with the loop's logger). Loop's thread only.
#pragma once

#include <utility>

#include <boost/shared_ptr.hpp>

#include "soul/log/logger_base.hpp"
#include "soul/net/protocol_factory_interface.hpp"

namespace soul {

class protocol_factory_with_logger : public virtual protocol_factory_interface {
public:
    boost::shared_ptr<logger_base> const& logger() const { return logger_; }
    void set_logger(boost::shared_ptr<logger_base> logger) { logger_ = std::move(logger); }

private:
    boost::shared_ptr<logger_base> logger_;
};

}  // namespace soul
