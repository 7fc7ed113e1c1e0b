/*
 * Checks how the router turns a tool name into a reply: the alias is replaced by its canonical
 * name, the slots are asked in a fixed order, and the first one that returns an outcome decides.
 * The tests swap small stand-alone functions into a RouterSlots table, so the order and the
 * refusals can be seen without depending on what the real families plan. They also pin the two
 * refusal texts and the check that stops a planned editor command holding a non-finite number.
 * Replies are compared as serialized text.
 */
#include <gtest/gtest.h>

#include <set>

#include "agent-dispatch/router.h"

using namespace agent_dispatch;

namespace {
// Dispatches against the given slots and serializes the result. The defaults give empty params and
// a default context, so tools that need a selection are refused.
std::string route_via(const RouterSlots& slots, std::string_view name, const ActionParams& p = {},
                  const DispatchContext& c = {}) {
  return serialize_dispatch_response(dispatch_action(slots, name, p, c));
}
// Uses the standard slot table; the tests that change slots start from their own copy of it or
// from an empty one.
std::string route_via(std::string_view name) { return route_via(built_slots(), name); }

// Test families: each claims one name and says which it saw.
std::optional<HandlerOutcome> claims_split(std::string_view name, const DispatchContext&, const ActionParams&) {
  // An empty optional means "not mine" and lets the router go on to the next slot.
  if (name != "split_clip") return std::nullopt;
  // The refusal repeats the name it received, which shows that an alias such as razor_tool arrives
  // as split_clip.
  return HandlerOutcome::missing_params("early saw " + std::string(name));
}
// Claims any name, so placed in a late slot it shows exactly which names the earlier slots let
// through.
std::optional<HandlerOutcome> claims_everything(std::string_view name, const DispatchContext&, const ActionParams&) {
  return HandlerOutcome::planned(TimelinePref{std::string(name), std::nullopt, {}});
}
// Buries an infinite speed in a batch, so the refusal has to find the value below the top level
// and report its path.
std::optional<HandlerOutcome> plans_bad_command(std::string_view name, const DispatchContext&, const ActionParams&) {
  if (name != "add_text") return std::nullopt;
  editor_protocol::ChangeSpeedParams speed;
  speed.trackId = "t";
  speed.elementId = "e";
  speed.speed = std::numeric_limits<double>::infinity();
  editor_protocol::BatchParams batch;
  batch.commands.push_back(editor_protocol::make_command(speed));
  return HandlerOutcome::planned(EditorCommandAction{editor_protocol::make_command(batch)});
}
// Ignores the name when deciding, so it would answer whatever an earlier slot declines.
std::optional<HandlerOutcome> plans_good_command(std::string_view name, const DispatchContext&, const ActionParams&) {
  editor_protocol::ReverseClipParams reverse;
  reverse.trackId = "t";
  reverse.elementId = "e";
  return HandlerOutcome::planned(EditorCommandAction{editor_protocol::make_command(reverse)},
                                 std::string("planned ") + std::string(name));
}
}  // namespace

// Guards the lookup tables: the set sizes equal the table sizes only when no alias and no
// registered name is listed twice.
TEST(Router, Tables) {
  std::set<std::string_view> aliases, canonical;
  for (const auto& [a, c] : ACTION_ALIASES) {
    aliases.insert(a);
    canonical.insert(c);
  }
  // As many as the tool table holds (its own test counts them), each once.
  EXPECT_EQ(aliases.size(), ACTION_ALIASES.size());
  // With no canonical name also listed as an alias, a single replacement reaches the final name,
  // and chains or cycles cannot arise.
  for (auto c : canonical) EXPECT_FALSE(aliases.count(c)) << c << " is both alias and canonical";
  EXPECT_EQ(std::set<std::string_view>(REGISTERED_ACTIONS.begin(), REGISTERED_ACTIONS.end()).size(),
            REGISTERED_ACTIONS.size());
  EXPECT_EQ(normalize_action_alias("razor_tool"), "split_clip");
  EXPECT_EQ(normalize_action_alias("change_voice"), "apply_voice_changer");
  // Matching is exact: a capital letter or a leading blank means no alias is found, and the name
  // comes back as it was.
  EXPECT_EQ(normalize_action_alias("Razor_tool"), "Razor_tool");
  EXPECT_EQ(normalize_action_alias(" razor_tool"), " razor_tool");
}

// A name nobody claims ends in one of two messages, depending on whether it is in the registered
// table. The cases that answer "No element selected" prove the opposite: a family did claim the
// name.
TEST(Router, TheTwoFinalRefusals) {
  struct Case {
    std::string name;
    std::string reply;
  } cases[] = {
      {"zoom_to_fit", R"({"ok":false,"code":"unsupported","message":"Unknown action type: zoom_to_fit"})"},
      {"", R"({"ok":false,"code":"unsupported","message":"Unknown action type: "})"},
      // Case and blanks are kept: these are different names.
      {" Undo ", R"({"ok":false,"code":"unsupported","message":"Unknown action type:  Undo "})"},
      {"UNDO", R"({"ok":false,"code":"unsupported","message":"Unknown action type: UNDO"})"},
      // Every alias leads to a claimed name.
      {"equalize_audio", R"({"ok":false,"code":"missing_selection","message":"No element selected"})"},
      // An alias of a claimed name is routed under the canonical name.
      {"razor_tool", R"({"ok":false,"code":"missing_selection","message":"No element selected"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(route_via(c.name), c.reply) << c.name;
  // A registered name that no chosen slot claims; the message names the canonical name.
  RouterSlots s = built_slots();
  // Emptying this one slot leaves mute_clip without a taker, though it is still a registered name.
  s[Slot::AdvancedTimelineAction] = nullptr;
  EXPECT_EQ(route_via(s, "mute_clip"),
            R"({"ok":false,"code":"unsupported","message":"Action type mute_clip is registered but not yet routed in Vantle"})");
  s[Slot::LocalAudioJobs] = nullptr;
  s[Slot::GenericEffect] = nullptr;
  // The unknown-name refusal quotes the name as it was requested, change_voice, and not the
  // canonical apply_voice_changer.
  EXPECT_EQ(route_via(s, "change_voice"), R"({"ok":false,"code":"unsupported","message":"Unknown action type: change_voice"})");
  std::string big(100 * 1024, 'x');
  big[5] = '\x01';
  EXPECT_EQ(route_via(big), R"({"ok":false,"code":"unsupported","message":"Unknown action type: xxxxx\u0001)" +
                            std::string(100 * 1024 - 6, 'x') + "\"}");
}

TEST(Router, ChosenFamiliesInOrderAndFirstClaimWins) {
  // A default RouterSlots has nothing to ask, so even undo gets the registered-but-unrouted
  // message.
  RouterSlots none;
  EXPECT_EQ(route_via(none, "undo"),
            R"({"ok":false,"code":"unsupported","message":"Action type undo is registered but not yet routed in Vantle"})");

  RouterSlots s = built_slots();
  s[Slot::AdvancedTimelineAction] = &claims_split;  // ahead of the basic family
  EXPECT_EQ(route_via(s, "razor_at_playhead"), R"({"ok":false,"code":"missing_params","message":"early saw split_clip"})");
  // The replaced slot declines undo, so the search continues and the usual family still answers.
  EXPECT_EQ(route_via(s, "undo"), R"({"ok":true,"code":"ok","planned":{"kind":"historyUndo"}})");

  // A later slot is never asked once an earlier one claims; an empty earlier slot passes on.
  RouterSlots t;
  // TimelinePref is asked after LocalAudioJobs, though it is filled first here: the order comes
  // from the slot, not from the assignments.
  t[Slot::TimelinePref] = &claims_everything;
  t[Slot::LocalAudioJobs] = &claims_split;
  EXPECT_EQ(route_via(t, "razor_tool"), R"({"ok":false,"code":"missing_params","message":"early saw split_clip"})");
  // The leading blank defeats the exact match in claims_split, so the catch-all receives the name
  // with its blank intact.
  EXPECT_EQ(route_via(t, " split_clip"),
            R"({"ok":true,"code":"ok","planned":{"kind":"timelinePref","action_type":" split_clip","element_id":null,"params":{}}})");
}

TEST(Router, EditorCommandWithANonFiniteNumberIsRefused) {
  RouterSlots s;
  s[Slot::AddText] = &plans_bad_command;
  s[Slot::TimelinePref] = &plans_good_command;
  // The refusal is final: the later TimelinePref slot would accept any name, yet it is not tried
  // once AddText has claimed. insert_text is reported as add_text, and the path names the batch
  // entry by index.
  EXPECT_EQ(route_via(s, "insert_text"),
            R"({"ok":false,"code":"unsupported","message":"add_text cannot be planned: payload.commands[0].payload.speed is not a finite number"})");
  // The first family declines this name, and the finite command passes the check with its message
  // kept.
  EXPECT_EQ(route_via(s, "reverse"),
            R"({"ok":true,"code":"ok","message":"planned reverse","planned":{"kind":"editorCommand","type":"reverseClip","payload":{"trackId":"t","elementId":"e"}}})");
}
