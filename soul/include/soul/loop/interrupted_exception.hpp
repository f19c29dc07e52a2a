// soul::interrupted_exception: thrown by llio_request::finish when a step of the loop ended
// because its time limit passed, while the request was still in progress. Any thread may copy it.
#pragma once

#include <exception>

namespace soul {

class interrupted_exception : public std::exception {
public:
    const char* what() const noexcept override;
};

}  // namespace soul
