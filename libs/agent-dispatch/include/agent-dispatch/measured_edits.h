#pragma once
// Edits decided from what the back end measured of the media: automatic levels and white
// balance from a frame's colour, and cuts from the ranges an analysis found.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent-dispatch/dispatch.h"
#include "editor-protocol/command.h"
#include "json/json.h"
#include "retime/source_time.h"

namespace agent_dispatch {

// A frame's colour as the measuring command answers it: the black and white points (luma,
// 0..1) and the mean colour in linear light.
struct FrameColor {
  double black = 0, white = 1;
  double mean_r = 0, mean_g = 0, mean_b = 0;
};
// From {"black","white","meanLinear":[r,g,b]}; none when a member is missing or not finite.
std::optional<FrameColor> read_frame_color(const json::Value& v);

// One row of the effect table with its parameters.
struct GradeRow {
  std::string row;
  std::vector<std::pair<std::string, double>> params;
  friend bool operator==(const GradeRow&, const GradeRow&) = default;
};

// "auto_levels": the levels row's shadows, midtones and highlights that take the black point to
// 0, the white point to 1 and the middle between them to one half. "auto_white_balance": the
// colour-temperature row's temperature and tint that make the mean colour grey. Each within the
// row's range of -1 to 1; a frame of one flat tone, or a black one, has nothing to measure.
json::Result<GradeRow> auto_grade(std::string_view mode, const FrameColor& color);

// The rows that give the clip's frame the reference frame's look: the colour-temperature row
// whose gains take the clip's mean colour to the reference's balance, then the levels row that
// moves the clip's black and white points (as the gains leave them) and the middle between
// them to the reference's. A row whose change would not show is left out; a frame too dark to
// measure, or a clip that already matches, has nothing to set.
json::Result<std::vector<GradeRow>> match_grade(const FrameColor& clip, const FrameColor& reference);

// A range of the clip's media that the analysis found, in seconds of the media.
struct MediaRange {
  double start = 0, end = 0;
};
// From [{"start","end"}]; an entry that is not two finite numbers is skipped.
std::vector<MediaRange> read_media_ranges(const json::Value& v);

// The clip the ranges were found in: where it sits and which part of its media it shows.
struct ClipSpan {
  std::string track_id, element_id;
  Ticks start = 0, duration = 0;
  Ticks trim_start = 0;
  double rate = 1;  // media seconds per timeline second, for a clip given without its time
  // The clip's time as the time model reads it (curves, ramps, reversal, freezes, loops); when
  // absent, the clip plays its media at `rate` from `trim_start`.
  std::optional<retime::ClipTime> time = std::nullopt;
};

// The timeline spans over which the clip shows part of the media range: one for a clip that
// plays it once, one per round of a looped clip; none when the clip shows none of it.
std::vector<std::pair<Ticks, Ticks>> shown_spans(const ClipSpan& clip, const MediaRange& range);

// The ranges taken out of the clip as a person's editor would: each range the clip shows is cut
// out with two splits (the clip keeps its id on the part before the range, so the splits run
// from the last range to the first), and when `close_gaps` the track is closed up afterwards.
// Ranges outside what the clip shows are dropped, overlapping ones merged; a range over the
// whole clip deletes it. Empty when nothing of the clip is in a range.
std::vector<editor_protocol::EditorCommand> remove_ranges(const ClipSpan& clip, const std::vector<MediaRange>& ranges,
                                                          bool close_gaps);

// The timeline times of the scene changes a clip shows, from the changes found in its media
// (seconds of the media): strictly inside the clip, in order, each once. A change at the clip's
// first frame or after its end is no cut in it.
std::vector<Ticks> scene_change_times(const ClipSpan& clip, const std::vector<double>& media_seconds);
// The stretch of its media (seconds, first to last) that the clip shows over its duration.
std::pair<double, double> shown_media_seconds(const ClipSpan& clip);
// The seconds of each cut of a scene-change answer ([{"seconds", ...}]); others are skipped.
std::vector<double> read_cut_seconds(const json::Value& v);

}  // namespace agent_dispatch
