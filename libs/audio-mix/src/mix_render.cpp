/*
 * Reads what the mixer needs to know of a media file, and renders a mix plan to a sound file by
 * one of two roads. The road is the caller's choice: mixing in process, or running the ffmpeg
 * program, which is the one written out here. That road checks the voices' files, builds a filter
 * graph from the plan and the probed facts, hands it over in a temporary file beside the output
 * and waits for the program to end. The render functions return an error text, and an empty
 * optional means success.
 */
#include "audio-mix/mix_render.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include "audio-mix/mix_graph.h"
#include "base/regular_file.h"
#include "audio-decode/av_handles.h"
#include "executors.h"
#include "video-decode/tool_location.h"
#include "process/messages_run.h"
#include "process/process.h"

namespace fs = std::filesystem;

namespace audio_mix {

// A file without sound is no error: it comes back with has_audio false and may still have a
// duration. Once the input is open, each return has to close it.
json::Result<MediaFacts> probe_media_facts(const std::string& path) {
  // Not opened at all when it is not a file: FFmpeg would wait on a named pipe for ever.
  if (auto problem = base::regular_file_problem(path); !problem.empty()) return json::Error{problem + ": " + path};
  AVFormatContext* ctx = nullptr;
  if (int e = audio_decode::open_file_input(&ctx, path); e < 0) {
    return json::Error{audio_decode::av_text(e) + ": " + path};
  }
  MediaFacts f;
  if (avformat_find_stream_info(ctx, nullptr) < 0) {
    avformat_close_input(&ctx);
    return json::Error{"cannot read stream info: " + path};
  }
  const int best = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  f.has_audio = best >= 0;
  if (f.has_audio) {
    const AVStream* st = ctx->streams[best];
    f.channels = st->codecpar->ch_layout.nb_channels;
    // The lead is how far the sound starts after the file does, in microseconds. A stream start of
    // 48000 in a 1/48000 time base is 1000000; with a file start of 200000 the lead is 800000. A
    // sound that starts earlier gives 0, and an unknown start on either side leaves the field as
    // it was.
    if (st->start_time != AV_NOPTS_VALUE && ctx->start_time != AV_NOPTS_VALUE) {
      const std::int64_t lead = av_rescale_q(st->start_time, st->time_base, AVRational{1, 1000000}) - ctx->start_time;
      f.sound_lead = std::max<std::int64_t>(0, lead);
    }
  }
  if (ctx->duration > 0 && ctx->duration != AV_NOPTS_VALUE)
    f.duration = av_rescale_q(ctx->duration, AV_TIME_BASE_Q, AVRational{1, 1000000});
  avformat_close_input(&ctx);
  return f;
}

// Leaves an empty file on disk that only its owner may read or write, and returns its path;
// removing it is up to the caller. O_EXCL makes the check and the creation one step, so two mixes
// in the same directory can't get the same file.
json::Result<fs::path> create_private_wav(const fs::path& dir, const std::string& stem) {
  const auto seed = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (unsigned n = 0; n < 10000; ++n) {
    fs::path candidate = dir / (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(seed % 1000000 + n) + ".wav");
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    // Only a taken name is worth another try. Any other failure, such as a missing directory,
    // would meet the next name too.
    if (errno != EEXIST) return json::Error{"cannot create " + candidate.string() + ": " + std::strerror(errno)};
  }
  return json::Error{"cannot create a sound file in " + dir.string()};
}

std::optional<std::string> first_missing_file(const MixPlan& plan) {
  for (const MixVoice& v : plan.voices) {
    struct stat st;
    // stat follows links, so a link to a regular file passes, while a directory or a pipe counts
    // as missing.
    if (::stat(v.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return "cannot mix " + v.element_id + ": media file not found: " + v.path;
  }
  return std::nullopt;
}

std::optional<std::string> render_mix(const MixPlan& plan, const std::map<std::string, MediaFacts>& facts,
                                      const std::string& output, const std::atomic<bool>* cancel, MixRoad road) {
  return road == MixRoad::InProcess ? render_mix_in_process(plan, facts, output, cancel)
                                    : render_mix_ffmpeg(plan, facts, output, cancel);
}

std::optional<std::string> render_mix_ffmpeg(const MixPlan& plan, const std::map<std::string, MediaFacts>& facts,
                                             const std::string& output, const std::atomic<bool>* cancel) {
  if (auto missing = first_missing_file(plan)) return missing;
  const MixGraph graph = build_mix_graph(plan, facts);
  // The graph goes through a file: a long scene's graph outgrows one command-line argument.
  auto script = create_private_wav(fs::path(output).parent_path().empty() ? fs::path(".") : fs::path(output).parent_path(),
                                   ".mix-graph");
  if (!script) return script.error();
  // Declared only once the file exists, so each return from here on deletes it, failures and
  // cancelling included.
  struct Remove {
    fs::path p;
    ~Remove() { ::unlink(p.c_str()); }
  } remove_script{*script};
  {
    // The inner block closes the stream before ffmpeg is started and opens the file.
    std::ofstream out(*script, std::ios::binary | std::ios::trunc);
    out << graph.filter;
    // Writes are buffered, so a full disk may show only at the flush; without this check ffmpeg
    // could be given a cut-off graph.
    if (!out.flush()) return "cannot write the mix graph: " + script->string();
  }
  process::SpawnOptions o;
  o.program = video_decode::resolve_tool_path("FFMPEG_PATH", "ffmpeg");
  o.args = mix_command_args(graph, script->string(), output);
  o.die_with_parent = true;  // a killed program leaves no mix writing on
  using End = process::MessagesRun::End;
  auto run = process::run_reading_messages(
      std::move(o),
      {.cancel = cancel, .poll = std::chrono::milliseconds(50), .limit = 64 * 1024, .keep_tail = true});
  // How the run ended is looked at before the exit status, which tells something only when the
  // program ran to its own end.
  if (run.end == End::NotStarted) return "failed to spawn ffmpeg: " + process::os_error_text(run.error);
  if (run.end == End::Cancelled) return std::string("cancelled");
  if (run.end == End::WaitFailed) return "failed to wait for ffmpeg: " + process::os_error_text(run.error);
  std::string& messages = run.messages;
  if (!run.status.success()) {
    while (!messages.empty() && (messages.back() == '\n' || messages.back() == '\r')) messages.pop_back();
    return "ffmpeg mix failed: " + messages;
  }
  return std::nullopt;
}

}  // namespace audio_mix
