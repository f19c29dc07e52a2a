/*
 * Registers the Scroller plug-in's parameters and buttons with the host and drives one instance
 * per parameter block. An instance owns two ScrollGroups, current_ and other_, an element source
 * picked from the "source" parameter, and a cache of idle element copies keyed by design name,
 * from which the groups take copies and to which they return them. Each field it keeps the source
 * open, may act on a pending trigger and, while active, steps both groups once per retrace: scroll
 * them, run the action countdown, swap the groups when the current one should retire, and feed
 * only the current group. reinitialize rebuilds groups, cache and design lookup from the scene.
 */
#include "scroller.hpp"

#include <cstdlib>
#include <exception>
#include <iostream>

#include "nuvutil/commands.hpp"

// Filled once by register_scroller; every instance reads its values from its own block through
// these slots.
scroller_slots registered_slots;

namespace {

const char* const info_text =
    "Scroller 1.6\n"
    "Mode: Select flipping or scrolling elements.\n"
    "Direction: Scrolling direction.\n"
    "Scroll region width: In scrolling mode, the width of the area to\n"
    "    maintain the illusion of uninterrupted scrolling elements.\n"
    "Scroll speed: In scrolling mode, the speed to scroll.\n"
    "Minimum spacing: The minimum spacing between scrolling elements.\n"
    "Padding: The amount of spacing to add to each scrolling element.\n"
    "Flip interval: In flipping mode, the number of frames to wait\n"
    "    between each time the element flips.\n"
    "Show Bounds: Visualize the Scroll region for testing.\n"
    "Active: Scroller will run while active.\n"
    "Preload Cache: Use this on machines without ring-buffer to move\n"
    "    all spike-load related to element creation to the initialization\n"
    "    phase.  Designs named DESIGN_whatever_Xnnn will get nnn\n"
    "    (where nnn is a integer) precreated instances.\n"
    "Trigger Director: Director to be triggered when the Trigger button\n"
    "    is pressed.\n"
    "Reinitialize: Clear current element cache and then perform\n"
    "    initialization\n"
    "Clear: Empty the current on-screen contents of the scroller.\n"
    "Trigger: Triggers the director named in the Trigger Director field\n"
    "    provided that there are elements in queue to be scrolled in.\n"
    "    If no director is specified then the scroller is activated.\n"
    "\n"
    "quellmar scroller plug-in\n";

// The descriptor of this plug-in's own hidden "shouldRetireError" field, shared by all instances.
nuvutil::plugin_parameter& retire_error_field() {
    static nuvutil::plugin_parameter field;
    // Looked up once, on the first call that finds it not yet valid.
    if (!field.valid()) field.set("Scroller", "shouldRetireError");
    return field;
}

bool starts_with(const std::string& text, const std::string& prefix) {
    // A prefix longer than the text compares unequal and so never matches; an empty prefix matches
    // any text.
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

int register_scroller() {
    scroller_slots& s = registered_slots;
    nuvutil::parameter_registrar r;
    koRegisterPlugin("Scroller");
    koRegisterPluginType(1);
    r.register_user_data(s.user_data);
    r.register_string(s.source, "source", "Element source", "", 64, 2048, "", false);
    r.register_bool(s.show_advanced, "show_advanced", "Show advanced", 0, false);
    r.register_string(s.layer, "layer", "Layer", "", 64, 2048, "", false);
    static const char* const modes[] = {"Scrolling", "Flipping", nullptr};
    r.register_radio(s.mode, "mode", "Mode", 0, modes, false);
    static const char* const directions[] = {"Left", "Right", "Up", "Down", nullptr};
    r.register_radio(s.direction, "direction", "Direction", 0, directions, false);
    r.register_float(s.width, "width", "Scroll region width", 500.0f, 1.0f, 100000.0f, false);
    r.register_float(s.height, "height", "Scroll region height", 50.0f, 1.0f, 100000.0f, false);
    r.register_float(s.speed, "speed", "Scroll speed", 1.0f, 0.0f, 100.0f, false);
    r.register_float(s.minSpacing, "minSpacing", "Minimum spacing", 0.0f, 0.0f, 100000.0f, false);
    r.register_float(s.padding, "padding", "Padding", 0.0f, -100000.0f, 100000.0f, false);
    r.register_int(s.flipInterval, "flipInterval", "Flip interval", 500, 1, 100000, false);
    r.register_int(s.shouldRetireInterval, "shouldRetireInterval", "DEBUG: Should retire interval", -1500, -100000, 0,
                   true);
    r.register_string(s.shouldRetireError, "shouldRetireError", "Should retire error string", "", 64, 2048, "", true);
    r.register_bool(s.showBounds, "showBounds", "Show Bounds", 1, false);
    r.register_bool(s.active, "active", "Active", 0, false);
    r.register_bool(s.preload_cache, "preload_cache", "Preload Cache", 1, false);
    r.register_string(s.trigger_director, "trigger_director", "Trigger Director", "", 64, 2048, "A-Za-z0-9", false);
    // The numbers 1 to 4 are the button ids exec_action switches on.
    koRegisterPushButton("reinitialize", "Reinitialize", 1);
    koRegisterPushButton("clear", "Clear", 2);
    koRegisterPushButton("softInit", "Soft Init", 3);
    koRegisterPushButton("trigger", "Trigger", 4);
    koRegisterInfoText("info", info_text);
    return koRegisterUseLOD(0);
}

Scroller::Scroller(void* block) : block_(block), current_(new ScrollGroup), other_(new ScrollGroup) {
    // Errors of reinitialize, including a source failure rethrown after the groups are set up, are
    // shown to the user instead of leaving the constructor.
    try {
        reinitialize();
    } catch (const std::exception& e) {
        _api__gui_send_error_msg(e.what());
    }
}

Scroller::~Scroller() {
    other_.reset();
    current_.reset();
    designs_.clear();
    cache_.clear();
    source_.reset();
}

std::string Scroller::text(const nuvutil::parameter_slot& slot) const {
    const char* t = slot.text_in(block_);
    // A parameter with no text reads as an empty string.
    return t ? t : "";
}

// Read fresh from the block at each call, so parameter edits take effect in the next field.
group_owner::group_parameters Scroller::parameters() {
    const scroller_slots& s = registered_slots;
    group_parameters p;
    p.mode = static_cast<scroll_mode>(s.mode.int_in(block_));
    p.direction = s.direction.int_in(block_);
    p.speed = s.speed.float_in(block_);
    p.width = s.width.float_in(block_);
    p.height = s.height.float_in(block_);
    p.flipInterval = s.flipInterval.int_in(block_);
    p.minSpacing = s.minSpacing.float_in(block_);
    p.padding = s.padding.float_in(block_);
    p.shouldRetireInterval = s.shouldRetireInterval.int_in(block_);
    return p;
}

void Scroller::reportError(const std::string& message) {
    unsigned char on_air = 0;
    _api__kolvane_get_is_on_air(&on_air);
    // Messages are shown only while the host is not on air.
    if (!on_air) _api__gui_send_error_msg(message.c_str());
}

boost::shared_ptr<Element> Scroller::take_cached(const std::string& design) {
    auto found = cache_.find(design);
    if (found == cache_.end()) return nullptr;
    boost::shared_ptr<Element> element = found->second;
    // The entry found is removed, so a copy is handed to one group at a time.
    cache_.erase(found);
    return element;
}

void Scroller::give_back(const boost::shared_ptr<Element>& element) {
    // Filed under the element's design name, where take_cached looks for it.
    cache_.emplace(element->design, element);
}

void Scroller::selectSource() {
    source_.reset();
    // A ticker whose channel cannot be opened yet leaves the Scroller idle; it says why once, and
    // the source opens the channel as soon as it can.
    source_ = make_element_source(text(registered_slots.source),
                                  [](const std::string& reason) { _api__gui_send_error_msg(reason.c_str()); });
}

void Scroller::reinitialize() {
    actions_.reset();
    // A source that cannot be made still lets the groups and caches be set up, so that no field
    // steps a group that was never initialised; its error leaves at the end.
    std::exception_ptr source_failure;
    try {
        selectSource();
    } catch (const std::exception&) {
        source_failure = std::current_exception();
    }
    // Written before the groups' init, which copies this value into their retire interval.
    registered_slots.shouldRetireInterval.write(block_, -900000);
    nuvutil::container own = nuvutil::container::own();
    _api__gui_container_set_open(own.id(), 0);
    // Removes everything under the plug-in's own container, the old groups and cache included,
    // before new ones are created.
    own.delete_under();
    current_->init(*this);
    other_->init(*this);
    cache_.clear();
    nuvutil::container added;
    own.add_below(added);
    if (!added.valid()) std::clog << "unable to create cache group\n";
    cache_container_ = added;
    cache_container_.set_active(0);
    cache_container_.set_name("cache");
    designs_.clear();
    // Returns at once while the group made by init is still valid.
    current_->createGroup();
    if (registered_slots.preload_cache.int_in(block_) != 0) {
        // Containers whose names start with "DESIGN" or with the own container's name followed by
        // "_DESIGN" are preloaded.
        const std::string suffix = nuvutil::get_name(own) + "_DESIGN";
        // Every top-level container from "ROOT" is scanned with its whole subtree.
        for (nuvutil::container top("ROOT"); top.valid(); top.next()) scanDesigns(top, suffix);
    }
    if (source_failure) std::rethrow_exception(source_failure);
}

void Scroller::scanDesigns(const nuvutil::container& c, const std::string& suffix) {
    if (!c.valid()) return;
    // A container without a name is no design or holder, but designs may lie below it.
    std::string name;
    try {
        // A failed name lookup leaves the name empty, which matches no prefix, so only the
        // children are scanned.
        name = nuvutil::get_name(c);
    } catch (const nuvutil::name_lookup_failure&) {}
    // Group containers are skipped with their subtrees, so element copies are not taken as
    // designs.
    if (name == "SrcGrp") return;
    bool preloaded = false;
    if (starts_with(name, "DESIGN") || starts_with(name, suffix)) {
        preloadDesigns(c);
        preloaded = true;
    }
    if (preloaded || starts_with(name, "MATERIAL_") || starts_with(name, "IMAGE_") || starts_with(name, "DESIGN") ||
        starts_with(name, "TARGET_"))
        designs_[name] = c.id();
    nuvutil::container child = c;
    for (child.level_down(); child.valid(); child.next()) scanDesigns(child, suffix);
}

void Scroller::preloadDesigns(const nuvutil::container& c) {
    const std::string name = nuvutil::get_name(c);
    // The count is the number after the last 'X': "DESIGN_ticker_X12" gives 12, while "DESIGN_BOX"
    // gives atoi of "" = 0 and preloads nothing.
    const std::size_t x = name.rfind('X');
    if (x == std::string::npos) return;
    const int count = std::atoi(name.c_str() + x + 1);
    for (int i = 0; i < count; ++i) {
        boost::shared_ptr<Element> copy = current_->copyDesign(c, true);
        // Preloaded copies stay inactive until a group takes them.
        copy->container.set_active(0);
        cache_.emplace(name, copy);
    }
}

nuvutil::container Scroller::findDesign(const std::string& name) {
    auto known = designs_.find(name);
    if (known != designs_.end()) return nuvutil::container(known->second);
    const int found = _api__get_objectid_global(name.c_str(), "", 0);
    // The id the global lookup returns is remembered whether or not it names an object, so the
    // name is not looked up again.
    designs_[name] = found;
    return nuvutil::container(found);
}

void Scroller::exec_action(int button) {
    switch (button) {
    case 1: reinitialize(); break;
    case 2:
        current_->clear();
        other_->clear();
        break;
    case 3:
        // After clear empties both groups, the next flipping feed goes above 999999, past the
        // largest flip interval the parameter allows, and starts an element at once.
        current_->set_flip_counter(999999);
        other_->set_flip_counter(999999);
        current_->clear();
        other_->clear();
        selectSource();
        break;
    case 4:
        // Arms the trigger; triggerStep then gets up to two attempts.
        triggered_ = true;
        trigger_attempts_ = 0;
        break;
    }
}

void Scroller::exec_per_field() {
    // Checked once per field before anything reads the source, as the source requires.
    if (source_) source_->keep_open();
    triggerStep();
    if (registered_slots.active.int_in(block_) != 0) step();
    nuvutil::scene::own().redraw();
}

void Scroller::triggerStep() {
    // The trigger acts only while the Scroller is inactive.
    if (registered_slots.active.int_in(block_) != 0 || !triggered_) return;
    // After two attempts, counted across fields, the trigger stays armed but does nothing until
    // pressed again.
    if (trigger_attempts_ > 1 || !source_) return;
    ++trigger_attempts_;
    std::string header;
    // No element yet: this attempt is spent and the next field tries again.
    if (!source_->readHeader(header)) return;
    if (header.empty()) {
        source_->release();
        return;
    }
    // The element stays at the source for the group to start.
    source_->keep_element();
    triggered_ = false;
    const std::string director = text(registered_slots.trigger_director);
    // Without a director the Scroller activates itself; otherwise the named director is started by
    // command.
    if (director.empty())
        registered_slots.active.write(block_, 1);
    else
        nuvutil::send_command(nuvutil::object_ref(nuvutil::scene::own()) + "*STAGE*DIRECTOR*" + director + " START");
}

void Scroller::step() {
    int retrace = 0;
    _api__kolvane_get_retrace_counter(&retrace);
    // Steps only when the retrace counter has changed, so two calls in one retrace do not scroll
    // twice.
    if (retrace == last_retrace_) return;
    last_retrace_ = retrace;
    if (!current_->initialised() || !other_->initialised()) return;
    current_->scroll(1);
    other_->scroll(1);
    actions_.countDown(1, source_.get());
    // Both conditions below are reported in every field in which they hold.
    if (current_->isReady() && current_->shouldRetire()) {
        if (other_->isEmpty()) {
            // The empty group takes over at the current group's insert point and becomes current,
            // so feeding moves to it while the old group scrolls on and retires its elements.
            other_->continueFrom(*current_);
            std::swap(current_, other_);
        } else {
            const char* message = "should retire but other group is not empty\n";
            std::clog << message;
            nuvutil::plugin_parameter& field = retire_error_field();
            field.set_text(message);
            // The message is also written into the hidden field of the plug-in's geometry.
            nuvutil::geometry::own().set_params(field);
        }
    }
    bool feeding = false;
    if (source_)
        feeding = actions_.countdown() <= 0;
    else
        std::clog << "scroller: No element source.\n";
    current_->processField(feeding);
    // The group that is not current is never fed; it only scrolls, builds on and retires.
    other_->processField(false);
}

void Scroller::new_geom() {
    koNewGeom("Scoller_Area", 2, 0, 0, 0);
    unsigned char on_air = 0;
    _api__kolvane_get_is_on_air(&on_air);
    // The bounds are drawn only off air and while showBounds is on.
    if (!on_air && registered_slots.showBounds.int_in(block_) != 0) {
        const float w = registered_slots.width.float_in(block_) / 2, h = registered_slots.height.float_in(block_) / 2;
        // Six rectangles mark the region: full-height bars 2 wide on the left and right edges, and
        // 10-unit ticks 2 high at the four corners of the top and bottom. Defaults width 500,
        // height 50 give w 250, h 25.
        const float rects[6][4] = {{-w, h, 10 - w, h - 2},   {w - 10, h, w, h - 2},   {-w, h - 2, 2 - w, 2 - h},
                                   {w - 2, h - 2, w, 2 - h}, {-w, 2 - h, 10 - w, -h}, {w - 10, 2 - h, w, -h}};
        for (const auto& r : rects) {
            koNewMesh(1);
            koVertex(r[0], r[1], 0);
            koVertex(r[0], r[3], 0);
            koVertex(r[2], r[1], 0);
            koVertex(r[2], r[3], 0);
        }
    }
    koEndGeom();
}

void Scroller::gui_status() {
    // The advanced parameters are shown or hidden together, following show_advanced.
    const int show = registered_slots.show_advanced.int_in(block_);
    for (const char* name :
         {"layer", "mode", "direction", "height", "minSpacing", "flipInterval", "preload_cache", "trigger_director"})
        nuvutil::send_gui_parameter_show(name, show);
}
