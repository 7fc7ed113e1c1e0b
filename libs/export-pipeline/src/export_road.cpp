#include "export-pipeline/export_road.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>
#include <thread>

#include "audio-mix/mix_render.h"
#include "base/text.h"
#include "export-pipeline/encoder_args.h"
#include "export-pipeline/encoder_process.h"
#include "export-pipeline/export_preflight.h"
#include "export-pipeline/frame_failures.h"
#include "export-pipeline/render_lanes.h"
#include "video-decode/tool_location.h"
#include "process/process.h"

namespace fs = std::filesystem;

namespace export_pipeline {

namespace {
using Outcome = compositor::Expected<std::uint64_t, ExportError>;
Outcome fail(ExportError e) { return compositor::Err{std::move(e)}; }

void log_line(const std::string& line) { std::cerr << "[export] " + line + "\n" << std::flush; }

// Removes the partial file unless the run handed it over to the output.
struct PartialFile {
  fs::path path;
  bool armed = false;
  ~PartialFile() {
    if (armed) ::unlink(path.c_str());
  }
};

// Renders a frame, or the solid fallback and why; the failures are counted in frame order.
struct FrameSource {
  const ExportRoadInput& input;
  const project_model::Project& project;
  std::uint32_t fallback_color;
  EncoderInput pixel_input;  // what the encoder reads, which every frame comes in
  std::string init_failure;  // why there is no renderer
  FrameFailures failures;

  LaneFrame render(ExportRenderer* renderer, std::int64_t t, std::vector<std::uint8_t>* spare,
                   const std::function<void()>* prepared) const {
    const ExportConfig& c = input.config;
    if (!renderer) return {solid_frame(c, fallback_color, pixel_input), compositor::FrameFailure(init_failure)};
    compositor::FrameResult<ExportFrame> r = compositor::Err{std::string()};
    try {
      ExportFrameRequest request{project, input.scene_id, t, input.media_paths, c.width, c.height, spare};
      request.prepared = prepared;
      request.input = pixel_input;
      r = renderer->render_frame(request);
    } catch (const std::exception& e) {
      r = compositor::Err{std::string(e.what())};
    }
    if (!r) {
      log_line("compositor render failed, using solid-color fallback: " + r.error().text);
      return {solid_frame(c, fallback_color, pixel_input), std::move(r).error()};
    }
    if (r->width != c.width || r->height != c.height) {
      std::string sizes = std::to_string(r->width) + "x" + std::to_string(r->height) + " vs " +
                          std::to_string(c.width) + "x" + std::to_string(c.height);
      log_line("frame size mismatch (" + sizes + "), using solid-color fallback");
      return {solid_frame(c, fallback_color, pixel_input), compositor::FrameFailure("frame size mismatch (" + sizes + ")")};
    }
    return {std::move(*r), std::nullopt};
  }

  ExportFrame take(LaneFrame f) {
    failures.note(f.failure);
    return std::move(f.frame);
  }
};

// The scene's own sound, mixed on a thread of its own while the frames render, into a private
// file that is removed at the end whatever happens.
struct SceneSound {
  std::filesystem::path wav;
  std::thread mixer;
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  std::optional<std::string> error;  // read only once done

  ~SceneSound() {
    stop.store(true);
    if (mixer.joinable()) mixer.join();
    if (!wav.empty()) ::unlink(wav.c_str());
  }
  bool failed() const { return done.load() && error.has_value(); }
  std::optional<std::string> finish() {
    if (mixer.joinable()) mixer.join();
    return error;
  }
};

// Kill and reap the encoder, and take the reader's text.
std::string stop_encoder(process::Child& encoder, std::optional<StderrReader>& reader) {
  encoder.kill(SIGKILL);
  int err = 0;
  (void)encoder.wait(err);
  return reader ? reader->join() : std::string();
}
}  // namespace

Outcome run_export_road(const ExportRoadInput& input, const ExportRendererFactory& renderer_factory,
                        const CancelProbe& is_canceled, const ProgressReport& report) {
  const ExportConfig& config = input.config;

  // 1. The project, read from a copy of the interface's document.
  auto typed = project_model::deserialize_project(json::Value(input.project));
  if (!typed) return fail(ExportError::unsupported_config("invalid project: " + typed.error()));
  // 2. The fallback colour.
  const std::uint32_t fallback_color = project_fallback_color(*typed);

  // 3. The renderer of this run, built on this thread.
  std::unique_ptr<ExportRenderer> renderer;
  std::string init_failure;
  {
    compositor::Expected<std::unique_ptr<ExportRenderer>, std::string> built =
        compositor::Err{std::string("no renderer")};
    try {
      if (renderer_factory) built = renderer_factory();
    } catch (const std::exception& e) {
      built = compositor::Err{std::string("failed to initialize GPU: ") + e.what()};
    }
    if (built && *built) {
      renderer = std::move(*built);
    } else {
      init_failure = built ? std::string("failed to initialize GPU: no renderer") : built.error();
      log_line("GPU init failed, using solid-color fallback: " + init_failure);
    }
  }
  // 4. The render context. Frames from a renderer that can make them come as the encoder's own
  // planes; from any other, or as solid fallbacks for want of one, as RGBA.
  const EncoderInput pixel_input =
      renderer && renderer->renders_yuv420p() ? encoder_input(config) : EncoderInput::Rgba;
  FrameSource source{input, *typed, fallback_color, pixel_input, init_failure, {}};
  if (!renderer) source.failures.first = init_failure;

  // 5. The settings.
  if (auto bad = validate_export_codecs(config)) return fail(ExportError::unsupported_config(*bad));
  // 6. The frame times.
  auto all_times = export_frame_times(*typed, input.scene_id, config.fps.numerator, config.fps.denominator);
  if (!all_times) return fail(all_times.error());
  const std::vector<std::int64_t> times = select_frame_times(*all_times, std::nullopt, std::nullopt);
  const std::uint64_t frame_total = times.size();
  // What would fail only after the whole render fails now, before the first frame.
  if (auto bad = check_export_inputs(input, *typed)) return fail(*bad);
  // 7.
  report(RenderProgress::started(frame_total));

  // 8. The files: the last pass writes a partial file beside the output; the video pass of an
  // export with audio writes a private intermediate in the temporary directory.
  // An export with sound and no file to replace it carries the scene's own mix (formats
  // without a sound track have nothing to carry).
  ExportConfig mux_config = config;
  SceneSound sound;
  if (config.exportWithAudio && !config.audioWavPath && audio_codec_for(config.format)) {
    auto wav = audio_mix::create_private_wav(export_temp_dir(), "vornelo-export-sound");
    if (!wav) return fail(ExportError::io(wav.error()));
    sound.wav = *wav;
    mux_config.audioWavPath = wav->string();
    try {
      sound.mixer = std::thread([&sound, &typed, &input] {
        auto r = audio_mix::mix_scene_to_file(*typed, input.scene_id, input.media_paths, sound.wav.string(),
                                              &sound.stop);
        if (!r) sound.error = r.error();
        sound.done.store(true);
      });
    } catch (const std::system_error& e) {
      return fail(ExportError::io(std::string("failed to start the sound mix: ") + e.what()));
    }
  }

  const fs::path output(input.output_path);
  PartialFile partial{partial_output_path(output, input.job_id, config)};
  if (auto e = create_partial_output(partial.path)) return fail(*e);
  partial.armed = true;
  fs::path video_path = partial.path;
  // The intermediate of a run with sound goes whatever ends the run (the mux removes it too).
  PartialFile intermediate;
  if (muxes_audio(mux_config)) {
    auto made = create_export_intermediate(export_temp_video_path(output, mux_config));
    if (!made) return fail(made.error());
    video_path = *made;
    intermediate.path = video_path;
    intermediate.armed = true;
  }
  const std::vector<std::string> args = build_ffmpeg_args(config, ffmpeg_file_url(video_path.string()), pixel_input);

  // 9. The encoder.
  process::SpawnOptions o;
  o.program = video_decode::resolve_tool_path("FFMPEG_PATH", "ffmpeg");
  o.args.assign(args.begin() + 1, args.end());
  o.in = process::Stdio::Pipe;
  o.out = process::Stdio::Null;
  o.err = process::Stdio::Pipe;
  o.die_with_parent = true;  // a killed program leaves no encoder writing on
  int spawn_error = 0;
  auto encoder = process::Child::spawn(o, spawn_error);
  if (!encoder) return fail(ExportError::ffmpeg("failed to spawn ffmpeg: " + process::os_error_text(spawn_error)));
  if (encoder->stdin_fd() < 0) {
    encoder->terminate();
    return fail(ExportError::ffmpeg("ffmpeg stdin pipe unavailable"));
  }
  // 10. The reader of its messages.
  std::optional<StderrReader> reader;
  if (encoder->stderr_fd() >= 0) {
    std::string why;
    reader = spawn_stderr_reader(encoder->take_stderr(), why);
    if (!reader) {
      encoder->terminate();
      return fail(ExportError::io("failed to start ffmpeg stderr reader: " + why));
    }
  }
  // 11. The frame queue and its writer, which owns the encoder's standard input from now on.
  auto queue = std::make_shared<FrameQueue>(4);
  std::optional<FrameWriter> writer;
  {
    int in = ::fcntl(encoder->stdin_fd(), F_DUPFD_CLOEXEC, 0);
    const int dup_error = errno;
    // A frame is megabytes: a larger pipe lets each write hand over more of it at once (best
    // effort; the system's limit may refuse).
    if (in >= 0) (void)::fcntl(in, F_SETPIPE_SZ, 1 << 20);
    encoder->close_stdin();
    if (in < 0) {
      stop_encoder(*encoder, reader);
      return fail(ExportError::io("failed to start ffmpeg frame writer: " + process::os_error_text(dup_error)));
    }
    try {
      writer.emplace(queue, in);
    } catch (const std::system_error& e) {
      stop_encoder(*encoder, reader);
      return fail(ExportError::io(std::string("failed to start ffmpeg frame writer: ") + e.what()));
    }
  }

  // 12. The frames, from this thread's renderer, or from lanes of renderers working ahead when
  // the renderer can run beside others of its kind.
  std::optional<RenderLanes> lanes;
  const std::uint32_t lane_count = renderer ? std::clamp<std::uint32_t>(renderer->render_lanes(), 1, 4) : 1;
  if (lane_count > 1 && frame_total > 1) {
    try {
      lanes.emplace(std::move(renderer), lane_count, renderer_factory, frame_total,
                    [&source, &times](ExportRenderer& r, std::size_t i, std::vector<std::uint8_t>* spare,
                                      const std::function<void()>& prepared) {
                      return source.render(&r, times[i], spare, &prepared);
                    });
    } catch (const std::system_error& e) {
      queue->close_sender();
      abort_encoder(*encoder, *writer, reader);
      return fail(ExportError::io(std::string("failed to start the render lanes: ") + e.what()));
    }
  }
  for (std::uint64_t i = 0; i < frame_total; ++i) {
    const std::int64_t t = times[i];
    if (is_canceled()) {
      queue->close_sender();
      abort_encoder(*encoder, *writer, reader);
      report(RenderProgress::canceled());
      return fail(ExportError::cancelled());
    }
    if (sound.failed()) {
      queue->close_sender();
      abort_encoder(*encoder, *writer, reader);
      report(RenderProgress::failed(*sound.error));
      return fail(ExportError::io(*sound.error));
    }
    std::vector<std::uint8_t> spare = queue->take_spent();
    ExportFrame frame = lanes ? source.take(lanes->next(std::move(spare)))
                              : source.take(source.render(renderer.get(), t, &spare, nullptr));
    if (source.failures.stop) {
      queue->close_sender();
      abort_encoder(*encoder, *writer, reader);
      return fail(ExportError::render_stopped(i + 1, frame_total, *source.failures.stop));
    }
    const std::uint64_t expected = encoder_frame_bytes(pixel_input, config.width, config.height);
    if (frame.pixels.size() != expected || frame.input != pixel_input) {
      queue->close_sender();
      abort_encoder(*encoder, *writer, reader);
      return fail(ExportError::frame_size_mismatch(expected, frame.pixels.size()));
    }
    if (!queue->send(frame)) {
      AbortOutcome a = abort_encoder(*encoder, *writer, reader);
      ExportError e = a.writer_result ? *a.writer_result
                                      : ExportError::ffmpeg("ffmpeg exited before all frames were written");
      return fail(attach_ffmpeg_stderr(std::move(e), a.messages));
    }
    report(RenderProgress::frame(i, frame_total, t, static_cast<double>(i + 1) / static_cast<double>(frame_total)));
  }

  // 13. The end of the input; the writer closes the encoder's standard input.
  queue->close_sender();
  if (auto e = writer->join()) return fail(attach_ffmpeg_stderr(*e, stop_encoder(*encoder, reader)));
  if (is_canceled()) {
    stop_encoder(*encoder, reader);
    report(RenderProgress::canceled());
    return fail(ExportError::cancelled());
  }
  // 14. The encoder's end.
  int wait_error = 0;
  auto status = encoder->wait(wait_error);
  if (!status) {
    // Ended first, so that the reader sees the end of its pipe.
    encoder->terminate();
    return fail(ExportError::ffmpeg("failed to wait for ffmpeg: " + process::os_error_text(wait_error)));
  }
  std::string messages = reader ? reader->join() : std::string();
  if (!status->success() || ffmpeg_left_the_file_unfinished(messages)) {
    log_line("ffmpeg failed: " + trim_unicode_space(messages));
    std::string tail = ffmpeg_message_tail(messages);
    report(RenderProgress::failed(tail));
    return fail(ExportError::ffmpeg(tail));
  }
  // 15. The audio, then the finished file under its own name. A file with fallback frames does
  // not show the project, so it never takes the output's name.
  if (source.failures.fallbacks > 0) {
    if (video_path != partial.path) ::unlink(video_path.c_str());
    return fail(ExportError::render_failed(source.failures.fallbacks, frame_total, source.failures.first));
  }
  if (auto e = sound.finish()) {
    report(RenderProgress::failed(*e));
    return fail(ExportError::io(*e));
  }
  if (auto e = mux_export_audio(partial.path, mux_config, video_path)) return fail(*e);
  std::error_code ec;
  fs::rename(partial.path, output, ec);
  if (ec)
    return fail(ExportError::io("failed to rename " + base::utf8_lossy(partial.path.string()) + " to " +
                                base::utf8_lossy(output.string()) + ": " + process::os_error_text(ec.value())));
  partial.armed = false;
  struct stat st;
  if (::stat(output.c_str(), &st) != 0) return fail(ExportError::io(process::os_error_text(errno)));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  report(RenderProgress::done(size));
  return size;
}

}  // namespace export_pipeline
