// recording_ticker: a ticker that records every operation called on it as one text
// ("Name(a|b|c)", integers in decimal) and answers the bool operations with a set value; it
// can also be told to throw. Tests that need other answers derive from it. Used on the test's
// own thread.
#pragma once

#include <functional>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "engine/ticker_control_interface.hpp"

// Each override passes its arguments, as text, to record. record writes the call as "Name(a|b|c)",
// appends it to calls, and only then runs on_call. A throwing on_call therefore leaves the call
// recorded and no value returned. The bool operations return answer through answer_to. The string
// and list operations return one of the public fields below or a fixed empty value.
class recording_ticker : public ticker_control_interface {
public:
    // Its notices go nowhere: nothing here raises them.
    recording_ticker()
        : ticker_control_interface(ticker_notices([](std::string const&) {}, [](std::string const&) {},
                                                  [](std::string const&, std::string const&) {},
                                                  [](std::string const&, std::string const&) {})) {}

    // The comma operator records first and yields name afterwards, so an on_call that throws stops
    // GetName before it returns anything.
    std::string GetName() override { return record("GetName", {}), name; }
    // The maps are not recorded: every SetDesigns call shows as "SetDesigns()", whatever it was
    // given.
    void SetDesigns(text_map const&) override { record("SetDesigns", {}); }
    void SetIcons(text_map const&, text_map const&) override { record("SetIcons", {}); }
    void Flush() override { record("Flush", {}); }
    // Recorded under its own name. The adapter tests reach it through the command
    // "DeleteGroupWhenInactive", so their expected text is "MarkGroupForDeletion(g)".
    bool MarkGroupForDeletion(std::string const& group_name) override {
        return answer_to("MarkGroupForDeletion", {group_name});
    }
    void ClearAll() override { record("ClearAll", {}); }
    bool AddGroupAfterGroup(std::string const& group_to_follow, std::string const& xml_data) override {
        return answer_to("AddGroupAfterGroup", {group_to_follow, xml_data});
    }
    bool AddGroupToRunOncePriorityQueue(std::string const& xml_data) override {
        return answer_to("AddGroupToRunOncePriorityQueue", {xml_data});
    }
    bool SetNextGroup(std::string const& groupname) override { return answer_to("SetNextGroup", {groupname}); }
    // padding and ttl are written with std::to_string, in signature order with padding seventh and
    // ttl last. An argument sent as "007" therefore shows as 7.
    bool AddTTLGroupFromText(std::string const& group_to_follow, std::string const& groupname, std::string const& text,
                             std::string const& textdesign, std::string const& startdesign,
                             std::string const& enddesign, std::string const& textpart, int padding,
                             std::string const& logmsg, std::string const& on_enter, int ttl) override {
        return answer_to("AddTTLGroupFromText",
                         {group_to_follow, groupname, text, textdesign, startdesign, enddesign, textpart,
                          std::to_string(padding), logmsg, on_enter, std::to_string(ttl)});
    }
    bool AddIndependentGroup(std::string const& xml_data) override {
        return answer_to("AddIndependentGroup", {xml_data});
    }
    bool AddGroupAfterCurrent(std::string const& xml_data) override {
        return answer_to("AddGroupAfterCurrent", {xml_data});
    }
    // The out parameter is left as the caller passed it; only the group name is recorded.
    bool GetGroup(std::string const& group_name, boost::shared_ptr<ticker_group_base>&) override {
        return answer_to("GetGroup", {group_name});
    }
    // The element passed in is never filled, whatever answer says.
    bool GetNextElement(TickerElement&) override { return answer_to("GetNextElement", {}); }
    // Always answers an empty name; there is no field to set it.
    std::string GetCurrentGroupName() override { return record("GetCurrentGroupName", {}), std::string(); }
    bool DeleteElement(std::string const& group_name, std::string const& element_key) override {
        return answer_to("DeleteElement", {group_name, element_key});
    }
    bool AddPriorityGroup(std::string const& group_name) override {
        return answer_to("AddPriorityGroup", {group_name});
    }
    // Always 0; tests cannot set a queue size.
    int GetPriorityQueueSize() override { return record("GetPriorityQueueSize", {}), 0; }
    bool DeleteGroup(std::string const& group_name) override { return answer_to("DeleteGroup", {group_name}); }
    // Always an empty list, unlike GetGroups, which answers the settable groups text.
    std::list<std::string> ListGroups() override { return record("ListGroups", {}), std::list<std::string>(); }
    bool ClearGroup(std::string const& group_name) override { return answer_to("ClearGroup", {group_name}); }
    bool GetElement(std::string const& group_name, std::string const& element_key, TickerElement&) override {
        return answer_to("GetElement", {group_name, element_key});
    }
    bool UpdateElement(std::string const& group_name, std::string const& element_data) override {
        return answer_to("UpdateElement", {group_name, element_data});
    }
    bool PutElement(std::string const& group_name, std::string const& element_data) override {
        return answer_to("PutElement", {group_name, element_data});
    }
    bool AddGroupSuperseedCurrent(std::string const& xml_data) override {
        return answer_to("AddGroupSuperseedCurrent", {xml_data});
    }
    bool AddGroupBeforeCurrent(std::string const& xml_data) override {
        return answer_to("AddGroupBeforeCurrent", {xml_data});
    }
    // Eight fields are recorded, with padding sixth; an adapter test expects exactly this count of
    // eight.
    bool RunOnce(std::string const& text, std::string const& design, std::string const& startdesign,
                 std::string const& enddesign, std::string const& textpart, int padding, std::string const& logmsg,
                 std::string const& on_enter) override {
        return answer_to("RunOnce",
                         {text, design, startdesign, enddesign, textpart, std::to_string(padding), logmsg, on_enter});
    }
    bool MoveGroup(std::string const& group_to_move, std::string const& group_to_follow) override {
        return answer_to("MoveGroup", {group_to_move, group_to_follow});
    }
    bool AddGroupFromText(std::string const& group_to_follow, std::string const& groupname, std::string const& text,
                          std::string const& textdesign, std::string const& startdesign, std::string const& enddesign,
                          std::string const& textpart, int padding, std::string const& logmsg,
                          std::string const& on_enter) override {
        return answer_to("AddGroupFromText", {group_to_follow, groupname, text, textdesign, startdesign, enddesign,
                                              textpart, std::to_string(padding), logmsg, on_enter});
    }
    // interval comes first and padding eighth, the order in which the adapter tests expect their
    // conversion errors.
    bool AddIndGroupFromText(int interval, std::string const& groupname, std::string const& text,
                             std::string const& design, std::string const& startdesign, std::string const& enddesign,
                             std::string const& textpart, int padding, std::string const& logmsg,
                             std::string const& on_enter) override {
        return answer_to("AddIndGroupFromText", {std::to_string(interval), groupname, text, design, startdesign,
                                                 enddesign, textpart, std::to_string(padding), logmsg, on_enter});
    }
    // duration sits between logmsg and on_enter, so an argument "5" shows as
    // "...|log|5|enter|exit)".
    bool AddFlipGroupFromText(std::string const& group_to_follow, std::string const& groupname, std::string const& text,
                              std::string const& design, std::string const& textpart, std::string const& logmsg,
                              int duration, std::string const& on_enter, std::string const& on_exit) override {
        return answer_to("AddFlipGroupFromText", {group_to_follow, groupname, text, design, textpart, logmsg,
                                                  std::to_string(duration), on_enter, on_exit});
    }
    bool AddIndFlipGroupFromText(int interval, std::string const& groupname, std::string const& text,
                                 std::string const& design, std::string const& textpart, std::string const& logmsg,
                                 int duration, std::string const& on_enter, std::string const& on_exit) override {
        return answer_to("AddIndFlipGroupFromText", {std::to_string(interval), groupname, text, design, textpart,
                                                     logmsg, std::to_string(duration), on_enter, on_exit});
    }
    // The mode is recorded whatever its value. The operation returns nothing, so any check of
    // "yes" or "no" happens in the caller.
    void SetLoopMode(std::string const& mode) override { record("SetLoopMode", {mode}); }
    void ContinueTicker() override { record("ContinueTicker", {}); }
    void PauseTicker() override { record("PauseTicker", {}); }
    // Returns the groups field unchanged; the adapter tests expect its initial value as the reply
    // text.
    std::string GetGroups() override { return record("GetGroups", {}), groups; }
    std::string GetGroupsWithContent() override { return record("GetGroupsWithContent", {}), groups_with_content; }

    // The calls so far, in order.
    std::vector<std::string> calls;
    // What the bool operations answer.
    bool answer = true;
    // Called (after recording) by every operation when set; may throw.
    std::function<void()> on_call;
    // What GetName returns after recording the call.
    std::string name = "fake";
    // Returned by GetGroups; the adapter tests compare replies with this exact text, trailing
    // newline included.
    std::string groups = "news\nsport\n";
    // Returned by GetGroupsWithContent and checked verbatim by the adapter tests.
    std::string groups_with_content = "news: a b\n";

protected:
    // Arguments are joined without escaping, so an argument that itself contains "|" makes the
    // boundaries ambiguous. For example, {"after", "<group/>"} gives
    // "AddGroupAfterGroup(after|<group/>)", and no arguments give "Flush()".
    void record(std::string const& operation, std::vector<std::string> const& arguments) {
        std::ostringstream call;
        call << operation << "(";
        // The separator goes only before the second and later arguments, so one argument has none:
        // "SetNextGroup(g 1)".
        for (std::size_t i = 0; i < arguments.size(); ++i) call << (i ? "|" : "") << arguments[i];
        call << ")";
        calls.push_back(call.str());
        // Runs after push_back, so a call stays in calls even when on_call throws.
        if (on_call) on_call();
    }
    // Shared by every bool operation, so a single answer value decides all of them at once; a test
    // cannot make one operation succeed and another fail.
    bool answer_to(std::string const& operation, std::vector<std::string> const& arguments) {
        record(operation, arguments);
        return answer;
    }
};
