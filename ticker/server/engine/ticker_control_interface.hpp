// ticker_control_interface: the operations by which operators edit and steer one ticker (the COM
// control object and the tickertalk adapter translate into these), and the notices, given when the
// ticker is built, through which it announces events. Never deleted through it. Loop thread only.
#pragma once

#include <list>
#include <map>
#include <string>

#include <boost/shared_ptr.hpp>

#include "engine/ticker_element.hpp"
#include "engine/ticker_group_base.hpp"
#include "engine/ticker_notices.hpp"

class ticker_control_interface {
public:
    typedef std::map<std::string, std::string> text_map;

    virtual std::string GetName() = 0;
    virtual void SetDesigns(text_map const& designs) = 0;
    virtual void SetIcons(text_map const& icon_designs, text_map const& icon_commands) = 0;
    virtual void Flush() = 0;
    // In TickerControl, a group that is not playing is removed at once and a playing one is only
    // marked, so the call succeeds whenever lookup finds the name.
    virtual bool MarkGroupForDeletion(std::string const& group_name) = 0;
    virtual void ClearAll() = 0;
    // An empty group_to_follow means the front of the carousel.
    virtual bool AddGroupAfterGroup(std::string const& group_to_follow, std::string const& xml_data) = 0;
    // Only a group arriving at the front of the queue starts its round on arrival.
    virtual bool AddGroupToRunOncePriorityQueue(std::string const& xml_data) = 0;
    virtual bool SetNextGroup(std::string const& groupname) = 0;
    // ttl goes to every element built from the text, through SetAllTimeToLive.
    virtual bool AddTTLGroupFromText(std::string const& group_to_follow, std::string const& groupname,
                                     std::string const& text, std::string const& textdesign,
                                     std::string const& startdesign, std::string const& enddesign,
                                     std::string const& textpart, int padding, std::string const& logmsg,
                                     std::string const& on_enter, int ttl) = 0;
    virtual bool AddIndependentGroup(std::string const& xml_data) = 0;
    virtual bool AddGroupAfterCurrent(std::string const& xml_data) = 0;
    // group is left untouched when false is returned.
    virtual bool GetGroup(std::string const& group_name, boost::shared_ptr<ticker_group_base>& group) = 0;
    virtual bool GetNextElement(TickerElement& element) = 0;
    virtual std::string GetCurrentGroupName() = 0;
    virtual bool DeleteElement(std::string const& group_name, std::string const& element_key) = 0;
    virtual bool AddPriorityGroup(std::string const& group_name) = 0;
    virtual int GetPriorityQueueSize() = 0;
    // Also drops every queued entry of the name from the priority queue, even when no group is
    // found.
    virtual bool DeleteGroup(std::string const& group_name) = 0;
    // Names of carousel groups not marked for deletion, then of all independent groups.
    virtual std::list<std::string> ListGroups() = 0;
    virtual bool ClearGroup(std::string const& group_name) = 0;
    virtual bool GetElement(std::string const& group_name, std::string const& element_key, TickerElement& element) = 0;
    virtual bool UpdateElement(std::string const& group_name, std::string const& element_data) = 0;
    virtual bool PutElement(std::string const& group_name, std::string const& element_data) = 0;
    virtual bool AddGroupSuperseedCurrent(std::string const& xml_data) = 0;
    virtual bool AddGroupBeforeCurrent(std::string const& xml_data) = 0;
    // Builds a group under a generated name, refuses text that yields no element, and gives each
    // element a time to live of 1.
    virtual bool RunOnce(std::string const& text, std::string const& design, std::string const& startdesign,
                         std::string const& enddesign, std::string const& textpart, int padding,
                         std::string const& logmsg, std::string const& on_enter) = 0;
    // Returns false when either name is unknown; an empty group_to_follow moves the group to the
    // front.
    virtual bool MoveGroup(std::string const& group_to_move, std::string const& group_to_follow) = 0;
    virtual bool AddGroupFromText(std::string const& group_to_follow, std::string const& groupname,
                                  std::string const& text, std::string const& textdesign,
                                  std::string const& startdesign, std::string const& enddesign,
                                  std::string const& textpart, int padding, std::string const& logmsg,
                                  std::string const& on_enter) = 0;
    // interval is set before the elements are built, and the group joins the independent groups
    // rather than the carousel.
    virtual bool AddIndGroupFromText(int interval, std::string const& groupname, std::string const& text,
                                     std::string const& design, std::string const& startdesign,
                                     std::string const& enddesign, std::string const& textpart, int padding,
                                     std::string const& logmsg, std::string const& on_enter) = 0;
    // duration and on_exit go into the group's single flip element.
    virtual bool AddFlipGroupFromText(std::string const& group_to_follow, std::string const& groupname,
                                      std::string const& text, std::string const& design, std::string const& textpart,
                                      std::string const& logmsg, int duration, std::string const& on_enter,
                                      std::string const& on_exit) = 0;
    virtual bool AddIndFlipGroupFromText(int interval, std::string const& groupname, std::string const& text,
                                         std::string const& design, std::string const& textpart,
                                         std::string const& logmsg, int duration, std::string const& on_enter,
                                         std::string const& on_exit) = 0;
    virtual void SetLoopMode(std::string const& mode) = 0;
    virtual void ContinueTicker() = 0;
    virtual void PauseTicker() = 0;
    // One carousel name per line, marked groups included.
    virtual std::string GetGroups() = 0;
    // Adds each carousel group's elements under its name, with "\r\n" line ends.
    virtual std::string GetGroupsWithContent() = 0;

    // Raised with the ticker name when the stream has run dry (after at_end_callback).
    const ticker_notices::name_notice empty_callback;
    // Raised with the ticker name when the carousel wraps from its last group to its first, and
    // when the stream has run dry.
    const ticker_notices::name_notice at_end_callback;
    // Given by the registry; no ticker operation raises it.
    const ticker_notices::pair_notice run_callback;
    // Raised with the ticker name and the queue size (decimal) when a run-once group has left its queue.
    const ticker_notices::pair_notice priority_size_callback;

protected:
    // Copies the four notices once; being protected, the constructor lets only a derived ticker
    // build the interface.
    explicit ticker_control_interface(ticker_notices const& notices)
        : empty_callback(notices.empty),
          at_end_callback(notices.at_end),
          run_callback(notices.run),
          priority_size_callback(notices.priority_size) {}
    // Protected and non-virtual, so code outside derived classes cannot delete through this type.
    ~ticker_control_interface() = default;
};
