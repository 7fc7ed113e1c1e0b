// Every name the assistant may propose, through the command, with and without a selection:
// each gets a well-formed reply, and only the names no family serves are unknown.
#include <gtest/gtest.h>

#include <set>

#include "agent-dispatch/router.h"
#include "agent-dispatch/validation.h"
#include "agent-planner/workflow_step.h"
#include "family_test_support.h"

using namespace agent_dispatch;
using family_test::route;

// Gathers names from five tables into one set, so a name listed in several is tried once per pass,
// and a name added to any of them is covered without editing this test.
TEST(Sweep, EveryProposedNameIsAnswered) {
  std::set<std::string> names;
  for (auto n : agent_planner::known_tools()) names.emplace(n);
  for (const auto& r : required_params()) names.emplace(r.tool);
  for (auto n : VALIDATION_EXTRA_TYPES) names.emplace(n);
  for (const auto& [alias, canonical] : ACTION_ALIASES) names.emplace(alias);
  for (auto n : REGISTERED_ACTIONS) names.emplace(n);

  // Compared for equality at the end of each pass, so the test fails both when another name
  // becomes unknown and when one of these gains a family.
  const std::set<std::string> kUnknown = {"insert_ai_broll", "translate_video", "dialogue_scene", "talking_photo",
                                          "animate_photo",   "ai_avatar",       "copy_attributes", "paste_attributes"};
  const std::set<std::string> kCodes = {"ok", "missing_selection", "unsupported", "async_queued", "missing_params"};
  // The cast gives both list entries the type const char*, which the braced range needs. The null
  // pass leaves selectedElementId unset.
  for (const char* selected : {static_cast<const char*>(nullptr), "e1"}) {
    std::set<std::string> unknown;
    for (const auto& name : names) {
      // Built afresh for every name because the call below moves the arguments away.
      AgentDispatchArgs args;
      args.actionType = name;
      if (selected) args.context.selectedElementId = selected;
      const std::string text = agent_dispatch_action(std::move(args));
      auto reply = json::parse_value(text);
      // ASSERT leaves the test here, before the lines below dereference a reply that did not
      // parse.
      ASSERT_TRUE(reply) << name << ": " << text;
      ASSERT_TRUE(reply->is_object()) << text;
      const bool ok = reply->at("ok").get<bool>();
      EXPECT_TRUE(kCodes.count(reply->at("code").get<std::string>())) << text;
      // A plan is present exactly when ok is true, so a refusal never carries one and a success
      // never lacks one.
      EXPECT_EQ(reply->contains("planned"), ok) << text;
      EXPECT_EQ(text.find("registered but not yet routed"), std::string::npos) << text;
      if (text.find("Unknown action type") != std::string::npos) unknown.insert(name);
    }
    EXPECT_EQ(unknown, kUnknown) << (selected ? "with a selection" : "without a selection");
  }
}

TEST(Sweep, RouterOrderForTheLastFamilies) {
  const DispatchContext sel = family_test::ctx("e1");
  // Returns the planned kind, or the message of a refusal, so that an unexpected refusal shows its
  // text in the failed comparison.
  auto kind = [&](const char* name, const char* params = "{}") {
    auto r = *json::parse_value(route(name, params, sel));
    return r.contains("planned") ? r["planned"]["kind"].get<std::string>() : r["message"].get<std::string>();
  };
  EXPECT_EQ(kind("set_pan"), "timelinePref");
  // Only rules out the compositing family; which other answer set_volume gets is left open here.
  EXPECT_NE(kind("set_volume", R"({"volume":0.5})"), "setCompositing");
  EXPECT_EQ(kind("compress_audio"), "applyAudioEffect");
  EXPECT_EQ(kind("reduce_reverb"), "applyAudioEffect");
  // The exact name selects the automatic grade, while the "adjust_" form below goes to the manual
  // colour adjustment.
  EXPECT_EQ(kind("auto_white_balance"), "autoColorGrade");
  EXPECT_EQ(kind("adjust_auto_white_balance"), "adjustColor");
  EXPECT_EQ(kind("export_markers"), "timelineAsync");
  EXPECT_EQ(kind("set_frame_rate"), "setCompositing");
  // The speed and time tools belong to the last family, not to the generic effects.
  const std::string slow = route("apply_slow_motion", "{}", sel);
  EXPECT_EQ(slow.find("applyEffect"), std::string::npos) << slow;
  EXPECT_EQ(slow.find("Unknown action type"), std::string::npos) << slow;
}
