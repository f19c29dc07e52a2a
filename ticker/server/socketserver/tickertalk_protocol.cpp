/*
 * Handles each parsed request of one tickertalk connection. process_message looks the command up
 * in a fixed table, checks its argument count, runs its handler and sends one reply line that
 * begins with the request's tag. The reply is built in reply_, which is reused between requests,
 * and send_reply either copies short lines out or hands long ones over. Ticker names come through
 * tickertalk_message_reader, which caps how much of them is stored, and note_cut_name logs a cut
 * name. stop_serving sets stopped_ and clears the registry pointer; after that, requests are
 * ignored and the connection closes.
 */
#include "socketserver/tickertalk_protocol.hpp"

#include <atomic>
#include <ostream>
#include <stdexcept>
#include <string_view>

#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include "soul/log/peer_text.hpp"
#include "soul/loop/buffer_range.hpp"
#include "soul/net/connection.hpp"
#include "socketserver/ticker_protocol_control_adapter.hpp"
#include "socketserver/tickertalk_message_reader.hpp"
#include "socketserver/tickertalk_reply.hpp"

namespace {

int next_connection_number() {
    // Pre-increment of a function-local atomic makes the first number 1 and keeps numbers unique
    // for every protocol in the process, whichever thread constructs it.
    static std::atomic<int> last(0);
    return ++last;
}

}  // namespace

tickertalk_protocol::tickertalk_protocol(boost::shared_ptr<soul::logger_base> logger, soul::asyncore*,
                                         tickers_interface* registry)
    : soul::plaintalk_protocol(boost::shared_ptr<soul::message_parser_interface>()),
      connection_number_(next_connection_number()),
      protocols_spoken_{"tickertalk", "noevents"},
      registry_(registry),
      logger_(logger) {
    SOUL_LOG(logger, soul::level::lifecycle) << "Creating tickertalk_protocol\n";
}

tickertalk_protocol::command_row const* tickertalk_protocol::find_command(std::string const& name) {
    // Names as views: a name of another length is passed over without comparing its bytes.
    static const command_row commands[] = {
        {"protocol", 0, false, &tickertalk_protocol::on_protocol},
        {"AddTicker", 1, true, &tickertalk_protocol::on_add_ticker},
        {"DeleteTicker", 1, true, &tickertalk_protocol::on_delete_ticker},
        {"ListTickers", 0, true, &tickertalk_protocol::on_list_tickers},
        {"on_ticker", 2, false, &tickertalk_protocol::on_ticker},
    };
    // A linear scan over the static table returns the first row whose name matches; the pointer
    // stays valid for the process.
    for (command_row const& command : commands)
        if (name == command.name) return &command;
    return nullptr;
}

void tickertalk_protocol::connection_made() {
    // A new reader per connection, with this protocol as its consumer; reader_ is kept so
    // note_cut_name can ask it for the uncut name length.
    reader_ = boost::make_shared<tickertalk_message_reader>(this);
    install_message_parser(reader_);
    // Covers a stop that came before the connection existed, when stop_serving had nothing to
    // close.
    if (stopped_) stop_serving();
}

void tickertalk_protocol::stop_serving() {
    stopped_ = true;
    registry_ = nullptr;
    if (get_connection() != nullptr) get_connection()->lose_connection();
}

void tickertalk_protocol::connection_lost() {}

void tickertalk_protocol::process_message(std::vector<std::string>& fields) {
    // A request read after the server stopped is dropped with the closing connection: the
    // registry it would reach is going away.
    if (stopped_ || fields.empty() || fields[0].empty()) return;
    // Example: fields {"a1","ListTickers"} give count 0 against exactly 0, so the handler runs and
    // the line becomes "a1 ok" followed by the registry's text.
    start_line(reply_, fields[0]);
    if (fields.size() == 1) {
        reply_.add_field("error");
        reply_.add_field("incomplete command");
    } else {
        command_row const* command = find_command(fields[1]);
        std::string text;
        if (command == nullptr) {
            reply_.add_field("error");
            reply_.add_field("not implemented");
            reply_.add_field(fields[1]);
        } else if (!check_argument_count(fields[1], fields, command->arguments, text, command->exact)) {
            add_status_and_text(false, text);
        } else {
            try {
                (this->*command->handle)(fields);
            } catch (std::runtime_error const& failure) {
                reply_.add_field("error");
                reply_.add_field(failure.what());
            } catch (boost::bad_lexical_cast const& failure) {
                reply_.add_field("error");
                reply_.add_field(failure.what());
            }
        }
    }
    // Reached for every request that has a tag, including unknown commands and failed counts.
    send_reply();
}

void tickertalk_protocol::process_refused_message(std::vector<std::string>& fields_before) {
    if (stopped_ || fields_before.empty() || fields_before[0].empty()) return;
    start_line(reply_, fields_before[0]);
    reply_.add_field("error");
    reply_.add_field("bad count");
    send_reply();
}

void tickertalk_protocol::send_reply() {
    // The decision rests on capacity, not on this line's length, so storage that has grown past
    // kept_reply_room leaves with the line instead of staying counted in held_bytes.
    if (reply_.str().capacity() > kept_reply_room) {
        // Handed over whole: a long reply is neither copied nor kept here.
        write_string(reply_.take_line());
        return;
    }
    // A short one is copied into the output, which is cheaper than a new string per reply: the
    // next reply is built in the same storage.
    std::string const& line = reply_.finish_line();
    write(soul::buffer_range(line.data(), static_cast<unsigned>(line.size())));
}

std::size_t tickertalk_protocol::held_bytes() const {
    // reply_ is counted by capacity, which is the storage kept between replies, not by the last
    // line's length.
    return plaintalk_protocol::held_bytes() + reply_.str().capacity();
}

void tickertalk_protocol::add_status_and_text(bool ok, std::string const& text) {
    reply_.add_field(reply_status_word(ok));
    // An empty text adds no field, so the line ends with the bare status word.
    if (!text.empty()) reply_.add_field(text);
}

void tickertalk_protocol::note_cut_name(std::vector<std::string> const& fields) {
    // fields[2] holds at most kept_name_bytes, while the reader counted every byte received; a
    // larger count means the name was cut. The count checks run before the handlers, so fields[2]
    // always exists here.
    if (!reader_ || reader_->name_length() <= fields[2].size()) return;
    SOUL_LOG(logger_, soul::level::warning)
        << soul::peer_text(fields[1]) << ": a ticker name of " << reader_->name_length() << " bytes, read as its first "
        << fields[2].size() << ": no ticker has a longer one\n";
}

void tickertalk_protocol::on_protocol(std::vector<std::string> const& fields) {
    // Each "protocol" request resets the switch: it is on unless any field, the tag included, is
    // "noevents".
    events_enabled_ = true;
    for (std::string const& field : fields)
        if (field == "noevents") events_enabled_ = false;
    reply_.add_field("protocol");
    for (std::string const& name : protocols_spoken_) reply_.add_field(name);
}

void tickertalk_protocol::on_add_ticker(std::vector<std::string> const& fields) {
    note_cut_name(fields);
    // registry_ is non-null here, because process_message returns before dispatch once stopped_ is
    // set, and stopped_ is set together with clearing registry_.
    const ticker_result result = registry_->AddTicker(fields[2]);
    add_status_and_text(result.success, result.text);
}

void tickertalk_protocol::on_delete_ticker(std::vector<std::string> const& fields) {
    note_cut_name(fields);
    const ticker_result result = registry_->DeleteTicker(fields[2]);
    add_status_and_text(result.success, result.text);
}

void tickertalk_protocol::on_list_tickers(std::vector<std::string> const&) {
    const ticker_result result = registry_->ListTickers();
    add_status_and_text(result.success, result.text);
}

void tickertalk_protocol::on_ticker(std::vector<std::string> const& fields) {
    note_cut_name(fields);
    std::string const& name = fields[2];
    boost::shared_ptr<ticker_control_interface> ticker = registry_->GetTicker(name);
    // An unknown ticker is created on demand. The AddTicker result is ignored; success is judged
    // by looking the ticker up again.
    if (!ticker) {
        registry_->AddTicker(name);
        ticker = registry_->GetTicker(name);
        if (!ticker) {
            add_status_and_text(false, "Can't create ticker: '" + name + "'");
            return;
        }
        // After a creation the reply carries this status and text and then the command's own, so
        // it has two status fields.
        add_status_and_text(true, "Created ticker: '" + name + "'");
    }
    // The adapter lives only for this call, shares the ticker, and reads the ticker command from
    // fields[3] onward.
    const ticker_result result = ticker_protocol_control_adapter(ticker).dispatch(fields);
    add_status_and_text(result.success, result.text);
}
