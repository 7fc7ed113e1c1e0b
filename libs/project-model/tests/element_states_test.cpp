// The state reader against names as the tag writer produces them.
#include <gtest/gtest.h>

#include "project-model/element_states.h"
#include "project-model/name_tags.h"

namespace {

using namespace project_model;

TimelineElement text_named(std::string name) {
  TextElement t;
  t.name = std::move(name);
  return TimelineElement{t};
}

TEST(ElementStates, TagsOfNonVisualKinds) {
  struct Case {
    std::string name;
    ElementStates want;
  };
  auto st = [](auto&& f) {
    ElementStates s;
    f(s);
    return s;
  };
  const std::vector<Case> cases = {
      {"Plain", {}},
      {"Clip [speed=2.000]", st([](auto& s) { s.speed_tag = 2.0; })},
      {"Clip [reversed] [muted] [loop] [audio_detached]", st([](auto& s) {
         s.reversed = s.muted = s.loop = s.audio_detached = true;
       })},
      {"Clip [freeze=1.250]", st([](auto& s) { s.freeze_at = 1250000; })},
      // Fades accumulate in the name; the last of each direction is the one in force.
      {"Clip [fade_in=1.000] [fade_out=0.500] [fade_in=0.250]", st([](auto& s) {
         s.fade_in = 250000;
         s.fade_out = 500000;
       })},
      // Unreadable or unclosed values are passed over, a flag is not a value and case matters.
      {"Clip [fade_in=x] [fade_in=0.100] [fade_out=NaN] [speed] [Reversed] [speed=1.5", st([](auto& s) {
         s.fade_in = 100000;
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ElementStates got = read_element_states(text_named(c.name));
    EXPECT_EQ(got.speed_tag, c.want.speed_tag);
    EXPECT_EQ(got.reversed, c.want.reversed);
    EXPECT_EQ(got.muted, c.want.muted);
    EXPECT_EQ(got.loop, c.want.loop);
    EXPECT_EQ(got.audio_detached, c.want.audio_detached);
    EXPECT_EQ(got.freeze_at, c.want.freeze_at);
    EXPECT_EQ(got.fade_in, c.want.fade_in);
    EXPECT_EQ(got.fade_out, c.want.fade_out);
  }
}

TEST(ElementStates, WhatTheWriterWritesReadsBack) {
  std::string name = set_value_tag("Clip", kTagSpeed, 0.3333);
  name = set_value_tag(name, kTagSpeed, 2.5);  // replaces, never accumulates
  name = toggle_name_tag(name, kTagReversed);
  name = append_value_tag(name, kTagFadeOut, 2.0);
  name = append_value_tag(name, kTagFadeOut, 0.75);
  const ElementStates s = read_element_states(text_named(name));
  EXPECT_EQ(s.speed_tag, 2.5);
  EXPECT_TRUE(s.reversed);
  EXPECT_EQ(s.fade_out, 750000);
  EXPECT_FALSE(read_element_states(text_named(toggle_name_tag(name, kTagReversed))).reversed);
}

TEST(ElementStates, VisualFieldsAndLeftoverTags) {
  VideoElement v;
  v.name = "Clip [freeze=9.000] [audio_detached]";
  v.muted = true;
  ElementStates s = read_element_states(TimelineElement{v});
  EXPECT_TRUE(s.muted);
  EXPECT_FALSE(s.loop);
  EXPECT_TRUE(s.audio_detached);  // a tag from an older edit still counts
  EXPECT_EQ(s.freeze_at, 9000000);
  v.freezeAtTicks = 42;  // the field wins over the tag
  v.loop = true;
  s = read_element_states(v);
  EXPECT_EQ(s.freeze_at, 42);
  EXPECT_TRUE(s.loop);
}

TEST(ElementStates, TagSecondsSaturate) {
  EXPECT_EQ(tag_seconds_to_ticks(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(tag_seconds_to_ticks(-1e300), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(tag_seconds_to_ticks(std::nan("")), std::nullopt);
  EXPECT_EQ(tag_seconds_to_ticks(0.0000005), 1);
}

}  // namespace
