#pragma once
// What the rows of planned_edits share: finding elements on the open scene, building the
// answers, and one declaration per row.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent-dispatch/planned_edits.h"
#include "editor-protocol/command.h"
#include "element-params/param_table.h"
#include "retime/source_time.h"

namespace agent_dispatch::edits {

namespace ep = editor_protocol;
using project_model::ElementKind;
using project_model::TimelineElement;
using project_model::Track;

// An element of the open scene and the track that holds it.
struct Located {
  const TimelineElement* element = nullptr;
  const Track* track = nullptr;
  const std::string& id() const { return element->id(); }
  const std::string& track_id() const { return track->id(); }
  Ticks start() const { return element->startTime(); }
  Ticks end() const { return element->startTime() + element->duration(); }
};

// The element with this id on the scene (on the named track when one is given and holds it).
std::optional<Located> locate(const EditScope& s, std::string_view element_id,
                              const std::optional<std::string>& track_hint = std::nullopt);
// The track with this id on the scene.
const Track* find_scene_track(const EditScope& s, std::string_view track_id);

// A number for an edit. Not finite, it is kept as it is so the check before writing refuses the
// edit, rather than it turning into null and the renderer's default.
inline json::Value num(double x) { return json::Value(x); }

// The key of a row of the element parameter table, so that an edit writes only what the mixer
// and the renderer read (a key the table lacks throws).
inline std::string element_key(std::string_view key) { return std::string(element_params::element_param(key).key); }

// A parameter that is a non-empty text, or a finite number.
std::optional<std::string> param_text(const ParamMap& p, std::string_view key);
std::optional<double> param_number(const ParamMap& p, std::string_view key);

json::Error refuse(std::string_view kind, std::string_view reason);
// "no element {id} on the open scene"
json::Error no_element(std::string_view kind, std::string_view element_id);

PlannedEdits with_edits(std::vector<ep::EditorCommand> edits);
PlannedEdits with_page(json::Value page);
PlannedEdits with_job(PlannedJob job);

ep::ElementRef ref_of(const Located& at);
// The element as the timeline labels it: its name, else its id.
std::string label(const Located& at);
// An updateElements of one element with these parameter entries.
ep::EditorCommand set_params(const Located& at, ep::FreeMap params);
// applyEffect of one shader-table row with its parameters.
ep::EditorCommand apply_effect(const Located& at, std::string effect_type, ep::FreeMap params = {});

// The shader-table row an effect identifier names (its own name, the underscore form, or a
// classic identifier), or none.
std::optional<std::string> effect_row(std::string_view id);

// trimElement making the element cover new_start to new_end on the timeline, its trims moved
// by the same amounts of source.
ep::TrimElementParams trim_to(const EditScope& s, const Located& at, Ticks new_start, Ticks new_end);

// The element's time as the one time model reads it: its retime record or "[speed=…]" tag,
// curve or ramp, reversal, freeze and loop; its media's length when the project lists it.
retime::ClipTime clip_time(const EditScope& s, const TimelineElement& e);
// The source moment the element shows at a moment of its own (clamped into the clip).
Ticks source_at(const EditScope& s, const TimelineElement& e, Ticks local);
// The timeline ticks that play `source` ticks more of the element's media at the speed it plays.
Ticks timeline_for_source(const EditScope& s, const TimelineElement& e, Ticks source);
// Whether the element plays its media straight through: no retiming, reversal, freeze or loop.
bool plays_straight(const EditScope& s, const TimelineElement& e);

// The file of the project's media a job reads, and the clip it belongs to when it is a clip's.
struct ProjectFile {
  std::optional<Located> clip;
  std::string path;
  std::size_t answers_used = 0;  // the media list read to find the file
};
// The clip the plan names ("audioPath" or "elementId", else the selected one) or the file of the
// project's media it names by path or media id. The media list is read first (`look_up` holds
// that job and the answer is none); a file elsewhere on the computer is refused.
json::Result<std::optional<ProjectFile>> project_media_file(std::string_view kind, const EditScope& s,
                                                             const ParamMap& params, PlannedEdits& look_up);

// The transition-list rows (applyTransition and timelinePref add_transition): the element's
// transitions with one more at the cut, and the overlap with the clip before it.
PlannedEditsResult add_transition(std::string_view kind, const EditScope& s, const Located& at,
                                  const std::string& type, double seconds);

// Repairs: the effect row the shader table has for the name, else the ffmpeg filter's render.
PlannedEditsResult effect_or_render(std::string_view kind, const EditScope& s, const std::string& element_id,
                                    const std::optional<std::string>& track_id, const std::string& name,
                                    const ParamMap& params);

// Media placed from the project's media list (mediaId) or downloaded from an address (url):
// inserted at the plan's position or the playhead, or over the clip a replacing plan names.
PlannedEditsResult place_media(std::string_view kind, const std::string& name, const EditScope& s,
                               const ParamMap& params, const std::optional<std::string>& element_id);

// The media that jobs of the step brought into the project's media (the answers from `from` on
// that carry an "assetId" and its "entry"), placed as the plan says: over the clip a replacing
// plan names, else at its position or the playhead.
PlannedEditsResult place_brought_in(std::string_view kind, const std::string& name, const EditScope& s,
                                    const ParamMap& params, std::size_t from);

// A title added as the plan says, its place word's fraction of the canvas in pixels and any look
// titles are drawn without left out and named.
PlannedEditsResult added_title(const ep::AddTextParams& planned, const EditScope& s);
// set_text_style on a title; none for other preferences.
std::optional<PlannedEditsResult> text_style(const TimelinePref& a, const EditScope& s);
// The generations this editor runs (pictures, speech, music, scripts): the check of what they
// need on this computer, the generation, and its result brought into the project; none for
// another name.
std::optional<PlannedEditsResult> generation_job(std::string_view kind, const std::string& name, const ParamMap& params,
                                                 const EditScope& s);

// The analyses of a clip's media whose findings become edits (silence and smart cuts, scene
// changes): the job, or with its answer the edits; none for another name.
std::optional<PlannedEditsResult> analysis_job(std::string_view kind, const std::string& name, const ParamMap& params,
                                               const EditScope& s);

// Speech to text and automatic captions: the clip's sound transcribed on this computer, then
// what was said placed as captions; none for another name.
std::optional<PlannedEditsResult> transcription_job(std::string_view kind, const std::string& name,
                                                    const ParamMap& params, const EditScope& s);

// Clips lined up by their sound (sync by audio): the comparison of their files, then the moves;
// none for another name.
std::optional<PlannedEditsResult> sound_sync_job(std::string_view kind, const std::string& name, const ParamMap& params,
                                                 const EditScope& s);

#define AGENT_DISPATCH_EDIT_ROW(T) PlannedEditsResult carry_out(const T& a, const EditScope& s);
AGENT_DISPATCH_EDIT_ROW(HistoryUndo)
AGENT_DISPATCH_EDIT_ROW(HistoryRedo)
AGENT_DISPATCH_EDIT_ROW(SeekPlayback)
AGENT_DISPATCH_EDIT_ROW(TrimClip)
AGENT_DISPATCH_EDIT_ROW(DuplicateElement)
AGENT_DISPATCH_EDIT_ROW(DeleteElement)
AGENT_DISPATCH_EDIT_ROW(SplitClip)
AGENT_DISPATCH_EDIT_ROW(ChangeSpeed)
AGENT_DISPATCH_EDIT_ROW(ReverseClip)
AGENT_DISPATCH_EDIT_ROW(FadeClip)
AGENT_DISPATCH_EDIT_ROW(SetVolume)
AGENT_DISPATCH_EDIT_ROW(MoveElement)
AGENT_DISPATCH_EDIT_ROW(LoopClip)
AGENT_DISPATCH_EDIT_ROW(PlaybackToggle)
AGENT_DISPATCH_EDIT_ROW(PlaybackStop)
AGENT_DISPATCH_EDIT_ROW(StepFrame)
AGENT_DISPATCH_EDIT_ROW(AddMarker)
AGENT_DISPATCH_EDIT_ROW(SelectElement)
AGENT_DISPATCH_EDIT_ROW(EditorCommandAction)
AGENT_DISPATCH_EDIT_ROW(AdjustColor)
AGENT_DISPATCH_EDIT_ROW(ApplyColorGrade)
AGENT_DISPATCH_EDIT_ROW(AutoColorGrade)
AGENT_DISPATCH_EDIT_ROW(ApplyAudioEffect)
AGENT_DISPATCH_EDIT_ROW(ApplyTransition)
AGENT_DISPATCH_EDIT_ROW(ApplyEffect)
AGENT_DISPATCH_EDIT_ROW(ExportVideo)
AGENT_DISPATCH_EDIT_ROW(ExportGif)
AGENT_DISPATCH_EDIT_ROW(ExtractStillFrame)
AGENT_DISPATCH_EDIT_ROW(SetCompositing)
AGENT_DISPATCH_EDIT_ROW(SetMasterVolume)
AGENT_DISPATCH_EDIT_ROW(CloseGap)
AGENT_DISPATCH_EDIT_ROW(SlipClip)
AGENT_DISPATCH_EDIT_ROW(RollEdit)
AGENT_DISPATCH_EDIT_ROW(SetSpeedCurve)
AGENT_DISPATCH_EDIT_ROW(ExtendToPlayhead)
AGENT_DISPATCH_EDIT_ROW(RippleTrim)
AGENT_DISPATCH_EDIT_ROW(SetTimelineDuration)
AGENT_DISPATCH_EDIT_ROW(TimelinePref)
AGENT_DISPATCH_EDIT_ROW(ApplyKeyframe)
AGENT_DISPATCH_EDIT_ROW(VideoRepair)
AGENT_DISPATCH_EDIT_ROW(ProcessVideo)
AGENT_DISPATCH_EDIT_ROW(DetachAudio)
AGENT_DISPATCH_EDIT_ROW(FreezeFrame)
AGENT_DISPATCH_EDIT_ROW(MuteClip)
AGENT_DISPATCH_EDIT_ROW(SoloTrack)
AGENT_DISPATCH_EDIT_ROW(LockTrack)
AGENT_DISPATCH_EDIT_ROW(TimelineAsync)
AGENT_DISPATCH_EDIT_ROW(GenerativeJob)
AGENT_DISPATCH_EDIT_ROW(LocalAudioJob)
AGENT_DISPATCH_EDIT_ROW(StockMediaJob)
AGENT_DISPATCH_EDIT_ROW(AsyncStub)
#undef AGENT_DISPATCH_EDIT_ROW

}  // namespace agent_dispatch::edits
