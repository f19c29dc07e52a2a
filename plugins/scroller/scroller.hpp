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
struct scroller_slots {
    nuvutil::parameter_slot user_data, source, show_advanced, layer, mode, direction, width, height, speed, minSpacing,
        padding, flipInterval, shouldRetireInterval, shouldRetireError, showBounds, active, preload_cache,
        trigger_director;
};
extern scroller_slots registered_slots;
// Registers the plug-in, its parameters, buttons and information text; the last call's result.
int register_scroller();

class Scroller : public Plugin, private group_owner {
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

    ScrollGroup& current_group() { return *current_; }
    ScrollGroup& other_group() { return *other_; }
    std::size_t cached_copies() const { return cache_.size(); }
    bool in_design_map(const std::string& name) const { return designs_.count(name) != 0; }

private:
    void triggerStep();
    void step();
    void scanDesigns(const nuvutil::container& c, const std::string& suffix);
    void preloadDesigns(const nuvutil::container& c);
    std::string text(const nuvutil::parameter_slot& slot) const;

    // group_owner
    group_parameters parameters() override;
    std::string source_text() override { return text(registered_slots.source); }
    ElementSource* source() override { return source_.get(); }
    boost::shared_ptr<Element> take_cached(const std::string& design) override;
    void give_back(const boost::shared_ptr<Element>& element) override;
    bool has_actions(const nuvutil::container& c) override { return actions_.hasVellacue(c); }
    void startDelay(const boost::shared_ptr<Element>& element) override { actions_.startDelay(element); }
    void runOnInside(const boost::shared_ptr<Element>& element) override { actions_.runOnInside(element); }
    void add_design(const std::string& name, const nuvutil::container& c) override { designs_[name] = c.id(); }
    nuvutil::container cache_container() override { return cache_container_; }
    void reportError(const std::string& text) override;

    ElementActions actions_;
    void* block_;
    std::unique_ptr<ElementSource> source_;
    std::multimap<std::string, boost::shared_ptr<Element>> cache_;
    std::map<std::string, int> designs_;
    nuvutil::container cache_container_;
    bool triggered_ = false;
    int trigger_attempts_ = 0;
    int last_retrace_ = 0;
    std::unique_ptr<ScrollGroup> current_;
    std::unique_ptr<ScrollGroup> other_;
};
