// The analysis commands' view of the media decoding services. Paths are the user's files and go
// to the services exactly as given.
#include "analysis_commands.h"
#include "video-decode/frames.h"
#include "audio-decode/audio.h"

namespace desktop {

// Each entry converts a service's result into the commands' own record and passes its error text
// on unchanged. The functions capture nothing, so the table can be copied and kept for any length
// of time.
AnalysisMedia real_analysis_media() {
  AnalysisMedia m;
  m.decode_audio = [](const std::string& path) -> json::Result<AnalysisAudio> {
    auto r = audio_decode::decode_audio(path);
    if (!r) return json::Error{r.error()};
    // The samples are moved, not copied, out of the result, which is dropped right after.
    return AnalysisAudio{std::move(r->samples), r->sample_rate, r->duration_secs};
  };
  m.open_video_source = [](const std::string& path) -> json::Result<AnalysisVideoInfo> {
    auto r = video_decode::open_video_source(path);
    if (!r) return json::Error{r.error()};
    return AnalysisVideoInfo{r->duration, r->width, r->height, r->fps};
  };
  m.read_video_frame_at = [](const std::string& path, double seconds) -> json::Result<AnalysisFrame> {
    auto r = video_decode::read_video_frame_at(path, seconds);
    if (!r) return json::Error{r.error()};
    return AnalysisFrame{std::move(r->rgba), r->width, r->height};
  };
  m.read_video_frames_at = [](const std::string& path, std::span<const double> seconds, const AnalysisMedia::TakeFrame& take) {
    // The adapter holds take by reference, which stays valid because the caller's function
    // outlives this call.
    video_decode::read_video_frames_at(path, seconds, [&](std::size_t i, json::Result<video_decode::VideoFrame> r) {
      // A frame that failed is still delivered, as an error under its own index, so the receiver
      // can tell which time it belongs to.
      if (!r) return take(i, json::Error{r.error()});
      take(i, AnalysisFrame{std::move(r->rgba), r->width, r->height});
    });
  };
  return m;
}

}  // namespace desktop
