/*
 * Checks how ffprobe's text is turned into values, without running any tool: decimals, frame
 * rates, aspect ratios, whole JSON reports, and the UTF-8 fault finder. Most tests walk a table of
 * inputs and expected results, so a new case is usually a new row, and the input is printed with a
 * failure. The report tests build their JSON through one helper and a shared constant stream, and
 * nothing is changed between tests, so they can run in any order. Refusals are part of the
 * contract: the tables pin which odd inputs give a value, which give none and which give an error
 * with an exact text.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "video-decode/probe.h"
#include "video-decode/utf8.h"

using namespace video_decode;

// The whole text must be a number. std::strtod alone would not do: it skips the blank in " 1",
// reads "0x1p3" and "nan(1)", and stops quietly after the 1 of "1e" or "1,5". A value too large
// for a double, such as 1e400, is still accepted and becomes infinity.
TEST(Decimal, AcceptsTheDecimalFormsAndNothingElse) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"25", 25.0},       {"+25", 25.0},        {"-2.5", -2.5},     {"1e3", 1000.0},
      {"1.5E-2", 0.015},  {".5", 0.5},          {"5.", 5.0},        {"12.345000", 12.345},
      {"inf", inf},       {"-Infinity", -inf},  {"+INF", inf},      {"0.1", 0.1},
      {"1e400", inf},     {"", std::nullopt},   {"+", std::nullopt}, {"abc", std::nullopt},
      {"1 2", std::nullopt}, {" 1", std::nullopt}, {"0x1p3", std::nullopt}, {"nan(1)", std::nullopt},
      {"+-1", std::nullopt}, {"1e", std::nullopt}, {"infinit", std::nullopt}, {"1,5", std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = parse_decimal(c.text);
    // Compared before the value is read, because an empty optional must not be dereferenced below.
    ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
    if (v) {
      // Exact equality is intended: "12.345000" must give the same double as the literal 12.345,
      // so a parser that gathers rounding errors fails here.
      EXPECT_EQ(*v, *c.value) << c.text;
    }
  }
  // NaN is tested apart from the table because it compares unequal even to itself, so the
  // EXPECT_EQ of the loop could not pass.
  auto nan = parse_decimal("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

// A rate is one number or two around a single slash, and it must come out positive and finite.
// Blanks around either part are accepted, as in " 30 / 1 ", although parse_decimal refuses " 1".
// The quotient has an upper bound too: "1/1e-17" is about 1e17, finite and positive, yet gives no
// rate.
TEST(FrameRate, RatesAndRefusals) {
  struct Case {
    const char* text;
    std::optional<double> fps;
  } cases[] = {
      {"30000/1001", 29.97002997002997}, {"24000/1001", 23.976023976023978},
      {"25/1", 25.0},                    {"25", 25.0},
      {" 30 / 1 ", 30.0},                {"0/0", std::nullopt},
      {"N/A", std::nullopt},             {"", std::nullopt},
      {"1/0", std::nullopt},             {"-30/1", std::nullopt},
      {"inf", std::nullopt},             {"abc", std::nullopt},
      {"0", std::nullopt},               {"nan", std::nullopt},
      {"1/1e-17", std::nullopt},         {"30/1/2", std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = parse_frame_rate(c.text);
    ASSERT_EQ(v.has_value(), c.fps.has_value()) << c.text;
    if (v) {
      EXPECT_EQ(*v, *c.fps) << c.text;
    }
  }
}

namespace {
// The streams argument is the inside of the array without its brackets, so a caller can join
// several objects with commas. The format argument is a whole JSON value, which lets a test pass
// null or {} in its place. By default the report lasts 3.5 seconds.
std::string report(const std::string& streams, const std::string& format = R"({"duration":"3.500000"})") {
  return R"({"streams":[)" + streams + R"(],"format":)" + format + "}";
}
// The nested array and null under "tags" are there on purpose: values of any shape in a tag must
// be skipped without failing the report. As a plain pointer it has to be wrapped in std::string
// before it can be joined with a literal by +.
const char* kVideo = R"({"index":0,"codec_type":"video","width":640,"height":480,"r_frame_rate":"25/1","avg_frame_rate":"25/1","tags":{"a":[1,{"b":null}]}})";
}  // namespace

// An r_frame_rate of "0/0" falls back to avg_frame_rate, and a missing or "N/A" duration becomes 0
// instead of an error. For rotation, the first entry holding a number decides: the string "90" is
// passed over and 270.2 counts as a quarter turn, while a leading 0 keeps 64x32 despite the 90
// after it. For pixel shape, 720 * 64 / 45 = 1024, and 720 * 32 / 27 = 853.33 gives 853.
TEST(FfprobeReport, ReducesToTheFirstVideoStream) {
  struct Case {
    std::string text;
    // The size as shown, after widening and turning, not the coded one in the JSON.
    std::uint32_t w, h;
    // Zero stands for unknown in both.
    double fps, duration;
  } cases[] = {
      {report(kVideo), 640, 480, 25, 3.5},
      {report(R"({"codec_type":"audio"},)" + std::string(kVideo)), 640, 480, 25, 3.5},
      {report(R"({"codec_type":"video","width":8,"height":6,"r_frame_rate":"0/0","avg_frame_rate":"24000/1001"})"),
       8, 6, 23.976023976023978, 3.5},
      {report(R"({"codec_type":"video","width":8,"height":6,"r_frame_rate":"0/0","avg_frame_rate":"0/0"})"), 8, 6, 0,
       3.5},
      {report(kVideo, "null"), 640, 480, 25, 0},
      {report(kVideo, "{}"), 640, 480, 25, 0},
      {report(kVideo, R"({"duration":"N/A"})"), 640, 480, 25, 0},
      {report(kVideo, R"({"duration":" 2.25\n"})"), 640, 480, 25, 2.25},
      {R"({"streams":[)" + std::string(kVideo) + "]}", 640, 480, 25, 0},
      // Array forms.
      {R"([[["video",640,480,"25/1","25/1"]],["3.5"]])", 640, 480, 25, 3.5},
      {R"([[["video",640,480]],null])", 640, 480, 0, 0},
      // A display matrix turning by a quarter gives the shown size.
      {report(R"({"codec_type":"video","width":64,"height":32,"side_data_list":[7,{"side_data_type":"x"},{"rotation":90}]})"),
       32, 64, 0, 3.5},
      {report(R"({"codec_type":"video","width":64,"height":32,"side_data_list":[{"rotation":-90}]})"), 32, 64, 0, 3.5},
      {report(R"({"codec_type":"video","width":64,"height":32,"side_data_list":[{"rotation":180}]})"), 64, 32, 0, 3.5},
      {report(R"({"codec_type":"video","width":64,"height":32,"side_data_list":[{"rotation":"90"},{"rotation":270.2}]})"),
       32, 64, 0, 3.5},
      {report(R"({"codec_type":"video","width":64,"height":32,"side_data_list":[{"rotation":0},{"rotation":90}]})"), 64,
       32, 0, 3.5},
      // Pixels that are not square: the display width, as a player widens or narrows them.
      {report(R"({"codec_type":"video","width":720,"height":576,"sample_aspect_ratio":"64:45"})"), 1024, 576, 0, 3.5},
      {report(R"({"codec_type":"video","width":1440,"height":1080,"sample_aspect_ratio":"4:3"})"), 1920, 1080, 0, 3.5},
      {report(R"({"codec_type":"video","width":720,"height":480,"sample_aspect_ratio":"8:9"})"), 640, 480, 0, 3.5},
      {report(R"({"codec_type":"video","width":720,"height":480,"sample_aspect_ratio":"32:27"})"), 853, 480, 0, 3.5},
      {report(R"({"codec_type":"video","width":64,"height":32,"sample_aspect_ratio":"0:1"})"), 64, 32, 0, 3.5},
      {report(R"({"codec_type":"video","width":64,"height":32,"sample_aspect_ratio":"N/A"})"), 64, 32, 0, 3.5},
      // Turned after it is widened: the display matrix turns the shown picture.
      {report(R"({"codec_type":"video","width":1440,"height":1080,"sample_aspect_ratio":"4:3","side_data_list":[{"rotation":90}]})"),
       1080, 1920, 0, 3.5},
      // Other streams may hold anything under that key.
      {report(R"({"codec_type":"audio","side_data_list":"x"},)" + std::string(kVideo)), 640, 480, 25, 3.5},
  };
  for (const auto& c : cases) {
    auto r = parse_ffprobe_output(c.text);
    // Stops the test on a failure, since the lines below read through r.
    ASSERT_TRUE(r) << c.text << ": " << r.error();
    EXPECT_EQ(r->width, c.w) << c.text;
    EXPECT_EQ(r->height, c.h) << c.text;
    EXPECT_EQ(r->fps, c.fps) << c.text;
    EXPECT_EQ(r->duration, c.duration) << c.text;
  }
}

// A ratio is divided by its greatest common divisor, so 16:12 becomes 4:3. A zero on either side
// gives no ratio, and so does 4294967296, which is one more than 32 bits hold.
TEST(FfprobeReport, SampleAspectRatiosAreReducedOrRefused) {
  using Pair = std::pair<std::uint32_t, std::uint32_t>;
  struct Case {
    const char* text;
    std::optional<Pair> sar;
  } cases[] = {
      {"64:45", Pair{64, 45}}, {"16:12", Pair{4, 3}}, {"1:1", Pair{1, 1}}, {" 8:9 ", Pair{8, 9}},
      {"0:1", std::nullopt},  {"1:0", std::nullopt}, {"N/A", std::nullopt}, {"", std::nullopt},
      {"4/3", std::nullopt},  {"-4:3", std::nullopt}, {"4:3:1", std::nullopt}, {"4294967296:1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_sample_aspect(c.text), c.sar) << c.text;
  auto dv = parse_ffprobe_output(report(R"({"codec_type":"video","width":720,"height":576,"sample_aspect_ratio":"64:45"})"));
  ASSERT_TRUE(dv) << dv.error();
  // The ratio is kept beside the width, which is already widened by it, so a caller must not apply
  // it a second time.
  EXPECT_EQ(dv->sar_num, 64u);
  EXPECT_EQ(dv->sar_den, 45u);
  // The exact result is far beyond 32 bits, and simply cutting it down would leave a width of 1.
  EXPECT_EQ(display_width(4294967295u, 4294967295u, 1), 4294967295u);  // saturated
}

// Whether a picture carries alpha, as a proxy must know: by its pixel format, or for VP9 by
// the tag WebM writes beside a stream whose alpha is side data.
TEST(FfprobeReport, AlphaFromThePixelFormatOrTheVp9Tag) {
  struct Case {
    // The members of a stream object without its braces; the loop puts the type and size in front
    // and closes it.
    const char* stream;
    // The second value is "libvpx-vp9" where the alpha is known from the tag, and empty where the
    // pixel format itself shows it. The tag counts for VP9 alone and as the string "1": the number
    // 1, or the same tag on h264, gives no alpha. An unknown pixel format, or tags that are an
    // array, is no error either.
    PictureAlpha want;
  } cases[] = {
      {R"("codec_name":"h264","pix_fmt":"yuv420p")", {}},
      {R"("codec_name":"prores","pix_fmt":"yuva444p12le")", {true, ""}},
      {R"("codec_name":"qtrle","pix_fmt":"argb")", {true, ""}},
      {R"("codec_name":"png","pix_fmt":"rgba")", {true, ""}},
      {R"("codec_name":"gif","pix_fmt":"pal8")", {true, ""}},
      {R"("codec_name":"vp9","pix_fmt":"yuv420p","tags":{"alpha_mode":"1","ENCODER":"x"})", {true, "libvpx-vp9"}},
      {R"("codec_name":"vp9","pix_fmt":"yuv420p","tags":{"alpha_mode":"0"})", {}},
      {R"("codec_name":"h264","pix_fmt":"yuv420p","tags":{"alpha_mode":"1"})", {}},
      {R"("codec_name":"vp9","pix_fmt":"yuv420p","tags":{"alpha_mode":1})", {}},
      {R"("codec_name":"h264","pix_fmt":"no such format","tags":[1])", {}},
      {R"("codec_name":"h264")", {}},
  };
  for (const auto& c : cases) {
    auto info = parse_ffprobe_output(report(std::string(R"({"codec_type":"video","width":64,"height":32,)") + c.stream + "}"));
    ASSERT_TRUE(info) << c.stream << ": " << info.error();
    EXPECT_EQ(info->alpha, c.want) << c.stream;
  }
}

// Two kinds of failure are kept apart. Numbers that fit 64 unsigned bits but not 32, such as
// 4294967296, are read and then refused by name and value. Wrong types, signs and fractions, such
// as "640", -1 or 640.0, fail as invalid JSON, as do a repeated key and text after the end. A null
// duration fails here, though a null format is accepted.
TEST(FfprobeReport, Failures) {
  struct Case {
    std::string text;
    std::string error;  // the whole text, or a prefix ending in ": "
  } cases[] = {
      {report(R"({"codec_type":"audio"})"), "ffprobe JSON has no video stream"},
      {report(R"({"codec_type":"Video","width":1,"height":1})"), "ffprobe JSON has no video stream"},
      {report(R"({"codec_type":"video","height":480})"), "video stream has zero width or height"},
      {report(R"({"codec_type":"video","width":4294967296,"height":4})"), "video stream width out of range: 4294967296"},
      {report(R"({"codec_type":"video","width":4,"height":18446744073709551615})"),
       "video stream height out of range: 18446744073709551615"},
      {report(R"({"codec_type":"video","width":"640","height":480})"), "invalid ffprobe JSON: "},
      {report(R"({"codec_type":"video","width":640.0,"height":480})"), "invalid ffprobe JSON: "},
      {report(R"({"codec_type":"video","width":6e2,"height":480})"), "invalid ffprobe JSON: "},
      {report(R"({"codec_type":"video","width":-1,"height":480})"), "invalid ffprobe JSON: "},
      {report(R"({"codec_type":null,"width":1,"height":1})"), "invalid ffprobe JSON: "},
      {report(R"({"codec_type":"video","codec_type":"video","width":1,"height":1})"), "invalid ffprobe JSON: "},
      {report(kVideo, R"({"duration":null})"), "invalid ffprobe JSON: "},
      {report(R"({"codec_type":"video","width":1,"height":1,"side_data_list":{}})"), "invalid ffprobe JSON: "},
      {R"([[]])", "invalid ffprobe JSON: "},
      {R"([[],null,1])", "invalid ffprobe JSON: "},
      {R"([[["video",1,1,"","",[]]],null])", "invalid ffprobe JSON: "},
      {report(kVideo) + " x", "invalid ffprobe JSON: "},
      {"", "invalid ffprobe JSON: "},
  };
  for (const auto& c : cases) {
    auto r = parse_ffprobe_output(c.text);
    ASSERT_FALSE(r) << c.text;
    // The ending picks the comparison, so a message expected in full must not end in a colon and a
    // blank.
    if (c.error.ends_with(": ")) {
      EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << c.text << " -> " << r.error();
      // Something must follow the prefix, so that the reader's own reason is not lost.
      EXPECT_GT(r.error().size(), c.error.size()) << c.text;
    } else {
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }
  // The reader's message says what and where.
  auto r = parse_ffprobe_output(report(R"({"codec_type":"video","width":"640","height":480})"));
  EXPECT_NE(r.error().find("line 1 column"), std::string::npos) << r.error();
  EXPECT_NE(r.error().find("u64"), std::string::npos) << r.error();
  r = parse_ffprobe_output(R"({"streams":[{"codec_type":"video","width":1,"height":1,"side_data_list":7}]})");
  // Columns count from 1, and 73 is the place of the 7 itself; changing anything before it in the
  // input moves the number.
  EXPECT_EQ(r.error(), "invalid ffprobe JSON: invalid type: integer `7`, expected a sequence at line 1 column 73");
}

// The length of any media, a sound without a picture too; a report without a usable one fails.
TEST(FfprobeReport, LengthOfAnyMedia) {
  const std::string sound = R"({"index":0,"codec_type":"audio"})";
  EXPECT_EQ(*parse_ffprobe_duration(report(sound, R"({"duration":"1.567347"})")), 1.567347);
  EXPECT_EQ(*parse_ffprobe_duration(report(kVideo)), 3.5);
  // Unlike parse_ffprobe_output, which gives a duration of 0 for "N/A" or {}, this call makes them
  // errors, and a length of zero as well.
  for (const char* format : {R"({"duration":"N/A"})", R"({"duration":"0.000000"})", R"({})"})
    EXPECT_EQ(parse_ffprobe_duration(report(sound, format)).error(), "ffprobe gives no length") << format;
  EXPECT_EQ(parse_ffprobe_duration(R"({"streams":[]})").error(), "ffprobe gives no length");
  // Text that is not JSON keeps its own error and is not reported as a missing length.
  EXPECT_EQ(parse_ffprobe_duration("").error().rfind("invalid ffprobe JSON: ", 0), 0u);
}

// One replacement character, the bytes EF BF BD, stands for the longest run that could still begin
// a valid character. E2 82 before z is such a run and gives one. ED A0 80 gives three, because A0
// may not follow ED (that would be a surrogate), so each byte fails alone. F4 90 80 80 lies past
// U+10FFFF and gives four. A run cut off by the end of the text is called incomplete, not invalid.
TEST(Utf8, FaultsByTheMaximalSubpartRuleAndLossyText) {
  struct Case {
    // A hex escape takes in every hex digit after it, so the letter behind one must not be a to f;
    // z ends it.
    std::string bytes;
    // Names the first fault alone, while the lossy text replaces them all.
    std::string fault;  // empty: valid
    std::string lossy;
  } cases[] = {
      {"plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "", "plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\x80z", "invalid utf-8 sequence of 1 bytes from index 1", "a\xEF\xBF\xBDz"},
      {"ab\xE2\x82z", "invalid utf-8 sequence of 2 bytes from index 2", "ab\xEF\xBF\xBDz"},
      {"\xF0\x9F\x98z", "invalid utf-8 sequence of 3 bytes from index 0", "\xEF\xBF\xBDz"},
      {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"ok\xE2\x82", "incomplete utf-8 byte sequence from index 2", "ok\xEF\xBF\xBD"},
      {"ok\xF0", "incomplete utf-8 byte sequence from index 2", "ok\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    auto f = find_utf8_fault(c.bytes);
    EXPECT_EQ(f ? utf8_fault_text(*f) : std::string(), c.fault) << c.fault;
    EXPECT_EQ(utf8_lossy(c.bytes), c.lossy) << c.fault;
  }
}
