#include "service/supplier.hpp"

#include <exception>
#include <ostream>

#include <utility>

#include "engine/element_stream.hpp"
#include "service/event_server_base.hpp"
#include "soul/loop/event_dispatcher.hpp"
#include "soul/os/one_line.hpp"

namespace {

// Each title followed by one blank, all run together.
std::string title_text(std::list<std::string> const& titles) {
    std::string text;
    for (std::string const& title : titles) text += title + " ";
    return text;
}

}  // namespace

supplier::supplier(std::string const& ticker_name, soul::event_dispatcher& dispatcher,
                   boost::shared_ptr<event_server_base> event_server, run_notice notice_run,
                   boost::shared_ptr<soul::logger_base> const& logger)
    : loop_wait_slot(dispatcher),
      ticker_endpoint(ticker_name),
      soul::waitable_object(dispatcher, event.handle),
      logger(logger),
      event_server_(std::move(event_server)),
      notice_run_(std::move(notice_run)),
      sections(ticker_name),
      delivered(false),
      empty_marker("SCROLLER_EMPTY"),
      empty_countdown(5),
      ticker_name(ticker_name),
      titles_waiting(false) {}

supplier::~supplier() = default;

void supplier::publish(boost::weak_ptr<element_stream> new_stream) {
    stream = new_stream;
}

void supplier::flush() {
    write_empty_element();
    kept_titles.clear();
    titles_waiting = false;
}

void supplier::refresh_current_section_titles() {
    boost::shared_ptr<element_stream> ticker = stream.lock();
    if (!ticker) {
        SOUL_LOG(logger, soul::level::failure) << "Element stream expired.\n";
        return;
    }
    kept_titles = ticker->GetSectionTitles();
    if (kept_titles.empty()) return;
    SOUL_LOG(logger, soul::level::info) << "  Refresh titles: " << title_text(kept_titles) << "\n";
    if (WriteSections(kept_titles) == section_channel::write_outcome::mutex_busy) titles_waiting = true;
}

void supplier::on_signalled() {
    try {
        serve_request();
    } catch (std::exception const& failure) {
        SOUL_LOG(logger, soul::level::failure)
            << "Request for the next element failed: " << soul::one_line(failure.what()) << "\n";
        write_empty_element();
    }
    reset_event();
}

void supplier::serve_request() {
    // 1. Report the element handed out before: the renderer has taken it. The pending texts are
    // cleared first, so that a report that fails is not made again at every request.
    if (!pending_text.empty() || !pending_text_with_ttl.empty()) {
        std::string text;
        std::string text_with_ttl;
        text.swap(pending_text);
        text_with_ttl.swap(pending_text_with_ttl);
        if (event_server_) event_server_->send_log_event(text, text_with_ttl);
        if (notice_run_) notice_run_(text_with_ttl, ticker_name);
        deliver_kept_titles();
    } else if (titles_waiting) {
        deliver_kept_titles();
    }

    // 2. Collect the section titles, which the next report writes.
    boost::shared_ptr<element_stream> ticker = stream.lock();
    if (!ticker) {
        SOUL_LOG(logger, soul::level::failure) << "Element stream expired\n";
    } else if (ticker->CurrentGroupHasSection()) {
        kept_titles = ticker->GetSectionTitles();
    }

    // 3. Pull the next element.
    TickerElement element;
    if (!ticker) {
        SOUL_LOG(logger, soul::level::failure) << "Element stream expired\n";
    } else if (ticker->GetNextElement(element)) {
        pending_text = element.GetLogMsg();
        pending_text_with_ttl = ttl_form(element.GetLogMsg(), element.get_time_to_live());
        delivered = true;
    } else if (delivered) {
        if (empty_countdown == 5) ticker->NotifyEmpty();
        if (empty_countdown == 0) {
            pending_text = empty_marker;
            pending_text_with_ttl = empty_marker;
            delivered = false;
            empty_countdown = 5;
        } else {
            --empty_countdown;
        }
    }

    // 4. Into the slot.
    WriteElement(element);
}

void supplier::deliver_kept_titles() {
    if (kept_titles.empty()) {
        titles_waiting = false;
        return;
    }
    SOUL_LOG(logger, soul::level::outgoing) << "...delivering: " << title_text(kept_titles) << "\n";
    if (WriteSections(kept_titles) == section_channel::write_outcome::mutex_busy) {
        titles_waiting = true;
        return;
    }
    kept_titles.clear();
    titles_waiting = false;
}

void supplier::WriteElement(TickerElement const& element) {
    if (!element.GetIndex().empty())
        SOUL_LOG(logger, soul::level::outgoing) << "...element: " << element.ToLogText() << "\n";
    if (!write_element(element.GetIndex(), element.GetDesign(), element.values))
        SOUL_LOG(logger, soul::level::failure)
            << "Element " << element.GetIndex()
            << " does not fit the element slot; the empty record was written in its place.\n";
}

section_channel::write_outcome supplier::WriteSections(std::list<std::string> const& titles) {
    const section_channel::write_outcome outcome = sections.write_titles(titles);
    if (outcome == section_channel::write_outcome::mutex_busy) {
        SOUL_LOG(logger, soul::level::warning)
            << "Section titles not written: the section mutex is busy. They are written at the next request.\n";
    } else if (outcome == section_channel::write_outcome::cut_to_fit) {
        SOUL_LOG(logger, soul::level::warning) << "Section titles cut to fit the section area.\n";
    }
    return outcome;
}

std::string supplier::ttl_form(std::string const& message, int time_to_live) {
    if (message.empty() || time_to_live < 0) return message;
    return message + "?TTL=" + std::to_string(time_to_live > 0 ? time_to_live - 1 : 0);
}
