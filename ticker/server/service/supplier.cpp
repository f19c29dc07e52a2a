/*
 * Serves the renderer's requests for one ticker's next element. on_signalled runs serve_request,
 * which first reports the element handed out last (to the event server and the run notice). It
 * then writes the section titles kept at the previous request, pulls the next element and writes
 * it to the slot. pending_text_, kept_titles_ and titles_waiting_ carry state from one request to
 * the next. A lost slot or section area is thrown as lost_channel and answered with the empty
 * record; the loss is logged once.
 */
#include "service/supplier.hpp"

#include <exception>
#include <stdexcept>
#include <ostream>

#include <utility>

#include "channels/channel_names.hpp"
#include "channels/object_name.hpp"
#include "engine/element_stream.hpp"
#include "service/event_server_base.hpp"
#include "soul/loop/event_dispatcher.hpp"
#include "soul/os/one_line.hpp"
#include "soul/log/peer_text.hpp"

namespace {

// A channel object whose file another process shrank: what the service writes into it reaches
// no renderer any more.
class lost_channel : public std::runtime_error {
public:
    explicit lost_channel(std::string const& text) : std::runtime_error(text) {}
};

// Each title followed by one blank, all run together.
std::string title_text(std::list<std::string> const& titles) {
    std::string text;
    // For example, {"A", "B"} gives "A B ", with a trailing blank.
    for (std::string const& title : titles) text += title + " ";
    return text;
}

}  // namespace

// Bases are built in their declaration order and members in theirs, whatever order this list
// shows. empty_countdown_ starts at 5, the value serve_request resets it to.
supplier::supplier(std::string const& ticker_name, soul::event_dispatcher& dispatcher,
                   boost::shared_ptr<event_server_base> event_server, run_notice notice_run,
                   boost::shared_ptr<soul::logger_base> const& logger)
    : loop_wait_slot(dispatcher),
      ticker_endpoint(ticker_name),
      soul::waitable_object(dispatcher, request_event()),
      logger_(logger),
      event_server_(std::move(event_server)),
      notice_run_(std::move(notice_run)),
      sections_(ticker_name),
      delivered_(false),
      empty_marker_("SCROLLER_EMPTY"),
      empty_countdown_(5),
      ticker_name_(ticker_name),
      titles_waiting_(false),
      slot_loss_said_(false),
      area_loss_said_(false) {}

supplier::~supplier() = default;

// Only a weak reference is kept, so a stream that has gone shows up as an expired lock at the next
// request.
void supplier::publish(boost::weak_ptr<element_stream> new_stream) {
    stream_ = new_stream;
}

// The empty record is written first, so a lost slot is only found after that write; lost_channel
// then reaches the caller, since nothing here catches it.
void supplier::flush() {
    write_empty_element();
    kept_titles_.clear();
    titles_waiting_ = false;
    refuse_lost_slot();
}

// The text is returned on every call so it can go into an exception, but only the first call logs
// it.
std::string supplier::say_lost(std::string const& object, bool& said) {
    const std::string text = lost_object_text(object);
    if (!said) SOUL_LOG(logger_, soul::level::failure) << text << "\n";
    said = true;
    return text;
}

void supplier::refuse_lost_slot() {
    if (slot_lost()) throw lost_channel(say_lost(element_slot_name(ticker_name_), slot_loss_said_));
}

// A busy mutex leaves the titles kept and marked waiting, so the next request's step 1 delivers
// them. A lost area throws to the caller.
void supplier::refresh_current_section_titles() {
    boost::shared_ptr<element_stream> ticker = stream_.lock();
    if (!ticker) {
        SOUL_LOG(logger_, soul::level::failure) << "Element stream expired.\n";
        return;
    }
    kept_titles_ = ticker->GetSectionTitles();
    if (kept_titles_.empty()) return;
    SOUL_LOG(logger_, soul::level::info) << "  Refresh titles: " << soul::peer_text(title_text(kept_titles_)) << "\n";
    const section_channel::write_outcome outcome = WriteSections(kept_titles_);
    if (outcome == section_channel::write_outcome::mutex_busy) titles_waiting_ = true;
    if (outcome == section_channel::write_outcome::lost)
        throw lost_channel(say_lost(section_area_name(ticker_name_), area_loss_said_));
}

// lost_channel is a std::runtime_error, so it must be caught before std::exception; otherwise a
// loss already logged once would be logged again as a failed request.
void supplier::on_signalled() {
    try {
        serve_request();
    } catch (lost_channel const&) {
        // Said once, when it was found.
        write_empty_element();
    } catch (std::exception const& failure) {
        SOUL_LOG(logger_, soul::level::failure)
            << "Request for the next element failed: " << soul::peer_text(soul::one_line(failure.what())) << "\n";
        write_empty_element();
    }
    reset_event();
}

void supplier::serve_request() {
    // 1. Report the element handed out before: the renderer has taken it. The pending texts are
    // cleared first, so that a report that fails is not made again at every request.
    if (!pending_text_.empty() || !pending_text_with_ttl_.empty()) {
        std::string text;
        std::string text_with_ttl;
        text.swap(pending_text_);
        text_with_ttl.swap(pending_text_with_ttl_);
        if (event_server_) event_server_->send_log_event(text, text_with_ttl);
        if (notice_run_) notice_run_(text_with_ttl, ticker_name_);
        // Titles kept at the previous request are written only after that request's element has
        // been reported. With nothing to report, the else branch still retries titles that met a
        // busy mutex.
        deliver_kept_titles();
    } else if (titles_waiting_) {
        deliver_kept_titles();
    }

    // 2. Collect the section titles, which the next report writes.
    boost::shared_ptr<element_stream> ticker = stream_.lock();
    if (!ticker) {
        SOUL_LOG(logger_, soul::level::failure) << "Element stream expired\n";
    } else if (ticker->CurrentGroupHasSection()) {
        kept_titles_ = ticker->GetSectionTitles();
    }

    // 3. Pull the next element into a new, empty one: an element the ticker hands out as it was
    // passed in (at the end of a run-once group) reaches the slot as the empty record.
    TickerElement element;
    if (!ticker) {
        SOUL_LOG(logger_, soul::level::failure) << "Element stream expired\n";
    } else if (ticker->GetNextElement(element)) {
        pending_text_ = element.GetLogMsg();
        pending_text_with_ttl_ = ttl_form(element.GetLogMsg(), element.get_time_to_live());
        delivered_ = true;
    } else if (delivered_) {
        if (empty_countdown_ == 5) ticker->NotifyEmpty();
        if (empty_countdown_ == 0) {
            pending_text_ = empty_marker_;
            pending_text_with_ttl_ = empty_marker_;
            delivered_ = false;
            empty_countdown_ = 5;
        } else {
            --empty_countdown_;
        }
    }

    // 4. Into the slot.
    WriteElement(element);
    refuse_lost_slot();
}

void supplier::deliver_kept_titles() {
    if (kept_titles_.empty()) {
        titles_waiting_ = false;
        return;
    }
    SOUL_LOG(logger_, soul::level::outgoing) << "...delivering: " << soul::peer_text(title_text(kept_titles_)) << "\n";
    if (WriteSections(kept_titles_) == section_channel::write_outcome::mutex_busy) {
        titles_waiting_ = true;
        return;
    }
    kept_titles_.clear();
    titles_waiting_ = false;
}

void supplier::WriteElement(TickerElement const& element) {
    // Only keyed elements are logged, so the empty records written at every idle request don't
    // fill the log.
    if (!element.GetIndex().empty())
        SOUL_LOG(logger_, soul::level::outgoing) << "...element: " << soul::peer_text(element.ToLogText()) << "\n";
    if (!write_element(element.GetIndex(), element.GetDesign(), element.values))
        SOUL_LOG(logger_, soul::level::failure)
            << "Element " << soul::peer_text(element.GetIndex())
            << " does not fit the element slot; the empty record was written in its place.\n";
}

section_channel::write_outcome supplier::WriteSections(std::list<std::string> const& titles) {
    // The outcome is returned so the caller decides what a busy mutex or a loss means for its kept
    // titles.
    const section_channel::write_outcome outcome = sections_.write_titles(titles);
    if (outcome == section_channel::write_outcome::mutex_busy) {
        SOUL_LOG(logger_, soul::level::warning)
            << "Section titles not written: the section mutex is busy. They are written at the next request.\n";
    } else if (outcome == section_channel::write_outcome::cut_to_fit) {
        SOUL_LOG(logger_, soul::level::warning) << "Section titles cut to fit the section area.\n";
    } else if (outcome == section_channel::write_outcome::lost) {
        say_lost(section_area_name(ticker_name_), area_loss_said_);
    }
    return outcome;
}

std::string supplier::ttl_form(std::string const& message, int time_to_live) {
    // For example, ("news", 5) gives "news?TTL=4", ("news", 0) gives "news?TTL=0" and ("news", -1)
    // gives "news".
    if (message.empty() || time_to_live < 0) return message;
    return message + "?TTL=" + std::to_string(time_to_live > 0 ? time_to_live - 1 : 0);
}
