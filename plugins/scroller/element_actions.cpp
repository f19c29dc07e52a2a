/*
 * ElementActions reads the director settings of a design's Vellacue function through descriptors
 * bound once, and sends GOTO_VOLN commands to named directors of the plug-in's own scene. Calls
 * follow the element's life: startDelay at placement arms countdown_ from the delay field,
 * runOnInside stores the element, starts the on-inside director and lets the countdown run, and
 * countDown, once per field, fires runAfterDelay when the count reaches zero and the source holds
 * a next element. countdown_, counting_ and pendingElement_ are the state these calls share.
 */
#include "element_actions.hpp"

#include "nuvutil/commands.hpp"

ElementActions::ElementActions()
    : delay_("Vellacue", "DELAY"),
      on_inside_action_("Vellacue", "ON_INSIDE_ACTION"),
      on_inside_director_("Vellacue", "ON_INSIDE_DIRECTOR"),
      on_inside_from_("Vellacue", "ON_INSIDE_TAG_FROM"),
      on_inside_to_("Vellacue", "ON_INSIDE_TAG_TO"),
      after_delay_action_("Vellacue", "AFTER_DELAY_ACTION"),
      after_delay_director_("Vellacue", "AFTER_DELAY_DIRECTOR"),
      after_delay_from_("Vellacue", "AFTER_DELAY_TAG_FROM"),
      after_delay_to_("Vellacue", "AFTER_DELAY_TAG_TO") {}

bool ElementActions::hasVellacue(const nuvutil::container& c) const {
    nuvutil::function f;
    // The answer rests only on whether f is valid after the lookup.
    c.get_function("Vellacue", f);
    return f.valid();
}

bool ElementActions::read(const nuvutil::container& c, nuvutil::plugin_parameter& field) const {
    nuvutil::function f;
    c.get_function("Vellacue", f);
    return f.get_params(field) != 0;
}

std::string ElementActions::text(const nuvutil::container& c, nuvutil::plugin_parameter& field) const {
    read(c, field);
    // A null text becomes an empty string, so start_director can always concatenate it.
    return field.text() ? field.text() : "";
}

bool ElementActions::hasAfterDelayAction(const nuvutil::container& c) {
    read(c, after_delay_action_);
    // Only the value 1 counts as an after-delay action; any other value counts as none.
    return after_delay_action_.as_int() == 1;
}

void ElementActions::startDelay(const boost::shared_ptr<Element>& element) {
    // Without an after-delay action the countdown and counting flag keep whatever they held.
    if (!hasAfterDelayAction(element->container)) return;
    read(element->container, delay_);
    countdown_ = delay_.as_int();
    // Armed but not yet running: with a delay of 50 the countdown holds 50 until runOnInside
    // starts it.
    counting_ = false;
}

void ElementActions::start_director(const nuvutil::container& c, nuvutil::plugin_parameter& director,
                                    nuvutil::plugin_parameter& from, nuvutil::plugin_parameter& to) {
    const std::string name = text(c, director), first = text(c, from), last = text(c, to);
    // With director "D", from "a" and to "b" the command ends in "*STAGE*DIRECTOR*D GOTO_VOLN $a
    // $b".
    nuvutil::send_command(nuvutil::object_ref(nuvutil::scene::own()) + "*STAGE*DIRECTOR*" + name + " GOTO_VOLN $" +
                          first + " $" + last);
}

void ElementActions::runOnInside(const boost::shared_ptr<Element>& element) {
    pendingElement_ = element;
    // Only a positive armed countdown starts counting, so a zero delay never reaches runAfterDelay
    // through countDown.
    counting_ = countdown_ > 0;
    start_director(element->container, on_inside_director_, on_inside_from_, on_inside_to_);
}

void ElementActions::countDown(int fields, ElementSource* source) {
    if (!counting_) return;
    countdown_ -= fields;
    // From 3 with 2 fields per call: 1 is left and the call returns; on the next call -1 is
    // clamped to 0.
    if (countdown_ > 0) return;
    countdown_ = 0;
    if (source && source->hasElement()) {
        counting_ = false;
        runAfterDelay(pendingElement_);
    } else {
        // Counting stays on, so the next advancing field retries, since 1 minus any positive field
        // count is at most zero.
        countdown_ = 1;
    }
}

void ElementActions::runAfterDelay(const boost::shared_ptr<Element>& element) {
    // The element may be null when runOnInside never stored one; the action flag is read again at
    // firing time.
    if (element && hasAfterDelayAction(element->container))
        start_director(element->container, after_delay_director_, after_delay_from_, after_delay_to_);
}
