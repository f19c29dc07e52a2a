// Scroller: the instance object of the Scroller plug-in. It owns the element source, the two
// scroll groups, the element actions and the caches of designs and idle copies, and drives them
// once per field. Host thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "element_actions.hpp"
#include "nuvutil/registrar.hpp"
#include "scroll_group.hpp"

// The abstract instance object the entry points forward to.
class Plugin {
public:
    virtual ~Plugin() = default;
    virtual void exec_action(int button) = 0;
    virtual void changed_callback(int parameter) = 0;
    virtual void exec_per_field() = 0;
    virtual void new_geom() = 0;
    virtual void gui_status() = 0;
};

// The places of the Scroller's parameters in the instance data block, filled by PLUGIN_INIT.
struct ScrollerSlots {
    nuvutil::parameter_slot userData, source, showAdvanced, layer, mode, direction, width, height, speed, minSpacing,
        padding, flipInterval, shouldRetireInterval, shouldRetireError, showBounds, active, preloadCache,
        triggerDirector;
};
extern ScrollerSlots scrollerSlots;
// Registers the plug-in, its parameters, buttons and information text; the last call's result.
int registerScroller();

class Scroller : public Plugin, private GroupOwner {
public:
    explicit Scroller(void* block);
    ~Scroller() override;

    void exec_action(int button) override;
    void changed_callback(int) override {}
    void exec_per_field() override;
    void new_geom() override;
    void gui_status() override;

    void reinitialize();
    void selectSource();
    nuvutil::container findDesign(const std::string& name) override;

    ScrollGroup& currentGroup() { return *current_; }
    ScrollGroup& otherGroup() { return *other_; }
    std::size_t cachedCopies() const { return cache_.size(); }
    bool inDesignMap(const std::string& name) const { return designs_.count(name) != 0; }

private:
    void triggerStep();
    void step();
    void scanDesigns(const nuvutil::container& c, const std::string& suffix);
    void preloadDesigns(const nuvutil::container& c);
    std::string text(const nuvutil::parameter_slot& slot) const;

    // GroupOwner
    Parameters parameters() override;
    std::string sourceText() override { return text(scrollerSlots.source); }
    ElementSource* source() override { return source_.get(); }
    boost::shared_ptr<Element> takeCached(const std::string& design) override;
    void giveBack(const boost::shared_ptr<Element>& element) override;
    bool hasActions(const nuvutil::container& c) override { return actions_.hasVellacue(c); }
    void startDelay(const boost::shared_ptr<Element>& element) override { actions_.startDelay(element); }
    void runOnInside(const boost::shared_ptr<Element>& element) override { actions_.runOnInside(element); }
    void addDesign(const std::string& name, const nuvutil::container& c) override { designs_[name] = c.id(); }
    nuvutil::container cacheContainer() override { return cacheContainer_; }
    void reportError(const std::string& text) override;

    ElementActions actions_;
    void* block_;
    std::unique_ptr<ElementSource> source_;
    std::multimap<std::string, boost::shared_ptr<Element>> cache_;
    std::map<std::string, int> designs_;
    nuvutil::container cacheContainer_;
    bool triggered_ = false;
    int triggerAttempts_ = 0;
    int lastRetrace_ = 0;
    bool noSourceReported_ = false;
    bool retireBlockedReported_ = false;
    std::unique_ptr<ScrollGroup> current_;
    std::unique_ptr<ScrollGroup> other_;
};
