// soul::line_receiver: a protocol that splits what it receives into lines at a delimiter and
// hands each complete line to line_received; with LF as delimiter one CR before it is
// dropped. Loop's thread only.
#pragma once

#include "soul/protocol/protocol.hpp"

namespace soul {

class line_receiver : public protocol {
public:
    // Delimiter LF.
    line_receiver();
    explicit line_receiver(char delimiter);

    void received_data_added_to_buffer() override;
    // One line without its delimiter; the bytes are valid only during the call.
    virtual void line_received(const char* line, unsigned length) = 0;

protected:
    // Consumes the bytes up to and including the first delimiter among the unread bytes, if
    // there is one, moving the unread bytes to the front once half the buffer is consumed.
    void drop_through_delimiter();

    char delimiter_;
    bool strip_cr_;  // true exactly when the delimiter is LF
};

}  // namespace soul
