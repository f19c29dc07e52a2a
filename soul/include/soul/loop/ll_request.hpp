// soul::ll_request: an overlapped request that the loop's completion port hands its completion
// to (completion key 1); the port finds the request from the packet's OVERLAPPED. Completions
// are delivered on the loop's thread.
#pragma once

#include <boost/noncopyable.hpp>

#include "pal/windows.h"

namespace soul {

class ll_request : public OVERLAPPED, private boost::noncopyable {
public:
    ll_request() : OVERLAPPED() {}

    // One completion: the byte count and whether the request succeeded (when not, the error is
    // the calling thread's last error).
    virtual void completed(unsigned long bytes, int ok) = 0;

protected:
    ~ll_request() = default;
};

}  // namespace soul
