// soul::body: the polymorphic root of transports and protocols, so that either is destroyed
// through its base. Not copyable. Used on the loop's thread, as everything built on it.
#pragma once

#include <boost/noncopyable.hpp>

namespace soul {

class body : private boost::noncopyable {
public:
    virtual ~body() = default;
};

}  // namespace soul
