// ScrollGroup: one container of elements that the Scroller moves through its scroll region. It
// builds its elements one at a time, spread over consecutive fields by a seven-state machine,
// shows and places them, and hands them back to the element cache when they have left the region
// (scrolling) or been replaced (flipping). Host thread only.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>

#include "element.hpp"
#include "element_properties.hpp"
#include "element_source.hpp"
#include "fsm.hpp"
#include "nuvutil/objects.hpp"

// How the groups show their elements: moving through the region, or one at a time in place.
enum class scroll_mode { scrolling = 0, flipping = 1 };

// What a group needs of its Scroller: parameters, source, element cache and element actions.
class group_owner : public property_context {
public:
    struct group_parameters {
        scroll_mode mode = scroll_mode::scrolling;
        int direction = 0;  // 0 Left, 1 Right, 2 Up, 3 Down
        float speed = 0;    // scene units per field
        float width = 0, height = 0;
        int flipInterval = 0;
        float minSpacing = 0, padding = 0;
        int shouldRetireInterval = 0;
    };
    // Read many times a field, so it holds numbers only.
    virtual group_parameters parameters() = 0;
    // The "source" parameter text.
    virtual std::string source_text() = 0;
    // The element source, or null.
    virtual ElementSource* source() = 0;
    // Takes an idle copy of the design out of the element cache; null when there is none.
    virtual boost::shared_ptr<Element> take_cached(const std::string& design) = 0;
    virtual void give_back(const boost::shared_ptr<Element>& element) = 0;
    // Whether the container carries the element-actions plug-in; its delay and on-inside moment.
    virtual bool has_actions(const nuvutil::container& c) = 0;
    virtual void startDelay(const boost::shared_ptr<Element>& element) = 0;
    virtual void runOnInside(const boost::shared_ptr<Element>& element) = 0;

protected:
    ~group_owner() = default;
};

class ScrollGroup {
public:
    struct point {
        float x = 0, y = 0, z = 0;
    };

    // The states of the machine that builds an element, one state per field: an element is started
    // in idle, copied from its design in that field, and complete when idle runs again.
    enum build_state : int {
        element_started = 0,
        element_copied = 1,
        applying_properties = 2,  // the element's properties are applied
        properties_applied = 3,
        showing = 4,  // shown and queued among the group's elements
        placing = 5,  // placed (scrolling)
        idle = 6,     // the group rests: retires elements and, while feeding, starts the next
    };

    ScrollGroup();
    ScrollGroup(const ScrollGroup&) = delete;
    ScrollGroup& operator=(const ScrollGroup&) = delete;

    void init(group_owner& owner);
    // Whether init() ran: only then does the group know its Scroller.
    bool initialised() const { return owner_ != nullptr; }
    void createGroup();
    void scroll(unsigned fields);
    bool isReady() const { return ready_; }
    bool shouldRetire();
    bool isEmpty() const { return elements_.empty(); }
    void continueFrom(const ScrollGroup& other);
    void processField(bool feeding);
    void clear();
    boost::shared_ptr<Element> copyDesign(const nuvutil::container& design, bool rebuild);

    void set_flip_counter(int value) { flipCounter_ = value; }
    int state() const { return machine_.current() ? machine_.current()->id() : -1; }
    bool host_font_default() const { return hostFontDefault_; }
    const nuvutil::container& container() const { return container_; }
    const std::deque<boost::shared_ptr<Element>>& elements() const { return elements_; }
    const point& insertPoint() const { return insertPoint_; }
    float offset() const { return vertical_ ? offsetY_ : offsetX_; }

private:
    bool createElement();
    void abandonElement();
    void reportError(const std::string& text);
    void feedFlipping();
    void feedScrolling();
    void move(float distance);
    void moveInsertPointForward(float distance);
    void resetInsertPoint();
    void placeElement();
    void checkInside();
    void retireElements();
    void put_back(const boost::shared_ptr<Element>& element);
    // The sign of the direction along its axis, and the half extent of the region on that axis.
    float sign() const { return static_cast<float>(vertical_ ? direction_ / 2 : direction_); }
    float half_extent(const group_owner::group_parameters& p) const { return (vertical_ ? p.height : p.width) / 2; }

    scroll_mode mode_ = scroll_mode::scrolling;
    soul::fsm::state_machine machine_;
    int flipCounter_ = 0;
    bool groupCreated_ = false;
    bool ready_ = false;
    int direction_ = 1;
    bool feeding_ = false;
    nuvutil::container container_;
    group_owner* owner_ = nullptr;
    std::deque<boost::shared_ptr<Element>> elements_;
    std::deque<boost::shared_ptr<Element>> insidePending_;
    point insertPoint_;
    float offsetX_ = 0, offsetY_ = 0;
    bool stalledReported_ = false;
    bool vertical_ = false;
    boost::shared_ptr<Element> building_;
    int retireInterval_ = 0;
    // The host answered the group's font-code query, sent when the group was made, with
    // "DEFAULT"; a host that does not answer fire-and-forget commands leaves it false.
    bool hostFontDefault_ = false;
    std::unique_ptr<element_properties> properties_;  // made at init, with the owner
};
