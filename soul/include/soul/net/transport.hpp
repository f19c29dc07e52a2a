// soul::transport: something bytes can be written to, with the logger and name it logs under.
// Loop's thread only.
#pragma once

#include <string>
#include <utility>

#include <boost/shared_ptr.hpp>

#include "soul/net/body.hpp"
#include "soul/loop/buffer_range.hpp"
#include "soul/log/logger_base.hpp"

namespace soul {

class asyncore;

class transport : public body {
public:
    transport() = default;
    ~transport() override = default;

    // Queues the bytes for sending.
    virtual void write(buffer_range const& data) = 0;
    // Queues the string's bytes for sending; a transport may keep the string itself instead of
    // a copy of it (a large reply then exists once). Here: write of its bytes.
    virtual void write_string(std::string&& bytes) {
        write(buffer_range(bytes.data(), static_cast<unsigned>(bytes.size())));
    }
    // True switches the Nagle delay off.
    virtual void use_buffering(bool flag) = 0;
    virtual asyncore& get_asyncore() = 0;

    // The logger the transport logs under; empty until a derived class sets it.
    boost::shared_ptr<logger_base> const& logger() const { return logger_; }
    // The name it logs under (a connection's peer address); empty until set.
    std::string const& name() const { return name_; }

protected:
    void set_logger(boost::shared_ptr<logger_base> logger) { logger_ = std::move(logger); }
    void set_name(std::string name) { name_ = std::move(name); }

private:
    boost::shared_ptr<logger_base> logger_;
    std::string name_;
};

}  // namespace soul
