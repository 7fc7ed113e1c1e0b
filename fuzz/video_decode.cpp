// The video opener and decoder: any bytes open and give frames, or are refused with a text,
// never with an exception or a crash; every frame has exactly the size asked for, whatever the
// file claims; seeks back and forth, reading ahead and a box to fit into change none of that;
// and a few kilobytes never cost much work (CPU time of the process: the wall clock is what a
// loaded machine stretches; a decoder that waits forever is the test's time limit's).

#include <string>

#include "fuzz_support.h"
#include "video-decode/video_decoder.h"
#include "test-support/work_cost.h"

namespace {

void check_frame(const json::Result<video_decode::VideoFrame>& f, const video_decode::VideoDecoder& d) {
  if (!f) {
    if (f.error().empty()) fuzz::broken("a frame refused without a text");
    return;
  }
  if (f->width != d.width() || f->height != d.height()) fuzz::broken("a frame of another size than asked");
  if (f->rgba.size() != std::size_t(f->width) * f->height * 4) fuzz::broken("pixel buffer does not match the sides");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = fuzz::as_scratch_file("/tmp/fuzz-video-XXXXXX", data, size);
  const double start = test_support::process_cpu_seconds();
  // The probe's facts are the caller's; the decoder must hold to them whatever the file says.
  const video_decode::VideoInfo info{24, 16, 25, 1};
  for (video_decode::FrameFit fit : {video_decode::FrameFit{}, video_decode::FrameFit{10, 10}}) {
    auto opened = video_decode::VideoDecoder::open(path, info, fit);
    if (!opened) {
      if (opened.error().empty()) fuzz::broken("refused without a text");
      continue;
    }
    video_decode::VideoDecoder& d = **opened;
    for (std::int64_t n : {0, 3, 1, 30, 2, 26}) {
      check_frame(d.frame_at(n), d);
      d.prepare(n + 2);
    }
  }
  const double seconds = test_support::process_cpu_seconds() - start;
  if (seconds > 10.0 * fuzz::kSlowdown) fuzz::broken("decoding took over 10 s of CPU time (scaled for an instrumented build)");
  return 0;
}
