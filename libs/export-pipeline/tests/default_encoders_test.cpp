// Every format's default encoder, and the named encoders with their pixel formats, through the
// real ffmpeg on a two-frame feed, read back with ffprobe.
#include <gtest/gtest.h>

#include "export-pipeline/export_road.h"
#include "process/process.h"
#include "road_support.h"

using namespace export_pipeline;
using namespace export_test;


// Takes each row from its config to the written file. Width 63 is odd, so that MP4 is expected in
// yuv444p instead of yuv420p. DNxHD works at 1280x720 but must fail at 64x36, and alpha in MP4
// picks ProRes, which must fail too. Alpha WebM still reads back as yuv420p, because WebM stores
// VP9 alpha apart from the main picture.
TEST(DefaultEncoders, TwoFramesEachThroughRealFfmpeg) {
  // ASSERT ends the test here, so a missing program gives one clear message instead of a failure
  // for each row.
  ASSERT_TRUE(have_ffmpeg()) << test_support::not_installed("ffmpeg") << " (and ffprobe)";
  TempDir dir;
  struct Case {
    ExportFormat format;
    std::optional<std::string> codec;
    bool alpha;
    std::uint32_t width, height;
    const char* want;  // "codec,pix_fmt,frames", or the start of the error text
  } cases[] = {
      {ExportFormat::Mp4, std::nullopt, false, 64, 36, "h264,yuv420p,2"},
      {ExportFormat::Mp4, std::nullopt, false, 63, 36, "h264,yuv444p,2"},
      {ExportFormat::Webm, std::nullopt, false, 64, 36, "vp9,yuv420p,2"},
      {ExportFormat::Gif, std::nullopt, false, 64, 36, "gif,bgra,2"},
      {ExportFormat::M4a, std::nullopt, false, 64, 36, "h264,yuv420p,2"},
      {ExportFormat::Mov, std::nullopt, false, 64, 36, "prores,yuv422p10le,2"},
      {ExportFormat::Mp4, "hevc", false, 64, 36, "hevc,yuv420p,2"},
      {ExportFormat::Mp4, "av1", false, 64, 36, "av1,yuv420p,2"},
      {ExportFormat::Mov, "dnxhd", false, 1280, 720, "dnxhd,yuv422p,2"},
      {ExportFormat::Mov, "dnxhd", false, 64, 36, "ffmpeg error: "},
      {ExportFormat::Webm, std::nullopt, true, 64, 36, "vp9,yuv420p,2"},
      {ExportFormat::Mov, std::nullopt, true, 64, 36, "prores,yuva444p12le,2"},  // the decoder reports 4444 as 12-bit
      {ExportFormat::Mp4, std::nullopt, true, 64, 36, "ffmpeg error: "},
  };
  int n = 0;
  for (const auto& k : cases) {
    ExportRoadInput in;
    in.job_id = "j";
    in.scene_id = "s";
    // The running number keeps rows of the same format from writing to one file.
    in.output_path = (dir.path / ("out" + std::to_string(n++) + "." + to_text(k.format))).string();
    in.config.width = k.width, in.config.height = k.height, in.config.fps = {30, 1};
    in.config.format = k.format, in.config.quality = ExportQuality::Low;
    in.config.videoCodec = k.codec, in.config.alpha = k.alpha;
    in.project = project_value(66667);
    auto r = run_export_road(in, fake_factory(), [] { return false; }, [](const RenderProgress&) {});
    const std::string got = r ? probe(in.output_path) : r.error().text();
    // Compares only as many characters as the row gives, so an error row can fix the start of the
    // message and leave ffmpeg's own wording open.
    EXPECT_EQ(got.substr(0, std::string(k.want).size()), k.want)
        << to_text(k.format) << " " << k.codec.value_or("default") << (k.alpha ? " alpha " : " ") << k.width << "x"
        << k.height << ": " << got.substr(0, 300);
  }
}
