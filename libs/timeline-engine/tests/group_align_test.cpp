// Grouping, ungrouping and alignment.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project-model/project.h"
#include "timeline-engine/group_align.h"

namespace timeline_engine {
namespace {

using project_model::SceneTracks;

// Builds the JSON text of one element. The params text is pasted in raw, so it must be a complete
// JSON object, and the duration is fixed at 10.
std::string el(const std::string& type, const std::string& id, const std::string& params = "{}",
               std::int64_t start = 0) {
  std::string s = "{\"type\":\"" + type + "\",\"id\":\"" + id + "\",\"name\":\"n\",\"startTime\":" +
                  std::to_string(start) + ",\"duration\":10,\"params\":" + params;
  // Audio, graphic and effect elements each carry one key of their own; a video or text element
  // gets none of them.
  if (type == "audio") s += ",\"sourceType\":\"upload\"";
  if (type == "graphic") s += ",\"definitionId\":\"d\"";
  if (type == "effect") s += ",\"effectType\":\"e\"";
  return s + "}";
}

// The comma goes before each element but the first, so an empty list still yields a valid empty
// array.
std::string tr(const std::string& type, const std::string& id, const std::vector<std::string>& els) {
  std::string s = "{\"type\":\"" + type + "\",\"id\":\"" + id + "\",\"name\":\"t\",\"elements\":[";
  for (std::size_t i = 0; i < els.size(); ++i) s += (i ? "," : "") + els[i];
  return s + "]}";
}

// Turns text into tracks. ASSERT macros need a void function, so failures are reported with EXPECT
// here; callers must pass text that parses and reads.
SceneTracks read(const std::string& json) {
  auto doc = json::Doc::parse(json);
  EXPECT_TRUE(doc) << doc.error();
  auto r = json::read(doc->root(), json::Ctx{}, project_model::read_scene_tracks);
  EXPECT_TRUE(r) << r.error();
  return *r;
}

// Main track m, overlay o, audio a, graphic g, effect x; elements named after their place.
SceneTracks scene(const std::string& g1 = "{}", const std::string& g2 = "{}",
                  const std::string& g3 = "{}") {
  // g1, g2 and g3 are the params of m1, o1 and a1; the graphic and effect elements keep empty
  // params. The starts differ: m1 at 240000, o1 at 120000, the others at 0.
  return read("{\"main\":" + tr("video", "m", {el("video", "m1", g1, 240000)}) + ",\"overlay\":[" +
              tr("text", "o", {el("text", "o1", g2, 120000)}) + "],\"audio\":[" +
              tr("audio", "a", {el("audio", "a1", g3)}) + "],\"graphic\":[" +
              tr("graphic", "g", {el("graphic", "g1")}) + "],\"effect\":[" +
              tr("effect", "x", {el("effect", "x1")}) + "]}");
}

// Each pair is track id first, element id second. Order and repeats are kept, because the tests
// depend on both.
std::vector<ElementRef> refs(std::vector<std::pair<std::string, std::string>> list) {
  std::vector<ElementRef> out;
  for (auto& [t, e] : list) out.push_back({t, e});
  return out;
}

// Gives "missing" for no such element and "-" for an element without a group id, so a failed
// comparison tells the two apart.
std::string group_of(const SceneTracks& t, const std::string& track, const std::string& id) {
  const TimelineElement* e = find_element(t, track, id);
  if (!e) return "missing";
  auto g = element_group_id(*e);
  return g ? *g : "-";
}

// Serialises the whole scene, so that comparing the text before and after a call shows a change
// anywhere in it.
std::string text(const SceneTracks& t) {
  std::string out;
  json::Writer w(out);
  project_model::write_scene_tracks(w, t);
  return out;
}

TEST(Group, TiesElementsOfAnyTrackAndKind) {
  auto t = scene("{\"editor.groupId\":\"old\"}", "{\"editor.groupId\":\"old\"}",
                 "{\"editor.groupId\":\"old\"}");
  int made = 0;
  // m1 is listed twice and g1 and x1 have no former group. The id "G1" and the returned list show
  // that the new id is shared by all references and that the list comes back as given, repeat
  // included.
  auto r = group_elements(t, refs({{"x", "x1"}, {"m", "m1"}, {"g", "g1"}, {"o", "o1"}, {"m", "m1"}}),
                          [&] { return "G" + std::to_string(++made); });
  ASSERT_TRUE(r);
  EXPECT_EQ(r->groupId, "G1");
  EXPECT_EQ(r->refs, refs({{"x", "x1"}, {"m", "m1"}, {"g", "g1"}, {"o", "o1"}, {"m", "m1"}}));
  for (auto [track, id] : std::vector<std::pair<std::string, std::string>>{
           {"m", "m1"}, {"o", "o1"}, {"g", "g1"}, {"x", "x1"}})
    EXPECT_EQ(group_of(t, track, id), "G1") << id;
  EXPECT_EQ(group_of(t, "a", "a1"), "old");  // the rest of the former group keeps its id

  // A single element is enough for a group, and a second grouping replaces the id from the first:
  // G1 becomes G2.
  auto again = group_elements(t, refs({{"m", "m1"}}), [&] { return "G" + std::to_string(++made); });
  EXPECT_EQ(group_of(t, "m", "m1"), "G2");
}

TEST(Group, ChecksEveryReferenceBeforeMakingAnId) {
  auto t = scene();
  const std::string before = text(t);
  int made = 0;
  auto id = [&] { return std::to_string(++made); };
  EXPECT_EQ(group_elements(t, {}, id).error(), "no elements to group");
  // The first reference is valid, the second names m1 on the wrong track and the third differs in
  // case. The first failing one is reported, and the valid one before it must not have been
  // changed.
  EXPECT_EQ(group_elements(t, refs({{"m", "m1"}, {"o", "m1"}, {"m", "M1"}}), id).error(),
            "element not found: m1 on o");
  EXPECT_EQ(made, 0);
  EXPECT_EQ(text(t), before);
}

TEST(Ungroup, RemovesTheGroupFromEveryMemberInSearchOrder) {
  auto t = scene("{\"editor.groupId\":\"g\"}", "{\"editor.groupId\":\"g\",\"k\":1}",
                 "{\"editor.groupId\":\"g\"}");
  // Found by id alone, main track first.
  auto r = ungroup_elements(t, "a1", std::nullopt);
  ASSERT_TRUE(r);
  // The search starts from a1, yet the members come back in track order: main, overlay, audio.
  EXPECT_EQ(*r, refs({{"m", "m1"}, {"o", "o1"}, {"a", "a1"}}));
  EXPECT_EQ(group_of(t, "m", "m1"), "-");
  EXPECT_EQ(group_of(t, "o", "o1"), "-");
  EXPECT_EQ(find_element(t, "o", "o1")->params().size(), 1u);  // other params stay

  // No id, a number and null all count as having no group: the element comes back alone.
  for (std::string params : {"{}", "{\"editor.groupId\":5}", "{\"editor.groupId\":null}"}) {
    auto u = scene(params);
    const std::string before = text(u);
    auto one = ungroup_elements(u, "m1", std::string("m"));
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, refs({{"m", "m1"}}));
    EXPECT_EQ(text(u), before);  // a value that is not a string is left in place
  }
}

TEST(Ungroup, Errors) {
  auto t = scene();
  EXPECT_EQ(ungroup_elements(t, "M1", std::nullopt).error(), "element not found: M1");
  // m1 exists, but on track m. A given track limits the search to that track, and a track id that
  // does not exist gives the same message.
  EXPECT_EQ(ungroup_elements(t, "m1", std::string("o")).error(), "element not found: m1");
  EXPECT_EQ(ungroup_elements(t, "m1", std::string("zz")).error(), "element not found: m1");
}

// x is pasted in as JSON, so 300 makes an integer and a quoted "500" makes a string.
std::string pos(const std::string& x) { return "{\"transform.positionX\":" + x + "}"; }

// Starts fall from e1 to e3 (240000, 120000, 0), so the order in the track is the reverse of the
// order in time.
SceneTracks three(const std::string& a, const std::string& b, const std::string& c) {
  return read("{\"main\":" +
              tr("video", "m", {el("video", "e1", a, 240000), el("video", "e2", b, 120000),
                                el("video", "e3", c, 0)}) +
              ",\"overlay\":[],\"audio\":[]}");
}

// Also checks that the stored value is a floating-point number: get_ref to a double works on
// exactly that stored type, so an integer left unconverted would fail.
double x_of(const SceneTracks& t, const std::string& id) {
  const auto& p = find_element(t, "m", id)->params();
  auto it = p.find("transform.positionX");
  EXPECT_TRUE(it != p.end() && it->second.is_number_float()) << id;
  return it->second.get_ref<const double&>();
}

TEST(Align, CanvasTargets) {
  struct Case {
    std::string alignment;
    double want;
  };
  // The positions are 100, 300 and, for e3, which has none, 0. Left takes the minimum 0, right the
  // maximum 300, and center the mean 400 / 3, not the midpoint 150. Case and outer spaces in the
  // name are ignored.
  for (const Case& c : {Case{"left", 0}, Case{"right", 300}, Case{"center", 133.33333333333334},
                        Case{" Left ", 0}, Case{"HCenter", 133.33333333333334},
                        Case{"horizontal_center", 133.33333333333334}}) {
    auto t = three(pos("100"), pos("300"), "{\"transform.positionY\":7}");
    ASSERT_TRUE(align_elements(t, refs({{"m", "e1"}, {"m", "e2"}, {"m", "e3"}}), c.alignment))
        << c.alignment;
    for (std::string id : {"e1", "e2", "e3"}) EXPECT_EQ(x_of(t, id), c.want) << c.alignment;
    // The other axis is not touched.
    EXPECT_EQ(find_element(t, "m", "e3")->params().at("transform.positionY"), 7);
    EXPECT_EQ(find_element(t, "m", "e1")->params().count("transform.positionY"), 0u);
  }
  // Strings, even of digits, read as 0; a repeated reference counts twice in the mean.
  auto t = three(pos("\"500\""), pos("90"), "{}");
  // The mean is (90 + 90 + 0) / 3 = 60; counting e2 once would give 45.
  ASSERT_TRUE(align_elements(t, refs({{"m", "e2"}, {"m", "e2"}, {"m", "e1"}}), "center"));
  EXPECT_EQ(x_of(t, "e1"), 60.0);
  // One element: an absent entry becomes an explicit 0.0, an integer a float.
  auto one = three("{}", pos("4"), "{}");
  ASSERT_TRUE(align_elements(one, refs({{"m", "e1"}}), "right"));
  EXPECT_EQ(x_of(one, "e1"), 0.0);
  ASSERT_TRUE(align_elements(one, refs({{"m", "e2"}}), "left"));
  EXPECT_NE(text(one).find("\"transform.positionX\":4.0"), std::string::npos);
  // A mean that overflows is written as null.
  auto big = three(pos("1e308"), pos("1e308"), "{}");
  // 1e308 + 1e308 exceeds the range of a double and becomes infinity, which JSON cannot express.
  ASSERT_TRUE(align_elements(big, refs({{"m", "e1"}, {"m", "e2"}}), "center"));
  EXPECT_TRUE(find_element(big, "m", "e1")->params().at("transform.positionX").is_null());
}

TEST(Align, VerticalAndTimeline) {
  auto t = three("{\"transform.positionY\":5}", "{\"transform.positionY\":-5}", "{}");
  ASSERT_TRUE(align_elements(t, refs({{"m", "e1"}, {"m", "e2"}}), "  Vertical_Center  "));
  EXPECT_EQ(find_element(t, "m", "e1")->params().at("transform.positionY"), 0.0);
  EXPECT_EQ(find_element(t, "m", "e1")->params().count("transform.positionX"), 0u);
  // Works on the result of the call before, where both positions became 0.0, so the maximum is 0.0
  // too.
  ASSERT_TRUE(align_elements(t, refs({{"m", "e1"}, {"m", "e2"}}), "bottom"));
  EXPECT_EQ(find_element(t, "m", "e2")->params().at("transform.positionY"), 0.0);

  auto s = three("{}", "{}", "{}");
  const std::string before = text(s);
  // A lone element is its own earliest start, so nothing moves.
  ASSERT_TRUE(align_elements(s, refs({{"m", "e1"}}), "start"));
  EXPECT_EQ(text(s), before);
  // The target is min(240000, 120000) = 120000. e3 starts at 0 but is not referenced, so it
  // neither lowers the target nor moves.
  ASSERT_TRUE(align_elements(s, refs({{"m", "e1"}, {"m", "e2"}}), "Timeline_Start"));
  EXPECT_EQ(find_element(s, "m", "e1")->startTime(), 120000);
  EXPECT_EQ(find_element(s, "m", "e2")->startTime(), 120000);
  EXPECT_EQ(find_element(s, "m", "e3")->startTime(), 0);
  EXPECT_EQ(find_element(s, "m", "e1")->params().size(), 0u);
}

TEST(Align, TimelineEditsOnlyReferencesStartingElsewhere) {
  // Two elements share the id "d": the first, found by the reference, already starts at the
  // target, so its pair is not edited and the duplicate keeps its start. "e" moves, and so does
  // every element its pair designates.
  auto t = read("{\"main\":" +
                tr("video", "m",
                   {el("video", "d", "{}", 0), el("video", "d", "{}", 50), el("video", "e", "{}", 10),
                    el("video", "e", "{}", 70)}) +
                ",\"overlay\":[],\"audio\":[]}");
  // The target is min(0, 10) = 0, taken from the first "d" and the first "e".
  ASSERT_TRUE(align_elements(t, refs({{"m", "d"}, {"m", "e"}}), "start"));
  std::vector<std::int64_t> starts;
  // Starts are read in track order because a lookup by id would not tell the two elements of one
  // id apart.
  for (const auto& e : t.main.elements()) starts.push_back(e.startTime());
  EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 50, 0, 0}));
}

TEST(Align, ErrorsAndTheirOrder) {
  auto t = three("{}", "{}", "{}");
  const std::string before = text(t);
  auto r = refs({{"m", "e1"}});
  EXPECT_EQ(align_elements(t, {}, "left").error(), "no elements to align");
  // Both the second reference and the name are bad; the reference is reported first.
  EXPECT_EQ(align_elements(t, refs({{"m", "e1"}, {"o", "e2"}}), "centre").error(),
            "element not found: e2");
  // The message repeats the name as it was given, with its spaces. The last entry is a no-break
  // space in UTF-8, and "vertical center" fails because the accepted spelling has an underscore.
  for (std::string bad : {"centre", "", "   ", "vertical center", "\xc2\xa0"}) {
    EXPECT_EQ(align_elements(t, r, bad).error(), "unsupported alignment: " + bad);
  }
  // The leading bytes are the ideographic space U+3000 in UTF-8, so trimming covers more than
  // ASCII blanks.
  EXPECT_EQ(normalize_alignment("\xe3\x80\x80TOP\t"), "top");
  EXPECT_EQ(text(t), before);
}

}  // namespace
}  // namespace timeline_engine
