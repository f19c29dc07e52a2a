// TickerGroup: a named, ordered set of elements that a ticker's carousel schedules as a unit,
// filled from a group document or by element operations, and fed by the data hub when it names
// subscribe URLs. Always held by boost::shared_ptr (make_ticker_group); loop thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <utility>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "engine/element_map.hpp"
#include "engine/ticker_element.hpp"
#include "engine/ticker_group_base.hpp"
#include "soul/net/connector_base.hpp"
#include "soul/log/logger_base.hpp"

class KarvexTickerManager;

class TickerGroup : public ticker_group_base, public boost::enable_shared_from_this<TickerGroup> {
public:
    // Unsubscribes from the data hub.
    ~TickerGroup();

    TickerGroup(TickerGroup const&) = delete;
    TickerGroup& operator=(TickerGroup const&) = delete;

    // Reads a group document into the group: settings from the attributes of `group`, elements
    // added (or replacing those with the same key), section, default design and subscribe URLs.
    // The document is taken whole or not at all: false, with the error on the standard error
    // stream, when it is not well-formed, and the group is then as it was. Elements without a key
    // are refused (logged at level 20). Afterwards the position is the first element, which
    // becomes the main element when there is none.
    bool ParseXML(std::string const& document);

    // Adds the element under its key, or gives the element stored under that key the content of
    // this one (keeping its identity); an empty design becomes the default design. False, with a
    // level-20 line, for an element without a key, which is never stored.
    bool AddElement(TickerElement const& element);
    // Gives the element with that key this content, keeping its main role; false when there is none.
    bool UpdateElement(TickerElement const& element);
    // Removes the element, moving the position on when it stood there; false when there is none.
    bool DeleteElement(std::string const& key);
    // Removes all elements; the position goes to the end.
    void ClearGroup();
    bool HasElement(std::string const& key) const;

    // Slots of ticker_group_base.
    void ReplaceElements(element_map& elements) override;
    void SetGroupId(std::string const& id) override;
    std::wstring GetElementsXml() override;
    // A copy of the element, with the default design when it has none.
    bool GetElement(std::string const& key, TickerElement& element) override;

    void SetAllTimeToLive(int time_to_live);
    void SetAllPriority(bool priority);

    // Passes: the carousel starts a pass with StartRound, then takes elements one at a time while
    // HasNextElement holds. A plain group hands out each element its filter lets through once per
    // pass; a chunked group hands out `chunking` elements per pass and goes on where the last pass
    // stopped; a group with a duration reruns its elements until the duration has passed.

    // Starts a pass (pass count 0, pass start now); false when the group has no elements.
    bool StartRound();
    // Whether the current pass can still hand out an element.
    bool HasNextElement();
    // Copies the next element of the pass into the output, completed for showing (default
    // design, the group name as the first element's log message, the hub group id as a value),
    // and counts down the stored element's time to live; false when the pass has nothing left.
    bool GetNextElement(TickerElement& element);
    // Interval scheduling of independent groups: due once more than the interval has passed since
    // the last run, which then moves on to the latest due slot. A group without elements is never due.
    bool IsDue();
    // IsDue at the time `now`.
    bool IsDueAt(std::int64_t now);
    // The first second at which the group can be due: the one after its last run plus its interval.
    std::int64_t next_due_second() const { return last_run_ + interval_ + 1; }
    // True while the group has no elements, so cannot be due.
    bool without_elements() const { return elements_.empty(); }
    // Has `call` called when the group, without elements until then, takes its first (by
    // AddElement or ReplaceElements): its ticker files it for the independent schedule again. An
    // empty function stops the calls.
    void on_first_element(std::function<void()> call) { first_element_arrived_ = std::move(call); }
    // The group has nothing to show: its last element has used up its time to live, it has no
    // elements, or it is subscribed and no hub element passes its filter.
    bool IsExhausted();
    // The current pass has lasted longer than the duration.
    bool DurationExpired() const;
    // Marks the group to end after its pass.
    void MarkForDeletion();
    // Moves the read position past the last element, skipping the rest of a plain pass; a group
    // within its duration starts its next pass, a chunked group goes on from its first element.
    void MoveToEnd();
    bool alive() const { return alive_; }

    void AddSubscribeUrl(std::string const& url);
    // Subscribes a group that has subscribe URLs through the hub manager (true without URLs).
    // False, with a level-20 line, when the subscription is refused; the group stays usable.
    bool Subscribe();
    // Ends the hub subscription and lets go of its handle.
    void Unsubscribe();

    std::string const& GetName() const { return name_; }
    std::string GetSection() const { return section_; }
    bool interruptible() const { return interruptible_; }
    void set_interruptible(bool interruptible) { interruptible_ = interruptible; }
    bool superseding() const { return superseding_; }
    void set_superseding() { superseding_ = true; }
    bool marked_for_deletion() const { return marked_for_deletion_; }
    bool mortal() const { return mortal_; }
    void set_mortal(bool mortal) { mortal_ = mortal; }
    int get_ttl() const { return ttl_; }
    void set_ttl(int ttl) { ttl_ = ttl; }
    int chunking() const { return chunking_; }
    int duration() const { return duration_; }
    int interval() const { return interval_; }
    std::int64_t last_run() const { return last_run_; }
    std::string const& default_design() const { return default_design_; }
    bool has_main_element() const { return has_main_element_; }
    bool subscribed() const { return subscribed_; }
    std::list<std::string> const& subscribe_urls() const { return subscribe_urls_; }
    element_map& get_elements() { return elements_; }
    element_map::iterator GetCurrentElement() { return position_; }
    // Sets the interval and moves the last run back by it, so that the group is due at once.
    void SetInterval(int seconds);

    // Id of the hub group that feeds this group (SetGroupId); when not empty, every element
    // handed out gets the value ((group_name, control), id).
    std::string karvex_name;

private:
    friend boost::shared_ptr<TickerGroup> make_ticker_group(boost::shared_ptr<KarvexTickerManager> const& manager,
                                                            std::string const& name,
                                                            boost::shared_ptr<soul::logger_base> const& logger,
                                                            bool ignore_inactive);

    TickerGroup(boost::shared_ptr<KarvexTickerManager> const& manager, std::string const& name,
                boost::shared_ptr<soul::logger_base> const& logger, bool ignore_inactive);

    bool add_element(TickerElement const& element, std::string const& default_design);
    // The filter of a pass; it consumes the one-time priority flag of the element.
    bool ShouldShowElement(sharedTickerElement& element);
    // From the position, the first element the filter lets through (the position then stands one
    // past it), or the end.
    element_map::iterator FindNextElement();
    // The element to hand out next, by the chunking rule.
    element_map::iterator NextPosition();
    // The element to hand out next, by the duration rule (NextPosition without a duration).
    element_map::iterator NextPositionWithDuration();
    void become_main_element(sharedTickerElement& element);

    boost::shared_ptr<KarvexTickerManager> manager_;
    bool has_main_element_;
    boost::shared_ptr<soul::connector_base> subscription_;
    boost::shared_ptr<soul::logger_base> logger_;
    bool ignore_inactive_;
    int pass_count_;
    bool first_pass_;
    bool marked_for_deletion_;
    int interval_;
    std::int64_t last_run_;
    std::int64_t pass_start_;
    bool interruptible_;
    std::string section_;
    int ttl_;
    bool alive_;
    bool subscribed_;
    std::list<std::string> subscribe_urls_;
    bool mortal_;
    int chunking_;
    int duration_;
    element_map::iterator position_;
    element_map elements_;
    std::string name_;
    std::string default_design_;
    bool superseding_;
    std::function<void()> first_element_arrived_;  // may be empty
};

// A new group held by a shared pointer: the ticker's hub manager (may be empty for a group that
// is never subscribed), the group's initial name, the ticker's logger and the service option to
// pass over inactive hub elements.
boost::shared_ptr<TickerGroup> make_ticker_group(boost::shared_ptr<KarvexTickerManager> const& manager,
                                                 std::string const& name,
                                                 boost::shared_ptr<soul::logger_base> const& logger,
                                                 bool ignore_inactive);
