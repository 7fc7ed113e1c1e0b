/*
 * Gives the handlers one closed set of plain value structs to answer with, and describes their
 * JSON form at compile time. A struct names itself through `kind` and lists its members in
 * `fields()`, a tuple of key, member pointer and writing rule that generic code can walk in
 * writing order. EditorCommandAction is the exception, as it wraps a command that has its own
 * writer. A handler fills one struct, the PlannedAction variant carries it through HandlerOutcome
 * and AgentDispatchResponse, and serialize_planned_action turns it into text. A member missing
 * from its `fields()` tuple compiles without complaint but is not described to such a walk, so the
 * two must be kept in step.
 */
#pragma once
// The planned action of one tool call: 51 kinds tagged by "kind", each with its own fields in
// writing order, and the exact JSON form the interface reads.
//
// Each kind lists its fields with their writing rule: written as they are, an optional written
// as null when absent (or_null), an optional left out when absent (or_omit), or a map or list
// left out when empty (omit_empty). Numbers go through the JSON layer's writer: floats always
// carry a fraction or an exponent, and a float that is not finite is written as null.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "editor-protocol/command.h"
#include "json/json.h"
#include "project-model/retime.h"

namespace agent_dispatch {

// Microseconds: 1,000,000 per second in every planned action.
using Ticks = std::int64_t;

// Parameters of a tool call, passed on by key: the interface reads them by key, so their order
// carries nothing (this map writes them in byte order).
using ParamMap = std::map<std::string, json::Value, std::less<>>;

// One channel and its amount. A control without a grade of its own becomes a list of these through
// approximate_color_adjustment, and AdjustColor carries the list.
struct ColorAdjustment {
  std::string channel;
  double value = 0;
};

using project_model::SpeedRampPoint;

// Reaches the JSON as a word through serialize_fade_direction, so a new enumerator needs its word
// there as well.
enum class FadeDirection : std::uint8_t { In, Out };
// Reaches the JSON as a word through serialize_step_direction, like the fade direction.
enum class FrameStepDirection : std::uint8_t { Prev, Next };
// Reaches the JSON as a word through serialize_trim_side. RippleTrim names one side per action.
enum class TrimSide : std::uint8_t { Start, End };

// How a field is written.
enum class Rule : std::uint8_t { Plain, Null, Omit, OmitEmpty };

// The rule is part of the type, not a stored value, so code walking a `fields()` tuple can choose
// the writing branch at compile time and test for absence only on members that are optionals. The
// member pointer is bound to no object, which lets one descriptor serve every instance of T. `key`
// is a view and owns nothing; the descriptors below pass string literals, which live as long as
// the program.
template <Rule R, class T, class M>
struct FieldDef {
  // Static, so a walker reads it from the element's type without needing the descriptor's value.
  static constexpr Rule rule = R;
  std::string_view key;
  // Applied as `object.*member` to reach the field in a given action.
  M T::*member;
};
// T and M are deduced from the member pointer, so a `fields()` list states only the key and the
// member, and the function's name picks the rule. Use this one where the key must appear whatever
// the value: an empty ParamMap under it is still written, as an empty object.
template <class T, class M>
constexpr FieldDef<Rule::Plain, T, M> field(std::string_view k, M T::*m) { return {k, m}; }
// Keeps the key when the value is absent: a DeleteElement without a track gives "track_id":null.
// Choosing between this and or_omit changes the JSON the interface receives, so the two are not
// interchangeable.
template <class T, class M>
constexpr FieldDef<Rule::Null, T, M> or_null(std::string_view k, M T::*m) { return {k, m}; }
// Drops key and value together: an AddMarker without a colour has no "color" member at all. Only
// absence counts, so an optional holding "" or 0 is still written.
template <class T, class M>
constexpr FieldDef<Rule::Omit, T, M> or_omit(std::string_view k, M T::*m) { return {k, m}; }
// For a map or list that is not an optional, where empty stands for nothing to say. The test is on
// the container's size, so a map with one null entry is still written.
template <class T, class M>
constexpr FieldDef<Rule::OmitEmpty, T, M> omit_empty(std::string_view k, M T::*m) { return {k, m}; }

// Has no fields, so the whole object is {"kind":"historyUndo"}.
struct HistoryUndo {
  static constexpr std::string_view kind = "historyUndo";
  // An empty tuple rather than no function, so generic code can walk this kind like the others.
  static constexpr auto fields() { return std::tuple{}; }
};

// Same shape as HistoryUndo; only the kind tells them apart.
struct HistoryRedo {
  static constexpr std::string_view kind = "historyRedo";
  static constexpr auto fields() { return std::tuple{}; }
};

// The time is an absolute position in ticks: 2.5 seconds is 2,500,000.
struct SeekPlayback {
  static constexpr std::string_view kind = "seekPlayback";
  Ticks time_ticks = 0;
  static constexpr auto fields() {
    return std::tuple{field("time_ticks", &SeekPlayback::time_ticks)};
  }
};

// Neither point is optional, so a planner must settle both before it answers with this kind; one
// left at its default is written as 0 and cannot be told from a real zero.
struct TrimClip {
  static constexpr std::string_view kind = "trimClip";
  std::string element_id;
  Ticks in_point_ticks = 0;
  Ticks out_point_ticks = 0;
  static constexpr auto fields() {
    return std::tuple{field("element_id", &TrimClip::element_id),
            field("in_point_ticks", &TrimClip::in_point_ticks),
            field("out_point_ticks", &TrimClip::out_point_ticks)};
  }
};

// Also the plan for merge_clips, append_clip and nest_clip. No tool name is carried, so a reader
// of the action cannot tell which request led to it.
struct DuplicateElement {
  static constexpr std::string_view kind = "duplicateElement";
  std::string element_id;
  static constexpr auto fields() {
    return std::tuple{field("element_id", &DuplicateElement::element_id)};
  }
};

struct DeleteElement {
  static constexpr std::string_view kind = "deleteElement";
  std::string element_id;
  // Absent when the context has no track for the element, which is the normal case for a context
  // built without element tables. The null tells the reader that the track is still to be found.
  std::optional<std::string> track_id;
  static constexpr auto fields() {
    return std::tuple{field("element_id", &DeleteElement::element_id),
            or_null("track_id", &DeleteElement::track_id)};
  }
};

struct SplitClip {
  static constexpr std::string_view kind = "splitClip";
  std::string element_id;
  std::optional<std::string> track_id;
  // Required, unlike the track: there is no written form for a split without a time.
  Ticks split_time_ticks = 0;
  static constexpr auto fields() {
    return std::tuple{field("element_id", &SplitClip::element_id),
            or_null("track_id", &SplitClip::track_id),
            field("split_time_ticks", &SplitClip::split_time_ticks)};
  }
};

struct ChangeSpeed {
  static constexpr std::string_view kind = "changeSpeed";
  std::string element_id;
  // Absent is written as null and differs from a speed of 0, so a missing number must not be
  // replaced by 0 here.
  std::optional<double> speed;
  static constexpr auto fields() {
    return std::tuple{field("element_id", &ChangeSpeed::element_id),
            or_null("speed", &ChangeSpeed::speed)};
  }
};

struct ReverseClip {
  static constexpr std::string_view kind = "reverseClip";
  std::string element_id;
  static constexpr auto fields() {
    return std::tuple{field("element_id", &ReverseClip::element_id)};
  }
};

// One action fades one end of the clip; a fade at both ends takes two actions. The length is in
// ticks, so half a second is 500,000.
struct FadeClip {
  static constexpr std::string_view kind = "fadeClip";
  std::string element_id;
  std::optional<std::string> track_id;
  Ticks duration_ticks = 0;
  FadeDirection direction = FadeDirection::In;
  static constexpr auto fields() {
    return std::tuple{field("element_id", &FadeClip::element_id),
            or_null("track_id", &FadeClip::track_id),
            field("duration_ticks", &FadeClip::duration_ticks),
            field("direction", &FadeClip::direction)};
  }
};

struct SetVolume {
  static constexpr std::string_view kind = "setVolume";
  std::string element_id;
  // A double, so a volume of 1 appears as 1.0 in the JSON.
  double volume = 0;
  static constexpr auto fields() {
    return std::tuple{field("element_id", &SetVolume::element_id),
            field("volume", &SetVolume::volume)};
  }
};

// The time and the target track are independent, and either may be null. A start of 0 is a real
// place, the beginning of the timeline, so "no time given" has to stay an empty optional.
struct MoveElement {
  static constexpr std::string_view kind = "moveElement";
  std::string element_id;
  std::optional<std::string> source_track_id;
  std::optional<Ticks> new_start_time_ticks;
  std::optional<std::string> target_track_id;
  static constexpr auto fields() {
    return std::tuple{field("element_id", &MoveElement::element_id),
            or_null("source_track_id", &MoveElement::source_track_id),
            or_null("new_start_time_ticks", &MoveElement::new_start_time_ticks),
            or_null("target_track_id", &MoveElement::target_track_id)};
  }
};

// Mixes two rules: without a track the key stays as null, while without a count the "times" key
// disappears.
struct LoopClip {
  static constexpr std::string_view kind = "loopClip";
  std::string element_id;
  std::optional<std::string> track_id;
  // How many times the clip plays in all; without it the clip keeps its length.
  std::optional<double> times;
  static constexpr auto fields() {
    return std::tuple{field("element_id", &LoopClip::element_id),
            or_null("track_id", &LoopClip::track_id),
            or_omit("times", &LoopClip::times)};
  }
};

// Carries no wanted state, so the outcome depends on whether playback runs when the action is
// carried out.
struct PlaybackToggle {
  static constexpr std::string_view kind = "playbackToggle";
  static constexpr auto fields() { return std::tuple{}; }
};

struct PlaybackStop {
  static constexpr std::string_view kind = "playbackStop";
  static constexpr auto fields() { return std::tuple{}; }
};

// Names a direction and a rate instead of a time, because a frame is seldom a whole number of
// ticks: at 30 frames per second it is 33,333.3. The rounding is thus left to whoever carries the
// step out.
struct StepFrame {
  static constexpr std::string_view kind = "stepFrame";
  FrameStepDirection direction = FrameStepDirection::Next;
  // The default of 0 is no usable rate; the planner has to set it, for instance from
  // DispatchContext::frame_rate, which starts at 30.
  double frame_rate = 0;
  static constexpr auto fields() {
    return std::tuple{field("direction", &StepFrame::direction),
            field("frame_rate", &StepFrame::frame_rate)};
  }
};

// A marker with only a time and a label gives
// {"kind":"addMarker","time_ticks":1000000,"label":"Intro"}. The three extras appear only when
// set, and a duration of 0 counts as set.
struct AddMarker {
  static constexpr std::string_view kind = "addMarker";
  Ticks time_ticks = 0;
  std::string label;
  std::optional<std::string> color;
  std::optional<std::string> note;
  std::optional<Ticks> duration_ticks;
  static constexpr auto fields() {
    return std::tuple{field("time_ticks", &AddMarker::time_ticks),
            field("label", &AddMarker::label),
            or_omit("color", &AddMarker::color),
            or_omit("note", &AddMarker::note),
            or_omit("duration_ticks", &AddMarker::duration_ticks)};
  }
};

struct SelectElement {
  static constexpr std::string_view kind = "selectElement";
  std::string element_id;
  // Not an optional, unlike the track of a delete or a split: the track must be resolved before
  // this kind is built, since a missing one would be written as an empty text.
  std::string track_id;
  static constexpr auto fields() {
    return std::tuple{field("element_id", &SelectElement::element_id),
            field("track_id", &SelectElement::track_id)};
  }
};

// Kind 18: an editor command, written with its own "type" and "payload" beside "kind".
struct EditorCommandAction {
  // There is no `fields()` here, so code that walks the variant generically must branch off for
  // this type at compile time; a call to `fields()` on it does not compile.
  static constexpr std::string_view kind = "editorCommand";
  editor_protocol::EditorCommand command;
};

struct AdjustColor {
  static constexpr std::string_view kind = "adjustColor";
  std::string element_id;
  std::string adjustment;
  double value = 0;
  // Empty leaves the key out, and the reader then has just `adjustment` and `value` to go by.
  std::vector<ColorAdjustment> color_adjustments;
  bool persist_metadata = false;
  static constexpr auto fields() {
    return std::tuple{field("element_id", &AdjustColor::element_id),
            field("adjustment", &AdjustColor::adjustment),
            field("value", &AdjustColor::value),
            omit_empty("color_adjustments", &AdjustColor::color_adjustments),
            field("persist_metadata", &AdjustColor::persist_metadata)};
  }
};

// With no parameters the object ends after "grade_type"; a reader must treat a missing "params" as
// an empty map.
struct ApplyColorGrade {
  static constexpr std::string_view kind = "applyColorGrade";
  std::string element_id;
  std::string grade_type;
  ParamMap params;
  static constexpr auto fields() {
    return std::tuple{field("element_id", &ApplyColorGrade::element_id),
            field("grade_type", &ApplyColorGrade::grade_type),
            omit_empty("params", &ApplyColorGrade::params)};
  }
};

// Holds no grade values, only what to work out. The numbers come from measured frame colours
// through auto_grade or, when there is a reference clip, match_grade.
struct AutoColorGrade {
  static constexpr std::string_view kind = "autoColorGrade";
  std::string element_id;
  std::string mode;
  std::optional<std::string> reference_element_id;
  static constexpr auto fields() {
    return std::tuple{field("element_id", &AutoColorGrade::element_id),
            field("mode", &AutoColorGrade::mode),
            or_omit("reference_element_id", &AutoColorGrade::reference_element_id)};
  }
};

struct ApplyAudioEffect {
  static constexpr std::string_view kind = "applyAudioEffect";
  std::string element_id;
  std::string effect;
  // Planned values are written even at 0, so an intensity left at its default reaches the reader
  // as 0.0, not as absent.
  double intensity = 0;
  static constexpr auto fields() {
    return std::tuple{field("element_id", &ApplyAudioEffect::element_id),
            field("effect", &ApplyAudioEffect::effect),
            field("intensity", &ApplyAudioEffect::intensity)};
  }
};

struct ApplyTransition {
  static constexpr std::string_view kind = "applyTransition";
  std::string element_id;
  std::string transition_type;
  // In seconds, not ticks, unlike the fade's duration: half a second is 0.5 here and 500,000
  // there. A tick count stored by mistake would be a million times too long.
  double duration_seconds = 0;
  std::string action_type;
  static constexpr auto fields() {
    return std::tuple{field("element_id", &ApplyTransition::element_id),
            field("transition_type", &ApplyTransition::transition_type),
            field("duration_seconds", &ApplyTransition::duration_seconds),
            field("action_type", &ApplyTransition::action_type)};
  }
};

struct ApplyEffect {
  static constexpr std::string_view kind = "applyEffect";
  std::string element_id;
  // Left out when absent, whereas DeleteElement and SplitClip write null for the same key. Readers
  // must accept both forms.
  std::optional<std::string> track_id;
  std::string effect_type;
  bool is_filter = false;
  std::optional<std::string> filter;
  static constexpr auto fields() {
    return std::tuple{field("element_id", &ApplyEffect::element_id),
            or_omit("track_id", &ApplyEffect::track_id),
            field("effect_type", &ApplyEffect::effect_type),
            field("is_filter", &ApplyEffect::is_filter),
            or_omit("filter", &ApplyEffect::filter)};
  }
};

// Everything is optional and omitted, so a call that names nothing gives just
// {"kind":"exportVideo"}, and the defaults are the reader's to choose.
struct ExportVideo {
  static constexpr std::string_view kind = "exportVideo";
  std::optional<std::string> resolution;
  std::optional<std::string> codec;
  std::optional<std::string> quality;
  std::optional<std::string> format;
  std::optional<std::string> platform;
  static constexpr auto fields() {
    return std::tuple{or_omit("resolution", &ExportVideo::resolution),
            or_omit("codec", &ExportVideo::codec),
            or_omit("quality", &ExportVideo::quality),
            or_omit("format", &ExportVideo::format),
            or_omit("platform", &ExportVideo::platform)};
  }
};

struct ExportGif {
  static constexpr std::string_view kind = "exportGif";
  std::optional<std::string> element_id;
  std::optional<Ticks> start_time_ticks;
  std::optional<Ticks> end_time_ticks;
  // Unsigned and 32 bits wide, so a caller's number must be range-checked before it is stored:
  // converting -1 would give 4294967295.
  std::optional<std::uint32_t> width;
  std::optional<double> fps;
  static constexpr auto fields() {
    return std::tuple{or_omit("element_id", &ExportGif::element_id),
            or_omit("start_time_ticks", &ExportGif::start_time_ticks),
            or_omit("end_time_ticks", &ExportGif::end_time_ticks),
            or_omit("width", &ExportGif::width),
            or_omit("fps", &ExportGif::fps)};
  }
};

struct ExtractStillFrame {
  static constexpr std::string_view kind = "extractStillFrame";
  std::string element_id;
  Ticks time_ticks = 0;
  static constexpr auto fields() {
    return std::tuple{field("element_id", &ExtractStillFrame::element_id),
            field("time_ticks", &ExtractStillFrame::time_ticks)};
  }
};

struct SetCompositing {
  static constexpr std::string_view kind = "setCompositing";
  std::string action_type;
  // Absent for the project-level settings, which belong to no element;
  // plan_project_compositing_action takes no element id.
  std::optional<std::string> element_id;
  ParamMap params;
  static constexpr auto fields() {
    return std::tuple{field("action_type", &SetCompositing::action_type),
            or_omit("element_id", &SetCompositing::element_id),
            omit_empty("params", &SetCompositing::params)};
  }
};

struct SetMasterVolume {
  static constexpr std::string_view kind = "setMasterVolume";
  double volume = 0;
  static constexpr auto fields() {
    return std::tuple{field("volume", &SetMasterVolume::volume)};
  }
};

// Addresses a whole track, so a planner that starts from an element has to find its track first.
struct CloseGap {
  static constexpr std::string_view kind = "closeGap";
  std::string track_id;
  static constexpr auto fields() {
    return std::tuple{field("track_id", &CloseGap::track_id)};
  }
};

struct SlipClip {
  static constexpr std::string_view kind = "slipClip";
  std::string element_id;
  std::string track_id;
  // A signed distance, not a position: -1,500,000 is one and a half seconds in the opposite
  // direction to 1,500,000.
  Ticks offset_ticks = 0;
  static constexpr auto fields() {
    return std::tuple{field("element_id", &SlipClip::element_id),
            field("track_id", &SlipClip::track_id),
            field("offset_ticks", &SlipClip::offset_ticks)};
  }
};

// Has the same fields as SlipClip but is a type of its own, which is what gives it its own kind
// and its own place in the variant.
struct RollEdit {
  static constexpr std::string_view kind = "rollEdit";
  std::string element_id;
  std::string track_id;
  Ticks offset_ticks = 0;
  static constexpr auto fields() {
    return std::tuple{field("element_id", &RollEdit::element_id),
            field("track_id", &RollEdit::track_id),
            field("offset_ticks", &RollEdit::offset_ticks)};
  }
};

// A rate, a named curve and a list of points can be given separately or together; the type does
// not enforce a choice, and with none of them only the two ids are written.
struct SetSpeedCurve {
  static constexpr std::string_view kind = "setSpeedCurve";
  std::string element_id;
  std::string track_id;
  std::optional<double> rate;
  std::optional<std::string> speed_curve;
  // An optional list under or_omit, so none and empty differ: none drops the key, an empty list is
  // still written. read_speed_ramp_param answers none when one item is bad, so a partly readable
  // list never gets here through it.
  std::optional<std::vector<SpeedRampPoint>> speed_ramp;
  std::optional<bool> maintain_pitch;
  static constexpr auto fields() {
    return std::tuple{field("element_id", &SetSpeedCurve::element_id),
            field("track_id", &SetSpeedCurve::track_id),
            or_omit("rate", &SetSpeedCurve::rate),
            or_omit("speed_curve", &SetSpeedCurve::speed_curve),
            or_omit("speed_ramp", &SetSpeedCurve::speed_ramp),
            or_omit("maintain_pitch", &SetSpeedCurve::maintain_pitch)};
  }
};

struct ExtendToPlayhead {
  static constexpr std::string_view kind = "extendToPlayhead";
  std::string element_id;
  std::string track_id;
  // An absolute time fixed when the action is planned; moving the playhead afterwards does not
  // change it.
  Ticks target_ticks = 0;
  static constexpr auto fields() {
    return std::tuple{field("element_id", &ExtendToPlayhead::element_id),
            field("track_id", &ExtendToPlayhead::track_id),
            field("target_ticks", &ExtendToPlayhead::target_ticks)};
  }
};

// Trims a single side. The side starts as Start, so a planner must set it for a trim of the end.
struct RippleTrim {
  static constexpr std::string_view kind = "rippleTrim";
  std::string element_id;
  std::string track_id;
  TrimSide side = TrimSide::Start;
  Ticks at_ticks = 0;
  static constexpr auto fields() {
    return std::tuple{field("element_id", &RippleTrim::element_id),
            field("track_id", &RippleTrim::track_id),
            field("side", &RippleTrim::side),
            field("at_ticks", &RippleTrim::at_ticks)};
  }
};

struct SetTimelineDuration {
  static constexpr std::string_view kind = "setTimelineDuration";
  Ticks duration_ticks = 0;
  static constexpr auto fields() {
    return std::tuple{field("duration_ticks", &SetTimelineDuration::duration_ticks)};
  }
};

// The general carrier for tools the interface handles itself. Both "element_id" and "params" are
// present even with nothing in them, as null and {}, so a reader can rely on the keys. The element
// follows the ElementRule of the name's group where it is planned by group.
struct TimelinePref {
  static constexpr std::string_view kind = "timelinePref";
  std::string action_type;
  std::optional<std::string> element_id;
  ParamMap params;
  static constexpr auto fields() {
    return std::tuple{field("action_type", &TimelinePref::action_type),
            or_null("element_id", &TimelinePref::element_id),
            field("params", &TimelinePref::params)};
  }
};

struct ApplyKeyframe {
  static constexpr std::string_view kind = "applyKeyframe";
  std::string element_id;
  std::optional<std::string> track_id;
  std::string property_path;
  Ticks time_ticks = 0;
  // Absent leaves the key out. A value of 0 is a real keyframe value and is written as 0.0.
  std::optional<double> value;
  static constexpr auto fields() {
    return std::tuple{field("element_id", &ApplyKeyframe::element_id),
            or_omit("track_id", &ApplyKeyframe::track_id),
            field("property_path", &ApplyKeyframe::property_path),
            field("time_ticks", &ApplyKeyframe::time_ticks),
            or_omit("value", &ApplyKeyframe::value)};
  }
};

// Nearly the same shape as ProcessVideo, but the name travels under "effect_name" here and under
// "filter_kind" there, so a reader cannot share one key for both.
struct VideoRepair {
  static constexpr std::string_view kind = "videoRepair";
  std::string action_type;
  std::string element_id;
  std::optional<std::string> track_id;
  std::string effect_name;
  ParamMap params;
  static constexpr auto fields() {
    return std::tuple{field("action_type", &VideoRepair::action_type),
            field("element_id", &VideoRepair::element_id),
            or_omit("track_id", &VideoRepair::track_id),
            field("effect_name", &VideoRepair::effect_name),
            omit_empty("params", &VideoRepair::params)};
  }
};

struct ProcessVideo {
  static constexpr std::string_view kind = "processVideo";
  std::string action_type;
  std::string element_id;
  std::optional<std::string> track_id;
  std::string filter_kind;
  ParamMap params;
  static constexpr auto fields() {
    return std::tuple{field("action_type", &ProcessVideo::action_type),
            field("element_id", &ProcessVideo::element_id),
            or_omit("track_id", &ProcessVideo::track_id),
            field("filter_kind", &ProcessVideo::filter_kind),
            omit_empty("params", &ProcessVideo::params)};
  }
};

struct DetachAudio {
  static constexpr std::string_view kind = "detachAudio";
  std::string element_id;
  // Written as null when unknown, following DeleteElement rather than ApplyEffect.
  std::optional<std::string> track_id;
  static constexpr auto fields() {
    return std::tuple{field("element_id", &DetachAudio::element_id),
            or_null("track_id", &DetachAudio::track_id)};
  }
};

// Holds a position and a length, both in ticks: freezing for one second at the two-second point is
// 2,000,000 and 1,000,000.
struct FreezeFrame {
  static constexpr std::string_view kind = "freezeFrame";
  std::string element_id;
  std::optional<std::string> track_id;
  Ticks time_ticks = 0;
  Ticks duration_ticks = 0;
  static constexpr auto fields() {
    return std::tuple{field("element_id", &FreezeFrame::element_id),
            or_null("track_id", &FreezeFrame::track_id),
            field("time_ticks", &FreezeFrame::time_ticks),
            field("duration_ticks", &FreezeFrame::duration_ticks)};
  }
};

struct MuteClip {
  static constexpr std::string_view kind = "muteClip";
  std::string element_id;
  std::optional<std::string> track_id;
  // The state wanted, not a toggle, so one kind serves muting and unmuting, and carrying it out
  // twice ends in the same state.
  bool muted = false;
  static constexpr auto fields() {
    return std::tuple{field("element_id", &MuteClip::element_id),
            or_null("track_id", &MuteClip::track_id),
            field("muted", &MuteClip::muted)};
  }
};

// Has no on/off flag, unlike LockTrack, so the JSON cannot ask for a solo to be switched off.
struct SoloTrack {
  static constexpr std::string_view kind = "soloTrack";
  std::string track_id;
  static constexpr auto fields() {
    return std::tuple{field("track_id", &SoloTrack::track_id)};
  }
};

struct LockTrack {
  static constexpr std::string_view kind = "lockTrack";
  std::string track_id;
  bool locked = false;
  static constexpr auto fields() {
    return std::tuple{field("track_id", &LockTrack::track_id),
            field("locked", &LockTrack::locked)};
  }
};

// Used for queued tools such as those from queue_device_tool. "params" is written even when empty,
// so the reader finds an object there.
struct TimelineAsync {
  static constexpr std::string_view kind = "timelineAsync";
  std::string action_type;
  ParamMap params;
  static constexpr auto fields() {
    return std::tuple{field("action_type", &TimelineAsync::action_type),
            field("params", &TimelineAsync::params)};
  }
};

// Build it through plan_generative_job, which puts "clientCapability" into the parameters and
// replaces an entry of that name from the caller. Filling the struct by hand would skip that step.
struct GenerativeJob {
  static constexpr std::string_view kind = "generativeJob";
  std::string job_type;
  ParamMap params;
  static constexpr auto fields() {
    return std::tuple{field("job_type", &GenerativeJob::job_type),
            field("params", &GenerativeJob::params)};
  }
};

struct LocalAudioJob {
  static constexpr std::string_view kind = "localAudioJob";
  std::string job_type;
  ParamMap params;
  static constexpr auto fields() {
    return std::tuple{field("job_type", &LocalAudioJob::job_type),
            field("params", &LocalAudioJob::params)};
  }
};

// Names its tool under "action_type", where the generative and local audio jobs use "job_type".
// The parameters are expected from build_stock_job_params, which adds a query and media type to
// the searches that lack them.
struct StockMediaJob {
  static constexpr std::string_view kind = "stockMediaJob";
  std::string action_type;
  ParamMap params;
  static constexpr auto fields() {
    return std::tuple{field("action_type", &StockMediaJob::action_type),
            field("params", &StockMediaJob::params)};
  }
};

struct AsyncStub {
  static constexpr std::string_view kind = "asyncStub";
  std::string action_type;
  ParamMap params;
  // Kept apart from the caller's parameters, so an equal key in `params` cannot overwrite an entry
  // here. Written even when empty.
  ParamMap zephrakMeta;
  static constexpr auto fields() {
    return std::tuple{field("action_type", &AsyncStub::action_type),
            field("params", &AsyncStub::params),
            field("zephrakMeta", &AsyncStub::zephrakMeta)};
  }
};

using PlannedAction = std::variant<
    HistoryUndo, HistoryRedo, SeekPlayback, TrimClip, DuplicateElement, DeleteElement, SplitClip, ChangeSpeed, ReverseClip, FadeClip, SetVolume, MoveElement, LoopClip, PlaybackToggle, PlaybackStop, StepFrame, AddMarker, SelectElement, EditorCommandAction, AdjustColor, ApplyColorGrade, AutoColorGrade, ApplyAudioEffect, ApplyTransition, ApplyEffect, ExportVideo, ExportGif, ExtractStillFrame, SetCompositing, SetMasterVolume, CloseGap, SlipClip, RollEdit, SetSpeedCurve, ExtendToPlayhead, RippleTrim, SetTimelineDuration, TimelinePref, ApplyKeyframe, VideoRepair, ProcessVideo, DetachAudio, FreezeFrame, MuteClip, SoloTrack, LockTrack, TimelineAsync, GenerativeJob, LocalAudioJob, StockMediaJob, AsyncStub>;

// The variant's first alternative is its default, so a default-made PlannedAction is a HistoryUndo
// and not an empty state. This is why HandlerOutcome and AgentDispatchResponse wrap it in an
// optional to say there is no action.
inline constexpr std::size_t kPlannedActionKinds = std::variant_size_v<PlannedAction>;
// Stops the build when a kind is added or removed without changing the count, a reminder to bring
// the reader of the JSON into line.
static_assert(kPlannedActionKinds == 51);

// The kind's name ("historyUndo", ...).
std::string_view kind_name(const PlannedAction& a);

// Writes one planned action as one compact object: "kind" first, then its fields in order. An
// editorCommand is written by the editor protocol's writer with "kind" as its leading member.
void serialize_planned_action(json::Writer& w, const PlannedAction& a);
void serialize_planned_action(std::string& out, const PlannedAction& a);

// The list writers and word writers of the fields (each writes its key too).
void serialize_color_adjustments(json::Writer& w, const std::vector<ColorAdjustment>& items);
void serialize_fade_direction(json::Writer& w, FadeDirection d);
void serialize_step_direction(json::Writer& w, FrameStepDirection d);
void serialize_trim_side(json::Writer& w, TrimSide s);

// Speed-ramp points from a tool parameter: an array of {"time","speed","ease"?} objects or of
// [time, speed] / [time, speed, ease] arrays. Any bad item fails the whole list (none).
std::optional<std::vector<SpeedRampPoint>> read_speed_ramp_param(const json::Value& v);

}  // namespace agent_dispatch
