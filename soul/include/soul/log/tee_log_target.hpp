// A target that hands every record to two targets, the first and then the second; an
// exception of the first leaves before the second is reached. Used on the writing thread.
#pragma once

#include <boost/shared_ptr.hpp>

#include "soul/log/log_message_stream_base.hpp"

namespace soul {

class tee_log_target : public log_message_stream_base {
public:
    tee_log_target(boost::shared_ptr<log_message_stream_base> const& first,
                   boost::shared_ptr<log_message_stream_base> const& second);
    void write_message(log_message& message) override;

private:
    boost::shared_ptr<log_message_stream_base> first_;
    boost::shared_ptr<log_message_stream_base> second_;
};

}  // namespace soul
