// Speed curve, mute, loop, freeze frame and detach audio payloads.

#include <gtest/gtest.h>

#include "helpers.h"

namespace editor_protocol {
namespace {

using testing::Form;
using testing::run_cases;

// The two ids that every payload here needs, kept without braces so that obj can put more members
// after them inside one object.
constexpr std::string_view kIds = R"("trackId":"t","elementId":"e")";
// Joins the ids and the given members into one JSON object: "rate":2 becomes
// {"trackId":"t","elementId":"e","rate":2}, and an empty argument leaves just the ids. Pass bare
// members with no leading comma. The same helper builds inputs and expected outputs, so an
// expected string must list its members in the order the writer uses.
std::string obj(std::string_view rest = "") {
  return "{" + std::string(kIds) + (rest.empty() ? "" : ",") + std::string(rest) + "}";
}

// A row holds the kind, the payload as sent and the payload as written back, or "!" and the error
// message. Null options vanish on writing, and a whole number such as 2 comes back as 2.0 because
// rate is a double. Members are written in the fixed order rate, speedCurve, speedRamp,
// maintainPitch, whatever the input order. A preset name is checked for being a string, not for
// being known.
TEST(SetSpeedCurve, Payload) {
  // In array form the trailing options may be left out, so two items are enough while one item
  // fails. Seven items fail too, but the wording depends on the envelope form, which is why that
  // payload appears twice with a different Form.
  run_cases({
      {"setSpeedCurve", obj(), obj()},
      {"setSpeedCurve", obj(R"("rate":null,"speedCurve":null,"speedRamp":null,"maintainPitch":null)"),
       obj()},
      {"setSpeedCurve", obj(R"("rate":2)"), obj(R"("rate":2.0)")},
      {"setSpeedCurve",
       obj(R"("maintainPitch":false,"speedRamp":[],"speedCurve":"Hero","rate":0.5)"),
       obj(R"("rate":0.5,"speedCurve":"Hero","speedRamp":[],"maintainPitch":false)")},
      {"setSpeedCurve", obj(R"("speedCurve":"no such preset")"), obj(R"("speedCurve":"no such preset")")},
      {"setSpeedCurve", obj(R"("speedCurve":3)"), "!invalid type: integer `3`, expected a string"},
      {"setSpeedCurve", obj(R"("maintainPitch":0)"), "!invalid type: integer `0`, expected a boolean"},
      {"setSpeedCurve", obj(R"("maintainPitch":1)"), "!invalid type: integer `1`, expected a boolean"},
      {"setSpeedCurve", obj(R"("rate":"fast")"), "!invalid type: string \"fast\", expected f64"},
      {"setSpeedCurve", R"(["t","e"])", obj()},
      {"setSpeedCurve", R"(["t","e",null,null,null,null])", obj()},
      {"setSpeedCurve", R"(["t","e",-1,"x",[],true])",
       obj(R"("rate":-1.0,"speedCurve":"x","speedRamp":[],"maintainPitch":true)")},
      {"setSpeedCurve", R"(["t"])", "!invalid length 1, expected struct SetSpeedCurveParams with 6 elements"},
      {"setSpeedCurve", R"(["t","e",null,null,null,null,null])",
       "!invalid length 7, expected fewer elements in array", Form::Array},
      {"setSpeedCurve", R"(["t","e",null,null,null,null,null])",
       "!invalid length 7, expected 6 elements in sequence", Form::Object},
  });
}

// A point may be an object or an array, and both come back as objects. An unknown member such as
// "x" is dropped, and ease is written just when it was given with a value.
TEST(SetSpeedCurve, SpeedRamp) {
  // Places the ramp text as the sole member after the ids, so a message can come from nothing but
  // the ramp.
  auto ramp = [](std::string_view r) { return obj(R"("speedRamp":)" + std::string(r)); };
  // In the first row the three points use an object, a two-item array and an object with members
  // out of order: [0.5,1.5] is read by position as time 0.5 and speed 1.5. An ease must have
  // exactly four numbers, and too few and too many give different messages.
  run_cases({
      {"setSpeedCurve", ramp(R"([{"time":0,"speed":2},[0.5,1.5],{"speed":1,"time":1,"ease":[0,0,1,1],"x":1}])"),
       ramp(R"([{"time":0.0,"speed":2.0},{"time":0.5,"speed":1.5},{"time":1.0,"speed":1.0,"ease":[0.0,0.0,1.0,1.0]}])")},
      {"setSpeedCurve", ramp(R"([[0.5,1.5,null],[1,0,[0.25,0.1,0.25,1]]])"),
       ramp(R"([{"time":0.5,"speed":1.5},{"time":1.0,"speed":0.0,"ease":[0.25,0.1,0.25,1.0]}])")},
      // Kept as read: out of order, equal times, out of range.
      {"setSpeedCurve", ramp(R"([[2,0],[-1,5],[-1,5]])"),
       ramp(R"([{"time":2.0,"speed":0.0},{"time":-1.0,"speed":5.0},{"time":-1.0,"speed":5.0}])")},
      {"setSpeedCurve", ramp("{}"), "!invalid type: map, expected a sequence"},
      {"setSpeedCurve", ramp("[5]"), "!invalid type: integer `5`, expected struct SpeedRampPoint"},
      {"setSpeedCurve", ramp("[{}]"), "!missing field `time`"},
      {"setSpeedCurve", ramp(R"([{"time":0}])"), "!missing field `speed`"},
      {"setSpeedCurve", ramp(R"([{"time":null,"speed":1}])"), "!invalid type: null, expected f64"},
      {"setSpeedCurve", ramp("[[0.5]]"), "!invalid length 1, expected struct SpeedRampPoint with 3 elements"},
      // "ease" sorts before "time".
      {"setSpeedCurve", ramp(R"([{"time":"x","ease":[1]}])"),
       "!invalid length 1, expected an array of length 4"},
      {"setSpeedCurve", ramp(R"([{"time":0,"speed":1,"ease":[1,2,3]}])"),
       "!invalid length 3, expected an array of length 4"},
      {"setSpeedCurve", ramp(R"([{"time":0,"speed":1,"ease":{}}])"),
       "!invalid type: map, expected an array of length 4"},
      {"setSpeedCurve", ramp(R"([{"time":0,"speed":1,"ease":[1,2,"3",4]}])"),
       "!invalid type: string \"3\", expected f64"},
      {"setSpeedCurve", ramp(R"([{"time":0,"speed":1,"ease":[1,2,3,4,5]}])"),
       "!invalid length 5, expected fewer elements in array", Form::Array},
      {"setSpeedCurve", ramp(R"([{"time":0,"speed":1,"ease":[1,2,3,4,5]}])"),
       "!invalid length 5, expected 4 elements in sequence", Form::Object},
      {"setSpeedCurve", ramp("[[0,1,null,4]]"), "!invalid length 4, expected fewer elements in array",
       Form::Array},
      {"setSpeedCurve", ramp("[[0,1,null,4]]"), "!invalid length 4, expected 3 elements in sequence",
       Form::Object},
  });
}

// An empty ramp is a value and differs from none.
TEST(SetSpeedCurve, EmptyRampDiffersFromNone) {
  // The ramp is the fifth item of the array form, so three nulls have to stand in for the options
  // or ids position would be lost: rate and speedCurve are items three and four.
  auto a = testing::read_ok(R"({"type":"setSpeedCurve","payload":["t","e",null,null,[]]})");
  auto b = testing::read_ok(R"({"type":"setSpeedCurve","payload":["t","e"]})");
  // The expected value is an optional that holds an empty vector; comparing with it fails if the
  // reader turns [] into nullopt.
  EXPECT_EQ(std::get<SetSpeedCurveParams>(a.payload).speedRamp,
            std::optional<std::vector<SpeedRampPoint>>(std::vector<SpeedRampPoint>{}));
  EXPECT_EQ(std::get<SetSpeedCurveParams>(b.payload).speedRamp, std::nullopt);
  // Both commands agree in their ids and other options, so the ramp alone must make them unequal.
  EXPECT_NE(a, b);
}

// Unlike the speed curve options, these flags are required: null is refused as a wrong type, and
// an array that stops after the ids is too short. A member belonging to another kind, such as
// "speed", is ignored and not written back.
TEST(SetElementMutedAndLoop, Payload) {
  run_cases({
      {"setElementMuted", obj(R"("muted":true,"speed":3)"), obj(R"("muted":true)")},
      {"setElementMuted", obj(), "!missing field `muted`"},
      {"setElementMuted", obj(R"("muted":null)"), "!invalid type: null, expected a boolean"},
      {"setElementMuted", R"(["t","e",false])", obj(R"("muted":false)")},
      {"setElementMuted", R"(["t","e"])", "!invalid length 2, expected struct SetElementMutedParams with 3 elements"},
      {"setElementLoop", obj(R"("enabled":false)"), obj(R"("enabled":false)")},
      {"setElementLoop", R"(["t","e"])", "!invalid length 2, expected struct SetElementLoopParams with 3 elements"},
      {"setElementLoop", obj(R"("enabled":"yes")"), "!invalid type: string \"yes\", expected a boolean"},
  });
}

// Both times are required doubles without a range check in the reader: -1.25 and a hold of 0 pass
// through, and the string "3" is not converted. With both missing, sourceTimeSeconds is the one
// reported.
TEST(FreezeFrame, Payload) {
  run_cases({
      {"freezeFrame", obj(R"("sourceTimeSeconds":3,"holdDurationSeconds":0.5)"),
       obj(R"("sourceTimeSeconds":3.0,"holdDurationSeconds":0.5)")},
      {"freezeFrame", obj(R"("sourceTimeSeconds":-1.25,"holdDurationSeconds":0)"),
       obj(R"("sourceTimeSeconds":-1.25,"holdDurationSeconds":0.0)")},
      {"freezeFrame", obj(R"("sourceTimeSeconds":"3","holdDurationSeconds":1)"),
       "!invalid type: string \"3\", expected f64"},
      {"freezeFrame", obj(), "!missing field `sourceTimeSeconds`"},
      {"freezeFrame", obj(R"("sourceTimeSeconds":1)"), "!missing field `holdDurationSeconds`"},
      {"freezeFrame", R"(["t","e",1])", "!invalid length 3, expected struct FreezeFrameParams with 4 elements"},
  });
}

// The ids are the whole record, so a payload must still be an object or a two-item array; a bare
// string is refused by naming the record.
TEST(DetachAudio, Payload) {
  run_cases({
      {"detachAudio", obj(), obj()},
      {"detachAudio", R"("t")", "!invalid type: string \"t\", expected struct DetachAudioParams"},
      {"detachAudio", R"(["t"])", "!invalid length 1, expected struct DetachAudioParams with 2 elements"},
  });
}

}  // namespace
}  // namespace editor_protocol
