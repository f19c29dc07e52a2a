// TickerControl: one ticker: a carousel of named groups that it hands out one element at a time,
// with priority, run-once, superseding and independent groups, a loop mode, pause and an override
// of the next group; operators edit and steer it, its supplier pulls from it. Loop thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <list>
#include <string>

#include <boost/shared_ptr.hpp>

#include "engine/element_stream.hpp"
#include "engine/text/text_group_builder.hpp"
#include "engine/text/text_group_tables.hpp"
#include "engine/ticker_control_indexes.hpp"
#include "engine/ticker_control_interface.hpp"
#include "engine/ticker_group.hpp"
#include "soul/log/logger_base.hpp"

class KarvexTickerManager;

class TickerControl final : public element_stream, public ticker_control_interface {
public:
    // An empty, unpaused ticker in loop mode "yes". The manager is passed on to every group the
    // ticker creates (it may be empty for a ticker without a data hub); the logger is the ticker's
    // own sub-logger. The ticker raises the notices (as empty_callback and its siblings).
    TickerControl(std::string const& name, boost::shared_ptr<KarvexTickerManager> const& manager,
                  boost::shared_ptr<soul::logger_base> const& logger, bool ignore_inactive_kx_groups,
                  ticker_notices const& notices);
    // Ends the hub subscriptions of all groups, so that none outlives its ticker.
    ~TickerControl();

    TickerControl(TickerControl const&) = delete;
    TickerControl& operator=(TickerControl const&) = delete;

    // element_stream (GetNextElement also serves ticker_control_interface).
    bool GetNextElement(TickerElement& element) override;
    void NotifyEmpty() override;
    std::list<std::string> GetSectionTitles() override;
    bool CurrentGroupHasSection() override;

    // ticker_control_interface.
    std::string GetName() override;
    void SetDesigns(text_map const& designs) override;
    void SetIcons(text_map const& icon_designs, text_map const& icon_commands) override;
    void Flush() override;
    bool MarkGroupForDeletion(std::string const& group_name) override;
    void ClearAll() override;
    bool AddGroupAfterGroup(std::string const& group_to_follow, std::string const& xml_data) override;
    bool AddGroupToRunOncePriorityQueue(std::string const& xml_data) override;
    bool SetNextGroup(std::string const& groupname) override;
    bool AddTTLGroupFromText(std::string const& group_to_follow, std::string const& groupname, std::string const& text,
                             std::string const& textdesign, std::string const& startdesign,
                             std::string const& enddesign, std::string const& textpart, int padding,
                             std::string const& logmsg, std::string const& on_enter, int ttl) override;
    bool AddIndependentGroup(std::string const& xml_data) override;
    bool AddGroupAfterCurrent(std::string const& xml_data) override;
    bool GetGroup(std::string const& group_name, boost::shared_ptr<ticker_group_base>& group) override;
    std::string GetCurrentGroupName() override;
    bool DeleteElement(std::string const& group_name, std::string const& element_key) override;
    bool AddPriorityGroup(std::string const& group_name) override;
    int GetPriorityQueueSize() override;
    bool DeleteGroup(std::string const& group_name) override;
    std::list<std::string> ListGroups() override;
    bool ClearGroup(std::string const& group_name) override;
    bool GetElement(std::string const& group_name, std::string const& element_key, TickerElement& element) override;
    bool UpdateElement(std::string const& group_name, std::string const& element_data) override;
    bool PutElement(std::string const& group_name, std::string const& element_data) override;
    bool AddGroupSuperseedCurrent(std::string const& xml_data) override;
    bool AddGroupBeforeCurrent(std::string const& xml_data) override;
    bool RunOnce(std::string const& text, std::string const& design, std::string const& startdesign,
                 std::string const& enddesign, std::string const& textpart, int padding, std::string const& logmsg,
                 std::string const& on_enter) override;
    bool MoveGroup(std::string const& group_to_move, std::string const& group_to_follow) override;
    bool AddGroupFromText(std::string const& group_to_follow, std::string const& groupname, std::string const& text,
                          std::string const& textdesign, std::string const& startdesign, std::string const& enddesign,
                          std::string const& textpart, int padding, std::string const& logmsg,
                          std::string const& on_enter) override;
    bool AddIndGroupFromText(int interval, std::string const& groupname, std::string const& text,
                             std::string const& design, std::string const& startdesign, std::string const& enddesign,
                             std::string const& textpart, int padding, std::string const& logmsg,
                             std::string const& on_enter) override;
    bool AddFlipGroupFromText(std::string const& group_to_follow, std::string const& groupname, std::string const& text,
                              std::string const& design, std::string const& textpart, std::string const& logmsg,
                              int duration, std::string const& on_enter, std::string const& on_exit) override;
    bool AddIndFlipGroupFromText(int interval, std::string const& groupname, std::string const& text,
                                 std::string const& design, std::string const& textpart, std::string const& logmsg,
                                 int duration, std::string const& on_enter, std::string const& on_exit) override;
    void SetLoopMode(std::string const& mode) override;
    void ContinueTicker() override;
    void PauseTicker() override;
    std::string GetGroups() override;
    std::string GetGroupsWithContent() override;

    // Inserts a parsed group into the carousel after the group named `group_to_follow`, or at the
    // front when that name is empty, and subscribes it at the data hub; the only group of the
    // carousel becomes the current group with a new pass. False when a group of the same name is
    // active ("  Already has group named " on the standard error stream) or the group to follow
    // is not in the ticker (logged at level 20).
    bool InsertGroupAfterGroup(std::string const& group_to_follow, boost::shared_ptr<TickerGroup> const& group);

private:
    // A group is active when a group of that name, not marked for deletion, is in the carousel
    // or among the independent groups.
    bool HasActiveGroup(std::string const& group_name);

    // The carousel group (or the independent group) of that name that is not marked for
    // deletion, or the end of its list.
    group_list::iterator find(std::string const& group_name);
    group_list::iterator find_independent(std::string const& group_name);
    // The position of this very group in the carousel, or the end.
    group_list::iterator position_of(boost::shared_ptr<TickerGroup> const& group);
    // The carousel group or independent group of that name (as GetGroup finds it), or none.
    boost::shared_ptr<TickerGroup> lookup(std::string const& group_name);
    // The group as lookup finds it for an element operation; none, with "<operation> failed:
    // group_name: <name> is not found" logged at level 20.
    boost::shared_ptr<TickerGroup> lookup_for(const char* operation, std::string const& group_name);
    // Reads the element document of an element operation; false, logged at level 20, when it is
    // not well-formed or has no key.
    bool read_element(const char* operation, std::string const& element_data, TickerElement& element);
    // Takes the next element of the group's pass; false when the pass has none left.
    static bool deliver(TickerGroup& group, TickerElement& element);

    // Steps of GetNextElement.
    bool all_exhausted();
    bool run_once_step(TickerElement& element);
    bool independent_step(TickerElement& element);
    void advance(int depth);
    bool take_priority_group();
    group_list::iterator next_position();
    void move_to(group_list::iterator next);
    void delete_candidate(boost::shared_ptr<TickerGroup> const& candidate, int depth);
    group_list::iterator wrap_next(group_list::iterator position);
    group_list::iterator wrap_previous(group_list::iterator position);

    // Removes a carousel group and ends its subscription; the current group, when it is this
    // one, moves on to the next group (none when it was the only one).
    void remove_carousel_group(group_list::iterator position);
    // Removes an independent group and ends its subscription.
    void remove_independent_group(group_list::iterator position);
    // The pass of an independent group has ended: a used-up mortal group or a marked one leaves,
    // any other starts a new pass, which its next due slot shows.
    void end_independent_pass(group_list::iterator position);

    // A group made for a document and read from it; none (with the problem line logged at
    // level 20) when the document does not parse.
    boost::shared_ptr<TickerGroup> parse_group(std::string const& xml_data, const char* problem_line);
    // Inserts into the carousel before the position, subscribes, and makes the only group current.
    group_list::iterator insert_into_carousel(group_list::iterator before, boost::shared_ptr<TickerGroup> const& group);
    // Whether no active group has the name; when one has, the operation's refusal is logged at
    // level 20 ("<operation>: Already has group named <name>"), since its answer says only that it failed.
    bool name_is_free(const char* operation, std::string const& name);
    // Inserts at the front of the independent groups with a new pass; false for an active name,
    // refused as name_is_free says.
    bool insert_independent(const char* operation, boost::shared_ptr<TickerGroup> const& group);
    // A group for text: never interrupted by independent groups while it is current.
    boost::shared_ptr<TickerGroup> make_text_group(std::string const& group_name);
    void fill_text_group(TickerGroup& group, text_group_request const& request);

    boost::shared_ptr<KarvexTickerManager> manager_;
    std::string name_;
    bool ignore_inactive_kx_groups_;
    std::string next_group_name_;
    boost::shared_ptr<soul::logger_base> logger_;
    group_list groups_;
    group_list independent_groups_;
    group_list run_once_groups_;
    // Kept in step with groups_ and independent_groups_.
    group_name_index carousel_names_;
    group_name_index independent_names_;
    due_schedule independent_schedule_;
    std::deque<std::string> priority_queue_;
    group_list::iterator current_;
    group_list::iterator independent_current_;
    group_list::iterator resume_group_;
    text_group_tables tables_;
    std::string loop_mode_;
    bool paused_;
};
