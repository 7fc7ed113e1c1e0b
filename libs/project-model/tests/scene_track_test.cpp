// Scenes, scene tracks, bookmarks and tracks.
#include "cases.h"
#include "project-model/track.h"
#include "support.h"

namespace pm_test {
namespace {

using namespace project_model;

// The smallest text track the reader accepts. It leaves out `hidden`, so every test that embeds it
// also exercises that default.
constexpr const char* kTrack = R"({"type":"text","id":"t","name":"T","elements":[]})";
// `kTrack` as it is written back: keys in byte order and the defaulted `hidden` spelled out. There
// is no `muted`, because a text track has no such flag. A change to `kTrack` needs the matching
// change here.
constexpr const char* kTrackOut = R"({"elements":[],"hidden":false,"id":"t","name":"T","type":"text"})";

// Builds a minimal valid scene and splices `members` in after the `tracks` object, so a non-empty
// argument has to bring its own leading comma. For example, `,"isMain":1` becomes the last member
// of the scene. The result is the written scene, or a text starting with `ERR `.
std::string scene(std::string_view members) {
  return scene_out(std::string(R"({"id":"s","name":"S","tracks":{"overlay":[],"main":)") + kTrack + "}" +
                   std::string(members) + "}");
}

// The first table goes through `scene`, so id, name and tracks are valid and only the added
// members vary. The second passes whole texts to `scene_out`, because its cases leave out or break
// those required parts.
TEST(Scene, ObjectForm) {
  // An omitted `audio` group comes back as an empty list, while omitted `graphic` and `effect`
  // groups do not appear at all.
  const std::string tracks = std::string(R"("tracks":{"audio":[],"main":)") + kTrackOut + R"(,"overlay":[]})";
  // Defaults stand in only for a missing key: `isMain`, `bookmarks` and `createdAt` are each
  // refused when they are null. `IsMain` differs in case, so it is an unknown key and its 5 raises
  // no error.
  run_cases(
      {
          {"", R"({"bookmarks":[],"createdAt":"","id":"s","isMain":false,"name":"S",)" + tracks +
                   R"(,"updatedAt":""})"},
          {R"(,"isMain":true,"createdAt":"c","updatedAt":"u","IsMain":5)",
           R"({"bookmarks":[],"createdAt":"c","id":"s","isMain":true,"name":"S",)" + tracks +
               R"(,"updatedAt":"u"})"},
          {R"(,"isMain":null)", "ERR invalid type: null, expected a boolean"},
          {R"(,"isMain":1)", "ERR invalid type: integer `1`, expected a boolean"},
          {R"(,"bookmarks":null)", "ERR invalid type: null, expected a sequence"},
          {R"(,"createdAt":null)", "ERR invalid type: null, expected a string"},
          // bookmarks sorts before createdAt before id.
          {R"(,"createdAt":1,"bookmarks":{})", "ERR invalid type: map, expected a sequence"},
      },
      scene);
  // A bad value is reported ahead of a missing member: the case with a null `bookmarks` also lacks
  // id and tracks, yet the null is what gets named. Where id and name are both missing, id is
  // reported.
  run_cases(
      {
          {R"({"id":"s","name":"S"})", "ERR missing field `tracks`"},
          {R"({"id":"s","name":"S","tracks":null})", "ERR invalid type: null, expected struct SceneTracks"},
          {R"({"name":"S","bookmarks":null})", "ERR invalid type: null, expected a sequence"},
          {R"({"tracks":{"overlay":[],"main":["text","t","T",[]]}})", "ERR missing field `id`"},
          {R"("scene")", "ERR invalid type: string \"scene\", expected struct Scene"},
      },
      scene_out);
}

// Items are taken by position: id, name, isMain, tracks, bookmarks, createdAt, updatedAt. A
// too-short array reports the index of the first required item it lacks, not its own size.
// `["s","S"]` has two items, but isMain at index 2 has a default, so reading goes on to tracks and
// the message says length 3.
TEST(Scene, ArrayForm) {
  const std::string tracks = std::string(R"({"overlay":[],"main":)") + kTrack + "}";
  // A null does not skip a position; isMain still has to be a boolean. In `[[7]]` the outer
  // brackets are the bookmark list and the inner ones a bookmark in array form holding only its
  // time. A surplus item is reported with the real item count, here 8.
  run_cases(
      {
          {R"([])", "ERR invalid length 0, expected struct Scene with 7 elements"},
          {R"(["s"])", "ERR invalid length 1, expected struct Scene with 7 elements"},
          {R"(["s","S"])", "ERR invalid length 3, expected struct Scene with 7 elements"},
          {R"(["s","S",true])", "ERR invalid length 3, expected struct Scene with 7 elements"},
          {R"(["s","S",true,)" + tracks + "]",
           std::string(R"({"bookmarks":[],"createdAt":"","id":"s","isMain":true,"name":"S","tracks":{"audio":[],"main":)") +
               kTrackOut + R"(,"overlay":[]},"updatedAt":""})"},
          {R"(["s","S",null,)" + tracks + "]", "ERR invalid type: null, expected a boolean"},
          {R"(["s","S",false,)" + tracks + R"(,[[7]],"c","u"])",
           std::string(R"({"bookmarks":[{"time":7}],"createdAt":"c","id":"s","isMain":false,"name":"S","tracks":{"audio":[],"main":)") +
               kTrackOut + R"(,"overlay":[]},"updatedAt":"u"})"},
          {R"(["s","S",false,)" + tracks + R"(,[],"c","u",8])",
           "ERR invalid length 8, expected fewer elements in array"},
      },
      scene_out);
}

// `two` is two scene objects joined by a comma, which works because the text lands inside the
// `scenes` array of the document.
TEST(Scene, ScenesListAndRelations) {
  // No relation is checked: duplicate ids, several main scenes, an unknown current scene.
  std::string two = std::string(R"({"id":"s","name":"A","isMain":true,"tracks":{"overlay":[],"main":)") +
                    kTrack + R"(}},{"id":"s","name":"B","isMain":true,"tracks":{"overlay":[],"main":)" +
                    kTrack + "}}";
  std::string out = written(doc_with_scene(two));
  EXPECT_NE(out.find(R"("name":"A")"), std::string::npos);
  // Scenes keep their input order; sharing the id `s` neither merges nor reorders them.
  EXPECT_LT(out.find(R"("name":"A")"), out.find(R"("name":"B")"));
  // Replaces the whole value of `scenes`, brackets included, so that values other than lists can
  // be tried. `end` points at the closing `]`, and `end + 1` resumes at the comma before
  // `currentSceneId`. This relies on the helper document writing `scenes` directly before
  // `currentSceneId` with no spaces; with another layout the searches miss and the spliced text is
  // wrong.
  auto with_scenes = [](std::string_view scenes) {
    std::string d = doc_with_root("");
    auto at = d.find("\"scenes\":[");
    auto end = d.find("],\"currentSceneId\"");
    return d.substr(0, at) + "\"scenes\":" + std::string(scenes) + d.substr(end + 1);
  };
  // An empty scene list is accepted and written back as it is, although the document still names a
  // current scene.
  EXPECT_EQ(find_written(written(with_scenes("[]")), "scenes"), "[]");
  EXPECT_EQ(error_of(with_scenes("{}")), "invalid type: map, expected a sequence");
  EXPECT_EQ(error_of(with_scenes("null")), "invalid type: null, expected a sequence");
  EXPECT_EQ(error_of(with_scenes(R"(["x"])")), "invalid type: string \"x\", expected struct Scene");
}

// `overlay` and `main` are required, and `main` is a single track rather than a list. The other
// groups are optional but treat null differently: `graphic` and `effect` take it as absent,
// `audio` refuses it.
TEST(SceneTracks, Groups) {
  const std::string main = kTrackOut;
  // A `main` wrapped in brackets is read as the array form of a track, whose first item must be
  // the type word. That is why the message asks for a variant identifier and does not complain
  // about a sequence. With both `main` and `overlay` missing, `overlay` is the one reported.
  run_cases(
      {
          {std::string(R"({"overlay":[],"main":)") + kTrack + "}",
           R"({"audio":[],"main":)" + main + R"(,"overlay":[]})"},
          // Absent and empty graphic/effect groups are kept apart; null is absent.
          {std::string(R"({"overlay":[],"main":)") + kTrack + R"(,"graphic":[],"effect":null})",
           R"({"audio":[],"graphic":[],"main":)" + main + R"(,"overlay":[]})"},
          {std::string(R"({"overlay":[],"main":)") + kTrack + R"(,"effect":[],"graphic":null})",
           R"({"audio":[],"effect":[],"main":)" + main + R"(,"overlay":[]})"},
          // Any track kind in any group.
          {std::string(R"({"overlay":[{"type":"audio","id":"a","name":"A","elements":[]}],"main":)") + kTrack +
               R"(,"effect":[{"type":"video","id":"v","name":"V","elements":[]}]})",
           R"({"audio":[],"effect":[{"elements":[],"hidden":false,"id":"v","muted":false,"name":"V","type":"video"}],"main":)" +
               main + R"(,"overlay":[{"elements":[],"id":"a","muted":false,"name":"A","type":"audio"}]})"},
          {std::string(R"({"overlay":[],"main":)") + kTrack + R"(,"audio":null})",
           "ERR invalid type: null, expected a sequence"},
          {std::string(R"({"overlay":null,"main":)") + kTrack + "}", "ERR invalid type: null, expected a sequence"},
          {std::string(R"({"overlay":[],"main":[)") + kTrack + "]}",
           "ERR invalid type: map, expected variant identifier"},
          {R"({"overlay":[]})", "ERR missing field `main`"},
          {R"({"audio":[]})", "ERR missing field `overlay`"},
          // Values are read in byte order: audio before main.
          {R"({"main":5,"audio":5})", "ERR invalid type: integer `5`, expected a sequence"},
      },
      tracks_out);
}

// This helper differs from writing a whole scene: there an absent group is left out, here its key
// is stored with null. Callers that need the key to be present depend on that.
TEST(SceneTracks, SerializeTrackListFieldWritesNullWhenAbsent) {
  json::Value obj = json::Value::object();
  serialize_track_list_field(obj, "graphic", std::nullopt);
  std::vector<Track> tracks;
  // The braces fill id, name, elements and muted in that order; the `true` shows up as `muted` in
  // the expected text.
  tracks.push_back(Track{AudioTrack{"a", "A", {}, true}});
  serialize_track_list_field(obj, "effect", tracks);
  EXPECT_EQ(json::to_text(obj),
            R"({"effect":[{"elements":[],"id":"a","muted":true,"name":"A","type":"audio"}],"graphic":null})");
}

// The positions are overlay, main, audio and then the two optional groups, which is not the key
// order of the output. Null is accepted in the last two places but not in the third, since `audio`
// has a default yet no null form. `[[]]` reports length 1 because main, at index 1, is the first
// required item missing.
TEST(SceneTracks, ArrayForm) {
  const std::string main = kTrackOut;
  run_cases(
      {
          {"[]", "ERR invalid length 0, expected struct SceneTracks with 5 elements"},
          {"[[]]", "ERR invalid length 1, expected struct SceneTracks with 5 elements"},
          {std::string("[[],") + kTrack + "]", R"({"audio":[],"main":)" + main + R"(,"overlay":[]})"},
          {std::string("[[],") + kTrack + ",[],null,null]", R"({"audio":[],"main":)" + main + R"(,"overlay":[]})"},
          {std::string("[[],") + kTrack + ",[],[],[]]",
           R"({"audio":[],"effect":[],"graphic":[],"main":)" + main + R"(,"overlay":[]})"},
          {std::string("[[],") + kTrack + ",null]", "ERR invalid type: null, expected a sequence"},
          {std::string("[[],") + kTrack + ",[],[],[],[]]", "ERR invalid length 6, expected fewer elements in array"},
      },
      tracks_out);
}

TEST(Bookmarks, ObjectAndArrayForm) {
  // Wraps the text in a bookmark list and returns the whole written list, so one case can hold
  // several bookmarks separated by commas. Errors are returned before the lookup, as they contain
  // no `bookmarks` key to find.
  auto bm = [](std::string_view b) {
    std::string s = scene(",\"bookmarks\":[" + std::string(b) + "]");
    return s.rfind("ERR ", 0) == 0 ? s : find_written(s, "bookmarks");
  };
  // Only `time` is required. The other members treat null as absent and are then not written,
  // whereas a `duration` of 0 is a real value and stays. Bookmarks are neither sorted nor
  // deduplicated: times 2, 1, 1 come back as 2, 1, 1. Ticks must be integers, so even `1.0` is
  // refused, and 9223372036854775808 is one past the largest i64.
  run_cases(
      {
          {R"({"time":120000})", R"([{"time":120000}])"},
          {R"({"time":-5,"note":null,"duration":null,"color":null,"id":null,"label":null})", R"([{"time":-5}])"},
          {R"({"time":0,"duration":0,"note":"n","color":"c","id":"i","label":"l"})",
           R"([{"color":"c","duration":0,"id":"i","label":"l","note":"n","time":0}])"},
          {R"({"time":2},{"time":1},{"time":1})", R"([{"time":2},{"time":1},{"time":1}])"},
          {R"({"note":"n"})", "ERR missing field `time`"},
          {R"({"time":null})", "ERR invalid type: null, expected i64"},
          {R"({"time":1.0})", "ERR invalid type: floating point `1.0`, expected i64"},
          {R"({"time":9223372036854775808})", "ERR invalid value: integer `9223372036854775808`, expected i64"},
          {R"({"time":1,"duration":1.5})", "ERR invalid type: floating point `1.5`, expected i64"},
          {R"([120000])", R"([{"time":120000}])"},
          {R"([1,"n",null,5])", R"([{"duration":5,"note":"n","time":1}])"},
          {R"([])", "ERR invalid length 0, expected struct Bookmark with 6 elements"},
          {R"([1,null,null,null,null,null,null])", "ERR invalid length 7, expected fewer elements in array"},
          {R"(5)", "ERR invalid type: integer `5`, expected struct Bookmark"},
      },
      bm);
}

// The kind decides which flags exist: video has `hidden` and `muted`, audio only `muted`, and
// text, graphic and effect only `hidden`. A flag that the kind lacks is therefore lost when a
// document is read and written again.
TEST(Track, Kinds) {
  // Two cases belong together. With an element holding only its type, both the element and the
  // track lack an id, so the message fits either. In the next case the element has an id but no
  // duration, and the message names `duration`, which shows that elements are read before the
  // track's own missing id is raised.
  run_cases(
      {
          {R"({"type":"video","id":"v","name":"V","elements":[]})",
           R"({"elements":[],"hidden":false,"id":"v","muted":false,"name":"V","type":"video"})"},
          {R"({"type":"video","id":"v","name":"V","elements":[],"muted":true,"hidden":true})",
           R"({"elements":[],"hidden":true,"id":"v","muted":true,"name":"V","type":"video"})"},
          // A flag the kind lacks is an unknown key: skipped whatever it holds, never written.
          {R"({"type":"text","id":"t","name":"T","elements":[],"muted":true})",
           R"({"elements":[],"hidden":false,"id":"t","name":"T","type":"text"})"},
          {R"({"type":"audio","id":"a","name":"A","elements":[],"hidden":"junk"})",
           R"({"elements":[],"id":"a","muted":false,"name":"A","type":"audio"})"},
          {R"({"type":"graphic","id":"g","name":"G","elements":[],"hidden":true,"muted":1})",
           R"({"elements":[],"hidden":true,"id":"g","name":"G","type":"graphic"})"},
          {R"({"type":"effect","id":"e","name":"E","elements":[]})",
           R"({"elements":[],"hidden":false,"id":"e","name":"E","type":"effect"})"},
          {R"({"type":"video","id":"v","name":"V","elements":[],"hidden":null})",
           "ERR invalid type: null, expected a boolean"},
          {R"({"type":"audio","id":"a","name":"A","elements":[],"muted":1})",
           "ERR invalid type: integer `1`, expected a boolean"},
          {R"({"type":"video","id":"v","name":"V","elements":null})", "ERR invalid type: null, expected a sequence"},
          {R"({"type":"video","id":"v","name":"V"})", "ERR missing field `elements`"},
          {R"({"type":"video","name":"V"})", "ERR missing field `id`"},
          // The element's fault is met before the missing id is reported.
          {R"({"type":"video","name":"V","elements":[{"type":"text"}]})", "ERR missing field `id`"},
          {R"({"type":"video","name":"V","elements":[{"type":"text","id":"e","name":"E","startTime":0}]})",
           "ERR missing field `duration`"},
          {R"({"id":"v","name":"V","elements":[]})", "ERR missing field `type`"},
          {R"({"type":"Video","id":"v","name":"V","elements":[]})",
           "ERR unknown variant `Video`, expected one of `video`, `text`, `audio`, `graphic`, `effect`"},
          // The track tag is read direct: an index is refused.
          {R"({"type":1,"id":"v","name":"V","elements":[]})",
           "ERR invalid type: integer `1`, expected variant identifier"},
          {R"({"type":null,"id":"v"})", "ERR invalid type: null, expected variant identifier"},
          {R"("video")", "ERR invalid type: string \"video\", expected internally tagged enum Track"},
          {R"(null)", "ERR invalid type: null, expected internally tagged enum Track"},
      },
      track_out);
}

// The type word is item 0 and is not counted in the lengths. `["audio","a","A",[],true,true]` has
// six items, so five follow the word, against the four that an audio track has. Trailing flags may
// be left out and become false, but id, name and elements are required. An empty array has no type
// word at all, so it reports the missing `type` instead of a length.
TEST(Track, ArrayForm) {
  run_cases(
      {
          {R"(["audio","a","A",[]])", R"({"elements":[],"id":"a","muted":false,"name":"A","type":"audio"})"},
          {R"(["video","v","V",[],true,true])",
           R"({"elements":[],"hidden":true,"id":"v","muted":true,"name":"V","type":"video"})"},
          {R"(["video","v","V",[],false])",
           R"({"elements":[],"hidden":false,"id":"v","muted":false,"name":"V","type":"video"})"},
          // Members are kept: surplus items name the kind's member count.
          {R"(["audio","a","A",[],true,true])", "ERR invalid length 5, expected 4 elements in sequence"},
          {R"(["video","v","V",[],true,true,true])", "ERR invalid length 6, expected 5 elements in sequence"},
          {R"(["video","v"])", "ERR invalid length 1, expected struct variant Track::Video with 5 elements"},
          {R"(["text"])", "ERR invalid length 0, expected struct variant Track::Text with 4 elements"},
          {R"(["audio","a","A"])", "ERR invalid length 2, expected struct variant Track::Audio with 4 elements"},
          {R"(["graphic","g"])", "ERR invalid length 1, expected struct variant Track::Graphic with 4 elements"},
          {R"(["effect"])", "ERR invalid length 0, expected struct variant Track::Effect with 4 elements"},
          {R"(["video","v","V",[],null])", "ERR invalid type: null, expected a boolean"},
          {R"([])", "ERR missing field `type`"},
          {R"([1,"v","V",[]])", "ERR invalid type: integer `1`, expected variant identifier"},
          {R"(["track","v","V",[]])",
           "ERR unknown variant `track`, expected one of `video`, `text`, `audio`, `graphic`, `effect`"},
      },
      track_out);
}

// The kind of a track puts no limit on the kinds of its elements: an audio track keeps a text and
// a video element, in input order.
TEST(Track, ElementsOfAnyKindOnAnyTrack) {
  std::string out = track_out(
      R"({"type":"audio","id":"a","name":"A","elements":[{"type":"text","id":"x","name":"X","duration":1,"startTime":0},)"
      R"({"type":"video","id":"y","name":"Y","duration":2,"startTime":1}]})");
  // Both elements were given only type, id, name, duration and startTime; everything else here is
  // a default. The text element gains `hidden` and `params`, while the video element also gains
  // its audio, loop and trim members.
  EXPECT_EQ(out,
            R"({"elements":[{"duration":1,"hidden":false,"id":"x","name":"X","params":{},"startTime":0,"type":"text"},)"
            R"({"audioDetached":false,"duration":2,"hidden":false,"id":"y","loop":false,"muted":false,"name":"Y",)"
            R"("params":{},"startTime":1,"trimEnd":0,"trimStart":0,"type":"video"}],"id":"a","muted":false,"name":"A","type":"audio"})");
}

// Here the word is read by itself, not as the tag of a track, so it may be a string or a map with
// a single key. The mode decides what that key may hold: `Direct` accepts only null, while `Kept`
// also accepts an empty map. An index is refused in both modes.
TEST(TrackType, Words) {
  // Writes the word as a JSON string, so the expected texts of successful cases include the
  // quotes.
  auto write = [](json::Writer& w, TrackType t) { w.str(to_word(t)); };
  // These cases need a read mode besides input and output, so they have their own row type and
  // loop instead of using `run_cases`.
  struct W {
    const char* in;
    Mode mode;
    const char* out;
  };
  const W cases[] = {
      {R"("effect")", Mode::Direct, R"("effect")"},
      {R"({"effect":null})", Mode::Direct, R"("effect")"},
      {R"({"effect":true})", Mode::Direct, "ERR invalid type: boolean `true`, expected unit"},
      {R"({"audio":{}})", Mode::Kept, R"("audio")"},
      {R"({"audio":{}})", Mode::Direct, "ERR invalid type: map, expected unit"},
      {R"({"audio":null,"video":null})", Mode::Direct, "ERR invalid value: map, expected map with a single key"},
      {"0", Mode::Direct, "ERR invalid type: integer `0`, expected string or map"},
      {"0", Mode::Kept, "ERR invalid type: integer `0`, expected string or map"},
      {"null", Mode::Direct, "ERR invalid type: null, expected string or map"},
      {R"(["video"])", Mode::Direct, "ERR invalid type: sequence, expected string or map"},
      {R"("Video")", Mode::Direct,
       "ERR unknown variant `Video`, expected one of `video`, `text`, `audio`, `graphic`, `effect`"},
  };
  for (const auto& c : cases) {
    // All rows share one expectation, so a failure needs the input text to show which row it came
    // from.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(record_outcome(c.in, read_track_type, c.mode, write), c.out);
  }
  // Fixes the place of `audio` in the word table at compile time: third, as in the list printed by
  // the unknown-variant message. Reordering the table stops the build here.
  static_assert(kTrackTypeWords[2] == "audio");
}

}  // namespace
}  // namespace pm_test

namespace pm_test {
namespace {

// The items are time, note, color, duration, id and label. Nulls hold the places of absent
// members, which is how the second bookmark reaches its label in the sixth position.
TEST(Bookmarks, ArrayFormWithEveryItem) {
  EXPECT_EQ(find_written(scene(R"(,"bookmarks":[[1,"n","c",5,"i","l"],[2,null,null,null,null,"l"]])"), "bookmarks"),
            R"([{"color":"c","duration":5,"id":"i","label":"l","note":"n","time":1},{"label":"l","time":2}])");
  // Items are matched by position, never by type: the 5 stands in the place of `note` and is
  // refused, although it would be a valid duration.
  EXPECT_EQ(scene(R"(,"bookmarks":[[1,5]])"), "ERR invalid type: integer `5`, expected a string");
  EXPECT_EQ(scene(R"(,"bookmarks":[[null]])"), "ERR invalid type: null, expected i64");
}

// Together with the four-item and seven-item cases above, this shows that bookmarks, createdAt and
// updatedAt can be dropped one at a time from the end, each taking its own default.
TEST(Scene, ArrayFormOfFiveAndSixItems) {
  const std::string tracks = std::string(R"({"overlay":[],"main":)") + kTrack + "}";
  // Within this test the name hides the `tracks_out` helper function and means the expected text.
  const std::string tracks_out = std::string(R"({"audio":[],"main":)") + kTrackOut + R"(,"overlay":[]})";
  // Leaving a trailing item out gives its default, but a null in its place is an error, just as in
  // the object form.
  run_cases(
      {
          {R"(["s","S",false,)" + tracks + R"(,[[1]]])",
           R"({"bookmarks":[{"time":1}],"createdAt":"","id":"s","isMain":false,"name":"S","tracks":)" + tracks_out +
               R"(,"updatedAt":""})"},
          {R"(["s","S",false,)" + tracks + R"(,[],"c"])",
           R"({"bookmarks":[],"createdAt":"c","id":"s","isMain":false,"name":"S","tracks":)" + tracks_out +
               R"(,"updatedAt":""})"},
          {R"(["s","S",false,)" + tracks + R"(,null])", "ERR invalid type: null, expected a sequence"},
          {R"(["s","S",false,)" + tracks + R"(,[],"c",null])", "ERR invalid type: null, expected a string"},
      },
      scene_out);
}

}  // namespace
}  // namespace pm_test
