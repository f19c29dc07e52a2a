// soul::net::io_failure: an std::ios_base::failure whose what() is exactly the given text
// (the library's own text would add a suffix). Any thread; copies share the text.
#pragma once

#include <ios>
#include <memory>
#include <string>

namespace soul {
namespace net {

class io_failure : public std::ios_base::failure {
public:
    explicit io_failure(const std::string& text);
    const char* what() const noexcept override;

private:
    std::shared_ptr<const std::string> text_;
};

}  // namespace net
}  // namespace soul
