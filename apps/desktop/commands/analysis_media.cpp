// The analysis commands' view of media decoding, until the decoding services are built: every
// file operation answers that it is not available yet.
#include "analysis_commands.h"

namespace desktop {

AnalysisMedia real_analysis_media() {
  AnalysisMedia m;
  m.decode_audio = [](const std::string&) -> jsonio::Result<AnalysisAudio> {
    return jsonio::Error{"not available yet: decode_audio"};
  };
  m.open_video_source = [](const std::string&) -> jsonio::Result<AnalysisVideoInfo> {
    return jsonio::Error{"not available yet: open_video_source"};
  };
  m.read_video_frame_at = [](const std::string&, double) -> jsonio::Result<AnalysisFrame> {
    return jsonio::Error{"not available yet: read_video_frame_at"};
  };
  return m;
}

}  // namespace desktop
