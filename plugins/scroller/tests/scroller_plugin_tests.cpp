#include "design_scene.hpp"
#include "nuv/host.h"
#include "nuv/stand_in.hpp"

#include <boost/test/unit_test.hpp>

#include <algorithm>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The loaded Scroller and a scene: "TICKER" (the plug-in's container) and "Designs" with the
// design "DESIGN_news_X2" holding a text part "txt".
struct plugin_fixture : design_scene {
  int ticker;

  plugin_fixture() : design_scene("DESIGN_news_X2") {
    std::string error;
    BOOST_REQUIRE_EQUAL(nuvhost::load_plugin(SCROLLER_PLUGIN, &error), "Scroller");
    ticker = nuvhost::add_container(scene, "TICKER");
    nuvhost::set_reply("1 MAIN*CONFIGURATION*FONT_CODE GET", "UTF_8");
    nuvhost::set_on_air(false);
  }
  ~plugin_fixture() { nuvhost::reset(); }

  int create(std::map<std::string, std::string> parameters) {
    const int instance = nuvhost::create_instance("Scroller", ticker, parameters);
    BOOST_REQUIRE(instance >= 0);
    return instance;
  }
  std::vector<int> groups() {
    std::vector<int> found;
    for (int c : nuvhost::children_of(ticker))
      if (nuvhost::name_of(c) == "SrcGrp") found.push_back(c);
    return found;
  }
  // The texts of the active copies in the groups.
  std::vector<std::string> shown() {
    std::vector<std::string> texts;
    for (int group : groups())
      for (int copy : nuvhost::children_of(group))
        if (nuvhost::is_active(copy))
          for (int part : nuvhost::children_of(copy))
            texts.push_back(nuvhost::text_field(nuvhost::geometry_of(part), "text"));
    return texts;
  }
};

}  // namespace

BOOST_FIXTURE_TEST_SUITE(scroller_plugin, plugin_fixture)

BOOST_AUTO_TEST_CASE(reinitialisation_makes_two_groups_a_cache_and_preloaded_copies) {
  create({{"source", "(DESIGN_news_X2 (txt,text,hello))"}});
  std::vector<int> children = nuvhost::children_of(ticker);
  BOOST_CHECK_EQUAL(children.size(), 3u);
  BOOST_CHECK_EQUAL(groups().size(), 2u);
  BOOST_CHECK(std::any_of(children.begin(), children.end(), [](int c) {
    return nuvhost::name_of(c) == "cache" && !nuvhost::is_active(c);
  }));
  // The two preloaded copies lie inactive in the current group.
  std::size_t copies = 0;
  for (int g : groups()) copies += nuvhost::children_of(g).size();
  BOOST_CHECK_EQUAL(copies, 2u);
  BOOST_CHECK(shown().empty());
  BOOST_CHECK(nuvhost::the_record().errors.empty());
}

BOOST_AUTO_TEST_CASE(a_flipping_scroller_shows_its_elements_in_turn) {
  create({{"source", "(DESIGN_news_X2 (txt,text,one))(DESIGN_news_X2 (txt,text,two))"},
          {"mode", "Flipping"},
          {"flipInterval", "3"},
          {"active", "1"}});
  nuvhost::step_fields(6);
  BOOST_CHECK(shown() == std::vector<std::string>{"one"});
  nuvhost::step_fields(3 + 6);
  BOOST_CHECK(shown() == std::vector<std::string>{"two"});
  nuvhost::step_fields(3 + 6);
  BOOST_CHECK(shown() == std::vector<std::string>{"one"});
}

BOOST_AUTO_TEST_CASE(a_scrolling_scroller_moves_its_group_every_field) {
  create({{"source", "(DESIGN_news_X2 (txt,text,hello))"}, {"speed", "4"}, {"active", "1"}});
  nuvhost::step_fields(10);
  BOOST_CHECK(!shown().empty());
  bool moved = false;
  for (int g : groups()) moved = moved || nuvhost::position_of(g).at(0) == -40;
  BOOST_CHECK(moved);
}

BOOST_AUTO_TEST_CASE(the_trigger_activates_the_scroller_when_an_element_is_at_hand) {
  const int instance = create({{"source", "(DESIGN_news_X2 (txt,text,hello))"}});
  BOOST_CHECK(nuvhost::press(instance, 4));
  nuvhost::step_fields(1);
  BOOST_CHECK_EQUAL(nuvhost::int_field(instance, "active"), 1);
}

BOOST_AUTO_TEST_CASE(no_source_is_logged_and_failures_stay_behind_the_entry_points) {
  std::ostringstream log;
  std::streambuf* old = std::clog.rdbuf(log.rdbuf());
  const int instance = create({{"active", "1"}, {"preload_cache", "0"}});
  nuvhost::step_fields(2);
  std::clog.rdbuf(old);
  BOOST_CHECK_EQUAL(log.str(), "scroller: No element source.\nscroller: No element source.\n");

  // A part without a name fails the element's build in a field, and a design without a name
  // fails re-initialisation: both texts reach the host's error messages, the entry points return.
  nuvhost::make_nameless(txt);
  nuvhost::set_parameter(instance, "source", "(DESIGN_news_X2)");
  nuvhost::press(instance, 3);
  nuvhost::the_record().errors.clear();
  nuvhost::step_fields(1);
  BOOST_CHECK_EQUAL(nuvhost::the_record().errors.size(), 1u);
  nuvhost::set_parameter(instance, "preload_cache", "1");
  nuvhost::press(instance, 1);
  BOOST_CHECK_EQUAL(nuvhost::the_record().errors.size(), 2u);
  BOOST_CHECK(nuvhost::cleanup(instance));
  nuvhost::step_fields(1);  // no instance in the block any more
}

BOOST_AUTO_TEST_SUITE_END()
