// supplier: feeds one ticker's elements to the renderer. When the renderer signals the ticker's
// event, it reports the element handed out before (to the log listeners and as a "run"
// notification), writes the section titles collected at the previous request, pulls the next
// element into the slot and hands the slot back. Held by its ticker through supplier_base; the
// registry that makes it hands it where its reports go. Loop thread only.
#pragma once

#include <list>
#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "channels/section_channel.hpp"
#include "channels/ticker_endpoint.hpp"
#include "engine/supplier_base.hpp"
#include "engine/ticker_element.hpp"
#include "service/loop_wait_slot.hpp"
#include "soul/log/logger_base.hpp"
#include "soul/loop/waitable_object.hpp"

namespace soul {
class event_dispatcher;
}

class element_stream;
class event_server_base;

class supplier : public supplier_base, private loop_wait_slot, public ticker_endpoint, public soul::waitable_object {
public:
    // Raises the "run" notification of a reported element: its log message in the time-to-live
    // form, then the ticker name.
    typedef boost::function<void(std::string const& text_with_ttl, std::string const& ticker_name)> run_notice;

    // Claims a place on the loop of the dispatcher (std::runtime_error when the loop has none
    // left), creates or opens the element channel, registers with the dispatcher for the event,
    // then creates or opens the section channel. From then on the loop calls on_signalled
    // whenever the event is signalled, even before publish. Each reported element goes to the
    // event server (none: to no listener) and to notice_run.
    supplier(std::string const& ticker_name, soul::event_dispatcher& dispatcher,
             boost::shared_ptr<event_server_base> event_server, run_notice notice_run,
             boost::shared_ptr<soul::logger_base> const& logger);
    // Closes the section channel, leaves the loop, then closes the element channel.
    ~supplier();

    supplier(supplier const&) = delete;
    supplier& operator=(supplier const&) = delete;

    // supplier_base.
    void publish(boost::weak_ptr<element_stream> stream) override;
    void flush() override;
    void refresh_current_section_titles() override;

    // The renderer asks for the next element. A request that fails (the ticker, the event
    // server or the run notice throws) is logged and answered with the empty record, so that a
    // failing ticker cannot keep the loop busy; the event is reset either way ("Couldn't reset
    // event" leaves when that fails).
    void on_signalled() override;

    // Writes the element as an element_record; the empty record for an element without key.
    void WriteElement(TickerElement const& element);
    // Writes the titles as a section_list under the section mutex; the log says it the first time
    // the section area is found lost.
    section_channel::write_outcome WriteSections(std::list<std::string> const& titles);

    // The time-to-live form of a log message: the message itself when it is empty or the time
    // to live is negative, else the message + "?TTL=" + (time to live - 1, at least 0).
    static std::string ttl_form(std::string const& message, int time_to_live);

private:
    // Steps 1 to 4 of a request: report, collect titles, pull, write.
    void serve_request();
    // Writes the kept titles; they stay kept when the section mutex was busy.
    void deliver_kept_titles();
    // The text that names a channel object whose file another process shrank, said in the log the
    // first time: the zero pages that took the view's place keep the service running, but
    // nothing it writes there reaches the renderer any more.
    std::string say_lost(std::string const& object, bool& said);
    // Throws std::runtime_error with say_lost's text when the element slot was lost.
    void refuse_lost_slot();

    boost::shared_ptr<soul::logger_base> logger_;
    boost::shared_ptr<event_server_base> event_server_;
    run_notice notice_run_;
    section_channel sections_;
    std::string pending_text_;           // the log message of the element handed out last
    std::string pending_text_with_ttl_;  // the same in its time-to-live form
    std::list<std::string> kept_titles_;
    bool delivered_;  // an element was handed out since the ticker last ran dry
    std::string empty_marker_;
    int empty_countdown_;
    boost::weak_ptr<element_stream> stream_;
    std::string ticker_name_;
    bool titles_waiting_;  // the kept titles met a busy section mutex and are due at the next request
    bool slot_loss_said_;  // the log told that the element slot was lost
    bool area_loss_said_;  // the log told that the section area was lost
};
