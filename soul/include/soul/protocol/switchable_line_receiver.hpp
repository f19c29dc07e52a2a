// soul::switchable_line_receiver: a line receiver that can switch, once, to handing every
// further byte to data_received. Loop's thread only; switch from within line_received.
#pragma once

#include "soul/protocol/line_receiver.hpp"

namespace soul {

class switchable_line_receiver : public line_receiver {
public:
    switchable_line_receiver() = default;
    explicit switchable_line_receiver(char delimiter) : line_receiver(delimiter) {}

    // Drops the line being handled and passes the bytes after it, and all later ones, to
    // data_received.
    void switch_to_data_mode();
    void received_data_added_to_buffer() override;
    bool in_data_mode() const { return data_mode; }

private:
    bool data_mode = false;
};

}  // namespace soul
