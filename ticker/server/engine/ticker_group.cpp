/*
 * Keeps a group's elements in a map of shared elements keyed by element key, together with a read
 * position. It fills the map from a group document, from single element operations or wholesale
 * from the hub, and manages the hub subscription. ParseXML reads into a group_document seeded with
 * the current settings, copies the settings back only when the read succeeds, and then adds each
 * element through add_element. add_element, DeleteElement, ClearGroup and ReplaceElements all
 * leave position_ on a stored element or at the end. Subscribe and Unsubscribe keep subscription_
 * and subscribed_ together.
 */
#include "engine/ticker_group.hpp"

#include <exception>
#include <ostream>

#include <boost/make_shared.hpp>

#include "engine/group_clock.hpp"
#include "engine/group_document.hpp"
#include "engine/hub/karvex_ticker_manager.hpp"
#include "soul/os/one_line.hpp"
#include "soul/os/utf8.hpp"
#include "soul/log/peer_text.hpp"

TickerGroup::TickerGroup(boost::shared_ptr<KarvexTickerManager> const& manager, std::string const& name,
                         boost::shared_ptr<soul::logger_base> const& logger, bool ignore_inactive)
    : manager_(manager),
      has_main_element_(false),
      logger_(logger),
      ignore_inactive_(ignore_inactive),
      pass_count_(0),
      first_pass_(true),
      marked_for_deletion_(false),
      interval_(1),
      last_run_(group_clock::now()),
      pass_start_(last_run_),
      interruptible_(true),
      ttl_(-1),
      alive_(true),
      subscribed_(false),
      mortal_(false),
      chunking_(0),
      duration_(-1),
      name_(name),
      superseding_(false) {
    // The end of the empty map marks that there is no current element.
    position_ = elements_.end();
}

TickerGroup::~TickerGroup() {
    try {
        Unsubscribe();
    } catch (...) {
        // A destructor lets nothing out; the connector is released with the group either way.
    }
}

boost::shared_ptr<TickerGroup> make_ticker_group(boost::shared_ptr<KarvexTickerManager> const& manager,
                                                 std::string const& name,
                                                 boost::shared_ptr<soul::logger_base> const& logger,
                                                 bool ignore_inactive) {
    // The constructor is private, so a group is only made here and owned by a shared_ptr.
    // Subscribe needs that ownership for shared_from_this.
    return boost::shared_ptr<TickerGroup>(new TickerGroup(manager, name, logger, ignore_inactive));
}

bool TickerGroup::ParseXML(std::string const& document) {
    // The reader starts from the current settings, so attributes the document leaves out keep
    // their values. The group itself changes only after read succeeds.
    group_document read;
    read.name = name_;
    read.chunking = chunking_;
    read.mortal = mortal_;
    read.interval = interval_;
    read.last_run = last_run_;
    read.duration = duration_;
    read.ttl = ttl_;
    read.section = section_;
    read.default_design = default_design_;
    if (!read.read(document, logger_)) return false;

    superseding_ = false;
    name_ = read.name;
    chunking_ = read.chunking;
    mortal_ = read.mortal;
    interval_ = read.interval;
    last_run_ = read.last_run;
    duration_ = read.duration;
    ttl_ = read.ttl;
    section_ = read.section;
    default_design_ = read.default_design;
    // URLs are appended, so reading several documents gathers them all, duplicates included.
    subscribe_urls_.insert(subscribe_urls_.end(), read.subscribe_urls.begin(), read.subscribe_urls.end());
    for (group_document::entry const& entry : read.elements) {
        // has_main_element_ is set only for an element that was actually stored and is marked
        // main.
        if (add_element(entry.element, entry.default_design) && entry.element.IsMainElement()) has_main_element_ = true;
    }

    if (!elements_.empty()) {
        position_ = elements_.begin();
        // With no main element among those read, the first element in map order takes the role.
        if (!has_main_element_) become_main_element(*position_->second);
    }
    return true;
}

void TickerGroup::become_main_element(sharedTickerElement& element) {
    SOUL_LOG(logger_, soul::level::info) << soul::peer_text(name_) << "/" << soul::peer_text(element.GetIndex())
                                         << ": Main Element\n";
    element.SetLogMsg(name_);
    element.SetMainElement(true);
    has_main_element_ = true;
}

bool TickerGroup::AddElement(TickerElement const& element) {
    return add_element(element, default_design_);
}

bool TickerGroup::add_element(TickerElement const& element, std::string const& default_design) {
    if (element.GetIndex().empty()) {
        SOUL_LOG(logger_, soul::level::failure)
            << "Refused an element without key in group '" << soul::peer_text(name_) << "'\n";
        return false;
    }
    const element_map::iterator found = elements_.find(element.GetIndex());
    sharedTickerElement* stored = nullptr;
    if (found == elements_.end()) {
        const boost::shared_ptr<ElementHandler> index =
            manager_ ? manager_->index() : boost::shared_ptr<ElementHandler>();
        // The manager's key index goes with each new element; it is empty when the group has no
        // manager.
        const boost::shared_ptr<sharedTickerElement> added = boost::make_shared<sharedTickerElement>(index, element);
        elements_.insert(std::make_pair(element.GetIndex(), added));
        stored = added.get();
        // A size of 1 right after an insert means the group was empty, so the position moves to
        // the new element and the first-element call runs.
        if (elements_.size() == 1) {
            position_ = elements_.begin();
            if (first_element_arrived_) first_element_arrived_();
        }
    } else {
        stored = found->second.get();
        // An existing element takes the new content in place, so its map entry and anything
        // holding it stay the same.
        stored->assign(element);
    }
    // The incoming element's design is checked, so one without a design gets the default even when
    // it replaces a stored element that had one.
    if (element.GetDesign().empty()) stored->SetDesign(default_design);
    return true;
}

bool TickerGroup::UpdateElement(TickerElement const& element) {
    const element_map::iterator found = elements_.find(element.GetIndex());
    if (found == elements_.end()) return false;
    sharedTickerElement& stored = *found->second;
    // assign overwrites the main flag and the log message, so both are restored for the main
    // element.
    const bool was_main = stored.IsMainElement();
    stored.assign(element);
    if (was_main) {
        stored.SetMainElement(true);
        stored.SetLogMsg(name_);
    }
    return true;
}

bool TickerGroup::DeleteElement(std::string const& key) {
    const element_map::iterator found = elements_.find(key);
    if (found == elements_.end()) return false;
    // When the position stands on the element being erased, it moves on first, so it never refers
    // to an erased entry. A chunked group wraps to the first element. When the last element goes,
    // the position goes to the end.
    if (elements_.size() > 1 && position_ == found) {
        ++position_;
        if (chunking_ != 0 && position_ == elements_.end()) position_ = elements_.begin();
    } else if (elements_.size() == 1) {
        position_ = elements_.end();
    }
    // No other element is made main here.
    if (found->second->IsMainElement()) has_main_element_ = false;
    elements_.erase(found);
    return true;
}

void TickerGroup::ClearGroup() {
    elements_.clear();
    position_ = elements_.end();
}

bool TickerGroup::HasElement(std::string const& key) const {
    return elements_.find(key) != elements_.end();
}

bool TickerGroup::GetElement(std::string const& key, TickerElement& element) {
    const element_map::const_iterator found = elements_.find(key);
    if (found == elements_.end()) return false;
    // The default design is given to the copy only; the stored element keeps its empty design.
    element = *found->second;
    if (element.GetDesign().empty()) element.SetDesign(default_design_);
    return true;
}

std::wstring TickerGroup::GetElementsXml() {
    std::string xml;
    // Each document is wrapped in double quotes and followed by a space. E.g. two elements give
    // "<element…>\n" "<element…>\n" plus a trailing space, then the result is converted to wide
    // text.
    for (element_map::value_type const& entry : elements_) xml += "\"" + entry.second->ToXml() + "\" ";
    return soul::utf8::to_wstring(xml);
}

void TickerGroup::ReplaceElements(element_map& elements) {
    // Elements of the old map not flagged is_karvex_added_element are inserted into the new one
    // before the swap, so the swap leaves the old map in the argument for the caller to discard.
    // The position is looked up again by the key of the old current element: if that key is gone
    // the position ends at the end, and if there was no current element it goes to the first.
    const bool remembered = position_ != elements_.end();
    const bool was_empty = elements_.empty();
    const std::string current_key = remembered ? position_->second->GetIndex() : std::string();
    for (element_map::value_type const& entry : elements_) {
        if (!entry.second->is_karvex_added_element) elements.insert(entry);
    }
    elements_.swap(elements);
    position_ = elements_.begin();
    if (remembered) {
        while (position_ != elements_.end() && position_->second->GetIndex() != current_key) ++position_;
    }
    if (was_empty && !elements_.empty() && first_element_arrived_) first_element_arrived_();
}

void TickerGroup::SetGroupId(std::string const& id) {
    karvex_name = id;
}

void TickerGroup::SetAllTimeToLive(int time_to_live) {
    for (element_map::value_type& entry : elements_) entry.second->set_time_to_live(time_to_live);
}

void TickerGroup::SetAllPriority(bool priority) {
    for (element_map::value_type& entry : elements_) entry.second->SetPriorityElement(priority);
}

void TickerGroup::SetInterval(int seconds) {
    // E.g. last run 1000 and SetInterval(30) give last run 970, so next_due_second is 970 + 30 + 1
    // = 1001.
    last_run_ -= seconds;
    interval_ = seconds;
}

void TickerGroup::AddSubscribeUrl(std::string const& url) {
    subscribe_urls_.push_back(url);
}

bool TickerGroup::Subscribe() {
    // Without URLs nothing is connected and the existing subscription is left alone.
    if (subscribe_urls_.empty()) return true;
    // A second subscription replaces the first, which must not stay connected.
    Unsubscribe();
    try {
        // Thrown into its own catch, so a missing manager is logged and returns false like a
        // refused subscription.
        if (!manager_) throw std::logic_error("the ticker has no data-hub manager");
        subscription_ = manager_->AddManagedGroup(shared_from_this(), subscribe_urls_);
        subscribed_ = true;
        return true;
    } catch (std::exception const& error) {
        SOUL_LOG(logger_, soul::level::failure) << "Subscribe failed: " << soul::one_line(error.what()) << "\n";
        return false;
    }
}

void TickerGroup::Unsubscribe() {
    // Both the flag and the handle must be set; a second call finds the flag false and does
    // nothing.
    if (subscribed_ && subscription_) {
        // Let go of the handle first: it may hold the last reference to what disconnect tears down.
        const boost::shared_ptr<soul::connector_base> subscription = subscription_;
        subscription_.reset();
        subscribed_ = false;
        // disconnect runs on the local copy, after the member has already let go.
        subscription->disconnect();
    }
}
