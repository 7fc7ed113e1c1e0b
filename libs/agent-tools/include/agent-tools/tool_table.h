#pragma once
// The assistant's tools, one row each: what the repair keeps, what the validation checks, which
// of the router's families answers it, which preset or transition it names and what the page
// says of a step of it. The repair's known tools, the validation's types, the router's aliases
// and registered names, the preset and transition catalogues and the page's words are all read
// from here.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace agent_tools {

// The router's steps and handler families, in the order the router asks them: the first that
// claims a name answers it, a refusal included.
enum class Family : std::uint8_t {
  // The router's own planning steps.
  LocalAudioJobs,    // set_stem_mix, isolate_voice, separate_stems, apply_voice_changer
  StockMediaJobs,    // fetch_media, download_media, search_* and the stock insertions
  SearchMusic,       // search_music
  CloneVoice,        // clone_voice
  GenerativeJobs,    // the asynchronous tools and every "multimodal_" name
  MarkerTools,       // the six marker tools
  ReviewAndMulticam, // review and multicam stubs, every "sync_" name
  Compositing,       // per-element and project-level setters, "composite_" names
  // The handler families.
  ProjectAction,
  Export,
  PlaybackAction,
  ClipMerge,
  VideoFilter,
  VideoEnhancement,
  Keyframe,
  AdvancedTimelineAction,
  AddText,
  BasicClipAction,
  ColorGrade,
  AudioEffect,
  Transition,
  Effect,
  GenericEffect,
  AudioMix,
  TimelinePref,
  Count,
  // No family claims the name: the router answers it "registered" or "unknown".
  Unrouted = Count
};

// What the rest of the assistant does with a name, as bits of Tool::marks.
enum Mark : std::uint8_t {
  Known = 1,       // a workflow step may carry it: the repair keeps such a step
  Checked = 2,     // the validation knows the type, and checks no parameter of it
  Params = 4,      // the validation knows the type and checks that `params` are present
  NeedsClip = 8,   // the pre-flight refuses it on a timeline without clips
  Registered = 16, // the router's "registered but not yet routed" refusal, when no family claims it
};

struct Tool {
  std::string_view name;
  // Another name of the tool `alias_of`: the router answers it as that tool.
  std::string_view alias_of = {};
  // The family that claims the name (the tool table's test holds it to the router's answer).
  Family family = Family::Unrouted;
  std::uint8_t marks = 0;
  // The parameter keys the validation requires, separated by spaces, in the order it reports them.
  std::string_view params = {};
  // The effect preset or the renderer's transition id the name stands for.
  std::string_view effect = {};
  std::string_view transition = {};
  // The panel's words for a step of it, with the step's parameters filled in: `{#k}` a number,
  // `{+k}` a signed number, `{=k}` the value in the short key=value form, `{k}` the value as
  // text. Alternatives are separated by "|": the first whose keys the step all has, else the last.
  std::string_view page = {};

  bool has(Mark m) const { return (marks & m) != 0; }
};

// Every row, each name once.
std::span<const Tool> tools();
// The row of `name` byte for byte, or null.
const Tool* find_tool(std::string_view name);
// The keys of `params`, in their order.
std::vector<std::string_view> param_keys(const Tool& t);

// What the page reads of the table, as the list_agent_tools command answers it: [{name, page}]
// for the rows with page words, in table order.
std::string tool_table_json();

}  // namespace agent_tools
