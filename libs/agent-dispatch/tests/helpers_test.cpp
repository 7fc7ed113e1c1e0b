/*
 * Checks the small functions that turn loosely typed call parameters into strings, numbers,
 * seconds, ticks, element ids and track references. Inputs are written as JSON text and parsed
 * first, so each value has the type a real call would give it. Most tests are tables of input and
 * expected result, with absence as a result of its own. The track test instead builds up one
 * context step by step, so its checks depend on their order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "agent-dispatch/helpers.h"

using namespace agent_dispatch;

namespace {
// The text must be valid JSON, since the value is taken even after the check has reported a
// failure.
json::Value parsed(const char* text) {
  auto v = json::parse_value(text);
  EXPECT_TRUE(v) << text;
  return *v;
}
ActionParams checked_params(const char* text) { return action_params_from(parsed(text)); }
// It has to be a finite number that no row expects: infinity is a real result in these tables, and
// NaN would not compare equal to itself.
constexpr double kAbsent = -12345.678;  // stands for "absent" in the tables
double or_none(std::optional<double> v) { return v ? *v : kAbsent; }
}  // namespace

// Only a non-empty string counts. A single space is returned untrimmed, and the number 42 is not
// turned into text.
TEST(Helpers, ParamStr) {
  ActionParams p = checked_params(R"({"a":"","b":" ","c":42,"d":"x","e":null})");
  EXPECT_FALSE(param_str(p, "a"));
  EXPECT_EQ(param_str(p, "b"), " ");
  EXPECT_FALSE(param_str(p, "c"));
  EXPECT_EQ(param_str(p, "d"), "x");
  EXPECT_FALSE(param_str(p, "e"));
  EXPECT_FALSE(param_str(p, "missing"));
}

// JSON numbers pass as they are, and strings are trimmed, Unicode spaces included, then must parse
// to their end: "5s" and "1,000" are absent. Too large an exponent gives infinity and too small a
// one gives zero; neither makes the value absent.
TEST(Helpers, ParamNumber) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* value;
    double expected;
  } cases[] = {
      {"2", 2},          {"-2.5", -2.5},     {R"(" 2.5 ")", 2.5}, {"\"\\u00a02.5\\u3000\"", 2.5},
      {R"("2,5")", kAbsent}, {"true", kAbsent},  {"null", kAbsent},     {"[1]", kAbsent},
      {R"("")", kAbsent},    {R"("   ")", kAbsent}, {R"("+3")", 3},   {R"("-.5")", -0.5},
      {R"(".5")", 0.5},    {R"("5.")", 5},    {R"("1e3")", 1000}, {R"("1E-2")", 0.01},
      {R"("inf")", inf},   {R"("-Infinity")", -inf}, {R"("INF")", inf},
      {R"("1e400")", inf}, {R"("-1e400")", -inf}, {R"("1e-400")", 0}, {R"("0.000e999")", 0},
      {R"("0x10")", kAbsent}, {R"x("nan(1)")x", kAbsent}, {R"("1,000")", kAbsent}, {R"("5s")", kAbsent},
      {R"("1e")", kAbsent},  {R"(".")", kAbsent},   {R"("+")", kAbsent},  {R"("1 2")", kAbsent},
      {R"("infinit")", kAbsent},
  };
  for (const auto& c : cases) {
    json::Value v = parsed(c.value);
    EXPECT_EQ(or_none(param_number(&v)), c.expected) << c.value;
  }
  // NaN is a present result, but it equals nothing, itself included, so it cannot be a row in the
  // table.
  json::Value nan = parsed(R"("NaN")");
  auto n = param_number(&nan);
  ASSERT_TRUE(n);
  EXPECT_TRUE(std::isnan(*n));
  EXPECT_FALSE(param_number(nullptr));
}

// A string is read as a "minute" form, a clock or plain seconds. "Minute 1.5" is 1.5 * 60 = 90,
// and "01:02:03" is 3600 + 120 + 3 = 3723. Parts after the first must stay below 60, so "1:75" is
// absent, while the first has no such limit: "99:00" is 5940. Strings are stricter here than for
// plain numbers: "-5", ".5" and "1e2" are absent, though the JSON number -5 passes.
TEST(Helpers, ParamSeconds) {
  struct Case {
    const char* value;
    double expected;
  } cases[] = {
      {"90", 90},                {R"("90")", 90},          {R"("1.5")", 1.5},
      {R"("minute 2")", 120},    {R"("Minute 1.5")", 90},  {R"("MINUTE 2")", 120},
      {R"("minute  3 ")", 180},  {R"("minute x")", kAbsent}, {R"("minute 1:30")", kAbsent},
      // An infinite minute count falls through to the later forms and ends absent.
      {R"("minute inf")", kAbsent},
      // "minute" and a no-break space: the eighth byte is inside a character, no minute form.
      {"\"minute\\u00a02\"", kAbsent},
      {R"("1:30")", 90},         {R"("01:02:03")", 3723},  {R"("1:75")", kAbsent},
      {R"("-5")", kAbsent},        {"-5", -5},               {R"("5s")", kAbsent},
      {R"("12.")", 12},          {R"(".5")", kAbsent},       {R"("1:2:3:4")", kAbsent},
      {R"("00:59")", 59},        {R"("00:60")", kAbsent},    {R"("+1:+30")", 90},
      {R"("1e2")", kAbsent},       {R"("1.2.3")", kAbsent},    {R"(" 7 ")", 7},
      {R"("")", kAbsent},          {"true", kAbsent},          {"null", kAbsent},
      {R"("99:00")", 5940},      {R"("100:00:00")", 360000},
  };
  for (const auto& c : cases) {
    json::Value v = parsed(c.value);
    EXPECT_EQ(or_none(param_seconds(&v)), c.expected) << c.value;
  }
  EXPECT_FALSE(param_seconds(nullptr));
}

// A tick is a millionth of a second. Halves round away from zero, so 0.0000005 gives 1 and its
// negative gives -1, while 0.0000004 gives 0. Results beyond 64 bits stop at the nearest end and
// do not overflow; 9e12 seconds, or 9e18 ticks, still fits below the limit of about 9.22e18.
TEST(Helpers, SecondsToTicks) {
  const Ticks max = std::numeric_limits<Ticks>::max(), min = std::numeric_limits<Ticks>::min();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double seconds;
    Ticks ticks;
  } cases[] = {
      {1.5, 1'500'000}, {0.0000005, 1}, {-0.0000005, -1}, {0.0000004, 0}, {0, 0},
      {1e300, max},     {-1e300, min},  {inf, max},        {-inf, min},
      // Just inside and at the 64-bit ends.
      {9e12, 9'000'000'000'000'000'000}, {9223372036854.775807, max}, {-9223372036854.775808, min},
  };
  for (const auto& c : cases) EXPECT_EQ(seconds_to_ticks(c.seconds), c.ticks) << c.seconds;
  // NaN is neither above nor below a limit, so clamping alone would not settle it; the answer is
  // zero.
  EXPECT_EQ(seconds_to_ticks(std::numeric_limits<double>::quiet_NaN()), 0);
}

// The order is elementId, elementId1, the first item of elementIds, then the fallback. An empty
// elementId or a first item that is not a string is passed over, but an empty string as first item
// is taken as the answer. Later items are not tried: [1,"b"] goes to the fallback, not to "b".
TEST(Helpers, ElementIds) {
  const std::optional<std::string> fb = "sel";
  struct Case {
    const char* params;
    std::optional<std::string> first_item, with_fallback, without;
  } cases[] = {
      {R"({"elementIds":[1,"b"]})", std::nullopt, "sel", std::nullopt},
      {R"({"elementIds":["",  "b"]})", "", "", ""},  // an empty first item stops the chain
      {R"({"elementId1":"x","elementIds":["y"]})", "y", "x", "x"},
      {R"({"elementId":"","elementId1":"x"})", std::nullopt, "x", "x"},
      {R"({"elementId":"e","elementId1":"x"})", std::nullopt, "e", "e"},
      {R"({"elementIds":[]})", std::nullopt, "sel", std::nullopt},
      {R"({"elementIds":"a"})", std::nullopt, "sel", std::nullopt},
      {"{}", std::nullopt, "sel", std::nullopt},
  };
  for (const auto& c : cases) {
    ActionParams p = checked_params(c.params);
    EXPECT_EQ(first_element_ids_item(p), c.first_item) << c.params;
    EXPECT_EQ(element_id_param(p, fb), c.with_fallback) << c.params;
    EXPECT_EQ(element_id_param(p, std::nullopt), c.without) << c.params;
  }
}

// One context is filled in as the test goes on, and each check relies on the fields set so far.
// Element "e" has a known but empty track and "z" has none, which the list form and the single
// form treat differently.
TEST(Helpers, TracksOfElements) {
  DispatchContext c;
  c.selected_element_id = "a";
  c.element_tracks = {{"a", "ta"}, {"b", "tb"}, {"e", ""}};
  // The selected element answers the selected track or nothing, never the map.
  EXPECT_FALSE(track_for_element(c, "a"));
  c.selected_track_id = "sel";
  EXPECT_EQ(track_for_element(c, "a"), "sel");
  EXPECT_EQ(track_for_element(c, "b"), "tb");
  EXPECT_FALSE(track_for_element(c, "z"));

  // A given id is returned even while the context lists no tracks. An empty id counts as not
  // given, and there is no first track to fall back to yet.
  EXPECT_EQ(resolve_track_id(c, "given"), "given");
  EXPECT_FALSE(resolve_track_id(c, ""));
  c.track_ids = {"t1", "t2"};
  EXPECT_EQ(resolve_track_id(c, ""), "t1");
  EXPECT_EQ(resolve_track_id(c, std::nullopt), "t1");
  // The id is not checked against the listed tracks, so a caller can get back one the context does
  // not know.
  EXPECT_EQ(resolve_track_id(c, "unlisted"), "unlisted");

  using R = std::vector<ElementRef>;
  // The list form keeps only ids with a non-empty known track, in order, duplicates kept.
  EXPECT_EQ(element_refs_from_params(checked_params(R"({"elementIds":["z","b",3,"a","b","e"]})"), c),
            (R{{"tb", "b"}, {"sel", "a"}, {"tb", "b"}}));
  // A list with a string item settles the matter even if nothing in it resolves: the result is
  // empty and the selected element is not used instead.
  EXPECT_EQ(element_refs_from_params(checked_params(R"({"elementIds":["z"]})"), c), R{});
  // Without a string item: the single-element rule, where an empty track is accepted.
  EXPECT_EQ(element_refs_from_params(checked_params(R"({"elementIds":[1,2]})"), c), (R{{"sel", "a"}}));
  // The list form above dropped this same element for its empty track.
  EXPECT_EQ(element_refs_from_params(checked_params(R"({"elementId":"e"})"), c), (R{{"", "e"}}));
  EXPECT_EQ(element_refs_from_params(checked_params(R"({"elementId":"z"})"), c), R{});
  // With neither an id nor a selection there is nothing to refer to, and the answer is an empty
  // list, not an error.
  c.selected_element_id.reset();
  EXPECT_EQ(element_refs_from_params(checked_params("{}"), c), R{});
}

// The element id keys do not count as other parameters, and neither do null or an empty string.
// Other values count even when they look empty: 0, false, [], {} and a single space.
TEST(Helpers, HasOtherParamsAndCopy) {
  struct Case {
    const char* params;
    bool other;
  } cases[] = {
      {R"({"elementId":"e","n":0})", true},     {R"({"elementId":"e","b":false})", true},
      {R"({"elementId":"e","a":[]})", true},    {R"({"elementId":"e","o":{}})", true},
      {R"({"elementId":"e","s":""})", false},   {R"({"elementId":"e","z":null})", false},
      {R"({"elementIds":["a"],"elementId":"e"})", false}, {R"({"s":" "})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(has_other_params(checked_params(c.params)), c.other) << c.params;
  ActionParams p = checked_params(R"({"a":{"b":[1]}})");
  ActionParams q = copy_params(p);
  // The change is made two levels down, so a copy that shared its nested values would show it in
  // the original as well, with a size of 2.
  q["a"]["b"].push_back(2);
  EXPECT_EQ(p.at("a").at("b").size(), 1u);
}
