// ElementActions: the director actions a design's Vellacue function asks for. At an element's
// on-inside moment one director starts at a tag range; after a delay counted in fields another
// one does. While the delay is armed or running the Scroller feeds no new element. Host thread
// only.
#pragma once

#include <boost/shared_ptr.hpp>

#include "element.hpp"
#include "element_source.hpp"
#include "nuvutil/objects.hpp"
#include "nuvutil/plugin_parameter.hpp"

class ElementActions {
public:
    // Binds the descriptors; the host must know the Vellacue plug-in by then to read its fields.
    ElementActions();

    bool hasVellacue(const nuvutil::container& c) const;
    bool hasAfterDelayAction(const nuvutil::container& c);
    // At placement: arms the delay of an element with an after-delay action.
    void startDelay(const boost::shared_ptr<Element>& element);
    // At the on-inside moment: starts the on-inside director and the countdown.
    void runOnInside(const boost::shared_ptr<Element>& element);
    // Once per advancing field. At the end of the delay the after-delay action waits for the
    // source to have an element at hand (no source counts as none).
    void countDown(int fields, ElementSource* source);
    void runAfterDelay(const boost::shared_ptr<Element>& element);
    // Back to idle, as at re-initialisation.
    void reset() {
        counting_ = false;
        countdown_ = 0;
    }

    // The after-delay action's fields left: armed at placement, counted down from the on-inside
    // moment (counting) until the action runs; 1 while it waits for the source.
    bool counting() const { return counting_; }
    int countdown() const { return countdown_; }

private:
    // Reads a Vellacue field of the container into its descriptor; false without the function.
    bool read(const nuvutil::container& c, nuvutil::plugin_parameter& field) const;
    std::string text(const nuvutil::container& c, nuvutil::plugin_parameter& field) const;
    void start_director(const nuvutil::container& c, nuvutil::plugin_parameter& director,
                        nuvutil::plugin_parameter& from, nuvutil::plugin_parameter& to);

    mutable nuvutil::plugin_parameter delay_, on_inside_action_, on_inside_director_, on_inside_from_, on_inside_to_;
    mutable nuvutil::plugin_parameter after_delay_action_, after_delay_director_, after_delay_from_, after_delay_to_;
    boost::shared_ptr<Element> pendingElement_;
    bool counting_ = false;
    int countdown_ = 0;
};
