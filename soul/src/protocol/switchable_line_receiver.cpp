/*
 * Routes received bytes to line handling until switched to data mode, and from then on to the
 * plain protocol handling.
 */
#include "soul/protocol/switchable_line_receiver.hpp"

namespace soul {

void switchable_line_receiver::switch_to_data_mode() {
    data_mode_ = true;
    drop_through_delimiter();
    // Bytes still unread after the drop are handed on now rather than waiting for the next
    // receive.
    if (unread_size() != 0) protocol::received_data_added_to_buffer();
}

void switchable_line_receiver::received_data_added_to_buffer() {
    if (data_mode_)
        protocol::received_data_added_to_buffer();
    else
        line_receiver::received_data_added_to_buffer();
}

}  // namespace soul
