// The JSON text form: float text, string escaping, value descriptions in messages, the writer's
// rules per field, and round trips.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "helpers.h"

namespace editor_protocol {
namespace {

using testing::outcome;
using testing::read_ok;

// Pins the JSON text that to_text gives for editor commands and the messages that come back for
// input that does not read. outcome answers with one string, either the command written out again
// or a message marked by a leading "!", so a plain string comparison covers both results. Float
// layout is checked through speed_text, which puts the number in a changeSpeed command so that the
// real writer formats it. The last test feeds written text back through the reader, tying both
// directions together. Each test builds its own data, so their order does not matter.
std::string speed_text(double speed) {
  return to_text(make_command(ChangeSpeedParams{"t", "e", speed}));
}

TEST(TextForm, FloatText) {
  // The text column is what must stand between "speed": and the closing braces. Plain digits run
  // from 0.00001 up to the last double below 1e16, 9999999999999998, and carry at least ".0";
  // outside that range the exponent form is used, with no ".0" on a one-digit mantissa and a "+"
  // on positive exponents. NaN and the infinities become null because JSON has no number for them.
  struct Case {
    double x;
    std::string_view text;
  } cases[] = {
      {2.0, "2.0"},          {-0.0, "-0.0"},
      {0.00001, "0.00001"},  {0.000123, "0.000123"},
      {1234.5, "1234.5"},    {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},       {1.5e-7, "1.5e-7"},
      {2.5e21, "2.5e+21"},   {1e-6, "1e-6"},
      {9.99999e-6, "9.99999e-6"},
      // Edges of the plain range and of the digit layout.
      {9999999999999998.0, "9999999999999998.0"}, {1.2e16, "1.2e+16"},
      {-1e16, "-1e+16"},     {9.999999999999999e-6, "9.999999999999999e-6"},
      {-0.00001, "-0.00001"}, {0.0000123, "0.0000123"},
      {123456789.125, "123456789.125"}, {-1234.5, "-1234.5"},
      {0.1, "0.1"},          {100.0, "100.0"},
      {5e-324, "5e-324"},    {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    // The view is copied into a std::string because it cannot be joined to a literal directly. The
    // streamed value tells which row failed.
    EXPECT_EQ(speed_text(c.x), R"({"type":"changeSpeed","payload":{"trackId":"t","elementId":"e","speed":)" +
                                   std::string(c.text) + "}}")
        << c.x;
  }
  // An integer read into a float field is written as a float.
  EXPECT_EQ(outcome(R"({"type":"changeSpeed","payload":{"trackId":"t","elementId":"e","speed":2}})"),
            R"({"type":"changeSpeed","payload":{"trackId":"t","elementId":"e","speed":2.0}})");
  // 2^64 - 1 has no exact double. It rounds to 2^64, which lies above the plain range and so comes
  // out in exponent form with the shortest digits.
  EXPECT_EQ(outcome(R"({"type":"changeSpeed","payload":{"trackId":"t","elementId":"e","speed":18446744073709551615}})"),
            R"({"type":"changeSpeed","payload":{"trackId":"t","elementId":"e","speed":1.8446744073709552e+19}})");
  // The sign survives only because "-0" is read as a float; an integer zero would have lost it.
  EXPECT_EQ(outcome(R"({"type":"changeSpeed","payload":{"trackId":"t","elementId":"e","speed":-0}})"),
            R"({"type":"changeSpeed","payload":{"trackId":"t","elementId":"e","speed":-0.0}})");
}

TEST(TextForm, StringEscaping) {
  // Quote, backslash, the five short escapes, other controls as \u00xx; DEL, "/" and
  // non-ASCII pass through.
  std::string content = "a\"b\\c\nd\x01\xc3\xa9\x7f/\b\t\f\r\x1f";
  // Kept in a variable because the end of the test reads it back, which checks unescaping against
  // the same bytes.
  std::string out = to_text(make_command(RenameBookmarkParams{0, content}));
  EXPECT_EQ(out, "{\"type\":\"renameBookmark\",\"payload\":{\"time\":0,\"note\":"
                 "\"a\\\"b\\\\c\\nd\\u0001\xc3\xa9\x7f/\\b\\t\\f\\r\\u001f\"}}");
  // The writer passes bytes through, valid UTF-8 or not.
  EXPECT_EQ(to_text(make_command(CloseGapParams{"\xff\xfe"})),
            "{\"type\":\"closeGap\",\"payload\":{\"trackId\":\"\xff\xfe\"}}");
  // Keys of free values are escaped the same way.
  AddTextParams p{std::nullopt, 0, 1, "x", {}};
  // The integer 1 stays "1" in the output: free values keep their number kind, unlike float
  // fields, which would give "1.0".
  p.style["a\"\n"] = 1;
  EXPECT_EQ(to_text(make_command(std::move(p))),
            R"({"type":"addText","payload":{"startTime":0,"duration":1,"content":"x","style":{"a\"\n":1}}})");
  // Written text reads back into the same command.
  EXPECT_EQ(read_ok(out), make_command(RenameBookmarkParams{0, content}));
}

// An i64 field serves as the probe since it refuses nearly every kind of value. "invalid type"
// means the wrong kind, "invalid value" an integer outside the field's range.
TEST(TextForm, DescriptionsInMessages) {
  // The argument is pasted in as raw JSON, so a string value must bring its own quotes.
  auto time = [](std::string_view v) {
    return outcome(R"({"type":"addBookmark","payload":{"time":)" + std::string(v) + "}}");
  };
  // A null in a required field is a type fault, not a missing field.
  EXPECT_EQ(time("null"), "!invalid type: null, expected i64");
  EXPECT_EQ(time("false"), "!invalid type: boolean `false`, expected i64");
  // The smallest i64 must still be accepted; the next case goes one below it.
  EXPECT_EQ(time("-9223372036854775808"), R"({"type":"addBookmark","payload":{"time":-9223372036854775808}})");
  // Below the i64 minimum no integer type is left, so the number is read as a float. The message
  // therefore speaks of a type and shows rounded digits.
  EXPECT_EQ(time("-9223372036854775809"),
            "!invalid type: floating point `-9.223372036854776e+18`, expected i64");
  // The largest unsigned 64-bit number is still read as an integer, which makes this a range fault
  // with exact digits. One more, in the next case, turns it into a float.
  EXPECT_EQ(time("18446744073709551615"),
            "!invalid value: integer `18446744073709551615`, expected i64");
  EXPECT_EQ(time("18446744073709551616"),
            "!invalid type: floating point `1.8446744073709552e+19`, expected i64");
  // An exponent makes the number a float even when its value is whole. The message uses the
  // writer's float layout, hence "1000.0".
  EXPECT_EQ(time("1e3"), "!invalid type: floating point `1000.0`, expected i64");
  EXPECT_EQ(time("1.5e-7"), "!invalid type: floating point `1.5e-7`, expected i64");
  EXPECT_EQ(time("[1]"), "!invalid type: sequence, expected i64");
  EXPECT_EQ(time("{}"), "!invalid type: map, expected i64");
  EXPECT_EQ(time(R"("a\"b\\c\nd\u0001é\u007f")"),
            "!invalid type: string \"a\\\"b\\\\c\\nd\\u{1}é\\u{7f}\", expected i64");
  // Texts in unknown-variant messages go in raw.
  EXPECT_EQ(outcome(R"({"type":"fadeElement","payload":{"trackId":"t","elementId":"e","duration":1,"direction":"a\"b"}})"),
            "!unknown variant `a\"b`, expected `in` or `out`");
}

// Of two faulty members the lower key in byte order is named, whatever the text order;
// upper-case letters sort before lower-case ones.
TEST(TextForm, FaultOrder) {
  // "elementId" sorts before "trackId", so 6 is reported although 5 comes first in the text.
  EXPECT_EQ(outcome(R"({"type":"trimElement","payload":{"trackId":5,"elementId":6}})"),
            "!invalid type: integer `6`, expected a string");
  EXPECT_EQ(outcome(R"({"type":"trimElement","payload":{"trackId":"t","elementId":"e","trimEnd":1.5}})"),
            "!invalid type: floating point `1.5`, expected i64");
  // The order holds at both levels: "element" comes before "placement", and inside it "startTime"
  // before "type", so 1.5 is named ahead of the bogus tag.
  EXPECT_EQ(outcome(R"({"type":"insertElement","payload":{"element":{"type":"bogus","startTime":1.5},"placement":5}})"),
            "!invalid type: floating point `1.5`, expected i64");
  // Capitals play no part here: "maintainPitch" simply sorts before "speedCurve".
  EXPECT_EQ(outcome(R"({"type":"setSpeedCurve","payload":{"trackId":"t","elementId":"e","speedCurve":1,"maintainPitch":2}})"),
            "!invalid type: integer `2`, expected a boolean");
  // Missing fields only after every present value reads, in declaration order.
  EXPECT_EQ(outcome(R"({"type":"renameScene","payload":{}})"), "!missing field `sceneId`");
  // The unreadable value wins even though the payload gives none of the other members.
  EXPECT_EQ(outcome(R"({"type":"freezeFrame","payload":{"holdDurationSeconds":"x"}})"),
            "!invalid type: string \"x\", expected f64");
}

TEST(TextForm, WriterPerFieldRules) {
  // Always written: defaults, empty lists, required booleans.
  EXPECT_EQ(to_text(make_command(SplitElementsParams{})),
            R"({"type":"splitElements","payload":{"elements":[],"splitTime":0,"retainSide":"both"}})");
  // Both lists are written as [] when empty, unlike the empty effect parameters further down,
  // which are dropped.
  EXPECT_EQ(to_text(make_command(MoveElementsParams{})),
            R"({"type":"moveElements","payload":{"moves":[],"createTracks":[]}})");
  EXPECT_EQ(to_text(make_command(UpdateElementsParams{})), R"({"type":"updateElements","payload":{"updates":[]}})");
  EXPECT_EQ(to_text(make_command(BatchParams{})), R"({"type":"batch","payload":{"commands":[]}})");
  EXPECT_EQ(to_text(make_command(LockTrackParams{"t", false})),
            R"({"type":"lockTrack","payload":{"trackId":"t","locked":false}})");
  // Null only for vertical_drag_direction.
  EXPECT_EQ(to_text(make_command(InsertElementParams{
                {ElementKind::Text, 0, std::nullopt, std::nullopt, std::nullopt},
                {InsertPlacement::PreferIndex{}}})),
            R"({"type":"insertElement","payload":{"element":{"type":"text","startTime":0},"placement":{"mode":"preferIndex","track_index":0,"hover_direction":"","vertical_drag_direction":null,"create_new_track_only":false}}})");
  // Left out when none or empty.
  EXPECT_EQ(to_text(make_command(UpdateProjectSettingsParams{})),
            R"({"type":"updateProjectSettings","payload":{}})");
  EXPECT_EQ(to_text(make_command(testing::speed_curve("t", "e"))),
            R"({"type":"setSpeedCurve","payload":{"trackId":"t","elementId":"e"}})");
  // An empty parameter map leaves no key behind, so a reader cannot tell it from one never given.
  EXPECT_EQ(to_text(make_command(ApplyEffectParams{"t", "e", "fx", {}})),
            R"({"type":"applyEffect","payload":{"trackId":"t","elementId":"e","effectType":"fx"}})");
  // The float value gets its ".0" while the integer time does not; the unset last member is
  // dropped.
  EXPECT_EQ(to_text(make_command(AddKeyframeParams{"t", "e", "p", 0, 1.0, std::nullopt})),
            R"({"type":"addKeyframe","payload":{"trackId":"t","elementId":"e","propertyPath":"p","time":0,"value":1.0}})");
  EXPECT_EQ(to_text(make_command(UngroupElementsParams{"e", std::nullopt})),
            R"({"type":"ungroupElements","payload":{"elementId":"e"}})");
  // A blur background writes "type" first and its number as a float.
  UpdateProjectSettingsParams s;
  s.background = Background{project_model::BackgroundBlur{3}};
  EXPECT_EQ(to_text(make_command(s)),
            R"({"type":"updateProjectSettings","payload":{"background":{"type":"blur","blurIntensity":3.0}}})");
}

TEST(TextForm, SpeedRampWriter) {
  std::string out;
  // The writer appends to out, so out must outlive it and is complete only after close_object.
  json::Writer w(out);
  w.open_object();
  // Called directly, the function writes null for an absent list. An optional point member such as
  // ease is left out instead.
  serialize_speed_ramp_points(w, "speedRamp", std::nullopt);
  serialize_speed_ramp_points(w, "empty", std::vector<SpeedRampPoint>{});
  serialize_speed_ramp_points(
      w, "points",
      std::vector<SpeedRampPoint>{{0, 1, std::nullopt}, {0.5, 2, std::array<double, 4>{0.25, 0.1, 0.25, 1}}});
  w.close_object();
  EXPECT_EQ(out,
            R"({"speedRamp":null,"empty":[],"points":[{"time":0.0,"speed":1.0},{"time":0.5,"speed":2.0,"ease":[0.25,0.1,0.25,1.0]}]})");
}

// Whatever was read, written and read again gives the same record and the same text.
TEST(TextForm, RoundTrips) {
  // The inputs mix positional arrays, keyed objects, numeric tags and nested batches, so that
  // differing spellings must all settle into one written form.
  const char* inputs[] = {
      R"(["insertElement",[["image",5,10,"m",null],["auto","graphic",1]]])",
      R"({"type":"insertElement","payload":{"element":{"type":"effect","startTime":0,"effectType":"glow"},"placement":{"mode":"preferIndex","track_index":3,"hover_direction":"below","vertical_drag_direction":"down","create_new_track_only":true,"track_type":"effect"}}})",
      R"({"type":"addText","payload":{"trackId":"t","startTime":1,"duration":2,"content":"Hé\u0001","style":{"color":"#fff","n":[1,2.5,{"z":1,"a":null}]}}})",
      R"(["splitElements",[[["t","e"]],-7,{"right":null}]])",
      R"(["moveElements",[[["a","b","e",0]],[["b","video",0]]]])",
      R"(["trimElement",["t","e",0,1,null,3]])",
      R"(["rollEdit",["t","e","f",-2]])",
      R"({"type":"setSpeedCurve","payload":["t","e",1.25,"montage",[[0,1],[1,2,[0,0,1,1]]],false]})",
      R"({"type":"freezeFrame","payload":["t","e",1.5e-7,2.5e21]})",
      R"(["applyEffect",["t","e","fx",{"amount":0.5,"mode":"x"}]])",
      R"(["addKeyframe",["t","e","opacity",0,0.1,"k"]])",
      R"(["updateProjectSettings",[[24,1],[1,1],"preset",["color","#123"]]])",
      R"({"type":"batch","payload":{"commands":[[15,[1]],["batch",[[["closeGap",["t"]]]]]]}})",
  };
  for (const char* in : inputs) {
    std::string first = outcome(in);
    // ASSERT ends the whole test here, since comparing an error message with itself in the next
    // steps would prove nothing.
    ASSERT_FALSE(first.starts_with("!")) << in << " -> " << first;
    // Written text must be a fixed point: reading and writing it again changes nothing.
    EXPECT_EQ(outcome(first), first) << in;
    // Comparing records catches what the texts cannot. A member dropped by the writer would be
    // missing from both texts, which would still agree.
    EXPECT_EQ(read_ok(first), read_ok(in)) << in;
  }
}

}  // namespace
}  // namespace editor_protocol
