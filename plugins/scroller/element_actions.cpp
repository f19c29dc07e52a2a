#include "element_actions.hpp"

#include "nuvutil/commands.hpp"

ElementActions::ElementActions()
    : delay_("Vellacue", "DELAY"),
      onInsideAction_("Vellacue", "ON_INSIDE_ACTION"),
      onInsideDirector_("Vellacue", "ON_INSIDE_DIRECTOR"),
      onInsideFrom_("Vellacue", "ON_INSIDE_TAG_FROM"),
      onInsideTo_("Vellacue", "ON_INSIDE_TAG_TO"),
      afterDelayAction_("Vellacue", "AFTER_DELAY_ACTION"),
      afterDelayDirector_("Vellacue", "AFTER_DELAY_DIRECTOR"),
      afterDelayFrom_("Vellacue", "AFTER_DELAY_TAG_FROM"),
      afterDelayTo_("Vellacue", "AFTER_DELAY_TAG_TO") {}

bool ElementActions::hasVellacue(const nuvutil::container& c) const {
    nuvutil::function f;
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
    return field.text() ? field.text() : "";
}

bool ElementActions::hasAfterDelayAction(const nuvutil::container& c) {
    read(c, afterDelayAction_);
    return afterDelayAction_.as_int() == 1;
}

void ElementActions::startDelay(const boost::shared_ptr<Element>& element) {
    if (!hasAfterDelayAction(element->container)) return;
    read(element->container, delay_);
    countdown = delay_.as_int();
    counting = false;
}

void ElementActions::startDirector(const nuvutil::container& c, nuvutil::plugin_parameter& director,
                                   nuvutil::plugin_parameter& from, nuvutil::plugin_parameter& to) {
    const std::string name = text(c, director), first = text(c, from), last = text(c, to);
    nuvutil::send_command(nuvutil::object_ref(nuvutil::scene::own()) + "*STAGE*DIRECTOR*" + name + " GOTO_VOLN $" +
                          first + " $" + last);
}

void ElementActions::runOnInside(const boost::shared_ptr<Element>& element) {
    pendingElement_ = element;
    counting = countdown > 0;
    startDirector(element->container, onInsideDirector_, onInsideFrom_, onInsideTo_);
}

void ElementActions::countDown(int fields, ElementSource* source) {
    if (!counting) return;
    countdown -= fields;
    if (countdown > 0) return;
    countdown = 0;
    if (source && source->hasElement()) {
        counting = false;
        runAfterDelay(pendingElement_);
    } else {
        countdown = 1;
    }
}

void ElementActions::runAfterDelay(const boost::shared_ptr<Element>& element) {
    if (element && hasAfterDelayAction(element->container))
        startDirector(element->container, afterDelayDirector_, afterDelayFrom_, afterDelayTo_);
}
