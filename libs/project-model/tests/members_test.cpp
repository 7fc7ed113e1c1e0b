// Element members: masks and mattes, effects and timing, retiming, keyframe animations.
#include "cases.h"
#include "project-model/element.h"
#include "project-model/retime.h"
#include "support.h"

namespace pm_test {
namespace {

using namespace project_model;

// The written value of `key` of a graphic element (which has masks, matte, effects, animations)
// given `"key":value`.
std::function<std::string(std::string_view)> member(const char* key, const char* kind = "graphic") {
  // The returned function holds key and kind as bare pointers, so both strings must outlive it.
  // The callers here pass string literals, which last for the whole run.
  return [key, kind](std::string_view value) {
    // The value goes in as raw JSON text, unescaped, as the last member of an element whose other
    // members are fixed, so a row's outcome depends on that value alone. With key "masks" and
    // value [] the text ends in "definitionId":"d","masks":[]}. The leading std::string makes the
    // chain of + join strings instead of adding pointers.
    std::string e = std::string(R"({"type":")") + kind +
                    R"(","id":"e","name":"E","duration":1,"startTime":0,"definitionId":"d",")" + key + "\":" +
                    std::string(value) + "}";
    // The value takes the full path: the whole element is read and written again, not just the
    // member, so a row also covers how the element treats the member, such as leaving out a null
    // one.
    std::string out = element_out(e);
    // rfind from position 0 can match only at the front, so this is a prefix test. A fault passes
    // through whole; otherwise only the text written for this key is kept, and rows need not spell
    // out the rest of the element. A key that was not written comes back as "<absent>".
    return out.rfind("ERR ", 0) == 0 ? out : find_written(out, key);
  };
}

// A mask needs id and type; params may be left out and is then written as {}, but an explicit null
// for it is a fault. The type is free text, even empty, two masks may share an id, and unknown
// keys are dropped. Output keys come in sorted order, whatever the order of the input.
TEST(Masks, ListAndRecords) {
  // Each pair is a value and the outcome expected from the function given last. In the array form
  // the items stand for id, type, params: ["m","ellipse"] passes because params can be missing,
  // while ["m"] stops at type and reports length 1. Too many items give a different message,
  // "expected 3 elements in sequence", so both ends are covered.
  run_cases(
      {
          {R"([{"id":"m","type":"rectangle"}])", R"([{"id":"m","params":{},"type":"rectangle"}])"},
          {R"([{"id":"m","type":"","params":{"points":[{"x":0.5}],"feather":2},"extra":1},{"id":"m","type":"split"}])",
           R"([{"id":"m","params":{"feather":2,"points":[{"x":0.5}]},"type":""},{"id":"m","params":{},"type":"split"}])"},
          {R"([{"id":"m"}])", "ERR missing field `type`"},
          {R"([{}])", "ERR missing field `id`"},
          {R"([{"id":"m","type":null}])", "ERR invalid type: null, expected a string"},
          {R"([{"id":"m","type":"r","params":null}])", "ERR invalid type: null, expected a map"},
          {R"(["m"])", "ERR invalid type: string \"m\", expected struct ElementMask"},
          {R"([null])", "ERR invalid type: null, expected struct ElementMask"},
          {R"({})", "ERR invalid type: map, expected a sequence"},
          {R"([["m","ellipse"]])", R"([{"id":"m","params":{},"type":"ellipse"}])"},
          {R"([["m"]])", "ERR invalid length 1, expected struct ElementMask with 3 elements"},
          {R"([[]])", "ERR invalid length 0, expected struct ElementMask with 3 elements"},
          {R"([["m","e",{},1]])", "ERR invalid length 4, expected 3 elements in sequence"},
          // The first faulty item ends the read.
          {R"([{"id":1,"type":"r"},{"id":"m"}])", "ERR invalid type: integer `1`, expected a string"},
      },
      member("masks"));
}

// Only mode is required. The other three members are optional, and null counts as not given, so
// they are left out of the output. The mode is one of four case-sensitive words, given as a string
// or as a map with that word as its single key and null or {} as its value.
TEST(Matte, RecordAndArrayForm) {
  // The array order is sourceElementId, sourceTrackId, mode, hideSource. The length in a too-short
  // fault is the position where reading stopped, not the number of items given: ["e"] and [] both
  // report 2, since the two optional items before mode are passed over as absent and mode, at
  // index 2, is the first that cannot be.
  run_cases(
      {
          {R"({"mode":"luma"})", R"({"mode":"luma"})"},
          {R"({"mode":"alpha","hideSource":false,"sourceElementId":"e","sourceTrackId":"t"})",
           R"({"hideSource":false,"mode":"alpha","sourceElementId":"e","sourceTrackId":"t"})"},
          {R"({"mode":"lumaInvert","hideSource":null,"sourceElementId":null})", R"({"mode":"lumaInvert"})"},
          {R"({"mode":{"alphaInvert":null}})", R"({"mode":"alphaInvert"})"},
          {R"({"mode":{"alphaInvert":{}}})", R"({"mode":"alphaInvert"})"},
          {R"({"mode":{"alphaInvert":true}})", "ERR invalid type: boolean `true`, expected unit"},
          {R"({"mode":{}})", "ERR invalid value: map, expected map with a single key"},
          {R"({"mode":0})", "ERR invalid type: integer `0`, expected string or map"},
          {R"({"mode":"Luma"})",
           "ERR unknown variant `Luma`, expected one of `alpha`, `luma`, `alphaInvert`, `lumaInvert`"},
          {R"({"hideSource":1})", "ERR invalid type: integer `1`, expected a boolean"},
          {R"({"hideSource":true})", "ERR missing field `mode`"},
          {R"({"mode":"luma","sourceTrackId":5})", "ERR invalid type: integer `5`, expected a string"},
          {R"([null,null,"lumaInvert"])", R"({"mode":"lumaInvert"})"},
          {R"(["e","t","luma",true])", R"({"hideSource":true,"mode":"luma","sourceElementId":"e","sourceTrackId":"t"})"},
          {R"(["e"])", "ERR invalid length 2, expected struct TrackMatteConfig with 4 elements"},
          {R"([])", "ERR invalid length 2, expected struct TrackMatteConfig with 4 elements"},
          {R"([null,null,"luma",null,1])", "ERR invalid length 5, expected 4 elements in sequence"},
          {R"("luma")", "ERR invalid type: string \"luma\", expected struct TrackMatteConfig"},
          {R"(null)", "<absent>"},
      },
      member("matte"));
}

// An effect left without enabled is written as true and one without params as {}, so both keys
// appear in the output even when the input lacks them. Timing is different: absent or null, it is
// not written. Null is refused for enabled and params, so a default applies only to a missing key.
TEST(Effects, ChainInstancesAndTiming) {
  // The numbers show two treatments: duration is read as f64, so 2 is written as 2.0, while params
  // are kept as they came, so "r":2 stays 2. Timing has an array form of its own, placement then
  // duration, and both are required; an empty timing reports placement first.
  run_cases(
      {
          {R"([{"id":"f","type":"blur"}])", R"([{"enabled":true,"id":"f","params":{},"type":"blur"}])"},
          {R"([{"id":"f","type":"blur","enabled":false,"params":{"r":2},"timing":null,"x":1}])",
           R"([{"enabled":false,"id":"f","params":{"r":2},"type":"blur"}])"},
          {R"([{"id":"f","type":"t","timing":{"placement":"outro","duration":2}}])",
           R"([{"enabled":true,"id":"f","params":{},"timing":{"duration":2.0,"placement":"outro"},"type":"t"}])"},
          {R"([{"id":"f","type":"t","timing":{"placement":{"combo":null},"duration":0.5,"extra":[]}}])",
           R"([{"enabled":true,"id":"f","params":{},"timing":{"duration":0.5,"placement":"combo"},"type":"t"}])"},
          {R"([{"id":"f","type":"t","timing":["intro",0.5]}])",
           R"([{"enabled":true,"id":"f","params":{},"timing":{"duration":0.5,"placement":"intro"},"type":"t"}])"},
          {R"([{"id":"f","type":"t","timing":{"placement":"Intro","duration":1}}])",
           "ERR unknown variant `Intro`, expected one of `intro`, `outro`, `full`, `combo`"},
          {R"([{"id":"f","type":"t","timing":{"placement":0,"duration":1}}])",
           "ERR invalid type: integer `0`, expected string or map"},
          {R"([{"id":"f","type":"t","timing":{"placement":"full"}}])", "ERR missing field `duration`"},
          {R"([{"id":"f","type":"t","timing":{}}])", "ERR missing field `placement`"},
          {R"([{"id":"f","type":"t","timing":["intro"]}])",
           "ERR invalid length 1, expected struct EffectTiming with 2 elements"},
          {R"([{"id":"f","type":"t","timing":["intro",1,2]}])", "ERR invalid length 3, expected 2 elements in sequence"},
          {R"([{"id":"f","type":"t","timing":{"placement":"full","duration":null}}])",
           "ERR invalid type: null, expected f64"},
          {R"([{"id":"f","type":"t","timing":5}])", "ERR invalid type: integer `5`, expected struct EffectTiming"},
          {R"([{"id":"f","type":"t","enabled":null}])", "ERR invalid type: null, expected a boolean"},
          {R"([{"id":"f","type":"t","params":null}])", "ERR invalid type: null, expected a map"},
          {R"([{}])", "ERR missing field `id`"},
          {R"([{"id":"f"}])", "ERR missing field `type`"},
          {R"([["f","blur"]])", R"([{"enabled":true,"id":"f","params":{},"type":"blur"}])"},
          {R"([["f"]])", "ERR invalid length 1, expected struct EffectInstance with 5 elements"},
          {R"([["f","t",{},true,null,1]])", "ERR invalid length 6, expected 5 elements in sequence"},
          {R"({"id":"f"})", "ERR invalid type: map, expected a sequence"},
          {R"(["blur"])", "ERR invalid type: string \"blur\", expected struct EffectInstance"},
      },
      member("effects", "text"));
}

// Only rate is required. An empty speedRamp is kept and written as [], while a null one is
// dropped, so the two must not be merged. Speed curve names are kept as free text, and an unknown
// word is no fault.
TEST(Retime, RecordAndSpeedRamp) {
  // Ramp points keep their given order and are not sorted or range-checked: the times 0, 0.5, 2, 0
  // stay in that order, with the repeated 0, and speeds of 0 and -1 are accepted. A point in array
  // form is time, speed, ease, so [0.5,1.5] becomes time 0.5 and speed 1.5. An ease is exactly
  // four numbers, and a null one is left out.
  run_cases(
      {
          {R"({"rate":2})", R"({"rate":2.0})"},
          {R"({"rate":1,"maintainPitch":null,"speedCurve":null,"speedRamp":null})", R"({"rate":1.0})"},
          {R"({"rate":1.5,"maintainPitch":false,"speedCurve":"Hero","speedRamp":[]})",
           R"({"maintainPitch":false,"rate":1.5,"speedCurve":"Hero","speedRamp":[]})"},
          {R"({"rate":1,"speedRamp":[{"time":0,"speed":2},[0.5,1.5],{"time":2,"speed":0,"ease":[0.42,0,0.58,1]},{"time":0,"speed":-1,"ease":null}]})",
           R"({"rate":1.0,"speedRamp":[{"speed":2.0,"time":0.0},{"speed":1.5,"time":0.5},)"
           R"({"ease":[0.42,0.0,0.58,1.0],"speed":0.0,"time":2.0},{"speed":-1.0,"time":0.0}]})"},
          {R"({"maintainPitch":true,"speedCurve":"x","speedRamp":[]})", "ERR missing field `rate`"},
          {R"({"rate":null})", "ERR invalid type: null, expected f64"},
          {R"({"rate":1,"maintainPitch":1})", "ERR invalid type: integer `1`, expected a boolean"},
          {R"({"rate":1,"speedCurve":5})", "ERR invalid type: integer `5`, expected a string"},
          {R"([1.25,true])", R"({"maintainPitch":true,"rate":1.25})"},
          {R"([])", "ERR invalid length 0, expected struct RetimeConfig with 4 elements"},
          {R"([1,null,null,null,1])", "ERR invalid length 5, expected 4 elements in sequence"},
          {R"("fast")", "ERR invalid type: string \"fast\", expected struct RetimeConfig"},
          // Points, read kept inside the element.
          {R"({"rate":1,"speedRamp":{}})", "ERR invalid type: map, expected a sequence"},
          {R"({"rate":1,"speedRamp":[5]})", "ERR invalid type: integer `5`, expected struct SpeedRampPoint"},
          {R"({"rate":1,"speedRamp":[{}]})", "ERR missing field `time`"},
          {R"({"rate":1,"speedRamp":[{"time":1}]})", "ERR missing field `speed`"},
          {R"({"rate":1,"speedRamp":[[0.5]]})", "ERR invalid length 1, expected struct SpeedRampPoint with 3 elements"},
          {R"({"rate":1,"speedRamp":[[0.5,1,null,4]]})", "ERR invalid length 4, expected 3 elements in sequence"},
          {R"({"rate":1,"speedRamp":[{"time":0,"speed":1,"ease":[1,2,3]}]})",
           "ERR invalid length 3, expected an array of length 4"},
          {R"({"rate":1,"speedRamp":[{"time":0,"speed":1,"ease":[1,2,3,4,5]}]})",
           "ERR invalid length 5, expected 4 elements in sequence"},
          {R"({"rate":1,"speedRamp":[{"time":0,"speed":1,"ease":[1,2,"3",4]}]})",
           "ERR invalid type: string \"3\", expected f64"},
          {R"({"rate":1,"speedRamp":[{"time":0,"speed":1,"ease":{}}]})",
           "ERR invalid type: map, expected an array of length 4"},
          // ease sorts before time: its fault comes first.
          {R"({"rate":1,"speedRamp":[{"time":"x","ease":[1]}]})", "ERR invalid length 1, expected an array of length 4"},
      },
      member("retime", "video"));
  // Audio elements retime too; text elements do not (an unknown key there).
  EXPECT_EQ(find_written(element_out(R"({"type":"audio","id":"e","name":"E","duration":1,"startTime":0,)"
                                     R"("sourceType":"upload","retime":[3]})"),
                         "retime"),
            R"({"rate":3.0})");
  // The rate is wrong on purpose. If a text element read this member, "x" would give a fault;
  // "<absent>" shows that the value is skipped unread, not read and then dropped.
  EXPECT_EQ(member("retime", "text")(R"({"rate":"x"})"), "<absent>");
}

// The same reader words some faults differently by mode, and both wordings are fixed here. The
// Kept texts are those the retime table expects for points inside an element.
TEST(Retime, DirectPointListOfCommandPayloads) {
  // read_speed_ramp_points yields a bare vector, so the list brackets are written here and each
  // point is left to write_speed_ramp_point.
  auto write = [](json::Writer& w, const std::vector<SpeedRampPoint>& v) {
    w.open_array();
    for (const auto& p : v) write_speed_ramp_point(w, p);
    w.close_array();
  };
  // One input with its expected outcome in each mode, so that a difference between the two shows
  // up side by side.
  struct C {
    const char* in;
    const char* direct;
    const char* kept;
  };
  // The modes part only where an array is too long: four items for a three-item point end in
  // "expected fewer elements in array" when direct and "expected 3 elements in sequence" when
  // kept. Too few items, a wrong kind and good input read the same in both.
  const C cases[] = {
      {R"([{"time":0,"speed":2}])", R"([{"speed":2.0,"time":0.0}])", R"([{"speed":2.0,"time":0.0}])"},
      {R"([])", "[]", "[]"},
      {R"([{"time":0,"speed":1,"ease":[1,2,3,4,5]}])", "ERR invalid length 5, expected fewer elements in array",
       "ERR invalid length 5, expected 4 elements in sequence"},
      {R"([[0,1,null,3]])", "ERR invalid length 4, expected fewer elements in array",
       "ERR invalid length 4, expected 3 elements in sequence"},
      {R"([[0]])", "ERR invalid length 1, expected struct SpeedRampPoint with 3 elements",
       "ERR invalid length 1, expected struct SpeedRampPoint with 3 elements"},
      {R"(null)", "ERR invalid type: null, expected a sequence", "ERR invalid type: null, expected a sequence"},
      {R"({"time":0})", "ERR invalid type: map, expected a sequence", "ERR invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    // The checks below sit on the same two lines for each row, so the trace adds the input to a
    // failure message to show which row broke.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(record_outcome(c.in, read_speed_ramp_points, Mode::Direct, write), c.direct);
    EXPECT_EQ(record_outcome(c.in, read_speed_ramp_points, Mode::Kept, write), c.kept);
  }
  // The payload form: null is no list.
  auto none = json::read(json::Node(json::Value(nullptr)), Ctx{}, deserialize_speed_ramp_points);
  // This must stop the test, not just record a failure, because the next line looks inside the
  // result.
  ASSERT_TRUE(none.ok());
  // There are two layers: the read succeeded, and the optional inside it is empty. Null is
  // therefore a valid payload here, although read_speed_ramp_points refuses it in the table above.
  EXPECT_FALSE(none->has_value());
  auto some = json::read(json::Node(*json::parse_value("[[0.5,1.5]]")), Ctx{}, deserialize_speed_ramp_points);
  ASSERT_TRUE(some.ok());
  // The list must be present before it is opened below: the first * takes the optional out of the
  // result, the second takes the vector out of the optional.
  ASSERT_TRUE(some->has_value());
  // 0.5 has an exact binary form, so comparing the doubles for equality is sound.
  EXPECT_EQ((**some)[0].time, 0.5);
}

// Animations map a free-text path to a channel holding a list of keys. Unlike the records above,
// the outer map has no array form, so [] is refused. A key needs id, time and value; segmentToNext
// falls back to "linear" and tangentMode to "flat". Other words, such as "wobble", are kept, but
// null is refused for both. A null handle is simply left out.
TEST(Animations, ChannelsKeysAndHandles) {
  // The nested arrays in [[["k",5,2]]] are, from the outside in, the channel, its key list and one
  // key. A channel given as {} or [] has no keys. Time and dt must be integers and may be
  // negative, while value and dv are f64, so value 2 is written as 2.0. Keys keep their order and
  // may share an id, as the two "b" keys do.
  run_cases(
      {
          {R"({})", R"({})"},
          {R"({"opacity":{}})", R"({"opacity":{"keys":[]}})"},
          {R"({"opacity":[]})", R"({"opacity":{"keys":[]}})"},
          {R"({"z.path":{"keys":[]},"effects.f.params.amount":[[["k",5,2]]],"opacity":{"keys":[],"x":1}})",
           R"({"effects.f.params.amount":{"keys":[{"id":"k","segmentToNext":"linear","tangentMode":"flat","time":5,"value":2.0}]},)"
           R"("opacity":{"keys":[]},"z.path":{"keys":[]}})"},
          {R"({"opacity":{"keys":[{"id":"b","time":-240000,"value":1.5,"segmentToNext":"wobble","tangentMode":"auto",)"
           R"("leftHandle":{"dt":-40000,"dv":0.5},"rightHandle":[3,4],"extra":null},{"id":"b","time":-1,"value":0,"leftHandle":null}]}})",
           R"({"opacity":{"keys":[{"id":"b","leftHandle":{"dt":-40000,"dv":0.5},"rightHandle":{"dt":3,"dv":4.0},)"
           R"("segmentToNext":"wobble","tangentMode":"auto","time":-240000,"value":1.5},)"
           R"({"id":"b","segmentToNext":"linear","tangentMode":"flat","time":-1,"value":0.0}]}})"},
          {R"([])", "ERR invalid type: sequence, expected struct ElementAnimations"},
          {R"("x")", "ERR invalid type: string \"x\", expected struct ElementAnimations"},
          {R"({"opacity":null})", "ERR invalid type: null, expected struct ScalarChannel"},
          {R"({"opacity":{"keys":null}})", "ERR invalid type: null, expected a sequence"},
          {R"({"opacity":[[],[]]})", "ERR invalid length 2, expected 1 element in sequence"},
          {R"({"opacity":{"keys":[{"id":"k","value":1}]}})", "ERR missing field `time`"},
          {R"({"opacity":{"keys":[{"id":"k"}]}})", "ERR missing field `time`"},
          {R"({"opacity":{"keys":[{"time":1,"value":1}]}})", "ERR missing field `id`"},
          {R"({"opacity":{"keys":[{"id":"k","time":1.5,"value":1}]}})",
           "ERR invalid type: floating point `1.5`, expected i64"},
          {R"({"opacity":{"keys":[{"id":"k","time":1,"value":1,"segmentToNext":null}]}})",
           "ERR invalid type: null, expected a string"},
          {R"({"opacity":{"keys":[{"id":"k","time":1,"value":1,"tangentMode":null}]}})",
           "ERR invalid type: null, expected a string"},
          {R"({"opacity":{"keys":[{"id":"k","time":1,"value":null}]}})", "ERR invalid type: null, expected f64"},
          {R"({"opacity":{"keys":[["k",1]]}})", "ERR invalid length 2, expected struct ScalarAnimationKey with 7 elements"},
          {R"({"opacity":{"keys":[["k",1,2,"linear","flat",null,null,8]]}})",
           "ERR invalid length 8, expected 7 elements in sequence"},
          {R"({"opacity":{"keys":[5]}})", "ERR invalid type: integer `5`, expected struct ScalarAnimationKey"},
          {R"({"opacity":{"keys":[{"id":"k","time":1,"value":1,"leftHandle":{"dt":1}}]}})", "ERR missing field `dv`"},
          {R"({"opacity":{"keys":[{"id":"k","time":1,"value":1,"leftHandle":{"dt":0.5,"dv":1}}]}})",
           "ERR invalid type: floating point `0.5`, expected i64"},
          {R"({"opacity":{"keys":[{"id":"k","time":1,"value":1,"rightHandle":[1]}]}})",
           "ERR invalid length 1, expected struct CurveHandle with 2 elements"},
          {R"({"opacity":{"keys":[{"id":"k","time":1,"value":1,"rightHandle":[1,2,3]}]}})",
           "ERR invalid length 3, expected 2 elements in sequence"},
          {R"({"opacity":{"keys":[{"id":"k","time":1,"value":1,"rightHandle":true}]}})",
           "ERR invalid type: boolean `true`, expected struct CurveHandle"},
          // Channels are read in byte order of their paths.
          {R"({"b":null,"a":{"keys":5}})", "ERR invalid type: integer `5`, expected a sequence"},
      },
      member("animations", "text"));
}

}  // namespace
}  // namespace pm_test

namespace pm_test {
namespace {

using namespace project_model;

// The member records in the array form with every item given, so each item lands on its key.
TEST(Members, ArrayFormsWithEveryItem) {
  // With params given as the third item, a swap of the array positions would show up in the
  // written keys.
  run_cases(
      {{R"([["m","r",{"feather":2}]])", R"([{"id":"m","params":{"feather":2},"type":"r"}])"}},
      member("masks"));
  // Leaving out trailing items is allowed, but null in their place is not the same thing: null as
  // params or enabled is a fault, while null as timing, the last item, means no timing.
  run_cases(
      {
          {R"([["f","t",{"a":1},false,["full",2]]])",
           R"([{"enabled":false,"id":"f","params":{"a":1},"timing":{"duration":2.0,"placement":"full"},"type":"t"}])"},
          {R"([["f","t",null]])", "ERR invalid type: null, expected a map"},
          {R"([["f","t",{},null]])", "ERR invalid type: null, expected a boolean"},
          {R"([["f","t",{},true,null]])", R"([{"enabled":true,"id":"f","params":{},"type":"t"}])"},
      },
      member("effects", "text"));
  // The nesting goes three deep: the config, its ramp at index 3, and a point whose third item is
  // the ease list. Null skips an optional item while holding its place, so "hero" still lands on
  // speedCurve. The required rate cannot be skipped that way.
  run_cases(
      {
          {R"([1.5,null,"hero",[[0,1,[1,2,3,4]]]])",
           R"({"rate":1.5,"speedCurve":"hero","speedRamp":[{"ease":[1.0,2.0,3.0,4.0],"speed":1.0,"time":0.0}]})"},
          {R"([1,false,null,[]])", R"({"maintainPitch":false,"rate":1.0,"speedRamp":[]})"},
          {R"([null])", "ERR invalid type: null, expected f64"},
      },
      member("retime", "image"));
  // A key's items run id, time, value, segmentToNext, tangentMode, leftHandle, rightHandle. The
  // handles carry different numbers, [3,4] and [-5,6.5], so a mix-up of left and right would be
  // seen. The last row is 2^63, one more than an i64 can hold: it is an integer, so the fault is
  // an invalid value, not an invalid type.
  run_cases(
      {
          {R"({"p":[[["k",1,2,"step","auto",[3,4],[-5,6.5]]]]})",
           R"({"p":{"keys":[{"id":"k","leftHandle":{"dt":3,"dv":4.0},"rightHandle":{"dt":-5,"dv":6.5},)"
           R"("segmentToNext":"step","tangentMode":"auto","time":1,"value":2.0}]}})"},
          {R"({"p":[[["k",1,2,null]]]})", "ERR invalid type: null, expected a string"},
          {R"({"p":[[["k",1,2,"linear","flat",null,[1,2]]]]})",
           R"({"p":{"keys":[{"id":"k","rightHandle":{"dt":1,"dv":2.0},"segmentToNext":"linear","tangentMode":"flat",)"
           R"("time":1,"value":2.0}]}})"},
          {R"({"p":[null]})", "ERR invalid type: null, expected a sequence"},
          {R"({"p":{"keys":[{"id":"k","time":1,"value":1,"leftHandle":[]}]}})",
           "ERR invalid length 0, expected struct CurveHandle with 2 elements"},
          {R"({"p":{"keys":[{"id":"k","time":1,"value":1,"leftHandle":{"dv":1}}]}})", "ERR missing field `dt`"},
          {R"({"p":{"keys":[{"id":"k","time":1,"value":1,"leftHandle":{}}]}})", "ERR missing field `dt`"},
          {R"({"p":{"keys":[["k"]]}})", "ERR invalid length 1, expected struct ScalarAnimationKey with 7 elements"},
          {R"({"p":{"keys":[{"id":"k","time":9223372036854775808,"value":1}]}})",
           "ERR invalid value: integer `9223372036854775808`, expected i64"},
      },
      member("animations", "text"));
}

// A word member that is required refuses null like any other kind ("string or map").
TEST(Members, NullForARequiredWord) {
  // A missing mode reports the missing field, but a null one reports its kind, so the two faults
  // stay distinct.
  EXPECT_EQ(member("matte")(R"({"mode":null})"), "ERR invalid type: null, expected string or map");
  EXPECT_EQ(member("effects", "text")(R"([{"id":"f","type":"t","timing":{"placement":null,"duration":1}}])"),
            "ERR invalid type: null, expected string or map");
  // The outer array is the timing record and is fine; the inner one stands where the placement
  // word belongs, and a sequence is neither a string nor a map.
  EXPECT_EQ(member("effects", "text")(R"([{"id":"f","type":"t","timing":[["intro"],1]}])"),
            "ERR invalid type: sequence, expected string or map");
  // An empty map counts as unit just as null does, and the output returns to the plain word
  // "outro".
  EXPECT_EQ(member("effects", "text")(R"([{"id":"f","type":"t","timing":{"placement":{"outro":{}},"duration":1}}])"),
            R"([{"enabled":true,"id":"f","params":{},"timing":{"duration":1.0,"placement":"outro"},"type":"t"}])");
  // The word itself is valid, so the fault is about its content: 0 is not a unit.
  EXPECT_EQ(member("effects", "text")(R"([{"id":"f","type":"t","timing":{"placement":{"outro":0},"duration":1}}])"),
            "ERR invalid type: integer `0`, expected unit");
  // Neither "a" nor "b" is a known word and duration is missing too, yet the reported fault is the
  // number of keys. This fixes which of several faults is reported.
  EXPECT_EQ(member("effects", "text")(R"([{"id":"f","type":"t","timing":{"placement":{"a":null,"b":null}}}])"),
            "ERR invalid value: map, expected map with a single key");
}

}  // namespace
}  // namespace pm_test
