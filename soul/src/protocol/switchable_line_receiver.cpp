#include "soul/protocol/switchable_line_receiver.hpp"

namespace soul {

void switchable_line_receiver::switch_to_data_mode() {
    data_mode = true;
    drop_through_delimiter();
    if (fill > read_offset) protocol::received_data_added_to_buffer();
}

void switchable_line_receiver::received_data_added_to_buffer() {
    if (data_mode)
        protocol::received_data_added_to_buffer();
    else
        line_receiver::received_data_added_to_buffer();
}

}  // namespace soul
