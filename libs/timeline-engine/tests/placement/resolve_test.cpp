/*
 * Exercises the placement rules on requests built directly as typed values, with no JSON on the
 * way in. Each case passes tracks, spans, a subject and a strategy to the resolver and compares
 * the answer, written out as text, with a string built by hand. Track indexes run through the
 * overlay tracks, then main, then audio, so with n overlay tracks main is at n and the first audio
 * track at n + 1. The tables cover the start rule of the main track, collisions, and then the
 * individual strategies, including the fallbacks between them.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "timeline-engine/placement.h"
#include "timeline-engine/placement_args.h"

namespace {

using namespace timeline_engine;

// Used to place elements and spans where start plus duration would exceed 64 bits.
constexpr Ticks kMax = std::numeric_limits<Ticks>::max();

// Fields are filled by position. Start and duration have the same type, so swapping them would
// compile without complaint. The type defaults to video, and the collision cases never need
// another.
PlacementElement E(const char* id, Ticks start, Ticks duration,
                   ElementType type = ElementType::Video) {
  return PlacementElement{id, start, duration, type};
}
// The type is the second argument here but the last field of the struct. The name is derived from
// the id and does not appear in the expected answers.
PlacementTrack T(const char* id, TrackType type, std::vector<PlacementElement> elements = {}) {
  return PlacementTrack{id, std::string(id) + " name", std::move(elements), type};
}
// The optional id names an element this span ignores when tested for collisions, as when an
// element is moved over its own old place.
PlacementTimeSpan Span(Ticks start, Ticks duration, std::optional<std::string> exclude = {}) {
  return PlacementTimeSpan{start, duration, std::move(exclude)};
}

// Gives the answer as text, or "none" when the resolver finds no placement. The arguments are
// taken by value and moved into the request, so callers can reuse their scenes.
std::string run(PlacementTracks tracks, std::vector<PlacementTimeSpan> spans,
                PlacementSubject subject, PlacementStrategy strategy) {
  PlacementRequest req{std::move(tracks), std::move(spans), subject, std::move(strategy)};
  auto p = resolve_placement(req);
  return p ? placement_result_text(*p) : "none";
}

// Spells out the expected text by hand instead of calling the writer, so the cases also check key
// names and their order.
std::string existing(const char* id, int index, const char* type, std::optional<Ticks> adj = {}) {
  std::string s = std::string(R"({"kind":"existingTrack","track_id":")") + id +
                  R"(","track_index":)" + std::to_string(index) + R"(,"track_type":")" + type +
                  "\"";
  // An adjustment to 0 differs from no adjustment: the first writes "adjusted_start_time":0, the
  // second leaves the key out.
  if (adj) s += R"(,"adjusted_start_time":)" + std::to_string(*adj);
  return s + "}";
}
std::string fresh(int index, const char* position, const char* type) {
  // A null pointer becomes a bare JSON null, and anything else a quoted string.
  std::string pos = position ? std::string("\"") + position + "\"" : "null";
  return std::string(R"({"kind":"newTrack","insert_index":)") + std::to_string(index) +
         R"(,"insert_position":)" + pos + R"(,"track_type":")" + type + "\"}";
}

// Like a row of the argument tables, but with typed inputs. The subject can be given as an element
// type or directly as a track type.
struct ResolveCase {
  const char* what;
  PlacementTracks tracks;
  std::vector<PlacementTimeSpan> spans;
  PlacementSubject subject;
  PlacementStrategy strategy;
  std::string expected;
};

void run_resolve_cases(const std::vector<ResolveCase>& cases) {
  for (const ResolveCase& c : cases) {
    // The row is const, so its tracks and spans are copied into the call. A failure does not stop
    // the remaining rows.
    EXPECT_EQ(run(c.tracks, c.spans, c.subject, c.strategy), c.expected) << c.what;
  }
}

const ElementType kVideo = ElementType::Video;

// On the main track a span keeps its start if some other element starts strictly earlier;
// otherwise it is moved to 0. The element a span excludes does not count as an earlier one. The
// answer mentions the start just when it changes.
TEST(ResolvePlacement, MainTrackStartRule) {
  // With an element at 1000, a span at 2000 stays; with one at 2000 it goes to 0, as equal is not
  // earlier. That span has zero length so that it does not collide with the element it meets. In
  // the unsorted list the earliest start is 10, not the 9000 that comes first, so 5000 stays. On
  // overlay track o, 700 stays although the track is empty.
  run_resolve_cases({
      {"empty main, span after 0: start 0",
       {{}, T("m", TrackType::Video), {}},
       {Span(500, 100)},
       kVideo,
       FirstAvailable{},
       existing("m", 0, "video", 0)},
      {"empty main, span at 0: unchanged",
       {{}, T("m", TrackType::Video), {}},
       {Span(0, 100)},
       kVideo,
       FirstAvailable{},
       existing("m", 0, "video")},
      {"only the excluded element: start 0",
       {{}, T("m", TrackType::Video, {E("self", 100, 50)}), {}},
       {Span(500, 100, "self")},
       kVideo,
       FirstAvailable{},
       existing("m", 0, "video", 0)},
      {"an earlier element keeps the start",
       {{}, T("m", TrackType::Video, {E("a", 1000, 500)}), {}},
       {Span(2000, 100)},
       kVideo,
       FirstAvailable{},
       existing("m", 0, "video")},
      {"equal to the earliest start: 0 (needs strictly earlier)",
       {{}, T("m", TrackType::Video, {E("a", 2000, 100)}), {}},
       {Span(2000, 0)},
       kVideo,
       FirstAvailable{},
       existing("m", 0, "video", 0)},
      {"before every element: 0",
       {{}, T("m", TrackType::Video, {E("a", 5000, 100)}), {}},
       {Span(1000, 1000)},
       kVideo,
       FirstAvailable{},
       existing("m", 0, "video", 0)},
      {"the earliest of an unsorted list counts",
       {{}, T("m", TrackType::Video, {E("b", 9000, 10), E("a", 10, 10)}), {}},
       {Span(5000, 100)},
       kVideo,
       FirstAvailable{},
       existing("m", 0, "video")},
      {"no spans: start 0, nothing adjusted",
       {{}, T("m", TrackType::Video, {E("a", 0, 10)}), {}},
       {},
       kVideo,
       FirstAvailable{},
       existing("m", 0, "video")},
      {"an overlay track keeps its start",
       {{T("o", TrackType::Video)}, T("m", TrackType::Video), {}},
       {Span(700, 10)},
       kVideo,
       FirstAvailable{},
       existing("o", 0, "video")},
      {"explicit on the main track applies the rule too",
       {{T("o", TrackType::Video)}, T("m", TrackType::Video), {}},
       {Span(700, 10)},
       kVideo,
       Explicit{"m"},
       existing("m", 1, "video", 0)},
  });
}

TEST(ResolvePlacement, Collisions) {
  // One overlay track under test, plus a main track filled from 0 to 100000. A span in that
  // stretch that collides on the overlay finds no room on main either, so the answer is a new
  // track at 0.
  auto scene = [](std::vector<PlacementElement> overlay) {
    return PlacementTracks{{T("o", TrackType::Video, std::move(overlay))},
                           T("m", TrackType::Video, {E("m1", 0, 100000)}),
                           {}};
  };
  // Ranges are half-open: a span collides when it starts before the element's end and ends after
  // its start. Against 1000 to 2000, a zero-length span at 1500 collides but one at 1000 does not,
  // since 1000 is not after 1000. Near the limit both ends are capped at the maximum, so the span
  // at kMax - 5 still overlaps the element at kMax - 10 and goes to main, where m1 at 0 lets it
  // keep its start.
  run_resolve_cases({
      {"ends where an element starts: free",
       scene({E("e", 1000, 1000)}),
       {Span(0, 1000)},
       kVideo,
       FirstAvailable{},
       existing("o", 0, "video")},
      {"starts where an element ends: free",
       scene({E("e", 1000, 1000)}),
       {Span(2000, 5)},
       kVideo,
       FirstAvailable{},
       existing("o", 0, "video")},
      {"overlap: next track",
       scene({E("e", 1000, 1000)}),
       {Span(500, 1000)},
       kVideo,
       FirstAvailable{},
       fresh(0, nullptr, "video")},
      {"zero-length span inside an element collides",
       scene({E("e", 1000, 1000)}),
       {Span(1500, 0)},
       kVideo,
       FirstAvailable{},
       fresh(0, nullptr, "video")},
      {"zero-length span at an element's start is free",
       scene({E("e", 1000, 1000)}),
       {Span(1000, 0)},
       kVideo,
       FirstAvailable{},
       existing("o", 0, "video")},
      {"every span is tested",
       scene({E("e", 1000, 1000)}),
       {Span(5000, 10), Span(1500, 10)},
       kVideo,
       FirstAvailable{},
       fresh(0, nullptr, "video")},
      {"the excluded element is no obstacle",
       scene({E("e", 1000, 1000)}),
       {Span(1500, 10, "e")},
       kVideo,
       FirstAvailable{},
       existing("o", 0, "video")},
      {"a span excludes only for itself",
       scene({E("e", 1000, 1000)}),
       {Span(5000, 10, "e"), Span(1500, 10)},
       kVideo,
       FirstAvailable{},
       fresh(0, nullptr, "video")},
      {"no spans: nothing collides",
       scene({E("e", 0, 1000)}),
       {},
       kVideo,
       FirstAvailable{},
       existing("o", 0, "video")},
      {"ends near the 64-bit limit saturate",
       scene({E("e", kMax - 10, 100)}),
       {Span(kMax - 5, 1000)},
       kVideo,
       FirstAvailable{},
       existing("m", 1, "video")},
      {"a span far before a saturating element is free",
       scene({E("e", kMax - 10, 100)}),
       {Span(0, 1000)},
       kVideo,
       FirstAvailable{},
       existing("o", 0, "video")},
  });
}

TEST(ResolvePlacement, FirstAvailableAndSubjects) {
  // The flat indexes are t 0, o 1, m 2 and a 3. Each track but t is busy from 0 to 100, so the
  // start of the span decides whether it fits.
  PlacementTracks scene{{T("t", TrackType::Text), T("o", TrackType::Video, {E("e", 0, 100)})},
                        T("m", TrackType::Video, {E("m1", 0, 100)}),
                        {T("a", TrackType::Audio, {E("s", 0, 100)})}};
  // The subject first becomes a track type: images want video tracks, stickers and HTML want
  // graphic ones. Tracks of that type are then tried in index order, so the image at 200 takes o
  // at 1 before main. When all are busy, a new video track goes to 0 and a new audio track to n +
  // 1 = 3, directly after main and before the existing audio track. The audio span at 100 fits
  // because s ends there.
  run_resolve_cases({
      {"image goes to video tracks",
       scene,
       {Span(200, 10)},
       ElementType::Image,
       FirstAvailable{},
       existing("o", 1, "video")},
      {"text to the text track",
       scene,
       {Span(0, 10)},
       ElementType::Text,
       FirstAvailable{},
       existing("t", 0, "text")},
      {"no free video track: new at 0",
       scene,
       {Span(50, 10)},
       kVideo,
       FirstAvailable{},
       fresh(0, nullptr, "video")},
      {"no free audio track: new at n+1",
       scene,
       {Span(50, 10)},
       ElementType::Audio,
       FirstAvailable{},
       fresh(3, nullptr, "audio")},
      {"free audio track",
       scene,
       {Span(100, 10)},
       ElementType::Audio,
       FirstAvailable{},
       existing("a", 3, "audio")},
      {"sticker looks for graphic tracks",
       scene,
       {Span(0, 10)},
       ElementType::Sticker,
       FirstAvailable{},
       fresh(0, nullptr, "graphic")},
      {"html looks for graphic tracks",
       scene,
       {Span(0, 10)},
       ElementType::HtmlCss,
       FirstAvailable{},
       fresh(0, nullptr, "graphic")},
      {"effect element",
       scene,
       {Span(0, 10)},
       ElementType::Effect,
       FirstAvailable{},
       fresh(0, nullptr, "effect")},
      {"a track type is wanted as it is",
       scene,
       {Span(0, 10)},
       TrackType::Text,
       FirstAvailable{},
       existing("t", 0, "text")},
  });
}

TEST(ResolvePlacement, PreferIndex) {
  // n = 2 overlay tracks, main at 2, one audio track at 3; T = 4.
  PlacementTracks scene{{T("v0", TrackType::Video), T("t1", TrackType::Text)},
                        T("m", TrackType::Video, {E("m1", 0, 100)}),
                        {T("a3", TrackType::Audio, {E("s", 0, 100)})}};
  PlacementTracks busy = scene;
  // Fills v0 over the tested span, so the hovered track has the right type but no room. The
  // original scene keeps v0 empty, since this is a copy.
  busy.overlay[0].elements.push_back(E("x", 0, 100));
  const auto above = HoverDirection::Above, below = HoverDirection::Below;
  const auto up = VerticalDragDirection::Up, down = VerticalDragDirection::Down;
  // Falls inside m1 and s, and inside x on the busy copy, so these tracks refuse it.
  const std::vector<PlacementTimeSpan> at50{Span(50, 10)};
  // Above track i inserts at i, below it at i + 1. Hover decides when a new track is forced or the
  // right type is busy; a drag, if given, decides for another type or past the end. The result is
  // then limited: non-audio tracks may not go after main, so video at index 99 ends at 2, "above",
  // and audio may not go before n + 1 = 3. The largest index must be clamped before 1 is added, or
  // it would wrap to 0.
  run_resolve_cases({
      {"free track of the type", scene, at50, kVideo, PreferIndex{0, above, {}, false},
       existing("v0", 0, "video")},
      {"create new only, above", scene, at50, kVideo, PreferIndex{0, above, down, true},
       fresh(0, "above", "video")},
      {"create new only, below (drag direction ignored)", scene, at50, kVideo,
       PreferIndex{0, below, up, true}, fresh(1, "below", "video")},
      {"collides: hover decides, not the drag", busy, at50, kVideo,
       PreferIndex{0, below, up, false}, fresh(1, "below", "video")},
      {"other type: hover when no drag", scene, at50, kVideo, PreferIndex{1, below, {}, false},
       fresh(2, "below", "video")},
      {"other type: the drag decides", scene, at50, kVideo, PreferIndex{1, below, up, false},
       fresh(1, "above", "video")},
      {"text hovering the main track below: n, above", scene, at50, ElementType::Text,
       PreferIndex{2, below, {}, false}, fresh(2, "above", "text")},
      {"text hovering main above", scene, at50, ElementType::Text, PreferIndex{2, above, {}, false},
       fresh(2, "above", "text")},
      {"beyond the last track: hover, clamped to T-1", scene, at50, kVideo,
       PreferIndex{99, above, {}, false}, fresh(2, "above", "video")},
      {"beyond the last track, drag down", scene, at50, kVideo, PreferIndex{99, above, down, false},
       fresh(2, "above", "video")},
      {"audio hovering an overlay track: n+1 below", scene, at50, ElementType::Audio,
       PreferIndex{0, above, up, false}, fresh(3, "below", "audio")},
      {"audio hovering the main track: n+1 below", scene, at50, ElementType::Audio,
       PreferIndex{2, above, {}, false}, fresh(3, "below", "audio")},
      {"audio on a busy audio track, above", scene, at50, ElementType::Audio,
       PreferIndex{3, above, {}, false}, fresh(3, "above", "audio")},
      {"audio on a busy audio track, below", scene, at50, ElementType::Audio,
       PreferIndex{3, below, up, false}, fresh(4, "below", "audio")},
      {"audio beyond the end, drag down", scene, at50, ElementType::Audio,
       PreferIndex{99, above, down, false}, fresh(4, "below", "audio")},
      {"audio beyond the end, drag up", scene, at50, ElementType::Audio,
       PreferIndex{99, below, up, false}, fresh(3, "above", "audio")},
      {"free audio track",
       scene,
       {Span(500, 10)},
       ElementType::Audio,
       PreferIndex{3, above, {}, false},
       existing("a3", 3, "audio")},
      {"main track free: start rule applies",
       scene,
       {Span(500, 10)},
       kVideo,
       PreferIndex{2, above, {}, false},
       existing("m", 2, "video")},
      {"index at u64 max does not wrap", scene, at50, kVideo,
       PreferIndex{std::numeric_limits<std::uint64_t>::max(), below, {}, false},
       fresh(2, "above", "video")},
  });
}

TEST(ResolvePlacement, AboveSourceAlwaysNewExplicit) {
  // Indexes are v0 0, v1 1, m 2, a3 3 and a4 4, so n is 2 and there are 5 tracks in all.
  PlacementTracks scene{{T("v0", TrackType::Video), T("v1", TrackType::Video, {E("x", 0, 100)})},
                        T("m", TrackType::Video, {E("m1", 0, 100)}),
                        {T("a3", TrackType::Audio), T("a4", TrackType::Audio)}};
  // Collides with x on v1 and with m1 on main; the other three tracks are empty.
  const std::vector<PlacementTimeSpan> at50{Span(50, 10)};
  PlacementTracks dup = scene;
  // Puts the id at index 1 as well as at main's index 2, so a lookup by id has two candidates.
  dup.overlay[1].id = "m";  // the same id as the main track
  // Above source i tests track i - 1 and falls back to first available if that track is busy, of
  // another type or does not exist. Source 5, one past the end, still tests track 4: first
  // available would have given a3. A new track in the highest place goes to 0, or 3 for audio; by
  // default to 5 for audio, 0 for an effect, and n = 2 for text and graphics. Explicit accepts the
  // busy v1, and for the shared id takes index 1, where x at 0 lets 700 stand.
  run_resolve_cases({
      {"above source: the track above collides, first available", scene, at50, kVideo,
       AboveSource{2}, existing("v0", 0, "video")},
      {"above source: free track above", scene, at50, kVideo, AboveSource{1},
       existing("v0", 0, "video")},
      {"above source 0: first available", scene, at50, kVideo, AboveSource{0},
       existing("v0", 0, "video")},
      {"above source beyond the end: first available", scene, at50, ElementType::Audio,
       AboveSource{99}, existing("a3", 3, "audio")},
      {"above source of another type: first available", scene, at50, ElementType::Audio,
       AboveSource{3}, existing("a3", 3, "audio")},
      {"above source: the audio track above", scene, at50, ElementType::Audio, AboveSource{5},
       existing("a4", 4, "audio")},
      {"always new, highest, video", scene, at50, kVideo, AlwaysNew{AlwaysNewPosition::Highest},
       fresh(0, nullptr, "video")},
      {"always new, highest, audio", scene, at50, ElementType::Audio,
       AlwaysNew{AlwaysNewPosition::Highest}, fresh(3, nullptr, "audio")},
      {"always new, default, audio: T", scene, at50, ElementType::Audio,
       AlwaysNew{AlwaysNewPosition::Default}, fresh(5, nullptr, "audio")},
      {"always new, default, effect: 0", scene, at50, ElementType::Effect,
       AlwaysNew{AlwaysNewPosition::Default}, fresh(0, nullptr, "effect")},
      {"always new, default, text: n", scene, at50, ElementType::Text,
       AlwaysNew{AlwaysNewPosition::Default}, fresh(2, nullptr, "text")},
      {"always new, default, graphic: n", scene, at50, TrackType::Graphic,
       AlwaysNew{AlwaysNewPosition::Default}, fresh(2, nullptr, "graphic")},
      {"explicit: no collision test", scene, at50, kVideo, Explicit{"v1"},
       existing("v1", 1, "video")},
      {"explicit: another type", scene, at50, kVideo, Explicit{"a3"}, "none"},
      {"explicit: unknown id", scene, at50, kVideo, Explicit{"nope"}, "none"},
      {"explicit: ids compared exactly", scene, at50, kVideo, Explicit{"V0"}, "none"},
      {"explicit: first in flat order, with the main-track rule by id",
       dup,
       {Span(700, 1)},
       kVideo,
       Explicit{"m"},
       existing("m", 1, "video")},
  });
}

}  // namespace
