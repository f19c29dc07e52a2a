/*
 * Builds, moves and retires the elements of one scroll group. The constructor wires a seven-state
 * machine whose current state runs once per processField: idle starts an element through
 * createElement, and the following states copy it, apply its properties, show it and, when
 * scrolling, place it behind the previous element before returning to idle. scroll shifts the
 * whole group container along its axis each field, while insertPoint_ tracks in group coordinates
 * where the next element goes. Elements come from the owner's cache or from a copy of a design,
 * and return to the cache when retired, cleared or abandoned.
 */
#include "scroll_group.hpp"

#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>

#include "element_copy.hpp"
#include "nuvutil/commands.hpp"

namespace {

void set_position(const nuvutil::container& c, float x, float y, float z) {
    nuvutil::position::of(c).set(x, y, z);
}

}  // namespace

ScrollGroup::ScrollGroup() {
    const auto add_state = [this](build_state id, boost::function<void()> action) {
        machine_.add_state(boost::shared_ptr<soul::fsm::state>(new soul::fsm::state(id, std::move(action))));
    };
    // Each state built with step does nothing in its field except advance the machine to the next
    // state.
    const auto step = [this](build_state to) { return [this, to] { machine_.goto_state(to); }; };
    add_state(element_started, step(element_copied));
    add_state(element_copied, step(applying_properties));
    add_state(applying_properties, [this] {
        // Without properties or a source the state still advances, so the element goes on
        // unstyled.
        if (properties_ && owner_->source()) properties_->applyProperties(*owner_->source(), *building_);
        machine_.goto_state(properties_applied);
    });
    add_state(properties_applied, step(showing));
    add_state(showing, [this] {
        building_->container.set_active(1);
        // From here the element is among the shown ones, so retiring and clear take care of it
        // rather than abandonElement.
        elements_.push_back(building_);
        machine_.goto_state(placing);
    });
    add_state(placing, [this] {
        // Flipping elements are not placed: feedFlipping puts each one at the group origin.
        if (mode_ == scroll_mode::scrolling) placeElement();
        machine_.goto_state(idle);
    });
    add_state(idle, [this] {
        ready_ = true;
        // ready_ marks that the last started element has gone through every state.
        retireElements();
        if (feeding_) {
            if (mode_ == scroll_mode::flipping)
                feedFlipping();
            else
                feedScrolling();
        }
    });
    // The forward chain element_started to idle, and idle back to element_started, carry no
    // action.
    for (int from = element_started; from < idle; ++from) machine_.add_transition(from, from + 1, {});
    machine_.add_transition(idle, element_started, {});
    // Up to showing the element is not yet among the shown ones: leaving early hands it back.
    for (int from = element_started; from <= showing; ++from)
        machine_.add_transition(from, idle, [this] { abandonElement(); });
    // The idle-to-idle loop lets init and clear call goto_state(idle) while already idle, which
    // would otherwise throw for lack of a transition.
    machine_.add_transition(idle, idle, {});
    // Starting idle gives processField a current state even before init.
    machine_.reset_state(idle);
    // A fire-and-forget command: whether a reply comes is the host's.
    const char* reply = nullptr;
    _api__kolvane_send_command("0 MAIN*CONFIGURATION*FONT_CODE GET", &reply);
    hostFontDefault_ = reply != nullptr && std::string(reply) == "DEFAULT";
}

void ScrollGroup::init(group_owner& owner) {
    owner_ = &owner;
    // The properties are made at the first init only; later inits keep the ones made with the
    // first owner.
    if (!properties_) properties_.reset(new element_properties(owner, hostFontDefault_));
    const group_owner::group_parameters p = owner.parameters();
    retireInterval_ = p.shouldRetireInterval;
    mode_ = p.mode;
    groupCreated_ = false;
    // Registered direction 0 Left, 1 Right, 2 Up, 3 Down becomes direction_ 1, -1, -2, 2; sign()
    // then divides vertical values by 2, so Up gives -1 and Down 1 along y.
    switch (p.direction) {
    case 1: direction_ = -1; break;
    case 2: direction_ = -2; break;
    case 3: direction_ = 2; break;
    default: direction_ = 1; break;
    }
    vertical_ = direction_ == 2 || direction_ == -2;
    offsetX_ = offsetY_ = 0;
    if (mode_ == scroll_mode::scrolling) {
        resetInsertPoint();
    } else {
        insertPoint_.x = insertPoint_.y = 0;
    }
    // From a state up to showing this fires the abandoning transition, from placing a plain one,
    // and from idle the idle loop.
    machine_.goto_state(idle);
    // One below the largest int: the first feedFlipping raises it to that largest value, which
    // reaches any interval, so the first flip comes at once.
    flipCounter_ = 2147483646;
    elements_.clear();
    insidePending_.clear();
    createGroup();
}

void ScrollGroup::createGroup() {
    // An existing, still valid group container is reused.
    if (groupCreated_ && container_.valid()) return;
    nuvutil::container own = nuvutil::container::own();
    nuvutil::container first = own;
    first.level_down();
    nuvutil::container added;
    // The group goes after the first child of the plug-in's own container, or, when there is no
    // child, below the cleared own container.
    if (first.valid()) {
        first.add_after(added);
    } else {
        own.delete_under();
        own.add_below(added);
    }
    container_ = added;
    _api__gui_container_set_open(container_.id(), 0);
    // Failure is only logged; createElement checks the container before using it.
    if (!container_.valid()) std::clog << "scroller: unable to create group\n";
    container_.set_name("SrcGrp");
    set_position(container_, 0, 0, 0);
    groupCreated_ = true;
}

void ScrollGroup::reportError(const std::string& text) {
    unsigned char on_air = 0;
    _api__kolvane_get_is_on_air(&on_air);
    // Messages are shown only while the host is not on air.
    if (!on_air) _api__gui_send_error_msg(text.c_str());
}

void ScrollGroup::processField(bool feeding) {
    // Stored for the idle action, which reads it during run_current.
    feeding_ = feeding;
    machine_.run_current();
    // In flipping mode this also runs outside idle, so the previous element leaves in the field
    // the new one is queued by showing.
    if (mode_ == scroll_mode::flipping) retireElements();
}

void ScrollGroup::put_back(const boost::shared_ptr<Element>& element) {
    element->container.set_active(0);
    // Deactivated before it goes back, so a cached copy is not shown.
    owner_->give_back(element);
}

void ScrollGroup::abandonElement() {
    // Nothing is handed back for a fresh Element whose container was never filled.
    if (!building_ || !building_->container.valid()) return;
    building_->onExit.clear();
    put_back(building_);
}

void ScrollGroup::clear() {
    resetInsertPoint();
    machine_.goto_state(idle);
    while (!elements_.empty()) {
        elements_.front()->onExit.clear();
        put_back(elements_.front());
        elements_.pop_front();
    }
}

void ScrollGroup::feedFlipping() {
    ++flipCounter_;
    int interval = owner_->parameters().flipInterval;
    // Example: flipInterval 500 flips every 500 feeds; a newest element with duration 120 makes it
    // every 120.
    if (!elements_.empty() && elements_.back()->duration != 0) interval = elements_.back()->duration;
    if (flipCounter_ >= interval) {
        flipCounter_ = 0;
        insertPoint_.x = insertPoint_.y = 0;
        createElement();
    }
}

bool ScrollGroup::createElement() {
    // The newest element's onInside commands are sent when the next element starts.
    if (!elements_.empty()) send_commands(elements_.back()->onInside);
    createGroup();
    if (!container_.valid()) return false;
    const group_owner::group_parameters p = owner_->parameters();
    ElementSource* source = owner_->source();
    std::string header;
    if (!source || !source->readHeader(header)) {
        // A stall is reported once until a header is read again.
        if (!stalledReported_) reportError("element source '" + owner_->source_text() + "' stalled.");
        stalledReported_ = true;
        return false;
    }
    stalledReported_ = false;
    // An empty header hands the element back and builds nothing; the machine stays idle.
    if (header.empty()) {
        source->release();
        return false;
    }
    // Entered before the element exists, so an early return to idle finds building_ without a
    // valid container and hands nothing back.
    machine_.goto_state(element_started);
    building_.reset(new Element);
    boost::shared_ptr<Element> cached = owner_->take_cached(header);
    if (cached) {
        building_ = cached;
        move_into_group(building_->container, container_);
    } else {
        // A header that names no design, including one that reads as a host path, leaves a gap.
        nuvutil::container design =
            header.find('*') == std::string::npos ? owner_->findDesign(header) : nuvutil::container();
        if (!design.valid()) {
            reportError("  couldn't find template geom named '" + header + "'");
            // The missing element leaves a gap of 50 fields of travel: at speed 2 the insert point
            // moves 100 units along the direction.
            moveInsertPointForward(50 * p.speed);
            machine_.goto_state(idle);
            source->release();
            return false;
        }
        nuvutil::container copy = copy_into_group(design, container_);
        if (!copy.valid()) {
            std::clog << "scroller: creating geom failed\n";
            source->release();
            machine_.goto_state(idle);
            return false;
        }
        building_->container = copy;
        building_->design = header;
        // The design's parts are collected so that properties can later be applied to them.
        collect_parts(copy, building_->parts, false);
    }
    building_->startX = insertPoint_.x;
    building_->startY = insertPoint_.y;
    building_->minSpacing = p.minSpacing;
    building_->padding = p.padding;
    building_->duration = 0;
    building_->onEnter.clear();
    building_->onInside.clear();
    building_->onExit.clear();
    set_position(building_->container, insertPoint_.x, insertPoint_.y, insertPoint_.z);
    // Cleared until idle runs again and the element is complete.
    ready_ = false;
    return true;
}

boost::shared_ptr<Element> ScrollGroup::copyDesign(const nuvutil::container& design, bool rebuild) {
    return ::copy_design(design, container_, rebuild);
}

void ScrollGroup::resetInsertPoint() {
    const group_owner::group_parameters p = owner_->parameters();
    if (vertical_) {
        offsetY_ = 0;
        insertPoint_.x = 0;
        // The first element starts five fields of travel beyond the region edge it enters from:
        // width 500, speed 1, Left gives x = (5 + 250) * 1 = 255; vertically sign() replaces
        // direction_, which is ±2 there.
        insertPoint_.y = (p.speed * 5 + p.height / 2) * sign();
    } else {
        offsetX_ = 0;
        insertPoint_.y = 0;
        insertPoint_.x = (p.speed * 5 + p.width / 2) * static_cast<float>(direction_);
    }
}

void ScrollGroup::scroll(unsigned fields) {
    if (mode_ != scroll_mode::scrolling) return;
    move(owner_->parameters().speed * static_cast<float>(fields));
    checkInside();
}

void ScrollGroup::move(float distance) {
    float& o = vertical_ ? offsetY_ : offsetX_;
    // Left at speed 1 moves offsetX_ to -1, -2, and so on; only the position coordinate on the
    // group's axis is replaced.
    o -= sign() * distance;
    nuvutil::position position = nuvutil::position::of(container_);
    float x = 0, y = 0, z = 0;
    position.get(x, y, z);
    if (vertical_)
        position.set(x, o, z);
    else
        position.set(o, y, z);
}

void ScrollGroup::moveInsertPointForward(float distance) {
    switch (direction_) {
    case 1: insertPoint_.x += distance; break;
    case -1: insertPoint_.x -= distance; break;
    case 2: insertPoint_.y += distance; break;
    case -2: insertPoint_.y -= distance; break;
    default: reportError("ScrollGroup::moveInsertPointForward: Scroller direction not LEFT/RIGHT/UP/DOWN.");
    }
}

void ScrollGroup::feedScrolling() {
    const group_owner::group_parameters p = owner_->parameters();
    const float s = sign(), e = half_extent(p), o = vertical_ ? offsetY_ : offsetX_;
    float& i = vertical_ ? insertPoint_.y : insertPoint_.x;
    const float far = s * (5 * p.speed + e), near = s * (4 * p.speed + e);
    // o + i is the insert point in region coordinates. Once it has come inside the region's entry
    // edge it is pushed back to four fields of travel beyond that edge; an element starts when it
    // lies within five. Example Left, width 500, speed 1: e 250, near 254, far 255; o + i = 200 is
    // moved to 254 and an element starts, while o + i = 300 waits 45 fields.
    if (s * (o + i) < e) i = near - o;
    if (s * (o + i) <= s * far) createElement();
}

void ScrollGroup::placeElement() {
    if (elements_.empty()) return;
    const boost::shared_ptr<Element>& element = elements_.back();
    float min_x = 0, min_y = 0, min_z = 0, max_x = 0, max_y = 0, max_z = 0, sx = 1, sy = 1, sz = 1;
    _api__container_get_bounding_box(element->container.id(), &min_x, &min_y, &min_z, &max_x, &max_y, &max_z);
    nuvutil::scaling::of(element->container).get(sx, sy, sz);
    const float s = sign();
    if (vertical_) {
        // The element's scaled extent plus padding sets its far edge; the insert point moves by
        // the larger of that and minSpacing. Example horizontal: box 80 wide, scale 1, padding 10,
        // minSpacing 50 gives w 90, so the insert point moves 90 * s.
        const float h = sy * (max_y - min_y) + element->padding;
        element->farY = element->startY + s * h;
        insertPoint_.y += (element->minSpacing > h ? element->minSpacing : h) * s;
    } else {
        const float w = sx * (max_x - min_x) + element->padding;
        element->farX = element->startX + s * w;
        insertPoint_.x += (element->minSpacing > w ? element->minSpacing : w) * s;
    }
    // Only elements carrying actions wait in insidePending_ for their on-inside moment.
    if (owner_->has_actions(element->container)) {
        insidePending_.push_back(element);
        owner_->startDelay(element);
    }
}

void ScrollGroup::checkInside() {
    // Only the front element is checked, so at most one element runs its on-inside actions per
    // call.
    if (insidePending_.empty()) return;
    const boost::shared_ptr<Element> element = insidePending_.front();
    const float v = (vertical_ ? element->farY + offsetY_ : element->farX + offsetX_);
    // The element's far edge, in region coordinates, has crossed the entry edge: with Left and
    // width 500, farX + offsetX_ at most 250.
    if (sign() * v <= half_extent(owner_->parameters())) {
        insidePending_.pop_front();
        owner_->runOnInside(element);
    }
}

void ScrollGroup::retireElements() {
    while (!elements_.empty()) {
        const boost::shared_ptr<Element> oldest = elements_.front();
        if (mode_ == scroll_mode::flipping) {
            if (elements_.size() < 2) return;
        } else {
            const float v = vertical_ ? oldest->farY + offsetY_ : oldest->farX + offsetX_;
            // Scrolling elements leave once their far edge has passed the opposite edge, s * v at
            // or below -e; the oldest goes first and the loop stops at the first still visible.
            if (sign() * v > -half_extent(owner_->parameters())) return;
        }
        // onExit commands are sent before the element goes back to the cache.
        send_commands(oldest->onExit);
        put_back(oldest);
        elements_.pop_front();
    }
}

bool ScrollGroup::shouldRetire() {
    const float r = static_cast<float>(retireInterval_);
    switch (direction_) {
    // Example r = -1500: a Left group should retire once it has moved more than 1500 units, a
    // Right group when offsetX_ passes 1500.
    case 1: return offsetX_ < r;
    case -1: return offsetX_ > -r;
    case 2: return offsetY_ < r;
    case -2: return offsetY_ > -r;
    }
    std::cout << "Direction error in Scrollerplugin ScrollerGroup::shouldRetire()" << std::endl;
    return false;
}

void ScrollGroup::continueFrom(const ScrollGroup& other) {
    // The other group's insert point, shifted by its offset, is in region coordinates, which are
    // this group's coordinates while its offset is zero.
    offsetX_ = offsetY_ = 0;
    insertPoint_ = other.insertPoint_;
    insertPoint_.x += other.offsetX_;
    insertPoint_.y += other.offsetY_;
}
