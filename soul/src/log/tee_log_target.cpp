/*
 * Forwards each message to two streams, first then second; if the first throws, the second never
 * receives it.
 */
#include "soul/log/tee_log_target.hpp"

namespace soul {

tee_log_target::tee_log_target(boost::shared_ptr<log_message_stream_base> const& first,
                               boost::shared_ptr<log_message_stream_base> const& second)
    : first_(first), second_(second) {}

void tee_log_target::write_message(log_message& message) {
    first_->write_message(message);
    second_->write_message(message);
}

}  // namespace soul
