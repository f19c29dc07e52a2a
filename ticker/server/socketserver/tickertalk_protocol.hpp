// tickertalk_protocol: one tickertalk conversation, the protocol of one accepted connection:
// answers every plaintalk request line (tag, command, arguments) with one reply line carrying
// the tag, and keeps the connection's notification switch. Loop thread only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "engine/tickers_interface.hpp"
#include "soul/log/logger_base.hpp"
#include "soul/protocol/message.hpp"
#include "soul/protocol/plaintalk_protocol.hpp"

namespace soul {
class asyncore;
}
class tickertalk_message_reader;

class tickertalk_protocol : public soul::plaintalk_protocol {
public:
    // The loop is not used. Takes the next connection number.
    tickertalk_protocol(boost::shared_ptr<soul::logger_base> logger, soul::asyncore* loop, tickers_interface* registry);

    // Installs a fresh message parser; no greeting is sent. Once the server has stopped serving,
    // the connection is closed instead.
    void connection_made() override;
    void connection_lost() override;
    // Answers one request. std::runtime_error and boost::bad_lexical_cast of a command become
    // "error" and their text at the end of the reply; other exceptions pass on unanswered.
    void process_message(std::vector<std::string>& fields) override;
    // A request with a count that is not all digits: nothing of it runs; it is answered "error"
    // and "bad count" after its tag (none when its tag did not end before that count).
    void process_refused_message(std::vector<std::string>& fields_before) override;
    // The server stops: the registry is let go, requests read from now on get no answer, and the
    // connection closes once the replies already queued are written (at once when it is made
    // later).
    void stop_serving();
    // What plaintalk holds of the input and the storage kept for the next reply.
    std::size_t held_bytes() const override;

    // Unique in the process, counting from 1; the key of the factory's table.
    int connection_number() const { return connection_number_; }
    // Notification lines go to this connection only while it is true: false at first, set by
    // the command "protocol" unless one of its fields is "noevents".
    bool events_enabled() const { return events_enabled_; }

private:
    typedef void (tickertalk_protocol::*command_handler)(std::vector<std::string> const& fields);
    // One connection command: its name, how many fields follow the name (exactly so many, or at
    // least so many), and its handler, which runs only once that count is right.
    struct command_row {
        std::string_view name;
        int arguments;
        bool exact;
        command_handler handle;
    };
    // The connection command of that name, or null: one table for the process.
    static command_row const* find_command(std::string const& name);

    void on_protocol(std::vector<std::string> const& fields);
    void on_add_ticker(std::vector<std::string> const& fields);
    void on_delete_ticker(std::vector<std::string> const& fields);
    void on_list_tickers(std::vector<std::string> const& fields);
    void on_ticker(std::vector<std::string> const& fields);
    void add_status_and_text(bool ok, std::string const& text);
    // Says in the log when the request's ticker name was longer than the reader keeps.
    void note_cut_name(std::vector<std::string> const& fields);
    void send_reply();

    // A reply whose storage has at most this much room is built again in it; a larger one is
    // handed to the connection with its storage.
    static const std::size_t kept_reply_room = 16 * 1024;

    const int connection_number_;
    bool events_enabled_ = false;
    soul::message reply_;
    boost::shared_ptr<tickertalk_message_reader> reader_;
    std::vector<std::string> protocols_spoken_;
    tickers_interface* registry_;  // not owned; null once the server has stopped
    bool stopped_ = false;
    boost::shared_ptr<soul::logger_base> logger_;
};
