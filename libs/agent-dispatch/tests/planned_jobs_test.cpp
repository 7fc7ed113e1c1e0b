// The planned actions carried out in passes over the answers of back-end jobs: colour matching
// from two measured frames, scene changes found in a clip's media, and stock or listed media
// brought into the project and placed. Each pass is checked on the document it leaves.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "agent-dispatch/measured_edits.h"
#include "planned_edits_support.h"

using namespace agent_dispatch;
using namespace planned_edits_test;
using json::Value;

namespace {

double srgb(double linear) { return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055; }
double linear(double srgb) { return srgb <= 0.04045 ? srgb / 12.92 : std::pow((srgb + 0.055) / 1.055, 2.4); }

// The clip's measured colour as the rows leave it: the mean through the colour-temperature
// row's gains, the black and white points through the gains and then the levels row.
FrameColor graded(const FrameColor& c, const std::vector<GradeRow>& rows) {
  FrameColor out = c;
  for (const auto& row : rows) {
    if (row.row == "color-temperature") {
      const auto m = balanced(row, {out.mean_r, out.mean_g, out.mean_b});
      const double before = 0.2126 * out.mean_r + 0.7152 * out.mean_g + 0.0722 * out.mean_b;
      const double after = 0.2126 * m[0] + 0.7152 * m[1] + 0.0722 * m[2];
      out.black = srgb(linear(out.black) * after / before);
      out.white = srgb(linear(out.white) * after / before);
      out.mean_r = m[0], out.mean_g = m[1], out.mean_b = m[2];
    } else if (row.row == "levels") {
      out.black = levels_of(row, out.black);
      out.white = levels_of(row, out.white);
    }
  }
  return out;
}

std::vector<std::string> row_names(const std::vector<GradeRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.row);
  return out;
}

Value with_results(std::initializer_list<Value> results, Value context = Value::object()) {
  Value list = Value::array();
  for (const auto& r : results) list.push_back(r);
  context["results"] = std::move(list);
  return context;
}

Value main_track(const Editor& ed) { return ed.project["scenes"][0]["tracks"]["main"]["elements"]; }

// The main track's clips as [start, duration, media] by start.
std::vector<std::tuple<Ticks, Ticks, std::string>> spans(const Editor& ed) {
  std::vector<std::tuple<Ticks, Ticks, std::string>> out;
  for (const auto& e : main_track(ed))
    out.emplace_back(e["startTime"].get<Ticks>(), e["duration"].get<Ticks>(), e.value("mediaId", std::string()));
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// Matching takes the clip's colour balance and its black and white points to the reference's
// where the rows reach; beyond their reach every measure moves toward the reference, none away.
// A row whose change would not show is left out.
TEST(MatchGrade, TheClipTakesTheReferencesBalanceAndRange) {
  struct Case {
    const char* what;
    FrameColor clip, reference;
    std::vector<std::string> rows;
    bool exact;
  } cases[] = {
      {"a slightly warm clip to a neutral one", {0.05, 0.9, 0.22, 0.2, 0.18}, {0.05, 0.9, 0.2, 0.2, 0.2},
       {"color-temperature", "levels"}, true},
      {"a cool clip to a warm one with a wider range", {0.08, 0.92, 0.18, 0.2, 0.22}, {0.04, 0.96, 0.22, 0.2, 0.18},
       {"color-temperature", "levels"}, true},
      {"a grey clip to a grey one with a wider range", {0.1, 0.85, 0.1, 0.1, 0.1}, {0.04, 0.95, 0.3, 0.3, 0.3},
       {"levels"}, true},
      {"a strongly warm, flat clip to a neutral, full one", {0.15, 0.8, 0.30, 0.22, 0.14}, {0.03, 0.95, 0.2, 0.2, 0.2},
       {"color-temperature", "levels"}, false},
  };
  const auto ratio_gap = [](const FrameColor& a, const FrameColor& b) {
    return std::fabs(std::log(a.mean_r / a.mean_g) - std::log(b.mean_r / b.mean_g)) +
           std::fabs(std::log(a.mean_b / a.mean_g) - std::log(b.mean_b / b.mean_g));
  };
  for (const auto& c : cases) {
    auto rows = match_grade(c.clip, c.reference);
    ASSERT_TRUE(rows) << c.what << ": " << rows.error();
    EXPECT_EQ(row_names(*rows), c.rows) << c.what;
    for (const auto& r : *rows)
      for (const auto& [k, v] : r.params) EXPECT_TRUE(v >= -1 && v <= 1) << c.what << " " << k;
    const FrameColor after = graded(c.clip, *rows);
    if (c.exact) {
      EXPECT_NEAR(ratio_gap(after, c.reference), 0, 1e-6) << c.what;
      EXPECT_NEAR(after.black, c.reference.black, 0.01) << c.what;
      EXPECT_NEAR(after.white, c.reference.white, 0.01) << c.what;
    } else {
      EXPECT_LT(ratio_gap(after, c.reference), ratio_gap(c.clip, c.reference)) << c.what;
      EXPECT_LT(std::fabs(after.black - c.reference.black), std::fabs(c.clip.black - c.reference.black)) << c.what;
      EXPECT_LT(std::fabs(after.white - c.reference.white), std::fabs(c.clip.white - c.reference.white)) << c.what;
    }
  }
  EXPECT_EQ(match_grade({0.1, 0.9, 0.2, 0.2, 0.2}, {0.1, 0.9, 0.4, 0.4, 0.4}).error(),
            "the clip's colour already matches the reference");
  EXPECT_EQ(match_grade({0, 0.1, 0, 0, 0}, {0.1, 0.9, 0.4, 0.4, 0.4}).error(), "the clip's frame is too dark to match");
  EXPECT_EQ(match_grade({0.1, 0.9, 0.2, 0.2, 0.2}, {0, 0, 0, 0, 0}).error(), "the reference frame is too dark to match");
}

// The two frames are measured where the playhead is on each clip (else its middle), and the
// rows land on the clip as one step.
TEST(PlannedJobs, ColourMatchMeasuresBothFramesThenGradesTheClip) {
  Value project = fixture();
  project["scenes"][0]["tracks"]["main"]["elements"][1]["trimStart"] = 250'000;
  const Value planned = dispatch("color_match", R"({"elementId":"v1","referenceElementId":"v2"})");
  ASSERT_EQ(planned["mode"], "color_match") << planned.dump();
  auto first = edits_of(planned, project, Value{{"playheadTimeTicks", 2'500'000}});
  ASSERT_TRUE(first) << first.error();
  const Value run = parse(*first)["run"];
  ASSERT_EQ(run.size(), 2u) << *first;
  EXPECT_EQ(run[0]["args"]["args"], parse(R"({"projectId":"p1","mediaId":"m-v1","seconds":1.0})"));
  EXPECT_EQ(run[1]["args"]["args"], parse(R"({"projectId":"p1","mediaId":"m-v2","seconds":0.75})"));
  for (const auto& job : run) EXPECT_EQ(job["then"], "edits");

  Editor ed;
  ed.project = project;
  const Value warm = parse(R"({"black":0.15,"white":0.8,"meanLinear":[0.3,0.22,0.14]})");
  const Value neutral = parse(R"({"black":0.03,"white":0.95,"meanLinear":[0.2,0.2,0.2]})");
  EXPECT_EQ(ed.apply(edits_of(planned, ed.project, with_results({warm, neutral}))), "");
  const Value fx = ed.element("v1")["effects"];
  ASSERT_EQ(fx.size(), 2u) << ed.element("v1").dump();
  EXPECT_EQ(fx[0]["type"], "color-temperature");
  EXPECT_LT(fx[0]["params"]["temperature"].get<double>(), 0) << "a warm clip is cooled";
  EXPECT_EQ(fx[1]["type"], "levels");
  EXPECT_TRUE(ed.element("v2")["effects"].empty() || !ed.element("v2").contains("effects"));
  EXPECT_EQ(ed.undo(), "");
  EXPECT_TRUE(!ed.element("v1").contains("effects") || ed.element("v1")["effects"].empty());

  EXPECT_EQ(summary(edits_of(planned, project, with_results({warm}))),
            "cannot carry out autoColorGrade: the measurement of the two frames gave no colour");
  EXPECT_EQ(summary(edits_of(parse(R"({"kind":"autoColorGrade","element_id":"v1","mode":"color_match","reference_element_id":"t1"})"),
                             project)),
            "cannot carry out autoColorGrade: t1 has no picture to measure");
  EXPECT_EQ(summary(edits_of(parse(R"({"kind":"autoColorGrade","element_id":"v1","mode":"color_match","reference_element_id":"gone"})"),
                             project)),
            "cannot carry out autoColorGrade: no element gone on the open scene");
}

TEST(SceneChangeTimes, OnlyTheChangesTheClipShowsAsTimelineTimes) {
  // A clip at 2-4 s showing its media from 0.5 s, at normal and at double speed.
  const ClipSpan clip{"main", "c", 2'000'000, 2'000'000, 500'000, 1.0};
  const ClipSpan fast{"main", "c", 2'000'000, 2'000'000, 500'000, 2.0};
  struct Case {
    const char* what;
    ClipSpan clip;
    std::vector<double> seconds;
    std::vector<Ticks> times;
  } cases[] = {
      {"in order", clip, {1.0, 1.5}, {2'500'000, 3'000'000}},
      {"out of order, repeated", clip, {1.5, 1.0, 1.5}, {2'500'000, 3'000'000}},
      {"at the first frame and past the end", clip, {0.5, 0.2, 2.5, 9.0}, {}},
      {"double speed", fast, {1.5, 4.0}, {2'500'000, 3'750'000}},
  };
  for (const auto& c : cases) EXPECT_EQ(scene_change_times(c.clip, c.seconds), c.times) << c.what;
  EXPECT_EQ(read_cut_seconds(parse(R"([{"seconds":1.5},{"time":"0:02"},{"seconds":"x"},7])")), std::vector<double>{1.5});
}

// The back end samples the part of the media the clip shows; with the changes it found, the
// clip is split at them, or marked, in one step.
TEST(PlannedJobs, SceneChangesSplitOrMarkTheClip) {
  Value project = fixture();
  project["scenes"][0]["tracks"]["main"]["elements"][1]["trimStart"] = 500'000;
  project["scenes"][0]["bookmarks"] = parse(R"([{"time":3000000,"note":"mine"}])");
  const Value marks = dispatch("detect_scene_changes", R"({"elementId":"v2"})");
  ASSERT_EQ(marks["kind"], "generativeJob") << marks.dump();
  auto first = edits_of(marks, project);
  ASSERT_TRUE(first) << first.error();
  const Value job = parse(*first)["run"][0];
  EXPECT_EQ(job["cmd"], "detect_media_scene_cuts");
  EXPECT_EQ(job["then"], "edits");
  EXPECT_EQ(job["args"]["args"], parse(R"({"projectId":"p1","mediaId":"m-v2","startSeconds":0.5,"endSeconds":2.5})"));

  const Value found = parse(R"([{"time":"0:00","seconds":0.4},{"time":"0:01","seconds":1.0},{"time":"0:01","seconds":1.5}])");
  {
    // Markers: one at each change the clip shows, except where one is already.
    Editor ed;
    ed.project = project;
    EXPECT_EQ(ed.apply(edits_of(marks, ed.project, with_results({found}))), "");
    const Value bookmarks = ed.project["scenes"][0]["bookmarks"];
    ASSERT_EQ(bookmarks.size(), 2u) << bookmarks.dump();
    EXPECT_NEAR(bookmarks[0]["time"].get<double>(), 2'500'000, 34'000) << "on the frame of 2.5 s";
    EXPECT_EQ(bookmarks[0]["note"], "Scene change");
    EXPECT_EQ(bookmarks[1]["note"], "mine");
    EXPECT_EQ(main_track(ed).size(), 3u);
  }
  {
    // Splits: the clip in three pieces, the first keeping its id; one undo puts it back.
    Editor ed;
    ed.project = project;
    const Value splits = dispatch("detect_scene_changes", R"({"elementId":"v2","apply":"split"})");
    EXPECT_EQ(ed.apply(edits_of(splits, ed.project, with_results({found}))), "");
    const auto pieces = spans(ed);
    ASSERT_EQ(pieces.size(), 5u);
    EXPECT_EQ(pieces[1], std::make_tuple(Ticks{2'000'000}, Ticks{500'000}, std::string("m-v2")));
    EXPECT_EQ(pieces[2], std::make_tuple(Ticks{2'500'000}, Ticks{500'000}, std::string("m-v2")));
    EXPECT_EQ(pieces[3], std::make_tuple(Ticks{3'000'000}, Ticks{1'000'000}, std::string("m-v2")));
    EXPECT_EQ(ed.element("v2")["startTime"], 2'000'000);
    EXPECT_EQ(ed.undo(), "");
    EXPECT_EQ(main_track(ed).size(), 3u);
  }
  EXPECT_EQ(summary(edits_of(marks, project, with_results({parse(R"([{"seconds":9}])")}))),
            "cannot carry out generativeJob: the analysis found no scene change in v2");
  EXPECT_EQ(summary(edits_of(marks, project, with_results({parse(R"({"error":1})")}))),
            "cannot carry out generativeJob: the analysis gave no scene changes");
}

// A stock search places what it found: the search, then a download of each item to place into
// the project's media, then the items at the playhead one after another, in one step.
TEST(PlannedJobs, StockSearchDownloadsAndPlacesItsItems) {
  const Value planned = parse(R"({"kind":"stockMediaJob","action_type":"fetch_media","params":{"query":"sea","count":2}})");
  const Value context{{"playheadTimeTicks", 6'000'000}};
  auto first = edits_of(planned, fixture(), context);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(parse(*first)["run"][0]["then"], "edits");

  const Value items = parse(R"([{"url":"","media_type":"video"},{"url":"https://a/1.mp4","media_type":"video","source":"pexels"},)"
                            R"({"url":"https://a/p.jpg","media_type":"photo"},{"url":"https://a/2.mp4","media_type":"video"},)"
                            R"({"url":"https://a/3.mp4","media_type":"video"}])");
  auto second = edits_of(planned, fixture(), with_results({items}, context));
  ASSERT_TRUE(second) << second.error();
  const Value downloads = parse(*second)["run"];
  ASSERT_EQ(downloads.size(), 2u) << *second;
  EXPECT_EQ(downloads[0]["cmd"], "download_project_media");
  EXPECT_EQ(downloads[0]["args"]["args"], parse(R"x({"projectId":"p1","url":"https://a/1.mp4","name":"sea (pexels)"})x"));
  EXPECT_EQ(downloads[1]["args"]["args"]["url"], "https://a/2.mp4");

  const Value one = parse(R"({"assetId":"s1","entry":{"id":"s1","type":"video","duration":3.0}})");
  const Value two = parse(R"({"assetId":"s2","entry":{"id":"s2","type":"video","duration":1.5}})");
  Editor ed;
  EXPECT_EQ(ed.apply(edits_of(planned, ed.project, with_results({items, one, two}, context))), "");
  const auto placed = spans(ed);
  ASSERT_EQ(placed.size(), 5u);
  EXPECT_EQ(placed[3], std::make_tuple(Ticks{6'000'000}, Ticks{3'000'000}, std::string("s1")));
  EXPECT_EQ(placed[4], std::make_tuple(Ticks{9'000'000}, Ticks{1'500'000}, std::string("s2")));
  EXPECT_EQ(ed.undo(), "");
  EXPECT_EQ(main_track(ed).size(), 3u);

  EXPECT_EQ(summary(edits_of(planned, fixture(), with_results({parse(R"([{"url":"https://a/p.jpg","media_type":"photo"}])")}))),
            "cannot carry out stockMediaJob: the search for sea found no video to use");
}

// Replacing puts the first item over the clip: a video of the same kind takes the clip's place
// from its media's start; a picture takes the place of a video clip.
TEST(PlannedJobs, StockMediaReplacesTheClip) {
  const Value planned = dispatch("replace_stock_media", R"({"query":"sea"})", "v2");
  ASSERT_EQ(planned["kind"], "stockMediaJob") << planned.dump();
  const Value items = parse(R"([{"url":"https://a/1.mp4","media_type":"video"},{"url":"https://a/2.mp4","media_type":"video"}])");
  auto second = edits_of(planned, fixture(), with_results({items}));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(parse(*second)["run"].size(), 1u) << "one item replaces one clip";
  {
    Editor ed;
    const Value made = parse(R"({"assetId":"s1","entry":{"id":"s1","type":"video","duration":1.5}})");
    EXPECT_EQ(ed.apply(edits_of(planned, ed.project, with_results({items, made}))), "");
    const Value v2 = ed.element("v2");
    EXPECT_EQ(v2["mediaId"], "s1");
    EXPECT_EQ(v2["startTime"], 2'000'000);
    EXPECT_EQ(v2["duration"], 1'500'000);
    EXPECT_EQ(v2["trimStart"], 0);
    EXPECT_EQ(ed.undo(), "");
    EXPECT_EQ(ed.element("v2")["mediaId"], "m-v2");
  }
  {
    Editor ed;
    const Value photo = parse(R"({"assetId":"p1","entry":{"id":"p1","type":"image","width":640,"height":360}})");
    EXPECT_EQ(ed.apply(edits_of(planned, ed.project, with_results({items, photo}))), "");
    EXPECT_TRUE(ed.element("v2").is_null());
    const auto placed = spans(ed);
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[1], std::make_tuple(Ticks{2'000'000}, Ticks{2'000'000}, std::string("p1")));
  }
  const Value on_sound = parse(R"({"kind":"stockMediaJob","action_type":"replace_stock_media","params":{"query":"sea","elementId":"a1"}})");
  EXPECT_EQ(summary(edits_of(on_sound, fixture(),
                             with_results({items, parse(R"({"assetId":"s1","entry":{"type":"video","duration":1}})")}))),
            "cannot carry out stockMediaJob: a1 is a sound; a picture cannot replace it");
}

// Given an address, the media is downloaded and placed; media of the project is looked up in its
// media list, so it lands with the kind and length recorded for it.
TEST(PlannedJobs, AddressesAndListedMediaArePlaced) {
  const Value download = parse(R"({"kind":"stockMediaJob","action_type":"download_media","params":{"url":"https://a/p.jpg"}})");
  EXPECT_EQ(summary(edits_of(download, fixture())), "run:download_project_media");
  {
    Editor ed;
    const Value photo = parse(R"({"assetId":"p1","entry":{"type":"image"}})");
    EXPECT_EQ(ed.apply(edits_of(download, ed.project, with_results({photo}, Value{{"playheadTimeTicks", 7'000'000}}))), "");
    EXPECT_EQ(spans(ed).back(), std::make_tuple(Ticks{7'000'000}, Ticks{5'000'000}, std::string("p1")));
  }
  const Value listed = dispatch("insert_media", R"({"mediaId":"m-x","position":"0:07"})");
  auto first = edits_of(listed, fixture());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(parse(*first)["run"][0], parse(R"({"cmd":"load_project_media_index","args":{"projectId":"p1"},"then":"edits"})"));
  const Value index = parse(R"([{"id":"m-y","type":"image"},{"id":"m-x","type":"video","duration":2.5}])");
  Editor ed;
  EXPECT_EQ(ed.apply(edits_of(listed, ed.project, with_results({index}))), "");
  EXPECT_EQ(spans(ed).back(), std::make_tuple(Ticks{7'000'000}, Ticks{2'500'000}, std::string("m-x")));
  EXPECT_EQ(summary(edits_of(dispatch("insert_media", R"({"mediaId":"pexels-stock-1"})"), fixture(),
                             with_results({index}))),
            "cannot carry out timelinePref: no media pexels-stock-1 in the project's media; import it or search for "
            "stock media first");
}

// A local audio job on a clip works on the clip's own file, which the media list names.
TEST(PlannedJobs, AudioJobsOnAClipReadItsFileFromTheMediaList) {
  const Value planned = dispatch("separate_stems", "{}", "a1");
  EXPECT_EQ(summary(edits_of(planned, fixture(), Value{{"selectedElementId", "a1"}})), "run:load_project_media_index");
  const Value index = parse(R"([{"id":"m-a1","type":"audio","localPath":"/data/p1/media/song.wav"}])");
  auto second = edits_of(planned, fixture(), with_results({index}, Value{{"selectedElementId", "a1"}}));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(parse(*second)["run"][0],
            parse(R"({"cmd":"separate_stems","args":{"audioPath":"/data/p1/media/song.wav"},"then":"edits"})"));
  EXPECT_EQ(summary(edits_of(planned, fixture(), with_results({parse("[]")}, Value{{"selectedElementId", "a1"}}))),
            "cannot carry out localAudioJob: the file of a1 is missing from the project's media");
  // A path that names no clip must be a file of the project's media, by its path or its id: a
  // file elsewhere on the computer is not read, and nothing is written beside it.
  const Value by_path = parse(R"({"kind":"localAudioJob","job_type":"isolate_voice","params":{"audioPath":"/tmp/v.wav"}})");
  EXPECT_EQ(summary(edits_of(by_path, fixture())), "run:load_project_media_index");
  EXPECT_EQ(summary(edits_of(by_path, fixture(), with_results({index}))),
            "cannot carry out localAudioJob: /tmp/v.wav is not a file of this project's media; import it in the media "
            "panel first");
  for (const char* named : {"/data/p1/media/song.wav", "m-a1"}) {
    const Value own = parse(std::string(R"({"kind":"localAudioJob","job_type":"isolate_voice","params":{"audioPath":")") +
                            named + R"("}})");
    auto job = edits_of(own, fixture(), with_results({index}));
    ASSERT_TRUE(job) << job.error();
    EXPECT_EQ(parse(*job)["run"][0],
              parse(R"({"cmd":"isolate_voice","args":{"audioPath":"/data/p1/media/song.wav"},"then":"edits"})"))
        << named;
  }
}

namespace {
// Every sound on the scene's audio tracks by its media: [track id, start, duration].
std::map<std::string, std::tuple<std::string, Ticks, Ticks>> sounds(const Editor& ed) {
  std::map<std::string, std::tuple<std::string, Ticks, Ticks>> out;
  for (const auto& track : ed.project["scenes"][0]["tracks"]["audio"])
    for (const auto& e : track["elements"])
      out[e.value("mediaId", std::string())] = {track["id"].get<std::string>(), e["startTime"].get<Ticks>(),
                                                e["duration"].get<Ticks>()};
  return out;
}

Value imported_as(const char* id, double seconds) {
  return Value{{"assetId", id}, {"path", std::string("/data/p1/media/") + id + ".wav"},
               {"entry", {{"id", id}, {"type", "audio"}, {"duration", seconds}}}};
}

// The job the translation starts, as {cmd, args, then}.
Value first_job(const json::Result<std::string>& r) {
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? parse(*r)["run"][0] : Value();
}
}  // namespace

// A local audio job's result lands in the project: after the job, each file it wrote is brought
// into the project's media, then placed in one step that one undo takes back. The isolated voice
// goes under the clip, whose own sound is muted; the stems go there together, each on an audio
// track with room, in the order the mix reads them.
TEST(PlannedJobs, TheIsolatedVoiceAndTheStemsGoUnderTheClip) {
  const Value index = parse(R"([{"id":"m-v2","type":"video","localPath":"/data/p1/media/v2.mp4"}])");
  const Value voice = parse(R"({"kind":"localAudioJob","job_type":"isolate_voice","params":{"audioPath":"v2"}})");
  EXPECT_EQ(first_job(edits_of(voice, fixture()))["cmd"], "load_project_media_index");
  EXPECT_EQ(first_job(edits_of(voice, fixture(), with_results({index}))),
            parse(R"({"cmd":"isolate_voice","args":{"audioPath":"/data/p1/media/v2.mp4"},"then":"edits"})"));
  const Value isolated = parse(R"({"vocalsPath":"/cache/audio-ml/stems-1/vocals.wav","stemsDir":"/cache/audio-ml/stems-1"})");
  EXPECT_EQ(first_job(edits_of(voice, fixture(), with_results({index, isolated}))),
            parse(R"j({"cmd":"import_project_media_file","args":{"args":{"projectId":"p1",)j"
                  R"j("path":"/cache/audio-ml/stems-1/vocals.wav","name":"v2 (voice)"}},"then":"edits"})j"));
  {
    Editor ed;
    EXPECT_EQ(ed.apply(edits_of(voice, ed.project, with_results({index, isolated, imported_as("i1", 4)}))), "");
    auto placed = sounds(ed);
    ASSERT_EQ(placed.size(), 2u);
    // a1 lies under 2-3 s of the clip, so the voice goes on a track of its own.
    EXPECT_EQ(std::get<1>(placed["i1"]), 2'000'000);
    EXPECT_EQ(std::get<2>(placed["i1"]), 2'000'000);
    EXPECT_NE(std::get<0>(placed["i1"]), "ta");
    EXPECT_EQ(ed.element("v2")["muted"], true);
    EXPECT_EQ(ed.undo(), "");
    EXPECT_EQ(sounds(ed).size(), 1u);
    EXPECT_NE(ed.element("v2").value("muted", false), true);
  }

  const Value stems = parse(R"({"kind":"localAudioJob","job_type":"separate_stems","params":{"audioPath":"v2"}})");
  const Value manifest = parse(R"({"stemsDir":"/c/s","stems":{"other":"/c/s/other.wav","guitar":"/c/s/guitar.wav",)"
                               R"("vocals":"/c/s/vocals.wav","drums":"/c/s/drums.wav","piano":""}})");
  auto imports = edits_of(stems, fixture(), with_results({index, manifest}));
  ASSERT_TRUE(imports) << imports.error();
  std::vector<std::string> order;
  const Value runs = parse(*imports)["run"];
  for (const auto& j : runs) order.push_back(j["args"]["args"]["name"].get<std::string>());
  EXPECT_EQ(order, (std::vector<std::string>{"v2 (vocals)", "v2 (drums)", "v2 (other)", "v2 (guitar)"}));
  Editor ed;
  EXPECT_EQ(ed.apply(edits_of(stems, ed.project,
                              with_results({index, manifest, imported_as("s1", 3), imported_as("s2", 3),
                                            imported_as("s3", 3), imported_as("s4", 1.5)}))),
            "");
  auto placed = sounds(ed);
  ASSERT_EQ(placed.size(), 5u);
  std::set<std::string> tracks{"ta"};
  for (const char* stem : {"s1", "s2", "s3", "s4"}) {
    EXPECT_EQ(std::get<1>(placed[stem]), 2'000'000) << stem;
    EXPECT_TRUE(tracks.insert(std::get<0>(placed[stem])).second) << stem << " has a track of its own";
  }
  EXPECT_EQ(std::get<2>(placed["s1"]), 2'000'000);
  EXPECT_EQ(std::get<2>(placed["s4"]), 1'500'000) << "a stem shorter than the clip keeps its length";
  EXPECT_EQ(ed.element("v2")["muted"], true);
  EXPECT_EQ(ed.undo(), "");
  EXPECT_EQ(sounds(ed).size(), 1u);
}

// A changed voice replaces the clip's sound: a sound clip plays the new file; a video clip keeps
// its picture, its sound muted, with the changed voice under it. A file that is no clip, and a new
// mix of stems, land at the playhead.
TEST(PlannedJobs, AChangedVoiceReplacesTheClipsSound) {
  const Value index = parse(R"([{"id":"m-a1","type":"audio","localPath":"/m/a1.wav"},{"id":"m-v1","type":"video","localPath":"/m/v1.mp4"}])");
  const Value changed = parse(R"({"outputPath":"/m/a1-vc-1.wav","filter":"asetrate"})");
  const Value on_sound = parse(R"({"kind":"localAudioJob","job_type":"apply_voice_changer","params":{"audioPath":"a1","preset":"robot"}})");
  EXPECT_EQ(first_job(edits_of(on_sound, fixture(), with_results({index}))),
            parse(R"({"cmd":"apply_voice_changer","args":{"audioPath":"/m/a1.wav","request":{"preset":"robot"}},"then":"edits"})"));
  EXPECT_EQ(first_job(edits_of(on_sound, fixture(), with_results({index, changed})))["args"]["args"]["name"],
            "a1 (voice changed)");
  {
    Editor ed;
    EXPECT_EQ(ed.apply(edits_of(on_sound, ed.project, with_results({index, changed, imported_as("c1", 3)}))), "");
    EXPECT_EQ(ed.element("a1")["mediaId"], "c1");
    EXPECT_EQ(ed.element("a1")["startTime"], 0);
    EXPECT_EQ(ed.element("a1")["duration"], 3'000'000);
    EXPECT_EQ(sounds(ed).size(), 1u);
    EXPECT_EQ(ed.undo(), "");
    EXPECT_EQ(ed.element("a1")["mediaId"], "m-a1");
  }
  {
    // v1 shows 2 s of its 3 s media from the start.
    const Value on_video = parse(R"({"kind":"localAudioJob","job_type":"apply_voice_changer","params":{"audioPath":"v1","pitchSemitones":3}})");
    Editor ed;
    EXPECT_EQ(ed.apply(edits_of(on_video, ed.project, with_results({index, changed, imported_as("c2", 3)}))), "");
    auto placed = sounds(ed);
    EXPECT_EQ(std::get<1>(placed["c2"]), 0);
    EXPECT_EQ(std::get<2>(placed["c2"]), 2'000'000);
    EXPECT_NE(std::get<0>(placed["c2"]), "ta");
    EXPECT_EQ(ed.element("v1")["mediaId"], "m-v1");
    EXPECT_EQ(ed.element("v1")["muted"], true);
  }
  {
    // A file of the project's media that no clip plays: the changed voice lands at the playhead.
    const Value listed = parse(R"([{"id":"m-take","type":"audio","localPath":"/m/take.wav"}])");
    const Value file = parse(R"({"kind":"localAudioJob","job_type":"apply_voice_changer","params":{"audioPath":"/m/take.wav","preset":"robot"}})");
    const Value context{{"playheadTimeTicks", 8'000'000}};
    EXPECT_EQ(first_job(edits_of(file, fixture(), with_results({listed, changed}, context)))["args"]["args"]["name"],
              "take (voice changed)");
    Editor ed;
    EXPECT_EQ(ed.apply(edits_of(file, ed.project, with_results({listed, changed, imported_as("c3", 2.5)}, context))), "");
    EXPECT_EQ(sounds(ed)["c3"], std::make_tuple(std::string("ta"), Ticks{8'000'000}, Ticks{2'500'000}));
  }
  {
    // A new mix of a clip's stems: the clip's own file is separated first (the folder a plan
    // names is not read), the mix of those stems is brought in and plays in the clip's place.
    const Value mix = parse(R"({"kind":"localAudioJob","job_type":"set_stem_mix","params":{"stemsDir":"/home/u/stems","gains":{"vocals":0}}})");
    const Value sel{{"selectedElementId", "a1"}, {"selectedTrackId", "ta"}};
    EXPECT_EQ(first_job(edits_of(mix, fixture(), sel))["cmd"], "load_project_media_index");
    EXPECT_EQ(first_job(edits_of(mix, fixture(), with_results({index}, sel))),
              parse(R"({"cmd":"separate_stems","args":{"audioPath":"/m/a1.wav"},"then":"edits"})"));
    const Value separated = parse(R"({"stemsDir":"/cache/audio-ml/s9","stems":{"vocals":"/cache/audio-ml/s9/vocals.wav"}})");
    EXPECT_EQ(first_job(edits_of(mix, fixture(), with_results({index, separated}, sel))),
              parse(R"({"cmd":"set_stem_mix","args":{"stemsDir":"/cache/audio-ml/s9","gains":{"vocals":0}},"then":"edits"})"));
    const Value mixed = parse(R"({"outputPath":"/cache/audio-ml/s9/mix-1.wav"})");
    EXPECT_EQ(first_job(edits_of(mix, fixture(), with_results({index, separated, mixed}, sel)))["args"]["args"],
              parse(R"j({"projectId":"p1","path":"/cache/audio-ml/s9/mix-1.wav","name":"a1 (stem mix)"})j"));
    Editor ed;
    EXPECT_EQ(ed.apply(edits_of(mix, ed.project, with_results({index, separated, mixed, imported_as("r1", 3)}, sel))), "");
    EXPECT_EQ(ed.element("a1")["mediaId"], "r1");
  }
}

// What stops the step says why: a job that wrote no file, an import that brought nothing, and a
// clip the new sound could not keep step with (it is in the media then, to place by hand).
TEST(PlannedJobs, AudioJobResultsThatCannotLand) {
  const Value index = parse(R"([{"id":"m-v2","type":"video","localPath":"/m/v2.mp4"},{"id":"m-v3","type":"video","localPath":"/m/v3.mp4"}])");
  const Value voice = parse(R"({"kind":"localAudioJob","job_type":"isolate_voice","params":{"audioPath":"v2"}})");
  EXPECT_EQ(summary(edits_of(voice, fixture(), with_results({index, parse(R"({"stemsDir":"/c"})")}))),
            "cannot carry out localAudioJob: isolate_voice gave no file");
  EXPECT_EQ(summary(edits_of(voice, fixture(), with_results({index, parse(R"({"vocalsPath":"/c/v.wav"})"), parse("{}")}))),
            "cannot carry out localAudioJob: the isolate_voice result was not brought into the project's media");
  Value project = fixture();
  project["scenes"][0]["tracks"]["main"]["elements"][2]["trimStart"] = 500'000;
  const Value later = parse(R"({"kind":"localAudioJob","job_type":"separate_stems","params":{"audioPath":"v3"}})");
  EXPECT_EQ(summary(edits_of(later, project,
                             with_results({index, parse(R"({"stems":{"vocals":"/c/v.wav"}})"), imported_as("s1", 2)}))),
            "cannot carry out localAudioJob: v3 starts past its media's beginning, so the new sound would be out of "
            "step with it; it is in the project's media to place by hand");
}

namespace {
const Value kModels = parse(
    R"([{"model_id":"flux_klein_4b","installed":true,"download_size_mb":4400,"supported":true,"requirement_label":"8 GB memory"},)"
    R"({"model_id":"ace_step_3b","installed":false,"download_size_mb":3100,"supported":false,"requirement_label":"16 GB memory"}])");
const Value kNoModels = parse(
    R"([{"model_id":"flux_klein_4b","installed":false,"download_size_mb":4400,"supported":true,"requirement_label":"8 GB memory"}])");
Value settings(const char* tts, bool images) {
  return Value{{"default_tts_provider", tts}, {"local_image_gen_enabled", images}, {"local_tts_enabled", false}};
}
std::vector<std::string> commands(const json::Result<std::string>& r) {
  std::vector<std::string> out;
  if (!r) return {r.error()};
  const Value v = parse(*r);
  for (const auto& j : v["run"]) out.push_back(j["cmd"].get<std::string>() + ":" + j["then"].get<std::string>());
  return out;
}
}  // namespace

// A picture: what it needs here is asked for first and a lack is said before anything starts;
// then the generation at the model's sides with the plan's shape, the picture kept in the
// project's media and placed at the playhead as one step.
TEST(PlannedJobs, AGeneratedPictureIsCheckedMadeKeptAndPlaced) {
  const Value planned = dispatch("generate_image", R"({"prompt":"a red fox","width":1920,"height":1080})");
  ASSERT_EQ(planned["kind"], "generativeJob") << planned.dump();
  const Value at{{"playheadTimeTicks", 6'000'000}};
  EXPECT_EQ(commands(edits_of(planned, fixture(), at)),
            (std::vector<std::string>{"get_local_model_status:edits", "get_local_inference_settings:edits"}));
  const struct {
    Value models, settings;
    const char* refusal;
  } gaps[] = {
      {kNoModels, settings("", true),
       "cannot carry out generativeJob: generate_image: the image generation model is not installed on this computer; "
       "download it (4.4 GB) in the Generate panel"},
      {kModels, settings("", false),
       "cannot carry out generativeJob: generate_image: on-device image generation is turned off; turn it on in Settings"},
      {parse("[]"), settings("", true),
       "cannot carry out generativeJob: generate_image: the back end does not list the image generation model"},
  };
  for (const auto& g : gaps) EXPECT_EQ(summary(edits_of(planned, fixture(), with_results({g.models, g.settings}, at))), g.refusal);

  auto made = edits_of(planned, fixture(), with_results({kModels, settings("", true)}, at));
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(parse(*made)["run"][0],
            parse(R"({"cmd":"generate_image","args":{"prompt":"a red fox","width":1280,"height":720},"then":"edits"})"));

  const Value picture = parse(R"({"data":"/9j/4AAQ","content_type":"image/jpeg"})");
  auto keep = edits_of(planned, fixture(), with_results({kModels, settings("", true), picture}, at));
  ASSERT_TRUE(keep) << keep.error();
  EXPECT_EQ(parse(*keep)["run"][0],
            parse(R"({"cmd":"import_generated_media","args":{"args":{"projectId":"p1","data":"/9j/4AAQ",)"
                  R"("contentType":"image/jpeg","name":"Generated picture"}},"then":"edits"})"));
  EXPECT_EQ(summary(edits_of(planned, fixture(), with_results({kModels, settings("", true), parse(R"({"data":""})")}, at))),
            "cannot carry out generativeJob: generate_image gave no media");

  Editor ed;
  const Value kept = parse(R"({"assetId":"g1","entry":{"id":"g1","type":"image","width":1280,"height":720}})");
  EXPECT_EQ(ed.apply(edits_of(planned, ed.project, with_results({kModels, settings("", true), picture, kept}, at))), "");
  EXPECT_EQ(spans(ed).back(), std::make_tuple(Ticks{6'000'000}, Ticks{5'000'000}, std::string("g1")));
  EXPECT_EQ(ed.undo(), "");
  EXPECT_EQ(main_track(ed).size(), 3u);
}

// Speech and music: an engine this computer cannot run is named before the job; a sound lands on
// an audio track for the length its file has, or over the clip a replacing plan names.
TEST(PlannedJobs, GeneratedSoundsNeedTheirEngineAndLandForTheirLength) {
  const Value speech = parse(R"({"kind":"generativeJob","job_type":"generate_tts","params":{"text":"Welcome","voice":"default"}})");
  const std::string local =
      "cannot carry out generativeJob: generate_tts: speech needs a cloud voice engine on this computer (the on-device one "
      "needs more memory than it has): choose ElevenLabs, Inworld or fal in Settings and add its key";
  EXPECT_EQ(summary(edits_of(speech, fixture(), with_results({settings("", false)}))), local);
  EXPECT_EQ(summary(edits_of(speech, fixture(), with_results({settings(" local ", false)}))), local);
  auto go = edits_of(speech, fixture(), with_results({settings("elevenlabs", false)}));
  ASSERT_TRUE(go) << go.error();
  EXPECT_EQ(parse(*go)["run"][0]["args"], parse(R"({"text":"Welcome","voiceInstruction":"","durationSeconds":0.0})"));
  const Value sound = parse(R"({"data":"SUQz","content_type":"audio/mpeg"})");
  EXPECT_EQ(commands(edits_of(speech, fixture(), with_results({settings("elevenlabs", false), sound}))),
            std::vector<std::string>{"import_generated_media:edits"});
  const Value kept = parse(R"({"assetId":"s9","entry":{"id":"s9","type":"audio","duration":2.5}})");
  {
    Editor ed;
    EXPECT_EQ(ed.apply(edits_of(speech, ed.project, with_results({settings("elevenlabs", false), sound, kept},
                                                                  Value{{"playheadTimeTicks", 4'000'000}}))), "");
    // The audio track holds a1 at 0-3 s, so the speech at 4 s goes beside it.
    const Value track = ed.project["scenes"][0]["tracks"]["audio"][0]["elements"];
    ASSERT_EQ(track.size(), 2u) << ed.project["scenes"][0]["tracks"].dump();
    EXPECT_EQ(track[1]["mediaId"], "s9");
    EXPECT_EQ(track[1]["startTime"], 4'000'000);
    EXPECT_EQ(track[1]["duration"], 2'500'000);
  }
  {
    const Value over = parse(R"({"kind":"generativeJob","job_type":"generate_tts","params":{"text":"Hi","placement":"replace","elementId":"a1"}})");
    Editor ed;
    EXPECT_EQ(ed.apply(edits_of(over, ed.project, with_results({settings("fal", false), sound, kept}))), "");
    EXPECT_EQ(ed.element("a1")["mediaId"], "s9");
    EXPECT_EQ(ed.element("a1")["duration"], 2'500'000);
  }
  const Value music = dispatch("generate_music", R"({"prompt":"calm piano","duration":500})");
  EXPECT_EQ(summary(edits_of(music, fixture(), with_results({kModels}))),
            "cannot carry out generativeJob: generate_music: the music generation model needs 16 GB memory, which this "
            "computer does not have");
  Value installed = kModels;
  installed[1]["supported"] = true;
  installed[1]["installed"] = true;
  auto composed = edits_of(music, fixture(), with_results({installed}));
  ASSERT_TRUE(composed) << composed.error();
  EXPECT_EQ(parse(*composed)["run"][0],
            parse(R"({"cmd":"generate_music_local","args":{"prompt":"calm piano","durationSeconds":120.0},"then":"edits"})"));
}

// A script: the text model's server is asked whether it can write, and the script becomes a
// text on the timeline at the playhead.
TEST(PlannedJobs, AGeneratedScriptBecomesATextOnTheTimeline) {
  const Value planned = dispatch("generate_script", R"({"topic":"coffee","duration":"5 minutes"})");
  EXPECT_EQ(commands(edits_of(planned, fixture())),
            (std::vector<std::string>{"get_server_status:edits", "check_server_health:edits"}));
  const Value ready = parse(R"({"running":true,"ready":true,"models_installed":true,"text_model_loaded":true})");
  const struct {
    Value status, health;
    const char* refusal;
  } gaps[] = {
      {parse(R"({"models_installed":false})"), parse(R"({"status":"offline"})"),
       "writing a script needs the on-device text model, which is not installed; set up on-device AI in the assistant panel"},
      {parse(R"({"models_installed":true})"), parse(R"({"status":"engine-missing"})"),
       "the text model's engine is not installed; install llama.cpp (llama-server) to write scripts on this computer"},
      {parse(R"({"models_installed":true,"ready":false})"), parse(R"({"status":"loading"})"),
       "the on-device text model is not running yet; the assistant panel's status line says when it is ready"},
  };
  for (const auto& g : gaps)
    EXPECT_EQ(summary(edits_of(planned, fixture(), with_results({g.status, g.health}))),
              std::string("cannot carry out generativeJob: generate_script: ") + g.refusal);
  auto write = edits_of(planned, fixture(), with_results({ready, parse(R"({"status":"ok"})")}));
  ASSERT_TRUE(write) << write.error();
  EXPECT_EQ(parse(*write)["run"][0]["args"],
            parse(R"({"payload":{"topic":"coffee","tone":"engaging","duration":"5 minutes"}})"));
  Editor ed;
  const Value script = parse(R"({"script":"Coffee starts as a cherry.","source":"local"})");
  EXPECT_EQ(ed.apply(edits_of(planned, ed.project, with_results({ready, parse(R"({"status":"ok"})"), script},
                                                                 Value{{"playheadTimeTicks", 2'000'000}}))), "");
  bool found = false;
  for (const auto& e : ed.project["scenes"][0]["tracks"]["overlay"][0]["elements"])
    if (e["params"]["content"] == "Coffee starts as a cherry.") {
      found = true;
      EXPECT_EQ(e["startTime"], 2'000'000);
    }
  EXPECT_TRUE(found) << ed.project["scenes"][0]["tracks"].dump();
  EXPECT_EQ(summary(edits_of(planned, fixture(), with_results({ready, parse(R"({"status":"ok"})"), parse(R"({"script":""})")}))),
            "cannot carry out generativeJob: generate_script gave no script");
}

// Speech to text runs the transcription of the clip's own file on this computer; what was said
// becomes captions over the moments the clip plays it, in one step.
TEST(PlannedJobs, SpeechToTextPlacesCaptionsWhereTheClipPlaysThem) {
  const Value index = parse(R"([{"id":"m-a1","type":"audio","localPath":"/m/a1.wav"}])");
  const Value sel{{"selectedElementId", "a1"}, {"selectedTrackId", "ta"}};
  for (const char* job : {"speech_to_text", "auto_caption"}) {
    const Value planned{{"kind", "generativeJob"}, {"job_type", job}, {"params", Value::object()}};
    EXPECT_EQ(first_job(edits_of(planned, fixture(), sel))["cmd"], "load_project_media_index") << job;
    EXPECT_EQ(first_job(edits_of(planned, fixture(), with_results({index}, sel))),
              parse(R"({"cmd":"transcribe_audio","args":{"audioPath":"/m/a1.wav"},"then":"edits"})"))
        << job;
    // a1 plays 0-3 s of its file: what is said after that is not on the timeline.
    const Value said = parse(R"({"text":"Hello there. Later","segments":[{"start":0.5,"end":1.5,"text":" Hello there. "},)"
                             R"({"start":5,"end":6,"text":"Later"}]})");
    Editor ed;
    EXPECT_EQ(ed.apply(edits_of(planned, ed.project, with_results({index, said}, sel))), "") << job;
    const auto& texts = ed.project["scenes"][0]["tracks"]["overlay"];
    std::vector<std::tuple<std::string, Ticks, Ticks>> captions;
    for (const auto& track : texts)
      for (const auto& e : track["elements"])
        if (e["id"] != "t1")
          captions.emplace_back(e["params"]["content"].get<std::string>(), e["startTime"].get<Ticks>(), e["duration"].get<Ticks>());
    EXPECT_EQ(captions, (std::vector<std::tuple<std::string, Ticks, Ticks>>{{"Hello there.", 500'000, 1'000'000}})) << job;
    EXPECT_EQ(summary(edits_of(planned, fixture(), with_results({index, parse(R"({"text":"","segments":[]})")}, sel))),
              std::string("cannot carry out generativeJob: no speech was heard in a1"));
  }
}

// Detecting silence marks where each silence starts in the clip, named with its length.
TEST(PlannedJobs, DetectedSilencesAreMarked) {
  const Value planned = parse(R"({"kind":"generativeJob","job_type":"detect_silence_sections","params":{"elementId":"v2"}})");
  EXPECT_EQ(first_job(edits_of(planned, fixture()))["cmd"], "audio_detect_silence");
  Editor ed;
  EXPECT_EQ(ed.apply(edits_of(planned, ed.project, with_results({parse(R"([{"start":0.5,"end":1.25}])")}))), "");
  const auto& marks = ed.project["scenes"][0]["bookmarks"];
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0]["time"], 75 * 33'333) << "2.5 s into the timeline, on its frame at 30 fps";
  EXPECT_EQ(marks[0]["note"], "Silence (0.8 s)");
}

// Titles are restyled and project settings changed through their own commands.
TEST(PlannedJobs, TextStyleAndProjectSettingsChangeTheDocument) {
  {
    Editor ed;
    const Value planned = parse(R"({"kind":"timelinePref","action_type":"set_text_style","element_id":"t1","params":{"color":"#ff0000","fontSize":64}})");
    EXPECT_EQ(ed.apply(edits_of(planned, ed.project)), "");
    EXPECT_EQ(ed.element("t1")["params"]["color"], "#ff0000");
    EXPECT_EQ(ed.element("t1")["params"]["fontSize"], 64);
    EXPECT_EQ(summary(edits_of(parse(R"({"kind":"timelinePref","action_type":"set_text_style","element_id":"v1","params":{"color":"red"}})"), fixture())),
              "cannot carry out timelinePref: v1 is not a title");
  }
  {
    Editor ed;
    const Value planned = parse(R"({"kind":"timelinePref","action_type":"set_project_setting","element_id":null,"params":{"setting":"fps","value":25}})");
    EXPECT_EQ(ed.apply(edits_of(planned, ed.project)), "");
    EXPECT_EQ(ed.project["settings"]["fps"]["numerator"], 25);
  }
}

// Sync by audio compares the clips' files on this computer and moves each clip so the same sound
// plays at the same moment as in the selected one, in one step.
TEST(PlannedJobs, SyncByAudioLinesTheClipsUpByTheirSound) {
  const Value planned = parse(R"({"kind":"asyncStub","action_type":"sync_by_audio","params":{"elementIds":["v2","a1"]},"zephrakMeta":{}})");
  const Value sel{{"selectedElementId", "v2"}, {"selectedTrackId", "main"}};
  const Value index = parse(R"([{"id":"m-v2","type":"video","localPath":"/m/v2.mp4"},{"id":"m-a1","type":"audio","localPath":"/m/a1.wav"}])");
  EXPECT_EQ(first_job(edits_of(planned, fixture(), sel))["cmd"], "load_project_media_index");
  EXPECT_EQ(first_job(edits_of(planned, fixture(), with_results({index}, sel))),
            parse(R"({"cmd":"multicam_sync_offsets","args":{"args":{"mediaPaths":["/m/v2.mp4","/m/a1.wav"]}},"then":"edits"})"));
  // What v2's file holds at r, a1's holds at r + 0.5 s: a1 starts 0.5 s before v2 (at 2 s).
  Editor ed;
  EXPECT_EQ(ed.apply(edits_of(planned, ed.project, with_results({index, parse(R"({"offsetsSeconds":[0,0.5]})")}, sel))), "");
  EXPECT_EQ(ed.element("a1")["startTime"], 1'500'000);
  EXPECT_EQ(ed.element("v2")["startTime"], 2'000'000);
  // In step already: nothing is moved, and it is not answered as done.
  Value aligned = fixture();
  aligned["scenes"][0]["tracks"]["audio"][0]["elements"][0]["startTime"] = 2'000'000;
  EXPECT_EQ(summary(edits_of(planned, aligned, with_results({index, parse(R"({"offsetsSeconds":[0,0]})")}, sel))),
            "cannot carry out asyncStub: the clips' sounds are in step already");
}
