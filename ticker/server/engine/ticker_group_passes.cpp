// The passes of a TickerGroup: which element comes next, how passes repeat and end, time to
// live, and interval scheduling.
#include "engine/ticker_group.hpp"

#include <iterator>
#include <ostream>

#include "engine/group_clock.hpp"
#include "soul/log/peer_text.hpp"

bool TickerGroup::ShouldShowElement(sharedTickerElement& element) {
    if (subscribed_ && ignore_inactive_) {
        for (element_value const& value : element.values) {
            if (value.first.first == "active") return value.second != "0";
        }
        return true;
    }
    if (!element.IsPriorityElement()) return true;
    element.SetPriorityElement(false);
    return !element.SkipPriorityElement();
}

element_map::iterator TickerGroup::FindNextElement() {
    while (position_ != elements_.end() && !ShouldShowElement(*position_->second)) ++position_;
    if (position_ == elements_.end()) return position_;
    return position_++;
}

element_map::iterator TickerGroup::NextPosition() {
    if (chunking_ <= 0) {
        if (position_ == elements_.end()) return position_;
        return FindNextElement();
    }
    if (elements_.empty() || pass_count_ >= chunking_) return elements_.end();
    // A chunked group continues where it stopped; a position at the end (after a flush, or after
    // the element it stood on went away) starts again from the first element.
    if (position_ == elements_.end()) position_ = elements_.begin();
    const element_map::iterator result = position_;
    ++position_;
    if (position_ == elements_.end()) {
        position_ = elements_.begin();
        if (!ShouldShowElement(*position_->second)) FindNextElement();
    }
    ++pass_count_;
    return result;
}

element_map::iterator TickerGroup::NextPositionWithDuration() {
    if (duration_ < 0) return NextPosition();
    if (marked_for_deletion_ && position_ == elements_.end()) {
        SOUL_LOG(logger_, soul::level::trace) << "was marked for deletion - no more rounds\n";
        return elements_.end();
    }
    if (DurationExpired() && position_ == elements_.end()) {
        SOUL_LOG(logger_, soul::level::trace) << "expired now\n";
        MarkForDeletion();
        return elements_.end();
    }
    const auto rerun = [this] {
        SOUL_LOG(logger_, soul::level::trace) << "rerunning " << soul::peer_text(name_) << "\n";
        position_ = elements_.begin();
    };
    // Within the duration a position at the end (after a flush, or when the element it stood on
    // went away) is the end of a pass like any other: the group reruns at once instead of handing
    // out nothing first.
    if (position_ == elements_.end() && !elements_.empty()) rerun();
    const element_map::iterator result = FindNextElement();
    if (!DurationExpired() && position_ == elements_.end() && !marked_for_deletion_) rerun();
    return result;
}

bool TickerGroup::GetNextElement(TickerElement& element) {
    const element_map::iterator next = NextPositionWithDuration();
    if (next == elements_.end()) return false;
    sharedTickerElement& stored = *next->second;
    element = stored;
    if (element.GetDesign().empty()) element.SetDesign(default_design_);
    if (!has_main_element_ && next == elements_.begin() && element.GetLogMsg().empty()) element.SetLogMsg(name_);
    if (!karvex_name.empty()) element.AddValue("group_name", "control", karvex_name);
    SOUL_LOG(logger_, soul::level::trace) << "Element TTL= " << element.get_time_to_live() << "\n";
    const int time_to_live = stored.get_time_to_live();
    if (time_to_live >= 0) {
        if (time_to_live > 0) stored.set_time_to_live(time_to_live - 1);
        if (stored.get_time_to_live() == 0 && std::next(next) == elements_.end()) alive_ = false;
    }
    return true;
}

bool TickerGroup::HasNextElement() {
    if (IsExhausted()) return false;
    if (duration_ >= 0) {
        if (!DurationExpired() && !marked_for_deletion_) return true;
        if (position_ != elements_.end()) return true;
        SOUL_LOG(logger_, soul::level::trace) << "HasNextElement: is expired... returning false\n";
        MarkForDeletion();
        return false;
    }
    if (chunking_ <= 0) return position_ != elements_.end();
    return pass_count_ < chunking_;
}

bool TickerGroup::IsExhausted() {
    if (!alive_) return true;
    if (!subscribed_ || elements_.empty()) return elements_.empty();
    for (element_map::value_type const& entry : elements_) {
        if (entry.second->is_karvex_added_element && ShouldShowElement(*entry.second)) return false;
    }
    return true;
}

bool TickerGroup::StartRound() {
    pass_count_ = 0;
    pass_start_ = group_clock::now();
    if (elements_.empty()) return false;
    if (chunking_ <= 0) {
        position_ = elements_.begin();
    } else if (first_pass_) {
        first_pass_ = false;
        position_ = elements_.begin();
    }
    return true;
}

bool TickerGroup::IsDue() {
    return IsDueAt(group_clock::now());
}

bool TickerGroup::IsDueAt(std::int64_t now) {
    if (elements_.empty()) return false;
    const std::int64_t interval = interval_;
    if (last_run_ + interval >= now) return false;
    if (interval > 0) {
        // Whole intervals, at least one, until the next slot is no longer in the past.
        const std::int64_t behind = now - (last_run_ + interval);
        last_run_ += ((behind + interval - 1) / interval) * interval;
    }
    return true;
}

bool TickerGroup::DurationExpired() const {
    return group_clock::now() - pass_start_ > static_cast<std::int64_t>(duration_);
}

void TickerGroup::MarkForDeletion() {
    SOUL_LOG(logger_, soul::level::output) << "  Marking '" << soul::peer_text(name_) << "' for deletion.\n";
    marked_for_deletion_ = true;
}

void TickerGroup::MoveToEnd() {
    position_ = elements_.end();
}
