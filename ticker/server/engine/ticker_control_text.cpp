// The operations of TickerControl that make groups from plain text: word groups, TTL groups,
// flip groups, their independent forms and run-once groups.
#include "engine/ticker_control.hpp"

#include <ostream>

#include "engine/run_once_numbering.hpp"
#include "soul/log/peer_text.hpp"

namespace {

// Plain field-by-field copying into a text_group_request; callers pass their textdesign as design.
text_group_request make_request(std::string const& text, std::string const& design, std::string const& startdesign,
                                std::string const& enddesign, std::string const& textpart, int padding,
                                std::string const& logmsg, std::string const& on_enter) {
    text_group_request request;
    request.text = text;
    request.design = design;
    request.startdesign = startdesign;
    request.enddesign = enddesign;
    request.textpart = textpart;
    request.padding = padding;
    request.logmsg = logmsg;
    request.on_enter = on_enter;
    return request;
}

}  // namespace

// Text groups take the caller's name and are made non-interruptible, unlike groups parsed from a
// document, which keep their default.
boost::shared_ptr<TickerGroup> TickerControl::make_text_group(std::string const& group_name) {
    const boost::shared_ptr<TickerGroup> group =
        make_ticker_group(manager_, group_name, logger_, ignore_inactive_kx_groups_);
    group->set_interruptible(false);
    return group;
}

void TickerControl::fill_text_group(TickerGroup& group, text_group_request const& request) {
    // Adds the elements that build_text_elements derives from the request and tables_, in the
    // order they are built.
    for (TickerElement const& element : build_text_elements(request, tables_)) group.AddElement(element);
}

bool TickerControl::AddGroupFromText(std::string const& group_to_follow, std::string const& groupname,
                                     std::string const& text, std::string const& textdesign,
                                     std::string const& startdesign, std::string const& enddesign,
                                     std::string const& textpart, int padding, std::string const& logmsg,
                                     std::string const& on_enter) {
    SOUL_LOG(logger_, soul::level::output)
        << "AddGroupFromText: " << soul::peer_text(group_to_follow) << ", " << soul::peer_text(groupname) << "\n";
    const boost::shared_ptr<TickerGroup> group = make_text_group(groupname);
    fill_text_group(*group,
                    make_request(text, textdesign, startdesign, enddesign, textpart, padding, logmsg, on_enter));
    // The group is filled before insertion, so it arrives complete. When the name is taken or
    // group_to_follow is missing, InsertGroupAfterGroup refuses and the built group is dropped.
    return InsertGroupAfterGroup(group_to_follow, group);
}

bool TickerControl::AddTTLGroupFromText(std::string const& group_to_follow, std::string const& groupname,
                                        std::string const& text, std::string const& textdesign,
                                        std::string const& startdesign, std::string const& enddesign,
                                        std::string const& textpart, int padding, std::string const& logmsg,
                                        std::string const& on_enter, int ttl) {
    SOUL_LOG(logger_, soul::level::output)
        << "AddTTLGroupFromText: " << soul::peer_text(group_to_follow) << " ," << soul::peer_text(groupname) << "\n";
    const boost::shared_ptr<TickerGroup> group = make_text_group(groupname);
    fill_text_group(*group,
                    make_request(text, textdesign, startdesign, enddesign, textpart, padding, logmsg, on_enter));
    // Runs after filling, so it reaches every element the text produced.
    group->SetAllTimeToLive(ttl);
    return InsertGroupAfterGroup(group_to_follow, group);
}

bool TickerControl::AddIndGroupFromText(int interval, std::string const& groupname, std::string const& text,
                                        std::string const& design, std::string const& startdesign,
                                        std::string const& enddesign, std::string const& textpart, int padding,
                                        std::string const& logmsg, std::string const& on_enter) {
    SOUL_LOG(logger_, soul::level::output) << "AddIndGroupFromText: " << soul::peer_text(groupname) << "\n";
    const boost::shared_ptr<TickerGroup> group = make_text_group(groupname);
    group->SetInterval(interval);
    fill_text_group(*group, make_request(text, design, startdesign, enddesign, textpart, padding, logmsg, on_enter));
    // The interval is set and the elements added before insert_independent files the group. A
    // group with elements is therefore filed under its next due second at once, while one without
    // is parked until its first element arrives.
    return insert_independent("AddIndGroupFromText", group);
}

bool TickerControl::AddFlipGroupFromText(std::string const& group_to_follow, std::string const& groupname,
                                         std::string const& text, std::string const& design,
                                         std::string const& textpart, std::string const& logmsg, int duration,
                                         std::string const& on_enter, std::string const& on_exit) {
    SOUL_LOG(logger_, soul::level::output)
        << "AddFlipGroupFromText: " << soul::peer_text(group_to_follow) << ", " << soul::peer_text(groupname) << "\n";
    const boost::shared_ptr<TickerGroup> group = make_text_group(groupname);
    // Exactly one element, built by make_flip_element; duration and on_exit apply to it alone.
    group->AddElement(make_flip_element(text, design, textpart, logmsg, duration, on_enter, on_exit));
    return InsertGroupAfterGroup(group_to_follow, group);
}

bool TickerControl::AddIndFlipGroupFromText(int interval, std::string const& groupname, std::string const& text,
                                            std::string const& design, std::string const& textpart,
                                            std::string const& logmsg, int duration, std::string const& on_enter,
                                            std::string const& on_exit) {
    SOUL_LOG(logger_, soul::level::output) << "AddIndFlipGroupFromText: " << soul::peer_text(groupname) << "\n";
    const boost::shared_ptr<TickerGroup> group = make_text_group(groupname);
    group->SetInterval(interval);
    group->AddElement(make_flip_element(text, design, textpart, logmsg, duration, on_enter, on_exit));
    // The interval is set and the single flip element added before insert_independent files the
    // group, so it is not parked on arrival.
    return insert_independent("AddIndFlipGroupFromText", group);
}

bool TickerControl::RunOnce(std::string const& text, std::string const& design, std::string const& startdesign,
                            std::string const& enddesign, std::string const& textpart, int padding,
                            std::string const& logmsg, std::string const& on_enter) {
    SOUL_LOG(logger_, soul::level::output) << "RunOnce: " << soul::peer_text(text) << "\n";
    // The generated name is drawn even for a run that is then refused. Run-once text groups go to
    // the independent groups, not to run_once_groups_, which only AddGroupToRunOncePriorityQueue
    // fills.
    const boost::shared_ptr<TickerGroup> group = make_text_group(next_run_once_group_name());
    fill_text_group(*group, make_request(text, design, startdesign, enddesign, textpart, padding, logmsg, on_enter));
    if (group->get_elements().empty()) {
        // A group without elements is never due and would never leave the independent groups.
        SOUL_LOG(logger_, soul::level::failure)
            << "RunOnce failed: " << soul::peer_text(group->GetName()) << " has no element to show\n";
        return false;
    }
    // Applied to every element after the emptiness check; the group is then made mortal, and
    // insert_independent starts its round at once.
    group->SetAllTimeToLive(1);
    group->set_mortal(true);
    return insert_independent("RunOnce", group);
}
