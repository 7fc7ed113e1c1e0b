// Project metadata, settings, frame rate, canvas size and mode, background.
#include "cases.h"
#include "project-model/settings.h"
#include "support.h"

namespace pm_test {
namespace {

using namespace project_model;

// Each case pairs an input with the exact text expected back, either the written record with
// sorted keys or "ERR " and the message. Leaving out createdAt or updatedAt gives "", but an
// explicit null for createdAt is refused. For thumbnail, zephrakProjectId and stateVersion null
// counts as absent, and the key is not written. The integer bounds are exact: 4294967295 fits
// stateVersion and 4294967296 does not, while 1.0 is refused for an integer even though it is
// whole.
TEST(Metadata, ObjectForm) {
  run_cases(
      {
          {R"({"id":"p","name":"n","duration":120000})",
           R"({"createdAt":"","duration":120000,"id":"p","name":"n","updatedAt":""})"},
          {R"({"id":"p","name":"n","duration":-5,"thumbnail":null,"createdAt":"c","updatedAt":"u",)"
           R"("zephrakProjectId":18446744073709551615,"zephrakSyncToken":"t","coverS3Key":"k",)"
           R"("stateVersion":4294967295,"other":[1]})",
           R"({"coverS3Key":"k","createdAt":"c","duration":-5,"id":"p","name":"n",)"
           R"("stateVersion":4294967295,"updatedAt":"u","zephrakProjectId":18446744073709551615,)"
           R"("zephrakSyncToken":"t"})"},
          {R"({"id":"p","name":"n","duration":0,"thumbnail":"t.png","zephrakProjectId":null,"stateVersion":null})",
           R"({"createdAt":"","duration":0,"id":"p","name":"n","thumbnail":"t.png","updatedAt":""})"},
          {R"({"id":"p","name":"n","duration":0,"createdAt":null})",
           "ERR invalid type: null, expected a string"},
          {R"({"id":"p","name":"n","duration":0,"stateVersion":4294967296})",
           "ERR invalid value: integer `4294967296`, expected u32"},
          {R"({"id":"p","name":"n","duration":0,"zephrakProjectId":-1})",
           "ERR invalid value: integer `-1`, expected u64"},
          {R"({"id":"p","name":"n","duration":0,"zephrakProjectId":1.0})",
           "ERR invalid type: floating point `1.0`, expected u64"},
          {R"({"id":"p","name":"n","duration":1.5})",
           "ERR invalid type: floating point `1.5`, expected i64"},
          {R"({"id":"p","name":"n"})", "ERR missing field `duration`"},
          {R"({"name":"n"})", "ERR missing field `id`"},
          {R"("p")", "ERR invalid type: string \"p\", expected struct ProjectMetadata"},
          {R"(null)", "ERR invalid type: null, expected struct ProjectMetadata"},
      },
      metadata_out);
}

// Items go by position: id, name, thumbnail, duration, createdAt, updatedAt, zephrakProjectId,
// zephrakSyncToken, coverS3Key, stateVersion. The length in a "too short" message is the index of
// the first required item not found, not the size of the array. So ["p"] stops at name, index 1,
// but ["p","n"] passes over the optional thumbnail and stops at duration, index 3, the same
// message as for ["p","n",null]. Four items are enough, as those after duration may be left off.
TEST(Metadata, ArrayForm) {
  run_cases(
      {
          {R"(["p","n",null,120000])",
           R"({"createdAt":"","duration":120000,"id":"p","name":"n","updatedAt":""})"},
          {R"(["p","n",null])", "ERR invalid length 3, expected struct ProjectMetadata with 10 elements"},
          {R"(["p","n"])", "ERR invalid length 3, expected struct ProjectMetadata with 10 elements"},
          {R"(["p"])", "ERR invalid length 1, expected struct ProjectMetadata with 10 elements"},
          {R"([])", "ERR invalid length 0, expected struct ProjectMetadata with 10 elements"},
          {R"(["p","n","t",1,"c","u",2,"s","k",3])",
           R"({"coverS3Key":"k","createdAt":"c","duration":1,"id":"p","name":"n","stateVersion":3,)"
           R"("thumbnail":"t","updatedAt":"u","zephrakProjectId":2,"zephrakSyncToken":"s"})"},
          // Surplus items are refused direct; a faulty item is reported before the surplus.
          {R"(["p","n","t",1,"c","u",2,"s","k",3,4])",
           "ERR invalid length 11, expected fewer elements in array"},
          {R"(["p","n","t",1,"c","u",2,"s","k",-3,4])",
           "ERR invalid value: integer `-3`, expected u32"},
          // Null is refused for a defaulted item.
          {R"(["p","n",null,1,null])", "ERR invalid type: null, expected a string"},
      },
      metadata_out);
}

// Supplies the two required members so that a case need only give the optional ones. The text
// passed in is pasted before the closing brace, so it must be empty or begin with a comma.
std::string settings(std::string_view members) {
  return settings_out(R"({"canvasSize":{"width":1920,"height":1080},"background":{"type":"color","color":"#000"})" +
                      std::string(members) + "}");
}

// Null has two meanings among the optional members. For canvasSizeMode, lastCustomCanvasSize and
// masterVolume it counts as absent and the key is not written, whereas fps may be left out but not
// be null. A size of [0,0] is a real value and is written. The mode may be given as a word or as a
// one-key map, so {"custom":null} is written as "custom".
TEST(Settings, ObjectForm) {
  run_cases(
      {
          // fps defaults to 30/1 and is always written.
          {"",
           R"({"background":{"color":"#000","type":"color"},"canvasSize":{"height":1080,"width":1920},)"
           R"("fps":{"denominator":1,"numerator":30}})"},
          {R"(,"fps":[30000,1001],"canvasSizeMode":{"custom":null},"lastCustomCanvasSize":null,"originalCanvasSize":[0,0])",
           R"({"background":{"color":"#000","type":"color"},"canvasSize":{"height":1080,"width":1920},)"
           R"("canvasSizeMode":"custom","fps":{"denominator":1001,"numerator":30000},)"
           R"("originalCanvasSize":{"height":0,"width":0}})"},
          {R"(,"canvasSizeMode":null,"lastCustomCanvasSize":{"width":1,"height":2})",
           R"({"background":{"color":"#000","type":"color"},"canvasSize":{"height":1080,"width":1920},)"
           R"("fps":{"denominator":1,"numerator":30},"lastCustomCanvasSize":{"height":2,"width":1}})"},
          // The mix's gain is written only when set, in its place among the keys.
          {R"(,"masterVolume":0.5,"originalCanvasSize":[1,1])",
           R"({"background":{"color":"#000","type":"color"},"canvasSize":{"height":1080,"width":1920},)"
           R"("fps":{"denominator":1,"numerator":30},"masterVolume":0.5,"originalCanvasSize":{"height":1,"width":1}})"},
          {R"(,"masterVolume":null)",
           R"({"background":{"color":"#000","type":"color"},"canvasSize":{"height":1080,"width":1920},)"
           R"("fps":{"denominator":1,"numerator":30}})"},
          {R"(,"masterVolume":"loud")", "ERR invalid type: string \"loud\", expected f64"},
          {R"(,"fps":null)", "ERR invalid type: null, expected struct FrameRate"},
          {R"(,"fps":"30")", "ERR invalid type: string \"30\", expected struct FrameRate"},
          {R"(,"canvasSizeMode":"Custom")", "ERR unknown variant `Custom`, expected `preset` or `custom`"},
      },
      settings);
  // These inputs lack or break a required member, so they go to settings_out whole instead of
  // through the helper above. With both members null the background is the one reported, although
  // canvasSize comes first in the text: faults in present members follow the sorted key order.
  // With both members missing, canvasSize is the one named.
  run_cases(
      {
          {R"({"background":{"type":"color","color":"x"}})", "ERR missing field `canvasSize`"},
          {R"({"canvasSize":[1,1]})", "ERR missing field `background`"},
          {R"({})", "ERR missing field `canvasSize`"},
          {R"({"canvasSize":null,"background":null})",
           "ERR invalid type: null, expected internally tagged enum Background"},
          {R"({"canvasSize":null,"background":{"type":"color","color":"x"}})",
           "ERR invalid type: null, expected struct CanvasSize"},
          {R"(5)", "ERR invalid type: integer `5`, expected struct ProjectSettings"},
      },
      settings_out);
}

// The order is fps, canvasSize, canvasSizeMode, lastCustomCanvasSize, originalCanvasSize,
// background. An empty array reports length 1, since fps has a default and canvasSize at index 1
// is the first item that must be there. Two items report length 5, since the three optional slots
// are passed over and background at index 5 is required. Leaving fps off is fine only by ending
// the array before it; a null in its place is refused.
TEST(Settings, ArrayForm) {
  run_cases(
      {
          {R"([])", "ERR invalid length 1, expected struct ProjectSettings with 6 elements"},
          {R"([[30,1]])", "ERR invalid length 1, expected struct ProjectSettings with 6 elements"},
          {R"([[30,1],[1,2]])", "ERR invalid length 5, expected struct ProjectSettings with 6 elements"},
          {R"([[30,1],[1,2],null,null,null])",
           "ERR invalid length 5, expected struct ProjectSettings with 6 elements"},
          {R"([[24,1],[1,2],"preset",null,[3,4],["blur",2]])",
           R"({"background":{"blurIntensity":2.0,"type":"blur"},"canvasSize":{"height":2,"width":1},)"
           R"("canvasSizeMode":"preset","fps":{"denominator":1,"numerator":24},)"
           R"("originalCanvasSize":{"height":4,"width":3}})"},
          {R"([null,[1,2],null,null,null,["blur",2]])", "ERR invalid type: null, expected struct FrameRate"},
          // The master volume is a member of the object form alone: the array keeps six items.
          {R"([[24,1],[1,2],null,null,null,["blur",2],0.5])",
           "ERR invalid length 7, expected fewer elements in array"},
      },
      settings_out);
}

TEST(Settings, FrameRateAndCanvasSize) {
  // Runs one fps value through a whole settings record and cuts the result down to that member, so
  // the cases need not repeat the rest of the record.
  auto fps = [](std::string_view v) {
    std::string s = settings(",\"fps\":" + std::string(v));
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. An error is returned as it stands, because it is not JSON that find_written could
    // search.
    return s.rfind("ERR ", 0) == 0 ? s : find_written(s, "fps");
  };
  // 0/0 comes back unchanged, so the reader checks the u32 range but not whether the rate makes
  // sense. An empty object names numerator as missing although denominator sorts first: missing
  // members are reported in the order of the array form, not of the written keys.
  run_cases(
      {
          {R"({"numerator":24000,"denominator":1001})", R"({"denominator":1001,"numerator":24000})"},
          {R"({"denominator":0,"numerator":0})", R"({"denominator":0,"numerator":0})"},
          {R"({})", "ERR missing field `numerator`"},
          {R"({"numerator":1})", "ERR missing field `denominator`"},
          {R"([])", "ERR invalid length 0, expected struct FrameRate with 2 elements"},
          {R"([1])", "ERR invalid length 1, expected struct FrameRate with 2 elements"},
          {R"([1,2,3])", "ERR invalid length 3, expected fewer elements in array"},
          {R"({"numerator":-1,"denominator":1})", "ERR invalid value: integer `-1`, expected u32"},
      },
      fps);
  // Builds its own record because settings() already contains a canvasSize, and a second one would
  // make the key a duplicate. The short array form of the background keeps the fixed part valid.
  auto size = [](std::string_view v) {
    std::string s = settings_out(R"({"background":["color","x"],"canvasSize":)" + std::string(v) + "}");
    return s.rfind("ERR ", 0) == 0 ? s : find_written(s, "canvasSize");
  };
  // Both ends of the u32 range are covered: 0 and 4294967295 are kept, -1 and 4294967296 refused.
  // As with the frame rate, an empty object names the first member of the array form, here width.
  run_cases(
      {
          {R"({"width":0,"height":4294967295})", R"({"height":4294967295,"width":0})"},
          {R"({"width":4294967296,"height":1})", "ERR invalid value: integer `4294967296`, expected u32"},
          {R"({"width":-1,"height":1})", "ERR invalid value: integer `-1`, expected u32"},
          {R"({"height":1})", "ERR missing field `width`"},
          {R"({})", "ERR missing field `width`"},
          {R"([1])", "ERR invalid length 1, expected struct CanvasSize with 2 elements"},
      },
      size);
}

TEST(Settings, Background) {
  // The canvas size is fixed and valid, so an error in the outcome can only come from the
  // background under test.
  auto bg = [](std::string_view v) {
    std::string s = settings_out(R"({"canvasSize":[1,1],"background":)" + std::string(v) + "}");
    return s.rfind("ERR ", 0) == 0 ? s : find_written(s, "background");
  };
  // In the array form the tag is taken off before the length is counted. So ["blur"] reports
  // length 0 and ["color","a","b"] reports length 2. A blurIntensity of 8 is written as 8.0
  // because the member is a floating point number.
  run_cases(
      {
          {R"({"type":"color","color":"transparent"})", R"({"color":"transparent","type":"color"})"},
          {R"({"type":"blur","blurIntensity":8})", R"({"blurIntensity":8.0,"type":"blur"})"},
          // The other kind's member is an unknown key.
          {R"({"type":"blur","blurIntensity":1.5,"color":"red"})", R"({"blurIntensity":1.5,"type":"blur"})"},
          {R"({"type":"color","color":"red","blurIntensity":"junk"})", R"({"color":"red","type":"color"})"},
          {R"(["color","#fff"])", R"({"color":"#fff","type":"color"})"},
          {R"(["blur"])", "ERR invalid length 0, expected struct variant Background::Blur with 1 element"},
          {R"(["color"])", "ERR invalid length 0, expected struct variant Background::Color with 1 element"},
          // The member is read kept, so a surplus item names the element count.
          {R"(["color","a","b"])", "ERR invalid length 2, expected 1 element in sequence"},
          {R"([])", "ERR missing field `type`"},
          {R"({"color":"x"})", "ERR missing field `type`"},
          {R"({"type":"gradient"})", "ERR unknown variant `gradient`, expected `color` or `blur`"},
          {R"({"type":"Color","color":5})", "ERR unknown variant `Color`, expected `color` or `blur`"},
          // The tag is read before any member, whatever the key order.
          {R"({"blurIntensity":"x","type":7})", "ERR invalid type: integer `7`, expected variant identifier"},
          // At project level the tag is direct: an index is refused.
          {R"({"type":0,"color":"x"})", "ERR invalid type: integer `0`, expected variant identifier"},
          {R"([1,2.0])", "ERR invalid type: integer `1`, expected variant identifier"},
          {R"({"type":"color"})", "ERR missing field `color`"},
          {R"({"type":"blur","blurIntensity":null})", "ERR invalid type: null, expected f64"},
          {R"("color")", "ERR invalid type: string \"color\", expected internally tagged enum Background"},
      },
      bg);
}

// The editor command protocol reads these records inside payloads, possibly kept.
TEST(Settings, KeptReadsInsidePayloads) {
  // The reading mode decides whether a tag may be a number and how a surplus item is worded.
  // Several inputs below run in both modes to pin the difference; the writers only turn an
  // accepted record back into text.
  auto write_bg = [](json::Writer& w, const Background& b) { write_background(w, b); };
  // The kept mode accepts the variant's index as tag: 0 is color and 1 is blur. The written form
  // has the word again.
  EXPECT_EQ(record_outcome(R"({"type":1,"blurIntensity":3})", read_background, Mode::Kept, write_bg),
            R"({"blurIntensity":3.0,"type":"blur"})");
  // With two variants, 2 is the first index out of range, and the message gives the allowed range.
  EXPECT_EQ(record_outcome(R"({"type":2,"blurIntensity":3})", read_background, Mode::Kept, write_bg),
            "ERR invalid value: integer `2`, expected variant index 0 <= i < 2");
  // The same input as the first check, refused here only because of the mode.
  EXPECT_EQ(record_outcome(R"({"type":1,"blurIntensity":3})", read_background, Mode::Direct, write_bg),
            "ERR invalid type: integer `1`, expected variant identifier");
  // A negative number is not taken as an index at all, so it fails as a wrong type and not, like
  // 2, as a value out of range.
  EXPECT_EQ(record_outcome(R"({"type":-1,"blurIntensity":3})", read_background, Mode::Kept, write_bg),
            "ERR invalid type: integer `-1`, expected variant identifier");
  // The array form's tag item follows the same rule.
  EXPECT_EQ(record_outcome(R"([0,"#fff"])", read_background, Mode::Kept, write_bg),
            R"({"color":"#fff","type":"color"})");
  EXPECT_EQ(record_outcome(R"([2,"#fff"])", read_background, Mode::Kept, write_bg),
            "ERR invalid value: integer `2`, expected variant index 0 <= i < 2");
  // A floating point tag is refused even when it is whole, so 1.0 does not stand for index 1.
  EXPECT_EQ(record_outcome(R"([1.0,3])", read_background, Mode::Kept, write_bg),
            "ERR invalid type: floating point `1.0`, expected variant identifier");
  // The count leaves out the tag here too: three items, less the tag, are reported as 2.
  EXPECT_EQ(record_outcome(R"([1,3,4])", read_background, Mode::Kept, write_bg),
            "ERR invalid length 2, expected 1 element in sequence");
  auto write_fps = [](json::Writer& w, const FrameRate& f) { write_frame_rate(w, f); };
  // Both modes refuse the third item and count 3, but the kept one names the expected number of
  // elements. The next check pins the direct wording for the same text.
  EXPECT_EQ(record_outcome("[1,2,3]", read_frame_rate, Mode::Kept, write_fps),
            "ERR invalid length 3, expected 2 elements in sequence");
  EXPECT_EQ(record_outcome("[1,2,3]", read_frame_rate, Mode::Direct, write_fps),
            "ERR invalid length 3, expected fewer elements in array");
  auto write_size = [](json::Writer& w, const CanvasSize& s) { write_canvas_size(w, s); };
  EXPECT_EQ(record_outcome("[1,2,3]", read_canvas_size, Mode::Kept, write_size),
            "ERR invalid length 3, expected 2 elements in sequence");
  auto write_mode = [](json::Writer& w, CanvasSizeMode m) { w.str(to_word(m)); };
  // The word may come as a one-key map. The kept mode lets an empty map stand as its content,
  // while the direct mode insists on null, as in {"custom":null} above.
  EXPECT_EQ(record_outcome(R"({"preset":{}})", read_canvas_size_mode, Mode::Kept, write_mode),
            R"("preset")");
  EXPECT_EQ(record_outcome(R"({"preset":{}})", read_canvas_size_mode, Mode::Direct, write_mode),
            "ERR invalid type: map, expected unit");
  // The index rule for the background's tag does not carry over to this type: a bare number is
  // refused even when kept.
  EXPECT_EQ(record_outcome("1", read_canvas_size_mode, Mode::Kept, write_mode),
            "ERR invalid type: integer `1`, expected string or map");
}

}  // namespace
}  // namespace pm_test
