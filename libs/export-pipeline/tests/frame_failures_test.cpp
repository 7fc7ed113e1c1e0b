// What the failed frames of an export decide, from their kinds alone: the wording of a failure,
// old or new, changes nothing of what the export does.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "export-pipeline/frame_failures.h"

using compositor::FrameFailure;
using compositor::FrameFailureKind;
using export_pipeline::FrameFailures;

namespace {

std::optional<FrameFailure> passing(const char* text) { return FrameFailure(text, FrameFailureKind::Passing); }
std::optional<FrameFailure> lasting(const char* text) { return FrameFailure(text, FrameFailureKind::Lasting); }
const std::optional<FrameFailure> drawn = std::nullopt;

TEST(FrameFailures, TheKindDecidesWhetherTheExportStops) {
  struct Case {
    const char* name;
    std::vector<std::optional<FrameFailure>> frames;
    std::uint64_t fallbacks;
    std::string first;
    std::optional<std::string> stop;
  } cases[] = {
      {"every frame drawn", {drawn, drawn, drawn}, 0, "", std::nullopt},
      {"a passing failure falls back and goes on", {drawn, passing("GPU error: device lost"), drawn}, 1,
       "GPU error: device lost", std::nullopt},
      {"a lasting failure stops", {drawn, lasting("failed to load image a.png: corrupt image data")}, 1,
       "failed to load image a.png: corrupt image data", "failed to load image a.png: corrupt image data"},
      // Worded as a picture that does not decode, but said to pass: it does not stop the export.
      {"the wording of a lasting failure, kind passing", {passing("failed to load image a.png: not a file")}, 1,
       "failed to load image a.png: not a file", std::nullopt},
      {"the wording of a refused page, kind passing", {passing("html/css element h1 took too long to draw")}, 1,
       "html/css element h1 took too long to draw", std::nullopt},
      // Reworded, but said to last: it stops the export all the same.
      {"a reworded lasting failure", {lasting("the picture a.png is unreadable")}, 1,
       "the picture a.png is unreadable", "the picture a.png is unreadable"},
      {"an empty text that lasts", {lasting("")}, 1, "", ""},
      {"the first lasting one is the reason to stop",
       {passing("video frame late"), lasting("page h1 refused"), lasting("picture b broken")}, 3,
       "video frame late", "page h1 refused"},
  };
  for (const auto& c : cases) {
    FrameFailures failures;
    for (const auto& f : c.frames) failures.note(f);
    EXPECT_EQ(failures.fallbacks, c.fallbacks) << c.name;
    EXPECT_EQ(failures.first, c.first) << c.name;
    EXPECT_EQ(failures.stop, c.stop) << c.name;
  }
}

// A text error becomes a failure that passes: a failure lasts only where its maker says so.
TEST(FrameFailures, ATextErrorPasses) {
  compositor::FrameResult<int> r = base::Error{"failed to load image a.png: corrupt image data"};
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, FrameFailureKind::Passing);
  EXPECT_EQ(r.error().text, "failed to load image a.png: corrupt image data");
}

}  // namespace
