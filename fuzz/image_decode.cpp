// The image decoders (our farbfeld reader and every format handed to OpenImageIO): any bytes
// decode or are refused with a text, never with an exception, and a few bytes never cost
// more than a bounded amount of memory or time, whatever size their header claims.
#include <sys/resource.h>

#include <string>

#include "frame-render/element_bitmaps.h"
#include "fuzz_support.h"
#include "test-support/work_cost.h"

namespace {

long peak_rss_kib() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = fuzz::as_scratch_file("/tmp/fuzz-image-XXXXXX", data, size);
  const long peak_before = peak_rss_kib();
  const double start = test_support::process_cpu_seconds();
  auto decoded = frame_render::decode_image_file(path);
  const double seconds = test_support::process_cpu_seconds() - start;
  if (decoded) {
    if (decoded->width == 0 || decoded->height == 0 || decoded->width > frame_render::kMaxImageSide ||
        decoded->height > frame_render::kMaxImageSide)
      fuzz::broken("decoded a picture outside the allowed sides");
    if (decoded->pixels.size() != std::size_t(decoded->width) * decoded->height * 4)
      fuzz::broken("pixel buffer does not match the sides");
  } else if (decoded.error().empty()) {
    fuzz::broken("refused without a text");
  }
  // A header alone must not buy a large allocation or a long decode: the inputs here are at
  // most tens of kilobytes, so half a gigabyte more at the peak or several seconds of work is
  // the header's doing (the work of every thread of the process, not the wall clock a loaded
  // machine stretches; scaled for an instrumented build).
  if (seconds > 5.0 * fuzz::kSlowdown)
    fuzz::broken("decode took over 5 s of CPU time (scaled for an instrumented build)");
  if (peak_rss_kib() - peak_before > 512L * 1024L) fuzz::broken("decode raised peak memory by over 512 MiB");
  return 0;
}
