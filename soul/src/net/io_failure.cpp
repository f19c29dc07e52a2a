/*
 * An std::ios_base::failure that also keeps its message in a shared constant string and returns
 * that string from what().
 */
#include "soul/net/io_failure.hpp"

namespace soul {
namespace net {

io_failure::io_failure(const std::string& text)
    : std::ios_base::failure(text), text_(std::make_shared<const std::string>(text)) {}

const char* io_failure::what() const noexcept {
    return text_->c_str();
}

}  // namespace net
}  // namespace soul
