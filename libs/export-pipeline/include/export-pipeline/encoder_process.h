#pragma once
// The pieces of the encoder run that both export workers share: file names of the passes, the
// frame queue and its writer thread, the reader of the encoder's messages, the abort routine and
// the audio mux pass.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "export-pipeline/export_config.h"
#include "export-pipeline/export_error.h"
#include "export-pipeline/frame_clock.h"
#include "process/process.h"

namespace export_pipeline {

// The system temporary directory: TMPDIR when set and not empty, else "/tmp".
std::filesystem::path export_temp_dir();

// Where the video pass writes: the output path itself, or, when audio is muxed afterwards, the
// temporary directory joined with "vornelo-export-video-{pid}-{stem}.{format}".
std::filesystem::path export_temp_video_path(const std::filesystem::path& output_path, const ExportConfig& config);
// The stem of the output's file name as that name uses it ("export" when there is none).
std::string export_output_stem(const std::filesystem::path& output_path);

// Creates the intermediate of export_temp_video_path exclusively with mode 0600; when the name
// exists, "…-{stem}-{n}.{format}" with n = 2, 3, … is tried. Answers the path created, or the
// Io error "failed to create {path}: {system text}".
compositor::Expected<std::filesystem::path, ExportError> create_export_intermediate(
    const std::filesystem::path& wanted);

// The file the last pass writes before it is renamed over the output: the output's directory
// joined with "{name}.{jobId}.partial.{ext}".
std::filesystem::path partial_output_path(const std::filesystem::path& output_path, std::string_view job_id,
                                          const ExportConfig& config);
// Removes a leftover at that name, then creates it exclusively (0666 less the umask).
std::optional<ExportError> create_partial_output(const std::filesystem::path& partial);

// A bounded first-in first-out queue of frames between one sender and one receiver. Frames are
// moved, never copied.
class FrameQueue {
 public:
  explicit FrameQueue(std::size_t capacity = 4) : capacity_(capacity) {}
  // Blocks while the queue is full. False, with the frame left in place, once the receiver is
  // gone.
  bool send(ExportFrame& frame);
  // No more frames: the receiver drains what waits and then sees the end.
  void close_sender();
  // The next frame, waiting for one; none when the sender has closed and nothing waits.
  std::optional<ExportFrame> receive();
  // The receiver has stopped: waiting and later sends fail.
  void drop_receiver();
  // The pixels of a frame written out, kept for the sender's next frame: a frame is megabytes,
  // and fresh memory for each would be faulted in and cleared first.
  void give_back(std::vector<std::uint8_t> pixels);
  // A buffer given back, or an empty one.
  std::vector<std::uint8_t> take_spent();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ExportFrame> frames_;
  std::vector<std::vector<std::uint8_t>> spent_;
  std::size_t capacity_;
  bool sender_closed_ = false;
  bool receiver_gone_ = false;
};

// The writer's body: every frame of the queue written whole to the encoder's standard input
// (owned from the start), which it closes at the end. None on success, else Io with
// "failed to write frame to ffmpeg: {}".
std::optional<ExportError> ffmpeg_frame_writer(FrameQueue& queue, int stdin_fd);

// The frame writer thread.
class FrameWriter {
 public:
  // Starts the thread; throws std::system_error when it cannot be started (the fd is then
  // closed).
  FrameWriter(std::shared_ptr<FrameQueue> queue, int stdin_fd);
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;
  ~FrameWriter();
  // Waits for the end and answers the writer's result; a writer that ended abnormally gives Io
  // "ffmpeg writer thread panicked". Later calls give the same result.
  std::optional<ExportError> join();

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
  bool joined_ = false;
  std::optional<ExportError> result_;
};

// The last 64 KiB a pipe delivered, as text (invalid UTF-8 replaced by U+FFFD); closes fd.
std::string read_stderr_tail(int fd);

// The thread that collects the encoder's messages: the last 64 KiB, as read_stderr_tail gives them.
class StderrReader {
 public:
  StderrReader(StderrReader&&) = default;
  StderrReader& operator=(StderrReader&&) = default;
  ~StderrReader();  // waits for the end of the stream
  // Waits for the end of the stream; its text. Later calls give the same text.
  std::string join();

 private:
  friend std::optional<StderrReader> spawn_stderr_reader(int fd, std::string& error);
  StderrReader() = default;
  std::unique_ptr<process::BackgroundReader> reader_;
  std::string text_;
};
// Hands fd to a new thread that reads it as read_stderr_tail does. None, with the fd closed and error set to
// the system's text, when the thread cannot be started.
std::optional<StderrReader> spawn_stderr_reader(int fd, std::string& error);

struct AbortOutcome {
  std::optional<ExportError> writer_result;
  std::string messages;
};
// SIGKILL unless already reaped, join the writer, close standard input, reap, join the reader.
// No thread or process of the encoder is left when it returns. Deletes nothing.
AbortOutcome abort_encoder(process::Child& encoder, FrameWriter& writer, std::optional<StderrReader>& reader);

// The mux pass into output_path when audio is configured; removes the video file afterwards
// unless it is the output itself. AudioFileNotFound or Ffmpeg on failure (the video file stays).
std::optional<ExportError> mux_export_audio(const std::filesystem::path& output_path, const ExportConfig& config,
                                            const std::filesystem::path& video_path);

// Whether the settings mux audio after the video pass.
inline bool muxes_audio(const ExportConfig& c) { return c.exportWithAudio && c.audioWavPath.has_value(); }

}  // namespace export_pipeline
