// The shared reading and writing rules, seen through real records of the document.
#include <cmath>
#include <limits>
#include <utility>

#include "cases.h"
#include "project-model/project.h"
#include "project-model/rules.h"
#include "support.h"

namespace pm_test {
namespace {

using namespace project_model;

std::string version_out(std::string_view v) {
  std::string out = project_outcome(doc_with_root("\"version\":" + std::string(v)));
  return out.rfind("ERR ", 0) == 0 ? out : find_written(out, "version");
}

std::string duration_out(std::string_view v) {
  return metadata_out(R"({"id":"p","name":"n","duration":)" + std::string(v) + "}");
}

std::string blur_out(std::string_view v) {
  return settings_out(R"({"canvasSize":[1,1],"background":{"type":"blur","blurIntensity":)" +
                      std::string(v) + "}}");
}

TEST(Rules, UnsignedThirtyTwoBitMembers) {
  run_cases(
      {
          {"0", "0"},
          {"4294967295", "4294967295"},
          {"-1", "ERR invalid value: integer `-1`, expected u32"},
          {"4294967296", "ERR invalid value: integer `4294967296`, expected u32"},
          {"18446744073709551615", "ERR invalid value: integer `18446744073709551615`, expected u32"},
          {"1.0", "ERR invalid type: floating point `1.0`, expected u32"},
          {"1e3", "ERR invalid type: floating point `1000.0`, expected u32"},
          {"-0", "ERR invalid type: floating point `-0.0`, expected u32"},
          {"18446744073709551616",
           "ERR invalid type: floating point `1.8446744073709552e+19`, expected u32"},
          {"null", "ERR invalid type: null, expected u32"},
          {"\"1\"", "ERR invalid type: string \"1\", expected u32"},
          {"true", "ERR invalid type: boolean `true`, expected u32"},
          {"[]", "ERR invalid type: sequence, expected u32"},
          {"{}", "ERR invalid type: map, expected u32"},
      },
      version_out);
}

TEST(Rules, SignedTickMembers) {
  run_cases(
      {
          {"-5", "-5"},
          {"-9223372036854775808", "-9223372036854775808"},
          {"9223372036854775807", "9223372036854775807"},
          {"9223372036854775808", "ERR invalid value: integer `9223372036854775808`, expected i64"},
          {"18446744073709551616",
           "ERR invalid type: floating point `1.8446744073709552e+19`, expected i64"},
          {"1e3", "ERR invalid type: floating point `1000.0`, expected i64"},
          {"1.5", "ERR invalid type: floating point `1.5`, expected i64"},
          {"120000.0", "ERR invalid type: floating point `120000.0`, expected i64"},
          {"\"10\"", "ERR invalid type: string \"10\", expected i64"},
          {"null", "ERR invalid type: null, expected i64"},
      },
      [](std::string_view v) {
        std::string m = duration_out(v);
        return m.rfind("ERR ", 0) == 0 ? m : find_written(m, "duration");
      });
}

TEST(Rules, FloatMembersTakeAnyNumberAndWriteAFraction) {
  run_cases(
      {
          {"8", "8.0"},
          {"0", "0.0"},
          {"-0", "-0.0"},
          {"-0.0", "-0.0"},
          {"0.1", "0.1"},
          {"1e16", "1e+16"},
          {"1.5e-7", "1.5e-7"},
          {"-7", "-7.0"},
          {"18446744073709551615", "1.8446744073709552e+19"},
          {"null", "ERR invalid type: null, expected f64"},
          {"\"x\"", "ERR invalid type: string \"x\", expected f64"},
          {"false", "ERR invalid type: boolean `false`, expected f64"},
      },
      [](std::string_view v) {
        std::string s = blur_out(v);
        return s.rfind("ERR ", 0) == 0 ? s : find_written(s, "blurIntensity");
      });
}

TEST(Rules, DescriptionsEscapeStrings) {
  // a"b\c LF d U+0001 é DEL
  EXPECT_EQ(duration_out("\"a\\\"b\\\\c\\nd\\u0001\xC3\xA9\x7F\""),
            "ERR invalid type: string \"a\\\"b\\\\c\\nd\\u{1}\xC3\xA9\\u{7f}\", expected i64");
}

TEST(Rules, NoMemberConvertsBetweenKinds) {
  run_cases(
      {
          {R"({"id":1,"name":"n","duration":0})", "ERR invalid type: integer `1`, expected a string"},
          {R"({"id":"p","name":null,"duration":0})", "ERR invalid type: null, expected a string"},
          {R"({"id":"p","name":true,"duration":0})",
           "ERR invalid type: boolean `true`, expected a string"},
      },
      metadata_out);
  run_cases(
      {
          {R"({"id":"s","name":"S","isMain":1,"tracks":{"overlay":[],"main":["text","t","T",[]]}})",
           "ERR invalid type: integer `1`, expected a boolean"},
          {R"({"id":"s","name":"S","isMain":"true","tracks":{"overlay":[],"main":["text","t","T",[]]}})",
           "ERR invalid type: string \"true\", expected a boolean"},
          {R"({"id":"s","name":"S","bookmarks":5,"tracks":{"overlay":[],"main":["text","t","T",[]]}})",
           "ERR invalid type: integer `5`, expected a sequence"},
      },
      scene_out);
  EXPECT_EQ(element_out(R"({"type":"text","id":"e","name":"E","duration":1,"startTime":0,"params":[]})"),
            "ERR invalid type: sequence, expected a map");
}

TEST(Rules, FaultOrder) {
  run_cases(
      {
          // Of two faulty values the lower key wins; a faulty value beats a missing member.
          {R"({"name":5,"duration":"x"})", "ERR invalid type: string \"x\", expected i64"},
          {R"({"name":5})", "ERR invalid type: integer `5`, expected a string"},
          {R"({"createdAt":null})", "ERR invalid type: null, expected a string"},
          // Missing members in declaration order.
          {R"({})", "ERR missing field `id`"},
          {R"({"name":"n"})", "ERR missing field `id`"},
          {R"({"id":"p","name":"n"})", "ERR missing field `duration`"},
          {R"({"id":"p","duration":0})", "ERR missing field `name`"},
      },
      metadata_out);
}

TEST(Rules, KeysAreMatchedExactlyAndUnknownKeysDropped) {
  run_cases(
      {
          // A key that differs only in case is unknown: skipped, and the member is missing.
          {R"({"ID":"x","name":"n","duration":0})", "ERR missing field `id`"},
          {R"({"id":"p","name":"n","duration":0,"Duration":"junk","extra":{"deep":[1,{"x":null}]}})",
           R"({"createdAt":"","duration":0,"id":"p","name":"n","updatedAt":""})"},
      },
      metadata_out);
}

TEST(Rules, RepeatedKeysKeepTheLastValue) {
  EXPECT_EQ(metadata_out(R"({"id":"a","id":"b","name":"n","duration":5,"duration":"bad"})"),
            "ERR invalid type: string \"bad\", expected i64");
  EXPECT_EQ(metadata_out(R"({"id":"a","id":"b","name":"n","duration":"bad","duration":5})"),
            R"({"createdAt":"","duration":5,"id":"b","name":"n","updatedAt":""})");
  // In free maps and maps of records too; an earlier faulty value does not count.
  EXPECT_EQ(find_written(element_out(R"({"type":"text","id":"e","name":"E","duration":1,"startTime":0,)"
                                     R"("params":{"a":1,"b":[],"a":{"x":2}}})"),
                         "params"),
            R"({"a":{"x":2},"b":[]})");
  EXPECT_EQ(find_written(element_out(R"({"type":"text","id":"e","name":"E","duration":1,"startTime":0,)"
                                     R"("animations":{"o":5,"o":{}}})"),
                         "animations"),
            R"({"o":{"keys":[]}})");
}

TEST(Rules, WordValues) {
  // canvasSizeMode is read direct; a matte mode and an audio source type are read kept.
  auto mode = [](std::string_view w) {
    std::string s =
        settings_out(R"({"canvasSize":[1,1],"background":["color","x"],"canvasSizeMode":)" +
                     std::string(w) + "}");
    return s.rfind("ERR ", 0) == 0 ? s : find_written(s, "canvasSizeMode");
  };
  run_cases(
      {
          {R"("custom")", R"("custom")"},
          {R"({"custom":null})", R"("custom")"},
          {R"({"preset":{}})", "ERR invalid type: map, expected unit"},
          {R"({"custom":true})", "ERR invalid type: boolean `true`, expected unit"},
          {R"({"custom":[]})", "ERR invalid type: sequence, expected unit"},
          {R"({"preset":null,"custom":null})", "ERR invalid value: map, expected map with a single key"},
          {R"({})", "ERR invalid value: map, expected map with a single key"},
          // The word is checked before its value.
          {R"({"Custom":true})", "ERR unknown variant `Custom`, expected `preset` or `custom`"},
          {R"("Custom")", "ERR unknown variant `Custom`, expected `preset` or `custom`"},
          {R"(0)", "ERR invalid type: integer `0`, expected string or map"},
          {R"(["custom"])", "ERR invalid type: sequence, expected string or map"},
          {R"(null)", "<absent>"},
      },
      mode);
  auto matte = [](std::string_view w) {
    std::string s = element_out(R"({"type":"graphic","id":"g","name":"G","duration":1,"startTime":0,)"
                                R"("definitionId":"d","matte":{"mode":)" +
                                std::string(w) + "}}");
    return s.rfind("ERR ", 0) == 0 ? s : find_written(s, "mode");
  };
  run_cases(
      {
          {R"({"alphaInvert":{}})", R"("alphaInvert")"},
          {R"({"alphaInvert":{"x":1}})", "ERR invalid type: map, expected unit"},
          {R"("Luma")",
           "ERR unknown variant `Luma`, expected one of `alpha`, `luma`, `alphaInvert`, `lumaInvert`"},
      },
      matte);
}

TEST(Rules, FreeValuesKeepTheirKindsAndDepth) {
  std::string params =
      R"({"b":1,"a":2.0,"c":-0.0,"d":18446744073709551615,"e":-5,"f":[1,{"z":null,"y":"q"}],)"
      R"("g":1e400000000000000000000000000000000000000000,"h":"\u00e9\n"})";
  // 1e4…0 is out of range for the parser, so the case with it is checked as a parse error below.
  std::string ok = R"({"b":1,"a":2.0,"c":-0.0,"d":18446744073709551615,"e":-5,"f":[1,{"z":null,"y":"q"}],)"
                   R"("h":"\u00e9\n","i":1e2})";
  std::string el =
      R"({"type":"text","id":"e","name":"E","duration":1,"startTime":0,"params":)" + ok + "}";
  EXPECT_EQ(find_written(element_out(el), "params"),
            "{\"a\":2.0,\"b\":1,\"c\":-0.0,\"d\":18446744073709551615,\"e\":-5,"
            "\"f\":[1,{\"y\":\"q\",\"z\":null}],\"h\":\"\xC3\xA9\\n\",\"i\":100.0}");
  EXPECT_FALSE(json::Doc::parse(params).ok());
}

TEST(Rules, SerializeJsonValueFieldWritesNullWhenAbsent) {
  json::Value obj;  // null becomes an object
  serialize_json_value_field(obj, "keyframeSelectionAnchor", std::nullopt);
  serialize_json_value_field(obj, "selectedMaskPoints",
                             json::Value{{"b", 1}, {"a", json::Value::array({1.5, nullptr})}});
  EXPECT_EQ(json::to_text(obj),
            R"({"keyframeSelectionAnchor":null,"selectedMaskPoints":{"a":[1.5,null],"b":1}})");
  // A present null is written as null too, and the key is replaced, not repeated.
  serialize_json_value_field(obj, "selectedMaskPoints", json::Value(nullptr));
  EXPECT_EQ(json::to_text(obj), R"({"keyframeSelectionAnchor":null,"selectedMaskPoints":null})");
}

TEST(Rules, NonFiniteFloatsAreWrittenAsNullAsALastResort) {
  // Code that edits documents must never store a non-finite value: the writer's null is refused
  // by the next read of a required float.
  auto read = deserialize_project_from_ref(*json::parse_value(
      doc_with_settings(R"({"canvasSize":[1,1],"background":{"type":"blur","blurIntensity":1}})")));
  ASSERT_TRUE(read.ok());
  Project p = *read;
  p.settings.background = Background{BackgroundBlur{std::numeric_limits<double>::quiet_NaN()}};
  std::string text = project_to_text(p);
  EXPECT_EQ(find_written(text, "blurIntensity"), "null");
  auto again = deserialize_project_from_ref(*json::parse_value(text));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "invalid type: null, expected f64");
  // serialize_project holds null too, never a NaN.
  EXPECT_EQ(find_written(json::to_text(serialize_project(p)), "blurIntensity"), "null");
}

TEST(Rules, RecordsNestedDeeperThanTheParserAllowsAreRefusedAsParseErrors) {
  std::string deep(200, '[');
  deep += std::string(200, ']');
  auto parsed = json::Doc::parse(doc_with_root("\"prep\":" + deep));
  ASSERT_FALSE(parsed.ok());
  EXPECT_NE(parsed.error().find("recursion limit exceeded"), std::string::npos);
}

}  // namespace
}  // namespace pm_test

namespace pm_test {
namespace {

using namespace project_model;

// Documents built in C++ (as later subsystems and tests do) carry non-negative integers as
// signed nlohmann integers; they read exactly as unsigned ones.
TEST(Rules, ValuesBuiltInMemory) {
  using json::Value;
  Value v = *json::parse_value(doc_with_root(""));
  Value& main = v["scenes"][0]["tracks"]["main"];
  main["elements"] = Value::array(
      {Value{{"type", 2}, {"id", "a"}, {"name", "A"}, {"duration", 5}, {"startTime", -1}, {"sourceType", "upload"}}});
  v["version"] = 3;
  v["settings"]["fps"] = Value::array({24, 1});
  auto p = deserialize_project_from_ref(v);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->version, 3u);
  EXPECT_EQ(p->settings.fps, (FrameRate{24, 1}));
  ASSERT_EQ(p->scenes[0].tracks.main.elements().size(), 1u);
  EXPECT_EQ(p->scenes[0].tracks.main.elements()[0].type(), ElementKind::Audio);
  EXPECT_EQ(p->scenes[0].tracks.main.elements()[0].startTime(), -1);
  // A track tag is read direct, so an index is refused whatever its C++ type.
  main["type"] = 1;
  auto q = deserialize_project_from_ref(v);
  ASSERT_FALSE(q.ok());
  EXPECT_EQ(q.error(), "invalid type: integer `1`, expected variant identifier");
  main["type"] = "video";
  v["version"] = -1;
  EXPECT_EQ(deserialize_project_from_ref(v).error(), "invalid value: integer `-1`, expected u32");
}

// The word of an unknown-variant message goes in raw; descriptions escape.
TEST(Rules, UnknownWordsGoInRaw) {
  EXPECT_EQ(element_out("{\"type\":\"a\\\"b\\\\c\xC3\xA9\",\"id\":\"e\"}"),
            "ERR unknown variant `a\"b\\c\xC3\xA9`, expected one of `video`, `image`, `audio`, `text`, "
            "`sticker`, `graphic`, `htmlcss`, `effect`");
  EXPECT_EQ(settings_out(R"({"canvasSize":[1,1],"background":["color","x"],"canvasSizeMode":{"pre\"set":null}})"),
            "ERR unknown variant `pre\"set`, expected `preset` or `custom`");
}

// Texts and free-map keys write back with JSON escapes; keys of free maps sort by bytes
// (upper case before lower case, ASCII before UTF-8 lead bytes, a prefix first).
TEST(Rules, StringsWriteBackEscapedAndFreeKeysInByteOrder) {
  std::string out = element_out(
      "{\"type\":\"text\",\"id\":\"a\\u0001\\u007f/\\u00e9\\\"\\\\\\t\",\"name\":\"\",\"duration\":1,\"startTime\":0,"
      "\"params\":{\"b\":1,\"B\":2,\"\\u00e9\":3,\"a\":4,\"ab\":5,\"a\\\"\":6,\"\":7}}");
  EXPECT_EQ(find_written(out, "id"), "\"a\\u0001\x7f/\xC3\xA9\\\"\\\\\\t\"");
  EXPECT_EQ(find_written(out, "params"),
            "{\"\":7,\"B\":2,\"a\":4,\"a\\\"\":6,\"ab\":5,\"b\":1,\"\xC3\xA9\":3}");
}

}  // namespace
}  // namespace pm_test

namespace pm_test {
namespace {

using namespace project_model;

// Strings that readers produce are UTF-8, but code that edits a document can store any bytes.
// The Value of a written document must still hold the whole document, not an empty one.
TEST(Rules, SerializeProjectKeepsADocumentWithBytesThatAreNotUtf8) {
  auto read = deserialize_project_from_ref(*json::parse_value(doc_with_root("")));
  ASSERT_TRUE(read.ok());
  Project p = *read;
  p.metadata.name = "a\xff" "b\xC3\xA9\xED\xA0\x80" "c\xC3";
  p.scenes[0].tracks.graphic = std::vector<Track>{Track{GraphicTrack{"g\xfe", "G", {}, false}}};
  json::Value v = serialize_project(p);
  ASSERT_TRUE(v.is_object());
  // Each byte that starts no well-formed sequence becomes U+FFFD; the rest is kept.
  EXPECT_EQ(find_written(json::to_text(v), "name"),
            "\"a\xEF\xBF\xBD" "b\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "c\xEF\xBF\xBD\"");
  auto again = deserialize_project_from_ref(v);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->currentSceneId, p.currentSceneId);
  EXPECT_EQ(again->scenes.size(), 1u);
  json::Value obj = json::Value::object();
  serialize_track_list_field(obj, "graphic", p.scenes[0].tracks.graphic);
  EXPECT_EQ(json::to_text(obj),
            "{\"graphic\":[{\"elements\":[],\"hidden\":false,\"id\":\"g\xEF\xBF\xBD\",\"name\":\"G\",\"type\":\"graphic\"}]}");
}

}  // namespace
}  // namespace pm_test

namespace pm_test {
namespace {

// Params read from text the writer would give back are kept as that text and copied out; the
// bytes, the nesting the writer reports and every look at the content are those of the map.
TEST(Rules, FreeValuesKeptAsTextWriteAndReadAsTheirMap) {
  const char* cases[] = {
      R"({"a":1.0,"b":1,"c":-0.0,"d":0.00001,"e":1e+16,"f":"\u001f\"","g":[true,null,{"h":[]}]})",
      R"({"":0,"A":-3,"a":{"b":{"c":{"d":[[[]]]}}}})",
      R"({})",
  };
  for (const char* params : cases) {
    const std::string el =
        std::string(R"({"type":"text","id":"e","name":"E","duration":1,"startTime":0,"params":)") +
        params + "}";
    EXPECT_EQ(find_written(element_out(el), "params"), params);
    auto doc = json::Doc::parse(doc_with_element(el));
    ASSERT_TRUE(doc.ok());
    auto kept = project_model::read_project(doc->root());
    auto value = project_model::deserialize_project_from_ref(doc->root().copy());
    ASSERT_TRUE(kept.ok() && value.ok());
    const auto& text_params = kept->scenes[0].tracks.main.elements()[0].params();
    const auto& map_params = value->scenes[0].tracks.main.elements()[0].params();
    EXPECT_TRUE(text_params.has_text()) << params;
    EXPECT_FALSE(map_params.has_text()) << params;
    auto deepest = [](const project_model::Project& p) {
      std::string out;
      json::Writer w(out);
      project_model::write_project(w, p);
      return std::make_pair(w.deepest(), out);
    };
    EXPECT_EQ(deepest(*kept), deepest(*value)) << params;
    EXPECT_TRUE(json::same(json::Value(text_params), json::Value(map_params))) << params;
    EXPECT_EQ(text_params, map_params);
  }
}

}  // namespace
}  // namespace pm_test
