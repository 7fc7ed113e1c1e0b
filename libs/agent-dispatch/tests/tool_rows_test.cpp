// The tool table against what reads it: each row's family is the one the router's order lets
// claim the name, an alias is answered as its tool, a preset or transition column is what the
// family resolves, and a row's marks agree with what the router does with the name.
#include <gtest/gtest.h>

#include <regex>

#include "agent-dispatch/handlers/effect.h"
#include "agent-dispatch/handlers/transition.h"
#include "agent-dispatch/router.h"
#include "agent-dispatch/validation.h"
#include "agent-tools/tool_table.h"
#include "family_test_support.h"

namespace agent_tools {
// A family in a failure message by its place in the router's order.
void PrintTo(Family f, std::ostream* os) { *os << "family " << static_cast<int>(f); }
}  // namespace agent_tools

using namespace agent_dispatch;
using agent_tools::Tool;

namespace {

// The first slot that claims `name`, as dispatch_action asks them.
Slot claimer(std::string_view name, const DispatchContext& c) {
  const RouterSlots& slots = built_slots();
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    if (slots.slots[i] && slots.slots[i](name, c, ActionParams{})) return static_cast<Slot>(i);
  }
  return Slot::Unrouted;
}

}  // namespace

TEST(ToolRows, EachNameIsClaimedByTheFamilyItsRowNames) {
  for (const Tool& t : agent_tools::tools()) {
    if (!t.alias_of.empty()) continue;
    // Claiming goes by the name alone: with a selection or without, the same family answers.
    for (const DispatchContext* c : {&family_test::kSel, static_cast<const DispatchContext*>(nullptr)}) {
      const Slot got = claimer(t.name, c ? *c : DispatchContext{});
      EXPECT_EQ(got, t.family) << t.name;
    }
  }
}

TEST(ToolRows, AnAliasIsAnsweredAsItsTool) {
  for (const Tool& t : agent_tools::tools()) {
    if (t.alias_of.empty()) continue;
    EXPECT_EQ(t.family, Slot::Unrouted) << t.name << ": an alias has the family of its tool";
    const Tool* canonical = agent_tools::find_tool(t.alias_of);
    ASSERT_TRUE(canonical) << t.name << " -> " << t.alias_of;
    EXPECT_TRUE(canonical->alias_of.empty()) << t.alias_of << " is an alias itself";
    EXPECT_NE(canonical->family, Slot::Unrouted) << t.alias_of << " is claimed by no family";
    EXPECT_EQ(family_test::route(std::string(t.name), "{}", family_test::kSel),
              family_test::route(std::string(t.alias_of), "{}", family_test::kSel))
        << t.name;
  }
}

TEST(ToolRows, UnclaimedNamesGetTheRefusalTheirMarksSay) {
  for (const Tool& t : agent_tools::tools()) {
    if (!t.alias_of.empty() || t.family != Slot::Unrouted) continue;
    const std::string reply = family_test::route(std::string(t.name));
    const char* expected = t.has(agent_tools::Registered) ? "is registered but not yet routed" : "Unknown action type";
    EXPECT_NE(reply.find(expected), std::string::npos) << t.name << ": " << reply;
    // A tool that waits for a clip, or whose parameters are checked, is one some family carries out.
    EXPECT_FALSE(t.has(agent_tools::NeedsClip) || t.has(agent_tools::Params)) << t.name;
  }
}

TEST(ToolRows, PresetAndTransitionColumnsAreWhatTheirFamiliesResolve) {
  for (const Tool& t : agent_tools::tools()) {
    if (!t.effect.empty()) {
      EXPECT_EQ(resolve_effect_preset(t.name), t.effect) << t.name;
      EXPECT_TRUE(t.transition.empty()) << t.name;
    }
    if (!t.transition.empty()) {
      EXPECT_EQ(transition_catalogue(t.name, {}), t.transition) << t.name;
      EXPECT_EQ(t.family, Slot::Transition) << t.name;
    }
  }
}

TEST(ToolRows, PageWordsAreOnToolsWhosePlannedStepShowsThem) {
  // The panel words a step by its tool for the compositing setters and the timeline
  // preferences, whose planned action names the tool: words on another tool would never show.
  for (const Tool& t : agent_tools::tools()) {
    if (t.page.empty()) continue;
    // The values the words name: a number where they show a number, text elsewhere.
    json::Value given = json::Value::object();
    const std::string page(t.page);
    static const std::regex hole(R"(\{([#+=]?)([^}]*)\})");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), hole); it != std::sregex_iterator(); ++it) {
      if ((*it)[1].length() && (*it)[1].str() != "=") given[(*it)[2].str()] = 1;
      else given[(*it)[2].str()] = "16:9";
    }
    auto reply = json::parse_value(family_test::route(std::string(t.name), json::to_text(given), family_test::kSel));
    ASSERT_TRUE(reply && reply->contains("planned")) << t.name << ": " << json::to_text(*reply);
    const auto& planned = reply->at("planned");
    const std::string kind = planned.at("kind").get<std::string>();
    EXPECT_TRUE(kind == "setCompositing" || kind == "timelinePref") << t.name << ": " << kind;
    EXPECT_EQ(planned.at("action_type").get<std::string>(), t.name);
  }
}
