// The editing operations of TickerControl: adding groups from group documents, removing, marking
// and moving groups, editing the elements of a named group, clearing, and the group reports.
#include "engine/ticker_control.hpp"

#include <iostream>
#include <iterator>

#include "engine/element_map.hpp"
#include "soul/log/peer_text.hpp"

namespace {

// A group of that name is in the ticker already. The refusal goes to the standard error stream,
// beside the group document's parse errors, and not to the ticker's logger; the service captures
// that stream into its log.
void report_name_taken(std::string const& name) {
    std::cerr << "  Already has group named " << soul::peer_text(name) << "\n";
}

}  // namespace

// Builds a fresh group and lets ParseXML fill it from the document. On failure the group is
// dropped, problem_line is logged as a failure, and an empty pointer comes back, which every
// caller tests before inserting. The group is made with the ticker's own name_, whereas
// make_text_group passes the caller's group name.
boost::shared_ptr<TickerGroup> TickerControl::parse_group(std::string const& xml_data, const char* problem_line) {
    const boost::shared_ptr<TickerGroup> group =
        make_ticker_group(manager_, name_, logger_, ignore_inactive_kx_groups_);
    if (group->ParseXML(xml_data)) return group;
    SOUL_LOG(logger_, soul::level::failure) << problem_line;
    return boost::shared_ptr<TickerGroup>();
}

// Inserts before `before` (the end position appends), enters the position in carousel_names_ and
// subscribes the group. Only a group that finds the carousel empty, and so is now its sole member,
// becomes current and starts its round; any other waits its turn. List insertion leaves every
// other position valid, so current_ and resume_group_ still point where they did.
group_list::iterator TickerControl::insert_into_carousel(group_list::iterator before,
                                                         boost::shared_ptr<TickerGroup> const& group) {
    const group_list::iterator inserted = groups_.insert(before, group);
    carousel_names_.add(inserted);
    group->Subscribe();
    if (groups_.size() == 1) {
        current_ = inserted;
        group->StartRound();
    }
    return inserted;
}

// True when HasActiveGroup knows no group of that name. A refusal is logged to the ticker's logger
// under the operation's name, unlike report_name_taken, which writes to the standard error stream.
bool TickerControl::name_is_free(const char* operation, std::string const& name) {
    if (!HasActiveGroup(name)) return true;
    SOUL_LOG(logger_, soul::level::failure)
        << operation << ": Already has group named " << soul::peer_text(name) << "\n";
    return false;
}

// Independent groups go to the front of their list, so begin() is the new group's position for
// both indexes, and add_front gives it an order key below every earlier one. A group filed while
// it has no elements is parked, and the first-element callback unparks it; ClearAll clears that
// callback again. Unlike carousel groups, every independent group starts its round at once. When
// the name is taken, false is returned with nothing changed.
bool TickerControl::insert_independent(const char* operation, boost::shared_ptr<TickerGroup> const& group) {
    if (!name_is_free(operation, group->GetName())) return false;
    independent_groups_.push_front(group);
    independent_names_.add(independent_groups_.begin());
    independent_schedule_.add_front(independent_groups_.begin());
    TickerGroup* const added = group.get();
    group->on_first_element([this, added] { independent_schedule_.unpark(*added); });
    group->Subscribe();
    group->StartRound();
    return true;
}

// An empty group_to_follow puts the group at the front; otherwise it goes right after the named
// group, found among groups not marked for deletion. With carousel A, B, C, following B yields A,
// B, X, C. Following C makes std::next the end position, so X is appended. A taken name is
// reported on the standard error stream, a missing group to follow on the logger.
bool TickerControl::InsertGroupAfterGroup(std::string const& group_to_follow,
                                          boost::shared_ptr<TickerGroup> const& group) {
    if (HasActiveGroup(group->GetName())) {
        report_name_taken(group->GetName());
        return false;
    }
    group_list::iterator before = groups_.begin();
    if (!group_to_follow.empty()) {
        const group_list::iterator found = find(group_to_follow);
        if (found == groups_.end()) {
            SOUL_LOG(logger_, soul::level::failure)
                << "AddGroupAfterGroup: Group '" << soul::peer_text(group_to_follow) << "' to follow "
                << soul::peer_text(group->GetName()) << " not in ticker.\n";
            return false;
        }
        before = std::next(found);
    }
    insert_into_carousel(before, group);
    return true;
}

bool TickerControl::AddGroupAfterGroup(std::string const& group_to_follow, std::string const& xml_data) {
    SOUL_LOG(logger_, soul::level::output) << "AddGroupAfterGroup: " << soul::peer_text(group_to_follow) << "\n";
    const boost::shared_ptr<TickerGroup> group = parse_group(xml_data, "  ParseXML problem.\n");
    // The && stops at a failed parse, so nothing is inserted and false comes back.
    return group && InsertGroupAfterGroup(group_to_follow, group);
}

bool TickerControl::AddGroupAfterCurrent(std::string const& xml_data) {
    SOUL_LOG(logger_, soul::level::output) << "AddGroupAfterCurrent\n";
    const boost::shared_ptr<TickerGroup> group = parse_group(xml_data, "ParseXML problem.\n");
    if (!group || !name_is_free("AddGroupAfterCurrent", group->GetName())) return false;
    // current_ is the end position when the carousel is empty, so the group then goes to the
    // front; otherwise it stands right behind the playing group in the list.
    insert_into_carousel(current_ == groups_.end() ? groups_.begin() : std::next(current_), group);
    return true;
}

bool TickerControl::AddGroupBeforeCurrent(std::string const& xml_data) {
    SOUL_LOG(logger_, soul::level::output) << "AddGroupBeforeCurrent\n";
    const boost::shared_ptr<TickerGroup> group = parse_group(xml_data, "  ParseXML problem.\n");
    if (!group || !name_is_free("AddGroupBeforeCurrent", group->GetName())) return false;
    // Inserting before current_ leaves current_ on the group that is playing. With an empty
    // carousel the group goes to the front, and insert_into_carousel makes it current.
    insert_into_carousel(current_ == groups_.end() ? groups_.begin() : current_, group);
    return true;
}

bool TickerControl::AddIndependentGroup(std::string const& xml_data) {
    SOUL_LOG(logger_, soul::level::output) << "AddIndependentGroup\n";
    const boost::shared_ptr<TickerGroup> group = parse_group(xml_data, "  ParseXML problem.\n");
    return group && insert_independent("AddIndependentGroup", group);
}

// The new group is placed right after the interrupted one. It takes over only when that group is
// not itself superseding: then resume_group_ remembers the interrupted group, and the new group
// becomes current and starts its round. When a superseding group is already playing, the newcomer
// waits behind it and resume_group_ is left as it was. With an empty carousel,
// insert_into_carousel has already made it current. The superseding mark is set in every case,
// after any round start.
bool TickerControl::AddGroupSuperseedCurrent(std::string const& xml_data) {
    SOUL_LOG(logger_, soul::level::output) << "AddGroupSuperseedCurrent:\n";
    const boost::shared_ptr<TickerGroup> group = parse_group(xml_data, "ParseXML problem.\n");
    if (!group || !name_is_free("AddGroupSuperseedCurrent", group->GetName())) return false;
    const group_list::iterator interrupted = current_;
    const group_list::iterator inserted =
        insert_into_carousel(interrupted == groups_.end() ? groups_.begin() : std::next(interrupted), group);
    if (interrupted != groups_.end() && !(*interrupted)->superseding()) {
        // The interrupted group goes on where it stopped once the superseding group has ended.
        resume_group_ = interrupted;
        current_ = inserted;
        group->StartRound();
    }
    group->set_superseding();
    return true;
}

// Unlike the other add operations this one logs no output line, and a taken name goes to the
// standard error stream. Groups queued behind the front are subscribed at once but not started
// here.
bool TickerControl::AddGroupToRunOncePriorityQueue(std::string const& xml_data) {
    const boost::shared_ptr<TickerGroup> group = parse_group(xml_data, "  ParseXML problem.\n");
    if (!group) return false;
    if (HasActiveGroup(group->GetName())) {
        report_name_taken(group->GetName());
        return false;
    }
    run_once_groups_.push_back(group);
    group->Subscribe();
    if (run_once_groups_.size() == 1) {
        // At the front of the queue: its pass starts now.
        group->StartRound();
    }
    return true;
}

// On a miss, `group` is left as it was and false is returned; on a hit the TickerGroup is handed
// out as its ticker_group_base.
bool TickerControl::GetGroup(std::string const& group_name, boost::shared_ptr<ticker_group_base>& group) {
    const boost::shared_ptr<TickerGroup> found = lookup(group_name);
    if (!found) return false;
    group = found;
    return true;
}

// Logs the miss under the operation's name and passes the empty pointer on, so callers need only
// test the result.
boost::shared_ptr<TickerGroup> TickerControl::lookup_for(const char* operation, std::string const& group_name) {
    const boost::shared_ptr<TickerGroup> group = lookup(group_name);
    if (!group)
        SOUL_LOG(logger_, soul::level::failure)
            << operation << " failed: group_name: " << soul::peer_text(group_name) << " is not found\n";
    return group;
}

// A document that parses but yields an empty key (GetIndex) is refused like a malformed one, so no
// keyless element reaches a group.
bool TickerControl::read_element(const char* operation, std::string const& element_data, TickerElement& element) {
    if (element.parse_element_xml(element_data) && !element.GetIndex().empty()) return true;
    SOUL_LOG(logger_, soul::level::failure)
        << operation << " failed: the element document has no key or is not well-formed\n";
    return false;
}

bool TickerControl::PutElement(std::string const& group_name, std::string const& element_data) {
    SOUL_LOG(logger_, soul::level::output) << "PutElement: " << soul::peer_text(group_name) << "\n";
    const boost::shared_ptr<TickerGroup> group = lookup_for("PutElement", group_name);
    TickerElement element;
    // Evaluation order matters: with no such group the document is never parsed, and a document
    // that fails read_element never reaches AddElement. The result is AddElement's own verdict.
    return group && read_element("PutElement", element_data, element) && group->AddElement(element);
}

bool TickerControl::UpdateElement(std::string const& group_name, std::string const& element_data) {
    SOUL_LOG(logger_, soul::level::output) << "UpdateElement: " << soul::peer_text(group_name) << "\n";
    const boost::shared_ptr<TickerGroup> group = lookup_for("UpdateElement", group_name);
    TickerElement element;
    // Same order as PutElement; whether an element with that key must already exist is up to the
    // group's UpdateElement.
    return group && read_element("UpdateElement", element_data, element) && group->UpdateElement(element);
}

bool TickerControl::DeleteElement(std::string const& group_name, std::string const& element_key) {
    SOUL_LOG(logger_, soul::level::output)
        << "DeleteElement: " << soul::peer_text(group_name) << "," << soul::peer_text(element_key) << "\n";
    const boost::shared_ptr<TickerGroup> group = lookup_for("DeleteElement", group_name);
    // The key is passed on unparsed; false means either no such group or a refusal by the group's
    // DeleteElement.
    return group && group->DeleteElement(element_key);
}

bool TickerControl::GetElement(std::string const& group_name, std::string const& element_key, TickerElement& element) {
    const boost::shared_ptr<TickerGroup> group = lookup_for("GetElement", group_name);
    // element is filled only when the group is found, and then only by the group's GetElement.
    return group && group->GetElement(element_key, element);
}

bool TickerControl::ClearGroup(std::string const& group_name) {
    SOUL_LOG(logger_, soul::level::output) << "ClearGroup: " << soul::peer_text(group_name) << "\n";
    const boost::shared_ptr<TickerGroup> group = lookup_for("ClearGroup", group_name);
    if (!group) return false;
    // Returns true whenever the group exists; the group itself stays in its list.
    group->ClearGroup();
    return true;
}

bool TickerControl::DeleteGroup(std::string const& group_name) {
    SOUL_LOG(logger_, soul::level::output) << "DeleteGroup: " << soul::peer_text(group_name) << "\n";
    if (group_name.empty()) {
        SOUL_LOG(logger_, soul::level::failure) << "DeleteGroup failed, group_name =''  \n";
        return false;
    }
    // Every queued mention of the name leaves priority_queue_ first, even when no group of that
    // name is then found: for A, {"A","B","A"} becomes {"B"}. The carousel is then searched before
    // the independent groups, and only a group not marked for deletion is found there. Run-once
    // groups are not searched.
    for (std::deque<std::string>::iterator it = priority_queue_.begin(); it != priority_queue_.end();) {
        if (*it == group_name)
            it = priority_queue_.erase(it);
        else
            ++it;
    }

    const group_list::iterator found = find(group_name);
    if (found != groups_.end()) {
        // Held across the advance, which may itself remove the group.
        const boost::shared_ptr<TickerGroup> group = *found;
        // resume_group_ must not keep the position that is about to be erased.
        if (resume_group_ == found) resume_group_ = groups_.end();
        if (current_ == found) {
            // The only group leaves an empty carousel; advancing would wrap onto the group itself
            // (raising at_end, and pausing a ticker in loop mode "no").
            if (groups_.size() == 1)
                current_ = groups_.end();
            else
                advance(0);
        }
        // Found again by identity rather than reusing found, which the advance may have
        // invalidated; position_of also finds a marked group.
        const group_list::iterator still = position_of(group);
        if (still != groups_.end()) remove_carousel_group(still);
        return true;
    }

    const group_list::iterator independent = find_independent(group_name);
    if (independent != independent_groups_.end()) {
        remove_independent_group(independent);
        return true;
    }
    return false;
}

// Groups that are not playing are removed at once. The playing one, whether current in the
// carousel or among the independent groups, and any other group that lookup finds, is only marked
// so that it can finish. From then on the name indexes' find and ListGroups pass over it. The call
// fails only when lookup finds nothing.
bool TickerControl::MarkGroupForDeletion(std::string const& group_name) {
    SOUL_LOG(logger_, soul::level::output) << "MarkGroupForDeletion: " << soul::peer_text(group_name) << "\n";
    const group_list::iterator found = find(group_name);
    if (found != groups_.end() && found != current_) {
        SOUL_LOG(logger_, soul::level::output)
            << "TickerControl::MarkGroupForDeletion, deleting immediately: " << soul::peer_text(group_name) << "\n";
        remove_carousel_group(found);
        return true;
    }
    const group_list::iterator independent = find_independent(group_name);
    if (independent != independent_groups_.end() && independent != independent_current_) {
        remove_independent_group(independent);
        return true;
    }
    const boost::shared_ptr<TickerGroup> shown = lookup(group_name);
    if (!shown) {
        SOUL_LOG(logger_, soul::level::failure)
            << "MarkGroupForDeletion failed: group_name: " << soul::peer_text(group_name) << " is not found\n";
        return false;
    }
    shown->MarkForDeletion();
    SOUL_LOG(logger_, soul::level::output)
        << "TickerControl::MarkGroupForDeletion, marking for deletion: " << soul::peer_text(group_name) << "\n";
    return true;
}

// Both names are resolved among groups not marked for deletion, and a miss returns false without a
// log line. An empty group_to_follow moves the group to the front. Naming the group itself leaves
// it in place, since splicing an element before its own successor changes nothing. carousel_names_
// needs no update because positions stay the same.
bool TickerControl::MoveGroup(std::string const& group_to_move, std::string const& group_to_follow) {
    SOUL_LOG(logger_, soul::level::output)
        << "MoveGroup: " << soul::peer_text(group_to_move) << ", " << soul::peer_text(group_to_follow) << "\n";
    const group_list::iterator moved = find(group_to_move);
    if (moved == groups_.end()) return false;
    group_list::iterator before = groups_.begin();
    if (!group_to_follow.empty()) {
        const group_list::iterator follow = find(group_to_follow);
        if (follow == groups_.end()) return false;
        before = std::next(follow);
    }
    // Splicing keeps every position valid, so the current and held groups follow the move.
    groups_.splice(before, groups_, moved);
    return true;
}

void TickerControl::ClearAll() {
    SOUL_LOG(logger_, soul::level::output) << "ClearAll\n";
    // Every group's subscription ends with it, wherever it stood.
    for (group_list* list : {&groups_, &independent_groups_, &run_once_groups_}) {
        for (boost::shared_ptr<TickerGroup> const& group : *list) group->Unsubscribe();
    }
    // The first-element callbacks are cleared before the lists are emptied, since each holds a
    // pointer to its group and to this ticker. current_, resume_group_ and independent_current_
    // are then reset to the end positions of the emptied lists, because their old positions no
    // longer exist.
    for (boost::shared_ptr<TickerGroup> const& group : independent_groups_) group->on_first_element(nullptr);
    groups_.clear();
    independent_groups_.clear();
    run_once_groups_.clear();
    carousel_names_.clear();
    independent_names_.clear();
    independent_schedule_.clear();
    current_ = groups_.end();
    resume_group_ = groups_.end();
    independent_current_ = independent_groups_.end();
    // supplier_ is optional; when present it is flushed after the groups are gone.
    if (supplier_) supplier_->flush();
}

// Carousel names come first, leaving out groups marked for deletion, then every independent
// group's name, marked or not; run-once groups are not listed.
std::list<std::string> TickerControl::ListGroups() {
    std::list<std::string> names;
    for (boost::shared_ptr<TickerGroup> const& group : groups_) {
        if (!group->marked_for_deletion()) names.push_back(group->GetName());
    }
    for (boost::shared_ptr<TickerGroup> const& group : independent_groups_) names.push_back(group->GetName());
    return names;
}

// Carousel groups only, one name per line ending in "\n", with marked groups included.
std::string TickerControl::GetGroups() {
    std::string text;
    for (boost::shared_ptr<TickerGroup> const& group : groups_) text += group->GetName() + "\n";
    return text;
}

// One block per carousel group, with "\r\n" line ends: the name, a dashed rule, one "|"-prefixed
// line per element in element_map order, then an empty line. Marked groups are included.
std::string TickerControl::GetGroupsWithContent() {
    std::string text;
    for (boost::shared_ptr<TickerGroup> const& group : groups_) {
        text += group->GetName() + "\r\n";
        text += "-------------------------------------------\r\n";
        for (element_map::value_type const& entry : group->get_elements())
            text += "|" + entry.second->ToLogText() + "\r\n";
        text += "\r\n";
    }
    return text;
}
