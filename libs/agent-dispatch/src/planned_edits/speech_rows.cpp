// Speech to text: the clip's sound transcribed on this computer, and what was said placed as
// caption texts over the moments the clip plays it, in one step.
#include <algorithm>
#include <cmath>

#include "agent-dispatch/handlers/text_pref.h"
#include "agent-dispatch/measured_edits.h"
#include "canvas_place.h"
#include "editor-commands/timing.h"
#include "support.h"

namespace agent_dispatch::edits {
namespace {
using json::Value;

// Turns speech into caption texts over several calls, each picking up from the answers gathered so
// far. transcription_job first has project_media_file find the sound, then asks for the
// transcription, and at last passes the answer through segments_of and makes captions of the
// parts. With a clip, the captions follow what it plays; with only a file, they start from the
// playhead.
bool is_transcription(std::string_view name) { return name == "speech_to_text" || name == "auto_caption"; }

// segments_of lets a part through only with finite times, an end after its start, and text that is
// not blank.
struct Said {
  double start = 0, end = 0;  // seconds of the media
  std::string text;
};

// A malformed segment is skipped and the rest are kept. An answer of the wrong shape gives an
// empty list, which the caller treats like silence.
std::vector<Said> segments_of(const Value& answer) {
  std::vector<Said> out;
  if (!answer.is_object() || !answer.contains("segments") || !answer["segments"].is_array()) return out;
  for (const Value& seg : answer["segments"]) {
    if (!seg.is_object()) continue;
    const auto* start = seg.contains("start") ? &seg["start"] : nullptr;
    const auto* end = seg.contains("end") ? &seg["end"] : nullptr;
    const auto* text = seg.contains("text") ? &seg["text"] : nullptr;
    if (!start || !end || !text || !start->is_number() || !end->is_number() || !text->is_string()) continue;
    std::string words = text->get<std::string>();
    const auto first = words.find_first_not_of(" \t\n");
    // Blank text must be dropped before the cut below, since substr throws when it starts at npos.
    if (first == std::string::npos) continue;
    // For " hi \n" the first kept character is at 1 and the last at 2, so the length is 2 - 1 + 1
    // = 2.
    words = words.substr(first, words.find_last_not_of(" \t\n") - first + 1);
    const double a = start->get<double>(), b = end->get<double>();
    if (std::isfinite(a) && std::isfinite(b) && b > a) out.push_back({a, b, std::move(words)});
  }
  return out;
}

// Captions sit low on the picture, as subtitles do: where a title put at the bottom sits.
ep::EditorCommand caption(const Canvas& canvas, Ticks start, Ticks duration, const std::string& text) {
  ep::AddTextParams t;
  t.startTime = start;
  t.duration = duration;
  t.content = text;
  const ep::FreeMap look{{element_key("content"), Value(text)}};
  t.style[element_key("transform.positionY")] = num(title_y(canvas, look, title_place_fraction("bottom").value_or(0)));
  return ep::make_command(std::move(t));
}

}  // namespace

// An empty optional means the name is not a transcription, which differs from a refusal: that
// comes back as a result holding an error.
std::optional<PlannedEditsResult> transcription_job(std::string_view kind, const std::string& name,
                                                    const ParamMap& params, const EditScope& s) {
  if (!is_transcription(name)) return std::nullopt;
  PlannedEdits look_up;
  auto file = project_media_file(kind, s, params, look_up);
  if (!file) return PlannedEditsResult(json::Error{file.error()});
  // No file yet and no error means look_up holds what has to be returned first.
  if (!*file) return PlannedEditsResult(std::move(look_up));
  const ProjectFile& source = **file;
  const std::vector<Value>& results = *s.context.results;
  // The look-up's answers come first in the results. If it used one, a single result means the
  // transcription is still to be asked for, and with two it is results[1].
  if (results.size() <= source.answers_used) {
    Value args{{"audioPath", source.path}};
    if (auto lang = param_text(params, "language")) args["language"] = *lang;
    return PlannedEditsResult(with_job({"transcribe_audio", std::move(args), "edits"}));
  }
  const auto said = segments_of(results[source.answers_used]);
  if (said.empty()) return refuse(kind, "no speech was heard in " + (source.clip ? source.clip->element->name() : source.path));
  std::vector<ep::EditorCommand> out;
  const Canvas canvas = canvas_of(s.project);
  if (source.clip) {
    // Over the moments the clip plays each part: its trims, speed and the rest of its time count.
    const TimelineElement& e = *source.clip->element;
    const ClipSpan clip{source.clip->track_id(), source.clip->id(), source.clip->start(), e.duration(),
                        editor_commands::trim_start_of(e), 1.0, clip_time(s, e)};
    for (const Said& part : said) {
      // A part may be shown in several spans or in none, so one sentence can give several captions
      // or be left out.
      for (const auto& [a, b] : shown_spans(clip, MediaRange{part.start, part.end})) out.push_back(caption(canvas, a, b - a, part.text));
    }
    if (out.empty()) return refuse(kind, "the speech in " + e.name() + "'s file lies outside the part the clip plays");
  } else {
    const Ticks at = std::max<Ticks>(0, s.context.playheadTimeTicks);
    for (const Said& part : said) {
      // The file's zero lands on the playhead: at 2,000,000, speech from 1.5 s to 3 s runs from
      // 3,500,000 to 5,000,000.
      const Ticks a = at + std::llround(part.start * 1e6), b = at + std::llround(part.end * 1e6);
      // Rounding to ticks can bring two very close times together, so the order is checked again
      // to avoid a caption of no length.
      if (b > a) out.push_back(caption(canvas, a, b - a, part.text));
    }
  }
  return PlannedEditsResult(with_edits(std::move(out)));
}

}  // namespace agent_dispatch::edits
