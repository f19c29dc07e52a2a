// reopening_channel: a reader's hold on a ticker's channel that it may not be able to open yet
// (the service has not made the ticker, or the reader's account may not make its objects) or
// whose file is cut short under it. While there is no channel the reader stays idle and tries
// again at most once a retry interval; a channel whose file was cut is let go, so that the objects
// the service makes anew are opened. Each spell without a channel is reported once. Used by one
// thread: the renderer host's calling thread, or a tool's.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "channels/object_name.hpp"

// How often a reader tries to open a channel it does not have.
constexpr std::chrono::milliseconds channel_retry_interval{1000};

// Channel: made by the opener, which throws when it cannot be made; lost_object() names the object
// whose file was cut short under it, or is empty.
template <class Channel>
class reopening_channel {
public:
    using clock = std::chrono::steady_clock;
    using opener = std::function<std::unique_ptr<Channel>()>;
    // Takes the reason of a spell without the channel: a failure's text, or lost_object_text().
    using reporter = std::function<void(std::string const&)>;

    // Tries to open the channel at once. A failure that no later attempt mends (a name the system
    // refuses) leaves the constructor; any other is reported, and get() tries again.
    reopening_channel(opener open, reporter report, clock::time_point now = clock::now())
        : open_(std::move(open)), report_(std::move(report)) {
        attempt(now, true);
    }

    // The channel, after letting one whose file was cut go and, when an attempt is due, trying to
    // open one; null while there is none.
    Channel* get(clock::time_point now = clock::now()) {
        drop_if_lost(now);
        if (!channel_ && now >= next_attempt_) attempt(now, false);
        return channel_.get();
    }

    // The channel as it is, without trying anything; null while there is none.
    Channel* current() const { return channel_.get(); }

    // Lets the channel go, reporting it, when its file was cut short; true when it did.
    bool drop_if_lost(clock::time_point now = clock::now()) {
        if (!channel_) return false;
        const std::string lost = channel_->lost_object();
        if (lost.empty()) return false;
        channel_.reset();
        next_attempt_ = now + channel_retry_interval;
        say(lost_object_text(lost));
        return true;
    }

private:
    void attempt(clock::time_point now, bool first) {
        try {
            channel_ = open_();
            said_ = false;
            return;
        } catch (object_error const& failure) {
            if (first && failure.lasting()) throw;
            say(failure.what());
        } catch (std::exception const& failure) {
            say(failure.what());
        }
        next_attempt_ = now + channel_retry_interval;
    }

    void say(std::string const& reason) {
        if (said_) return;
        said_ = true;
        report_(reason);
    }

    opener open_;
    reporter report_;
    std::unique_ptr<Channel> channel_;
    clock::time_point next_attempt_{};
    bool said_ = false;  // the spell without a channel was reported
};
