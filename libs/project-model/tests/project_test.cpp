// The project root, its view/multicam/clip-intelligence state, whole-document round trips.
#include <set>

#include "cases.h"
#include "project-model/fixtures.h"
#include "project-model/project.h"
#include "support.h"

namespace pm_test {
namespace {

using namespace project_model;

// Puts one member into an otherwise complete document and returns either the error or what was
// written for the key. A key that was not written shows up as "<absent>" in the cases, which tells
// a dropped null from an empty value such as {}.
std::string root_member(std::string_view member, std::string_view key) {
  std::string out = project_outcome(doc_with_root(member));
  return out.rfind("ERR ", 0) == 0 ? out : find_written(out, key);
}

// The array order is zoomLevel, scrollLeft, playheadTime. The first two are floating point, so 2
// is written as 2.0; the playhead is a signed integer, so -120000 is kept and 1.5 is refused.
// Nothing here has a default: an array of two items is an error, and only null or leaving out the
// whole member is allowed.
TEST(ViewState, TimelineViewState) {
  run_cases(
      {
          {R"("timelineViewState":{"zoomLevel":2,"scrollLeft":10.5,"playheadTime":-120000,"x":1})",
           R"({"playheadTime":-120000,"scrollLeft":10.5,"zoomLevel":2.0})"},
          {R"("timelineViewState":[1,2,3])", R"({"playheadTime":3,"scrollLeft":2.0,"zoomLevel":1.0})"},
          {R"("timelineViewState":null)", "<absent>"},
          {R"("timelineViewState":[1,2])", "ERR invalid length 2, expected struct TimelineViewState with 3 elements"},
          {R"("timelineViewState":[1,2,3,4])", "ERR invalid length 4, expected fewer elements in array"},
          {R"("timelineViewState":{"zoomLevel":1,"scrollLeft":1})", "ERR missing field `playheadTime`"},
          {R"("timelineViewState":{"playheadTime":1})", "ERR missing field `zoomLevel`"},
          {R"("timelineViewState":{"zoomLevel":1,"scrollLeft":1,"playheadTime":1.5})",
           "ERR invalid type: floating point `1.5`, expected i64"},
          {R"("timelineViewState":{"zoomLevel":null,"scrollLeft":1,"playheadTime":1})",
           "ERR invalid type: null, expected f64"},
          {R"("timelineViewState":"x")", "ERR invalid type: string \"x\", expected struct TimelineViewState"},
      },
      [](std::string_view m) { return root_member(m, "timelineViewState"); });
}

// The items of groups are free values. They keep their order and number form, so 2.0 stays 2.0 and
// 1 stays 1, but the keys of objects inside them are sorted. Since groups defaults to an empty
// list, both {} and [] are complete states. Null is fine for the whole member but not for groups
// itself.
TEST(ViewState, MulticamAndClipIntelligence) {
  run_cases(
      {
          {R"("multicam":{})", R"({"groups":[]})"},
          {R"("multicam":{"groups":[{"b":1,"a":2.0},"s",3,null,[true]],"other":5})",
           R"({"groups":[{"a":2.0,"b":1},"s",3,null,[true]]})"},
          {R"("multicam":[])", R"({"groups":[]})"},
          {R"("multicam":[[1]])", R"({"groups":[1]})"},
          {R"("multicam":[[1],[2]])", "ERR invalid length 2, expected fewer elements in array"},
          {R"("multicam":{"groups":null})", "ERR invalid type: null, expected a sequence"},
          {R"("multicam":"x")", "ERR invalid type: string \"x\", expected struct MulticamProjectState"},
          {R"("multicam":null)", "<absent>"},
      },
      [](std::string_view m) { return root_member(m, "multicam"); });
  // entries follows the same pattern with a map in place of a list. The nested case shows that
  // sorting reaches every depth, "x" before "y" inside an array inside an object, and that the
  // sign of -0.0 survives.
  run_cases(
      {
          {R"("clipIntelligence":{})", R"({"entries":{}})"},
          {R"("clipIntelligence":{"entries":{"z":{"deep":{"b":[1,{"y":null,"x":-0.0}]}},"a":1}})",
           R"({"entries":{"a":1,"z":{"deep":{"b":[1,{"x":-0.0,"y":null}]}}}})"},
          {R"("clipIntelligence":[])", R"({"entries":{}})"},
          {R"("clipIntelligence":[{"k":"v"}])", R"({"entries":{"k":"v"}})"},
          {R"("clipIntelligence":[{},{}])", "ERR invalid length 2, expected fewer elements in array"},
          {R"("clipIntelligence":{"entries":[]})", "ERR invalid type: sequence, expected a map"},
          {R"("clipIntelligence":{"entries":null})", "ERR invalid type: null, expected a map"},
          {R"("clipIntelligence":5)", "ERR invalid type: integer `5`, expected struct ClipIntelligenceProjectState"},
          {R"("clipIntelligence":null)", "<absent>"},
      },
      [](std::string_view m) { return root_member(m, "clipIntelligence"); });
}

// version can be left out but cannot be null, unlike the view state and the other optional root
// members.
TEST(Project, RootMembers) {
  run_cases(
      {
          {"\"version\":7", "7"},
          {"\"version\":null", "ERR invalid type: null, expected u32"},
          {"\"version\":-1", "ERR invalid value: integer `-1`, expected u32"},
          {"\"version\":4294967296", "ERR invalid value: integer `4294967296`, expected u32"},
          {"\"version\":1.0", "ERR invalid type: floating point `1.0`, expected u32"},
      },
      [](std::string_view m) { return root_member(m, "version"); });
  // A version left out is read as 0 and still written, so the output has the key even where the
  // input did not.
  EXPECT_EQ(find_written(written(doc_with_root("")), "version"), "0");
  // Only null makes prep absent. Values that might pass for empty, such as {} and false, are kept
  // and written, so presence must not be tested by the content.
  run_cases(
      {
          {R"("prep":null)", "<absent>"},
          {R"("prep":{})", "{}"},
          {R"("prep":false)", "false"},
          {R"("prep":"s")", R"("s")"},
          {R"("prep":1)", "1"},
          {R"("prep":[1,1.0,-1,{"b":0,"a":null}])", R"([1,1.0,-1,{"a":null,"b":0}])"},
          // Unknown keys are dropped everywhere except inside free values.
          {R"("prep":{"Metadata":1,"unknown":{"x":[]}})", R"({"Metadata":1,"unknown":{"x":[]}})"},
      },
      [](std::string_view m) { return root_member(m, "prep"); });
}

TEST(Project, RootFaults) {
  // The fragments carry no outer braces, so each case can leave out or break one root member while
  // the others stay valid.
  const std::string meta = R"("metadata":{"id":"p","name":"P","duration":0})";
  const std::string settings =
      R"("settings":{"canvasSize":[1,1],"background":{"type":"color","color":"x"}})";
  // A fault in a present member comes before a missing one: {"scenes":5} reports the wrong type
  // although metadata is missing as well. Among missing members metadata comes before scenes, and
  // scenes before settings. Key names are matched with their case, so "Metadata" does not count.
  // The array form starts with metadata, scenes, currentSceneId, settings; these four are
  // required, and version and the optional members may be left off the end, which gives version 0.
  run_cases(
      {
          {"{}", "ERR missing field `metadata`"},
          {R"({"Metadata":{},"scenes":[],"currentSceneId":"s"})", "ERR missing field `metadata`"},
          {"{" + meta + R"(,"currentSceneId":"s"})", "ERR missing field `scenes`"},
          {"{" + meta + R"(,"scenes":[],"currentSceneId":"s"})", "ERR missing field `settings`"},
          {"{" + meta + R"(,"scenes":[],)" + settings + "}", "ERR missing field `currentSceneId`"},
          {"{" + meta + R"(,"scenes":[],"currentSceneId":null,)" + settings + "}",
           "ERR invalid type: null, expected a string"},
          {R"({"scenes":5})", "ERR invalid type: integer `5`, expected a sequence"},
          // Lowest key first: clipIntelligence before currentSceneId, metadata before scenes.
          {R"({"currentSceneId":1,"clipIntelligence":1})",
           "ERR invalid type: integer `1`, expected struct ClipIntelligenceProjectState"},
          {R"({"scenes":1,"metadata":1})", "ERR invalid type: integer `1`, expected struct ProjectMetadata"},
          {R"("p")", "ERR invalid type: string \"p\", expected struct Project"},
          {R"(null)", "ERR invalid type: null, expected struct Project"},
          {R"(7)", "ERR invalid type: integer `7`, expected struct Project"},
          {"[]", "ERR invalid length 0, expected struct Project with 9 elements"},
          {R"([{"id":"p","name":"P","duration":0},[]])", "ERR invalid length 2, expected struct Project with 9 elements"},
          {R"([{"id":"p","name":"P","duration":0},[],"s"])", "ERR invalid length 3, expected struct Project with 9 elements"},
          {R"([["p","P",null,0],[],"s",[[30,1],[1,1],null,null,null,["color","x"]]])",
           R"({"currentSceneId":"s","metadata":{"createdAt":"","duration":0,"id":"p","name":"P","updatedAt":""},)"
           R"("scenes":[],"settings":{"background":{"color":"x","type":"color"},"canvasSize":{"height":1,"width":1},)"
           R"("fps":{"denominator":1,"numerator":30}},"version":0})"},
          {R"([["p","P",null,0],[],"s",[[1,1],[1,1],null,null,null,["color","x"]],3,[1,2,3],{"a":1},{},{}])",
           R"({"clipIntelligence":{"entries":{}},"currentSceneId":"s","metadata":{"createdAt":"","duration":0,"id":"p",)"
           R"("name":"P","updatedAt":""},"multicam":{"groups":[]},"prep":{"a":1},"scenes":[],"settings":{"background":)"
           R"({"color":"x","type":"color"},"canvasSize":{"height":1,"width":1},"fps":{"denominator":1,"numerator":1}},)"
           R"("timelineViewState":{"playheadTime":3,"scrollLeft":2.0,"zoomLevel":1.0},"version":3})"},
          {R"([{"id":"p","name":"P","duration":0},[],"s",{"canvasSize":[1,1],"background":["color","x"]},0,null,null,null,null,null])",
           "ERR invalid length 10, expected fewer elements in array"},
      },
      project_outcome);
}

// Worth tracing: the image given as ["image","i1","still",60000,120000] has its duration first and
// its start second. The audio element's tag is the number 2, accepted because elements are read
// with index tags allowed. The null graphic list is left out of the result while the empty effect
// list is written as [], so the two are different states. The hidden flag on the audio track is
// dropped.
TEST(Project, FullDocumentRoundTripsToItsNormalisedForm) {
  // Unknown keys dropped at every depth but inside free values, defaults written, keys sorted,
  // floats with a fraction, array forms written as objects, empty masks left out.
  const std::string in = R"({
    "version": 2, "unknownRoot": {"x": 1},
    "metadata": {"name": "Trip", "id": "p1", "duration": 120000, "thumbnail": null, "Extra": 1},
    "currentSceneId": "s1",
    "settings": {"canvasSize": [1080, 1920], "background": ["blur", 8], "canvasSizeMode": {"custom": null}},
    "prep": {"z": 1, "a": {"keep": "me", "n": 2.0}},
    "timelineViewState": [1, 0, 5],
    "scenes": [{
      "id": "s1", "name": "Main", "isMain": true, "junk": [],
      "bookmarks": [[60000, "note", null, 0]],
      "tracks": {
        "main": {"type": "video", "id": "t1", "name": "V", "elements": [
          {"type": "video", "id": "v1", "name": "clip", "duration": 120000, "startTime": 0, "mediaId": "m1",
           "masks": [], "effects": [{"id": "fx", "type": "blur", "params": {"radius": 4}, "zzz": 1}],
           "animations": {"effects.fx.params.radius": {"keys": [["k1", 0, 4], ["k2", 120000, 8, "bezier"]]}},
           "retime": {"rate": 1, "speedRamp": [[0, 1], [1, 2, [0.25, 0.1, 0.25, 1]]]},
           "params": {"opacity": 1, "transform.positionX": -0.0, "editor.groupId": "g"}, "unknown": "x"},
          ["image", "i1", "still", 60000, 120000]
        ]},
        "overlay": [["text", "t2", "Titles", [["text", "x1", "Hi", 1000, 0, false, {"content": "Hi"}]]]],
        "audio": [{"type": "audio", "id": "t3", "name": "A", "muted": true, "hidden": true, "elements": [
          {"type": 2, "id": "a1", "name": "song", "duration": 5, "startTime": 0, "sourceType": {"library": {}}}]}],
        "graphic": null,
        "effect": []
      }
    }]
  })";
  // Number form depends on where a value sits. The effect's radius of 4 is a free parameter and
  // stays 4, while the keyframe value 4 is a floating point field and becomes 4.0. Defaults are
  // filled in at every level, such as "linear" and "flat" on the first key, and 30/1 for the
  // missing frame rate. The size [1080,1920] is width first, so it is written with height 1920.
  const std::string expected =
      R"({"currentSceneId":"s1","metadata":{"createdAt":"","duration":120000,"id":"p1","name":"Trip","updatedAt":""},)"
      R"("prep":{"a":{"keep":"me","n":2.0},"z":1},"scenes":[{"bookmarks":[{"duration":0,"note":"note","time":60000}],)"
      R"("createdAt":"","id":"s1","isMain":true,"name":"Main","tracks":{"audio":[{"elements":[{"duration":5,"hidden":false,)"
      R"("id":"a1","name":"song","params":{},"sourceType":"library","startTime":0,"trimEnd":0,"trimStart":0,"type":"audio"}],)"
      R"("id":"t3","muted":true,"name":"A","type":"audio"}],"effect":[],"main":{"elements":[{"animations":)"
      R"({"effects.fx.params.radius":{"keys":[{"id":"k1","segmentToNext":"linear","tangentMode":"flat","time":0,"value":4.0},)"
      R"({"id":"k2","segmentToNext":"bezier","tangentMode":"flat","time":120000,"value":8.0}]}},"audioDetached":false,)"
      R"("duration":120000,"effects":[{"enabled":true,"id":"fx","params":{"radius":4},"type":"blur"}],"hidden":false,)"
      R"("id":"v1","loop":false,"mediaId":"m1","muted":false,"name":"clip","params":{"editor.groupId":"g","opacity":1,)"
      R"("transform.positionX":-0.0},"retime":{"rate":1.0,"speedRamp":[{"speed":1.0,"time":0.0},{"ease":[0.25,0.1,0.25,1.0],)"
      R"("speed":2.0,"time":1.0}]},"startTime":0,"trimEnd":0,"trimStart":0,"type":"video"},{"audioDetached":false,)"
      R"("duration":60000,"hidden":false,"id":"i1","loop":false,"muted":false,"name":"still","params":{},)"
      R"("startTime":120000,"trimEnd":0,"trimStart":0,"type":"image"}],"hidden":false,"id":"t1","muted":false,"name":"V",)"
      R"("type":"video"},"overlay":[{"elements":[{"duration":1000,"hidden":false,"id":"x1","name":"Hi",)"
      R"("params":{"content":"Hi"},"startTime":0,"type":"text"}],"hidden":false,"id":"t2","name":"Titles","type":"text"}]},)"
      R"("updatedAt":""}],"settings":{"background":{"blurIntensity":8.0,"type":"blur"},"canvasSize":{"height":1920,)"
      R"("width":1080},"canvasSizeMode":"custom","fps":{"denominator":1,"numerator":30}},"timelineViewState":)"
      R"({"playheadTime":5,"scrollLeft":0.0,"zoomLevel":1.0},"version":2})";
  // Compared as one string, so key order and number form count as well as the values.
  EXPECT_EQ(written(in), expected);
  // The normalised form is a fixed point.
  EXPECT_EQ(written(expected), expected);
}

// Other root members refuse a wrong kind, as "multicam":"x" does above. This one must not, so a
// malformed list can never stop a project from opening.
TEST(Project, MediaAssetsAreReadNeverRefusedAndNeverWritten) {
  // Whatever the list holds, the document reads and writes exactly as without it.
  const std::string plain = written(doc_with_root(""));
  // The inputs run from a normal entry through a number, null, an object and mixed items to a
  // repeated key.
  for (std::string_view m : {R"("mediaAssets":[{"id":"m","localPath":"/a","extra":{"x":1}}])", R"("mediaAssets":5)",
                             R"("mediaAssets":null)", R"("mediaAssets":{"id":"m"})", R"("mediaAssets":[1,"x",null,[]])",
                             R"("mediaAssets":[],"mediaAssets":[{"id":"m"}])"})
    EXPECT_EQ(written(doc_with_root(m)), plain) << m;
  // The loop only shows that the outputs are equal, which would also hold if an empty list were
  // written each time. This check rules that out.
  EXPECT_EQ(plain.find("mediaAssets"), std::string::npos);
}

TEST(Project, MediaAssetEntriesAsTheLookupsSeeThem) {
  // Reads the same text by two routes, the parsed document and the value tree, and requires equal
  // asset lists before returning one of them.
  auto assets_of = [](std::string_view members) {
    const std::string text = doc_with_root(members);
    // The parsed document is a temporary that ends with this statement, and the text ends with the
    // lambda. The assets returned are used after both, so they must own their strings.
    auto from_doc = read_project(json::Doc::parse(text)->root());
    auto from_value = deserialize_project_from_ref(*json::parse_value(text));
    EXPECT_TRUE(from_doc && from_value) << members;
    // The check above only records a failure and carries on, and the fatal form cannot be used in
    // a lambda that returns a value. Without this return the next line would dereference a failed
    // result.
    if (!from_doc || !from_value) return std::vector<MediaAsset>{};
    EXPECT_EQ(from_doc->mediaAssets, from_value->mediaAssets) << members;
    return from_doc->mediaAssets;
  };
  // localPath and local_path are separate fields, and localPathPresent records that the
  // "localPath" key was there whatever its kind. A null "localPath" therefore differs from a
  // missing one, although both leave the text unset.
  MediaAsset full;
  full.id = "m";
  full.localPath = "/a";
  full.localPathPresent = true;
  full.local_path = "/b";
  full.url = "https://x/m";
  full.duration = 2.5;
  full.fps = 30;
  MediaAsset odd;  // members of other kinds count as absent; a non-text "localPath" is still there
  odd.id = "n";
  odd.localPathPresent = true;
  // Holds the values of the second occurrence, "/two", so a reader that kept the first would fail
  // the comparison.
  MediaAsset last;
  last.id = "k";
  last.localPath = "/two";
  last.localPathPresent = true;
  last.duration = 4;
  struct Case {
    std::string_view members;
    std::vector<MediaAsset> want;
  } cases[] = {
      {R"("mediaAssets":[{"id":"m","localPath":"/a","local_path":"/b","url":"https://x/m","duration":2.5,"fps":30}])",
       {full}},
      {R"("mediaAssets":[{"id":"n","localPath":null,"local_path":5,"url":[],"duration":"2","fps":true}])", {odd}},
      // Entries no lookup can match are left out, the rest keep their order.
      {R"("mediaAssets":[7,{"localPath":"/x"},{"id":3,"localPath":"/y"},{"id":"m","localPath":"/a","local_path":"/b","url":"https://x/m","duration":2.5,"fps":30},"m",{"id":"n","localPath":null}])",
       {full, odd}},
      // A repeated key: its last occurrence, in the entry and at the root.
      {R"("mediaAssets":[{"id":"k","localPath":"/one","localPath":"/two","duration":4}])", {last}},
      {R"("mediaAssets":[{"id":"m"}],"mediaAssets":[{"id":"k","localPath":"/two","duration":4}])", {last}},
      {R"("mediaAssets":{"id":"m"})", {}},
      {R"("prep":1)", {}},
  };
  // Vectors compare item by item, so the order and number of the surviving entries are checked
  // along with their fields.
  for (const auto& c : cases) EXPECT_EQ(assets_of(c.members), c.want) << c.members;
}

TEST(Project, ConsumingAndReadOnlyReadersAgree) {
  // project_outcome checks the three readers against each other on every input, and that the
  // read-only one leaves its input unchanged; these inputs reach deep into the document.
  const std::vector<std::string> inputs = {
      doc_with_root(R"("prep":{"b":[1,2.5,{"c":"d"}]})"),
      doc_with_element(R"({"type":"video","id":"e","name":"E","duration":1,"startTime":0,"params":{"x":[1]}})"),
      doc_with_element(R"({"type":"video","id":"e","name":"E","duration":1,"startTime":0,"masks":[{"id":1}]})"),
      doc_with_track(R"({"type":"text","id":"t","name":"T","elements":[{"type":9}]})"),
      doc_with_settings(R"({"canvasSize":[1,1],"background":{"type":"blur","blurIntensity":"x"}})"),
      generate_project_json(60, 7),
  };
  // The returned text is ignored because the comparisons happen inside project_outcome. Some
  // inputs are faulty on purpose, such as the blurIntensity of "x", so the readers must agree on
  // errors as well as on projects.
  for (const auto& in : inputs) project_outcome(in);
}

// This holds only while the generator writes the normalised form itself: sorted keys, defaults
// included, floats with a fraction. A change to the written form has to be made in the generator
// too.
TEST(Project, GeneratedProjectsReadBackToThemselves) {
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    // Adds the seed to any failure message, since the check below is the same for all three.
    SCOPED_TRACE(seed);
    std::string text = generate_project_json(300, seed);
    EXPECT_EQ(written(text), text);
  }
}

// Besides the round trip, this checks that the generated project is a fair sample: the right
// number of elements, all the expected kinds, and the optional parts in use.
TEST(Project, GeneratedProjectOfTenThousandElements) {
  std::string text = generate_project_json(10000, 42);
  // The two bounds come to between 250 and 450 bytes for each of the 10000 elements, loose enough
  // to let details of the generator change.
  EXPECT_GT(text.size(), 2'500'000u);
  EXPECT_LT(text.size(), 4'500'000u);
  // Kept in a named variable so that the document outlives the read from its root.
  auto doc = json::Doc::parse(text);
  // Fatal, unlike the checks further down, because the next line dereferences the result.
  ASSERT_TRUE(doc.ok());
  auto p = read_project(doc->root());
  ASSERT_TRUE(p.ok()) << p.error();
  std::size_t elements = 0;
  std::set<ElementKind> kinds;
  bool masks = false, effects = false, keys = false;
  for (const auto& s : p->scenes) {
    // Gathers pointers, which avoids copying tracks and stays valid because the project is not
    // changed while they are in use. main is a single track and the other groups are lists.
    std::vector<const Track*> tracks = {&s.tracks.main};
    for (const auto& t : s.tracks.overlay) tracks.push_back(&t);
    for (const auto& t : s.tracks.audio) tracks.push_back(&t);
    // graphic and effect are optional lists, unlike overlay and audio. The dereference relies on
    // the generator writing both, even if empty.
    for (const auto& t : *s.tracks.graphic) tracks.push_back(&t);
    for (const auto& t : *s.tracks.effect) tracks.push_back(&t);
    for (const Track* t : tracks) {
      for (const auto& e : t->elements()) {
        ++elements;
        kinds.insert(e.type());
        // visual() gives a null pointer for elements without that part. The comma keeps both
        // updates under the condition. Masks are a plain list, so they are tested for being
        // non-empty, while effects are optional and are tested for being there.
        if (auto* v = e.visual()) masks |= !v->masks.empty(), effects |= v->effects.has_value();
        keys |= e.animations().has_value();
      }
    }
  }
  EXPECT_EQ(elements, 10000u);
  // The set drops repeats, so its size is the number of different element kinds seen.
  EXPECT_EQ(kinds.size(), 8u);
  // Without these the round trip could pass on a project that never touched masks, effects or
  // animations.
  EXPECT_TRUE(masks && effects && keys);
  EXPECT_EQ(project_to_text(*p), text);
  // A second round trip, this time through a value tree instead of text. The serialized value is a
  // temporary, so the consuming reader can take it, and the project it gives back is compared with
  // the first by content.
  EXPECT_TRUE(same_project(*deserialize_project(json::Value(serialize_project(*p))), *p));
}

// Pins the ownership rule of the consuming reader: after the call the caller's value is empty and
// must not be used as the document.
TEST(Project, ConsumingReaderTakesItsValue) {
  json::Value v = *json::parse_value(doc_with_root(""));
  auto p = deserialize_project(std::move(v));
  ASSERT_TRUE(p.ok());
  // std::move is only a cast and changes nothing by itself, so a null here shows that the contents
  // were really taken over.
  EXPECT_TRUE(v.is_null());  // NOLINT: checking the moved-from value on purpose
}

}  // namespace
}  // namespace pm_test
