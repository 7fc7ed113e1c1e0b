/*
 * Runs the encoder side of an export: it creates the files, feeds frames to ffmpeg from a separate
 * thread, keeps its messages and adds the sound in a second pass. Frames pass through a bounded
 * FrameQueue to the writer thread, which writes them to the pipe and gives the pixel buffers back
 * for reuse. Closing the sender lets the writer drain the queue and close the pipe, which ffmpeg
 * takes as end of input. A failed write drops the receiver instead, and send then answers false.
 */
#include "export-pipeline/encoder_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "export-pipeline/encoder_args.h"
#include "video-decode/tool_location.h"
#include "process/messages_run.h"

namespace fs = std::filesystem;

namespace export_pipeline {

fs::path export_temp_dir() {
  const char* t = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  if (t && *t) return fs::path(t);
  return fs::path("/tmp");
}

namespace {
// The last named component, as a lexical path library sees it: "." steps and trailing
// separators do not count; none for a root or a ".." step.
std::optional<std::string> file_name_of(const fs::path& p) {
  // "/a/b/." gives "b", while "/" and "/a/.." give none.
  std::optional<std::string> last;
  for (const auto& part : p.relative_path()) {
    std::string s = part.string();
    if (s.empty() || s == ".") continue;
    last = s;
  }
  if (!last || *last == "..") return std::nullopt;
  return last;
}

std::string os_text(int err) { return process::os_error_text(err); }
}  // namespace

std::string export_output_stem(const fs::path& output_path) {
  auto name = file_name_of(output_path);
  if (!name) return "export";
  std::string stem = *name;
  auto dot = stem.rfind('.');
  // Only the last extension goes, so "a.b.mp4" becomes "a.b"; a name whose only dot leads, such as
  // ".mp4", is kept whole.
  if (dot != std::string::npos && dot != 0) stem.resize(dot);
  if (!base::valid_utf8(stem)) return "export";
  return stem;
}

// Without sound to add, the encoder writes straight to the output path. With it, the name holds
// the process id and the output's stem; two exports in one process can still share it, which
// create_export_intermediate settles by numbering.
fs::path export_temp_video_path(const fs::path& output_path, const ExportConfig& config) {
  if (!muxes_audio(config)) return output_path;
  return export_temp_dir() / ("vornelo-export-video-" + std::to_string(::getpid()) + "-" +
                              export_output_stem(output_path) + "." + format_extension(config.format));
}

// O_EXCL makes the check and the creation one step, so two exports can never claim the same name.
// If clip.mp4 is taken it tries clip-2.mp4, then clip-3.mp4, and gives up at 10000 or on any other
// error. The caller must use the returned path, not the wanted one.
compositor::Expected<fs::path, ExportError> create_export_intermediate(const fs::path& wanted) {
  const std::string ext = wanted.extension().string();
  const fs::path base = wanted.parent_path() / wanted.stem();
  for (unsigned n = 1;; ++n) {
    fs::path candidate = n == 1 ? wanted : fs::path(base.string() + "-" + std::to_string(n) + ext);
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST || n >= 10000)
      return compositor::Err{ExportError::io("failed to create " + base::utf8_lossy(candidate.string()) + ": " +
                                             os_text(errno))};
  }
}

fs::path partial_output_path(const fs::path& output_path, std::string_view job_id, const ExportConfig& config) {
  std::string name = file_name_of(output_path).value_or("export");
  auto dot = name.rfind('.');
  std::string ext = dot == std::string::npos || dot + 1 == name.size() ? format_extension(config.format)
                                                                       : name.substr(dot + 1);
  fs::path dir = output_path.parent_path();
  // A path without a file name, such as one ending in "..", is itself the folder, and the file is
  // then named after "export".
  if (!file_name_of(output_path)) dir = output_path;
  return dir / (name + "." + std::string(job_id) + ".partial." + ext);
}

std::optional<ExportError> create_partial_output(const fs::path& partial) {
  // A leftover of this same job (an export interrupted by an exit) goes first.
  if (::unlink(partial.c_str()) != 0 && errno != ENOENT) {
    // Creation below reports the problem.
  }
  // O_EXCL fails if the unlink above left something in place, so an old file is never written
  // into.
  int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0)
    return ExportError::io("failed to create " + base::utf8_lossy(partial.string()) + ": " + os_text(errno));
  ::close(fd);
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The frame queue and its writer.

bool FrameQueue::send(ExportFrame& frame) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return receiver_gone_ || frames_.size() < capacity_; });
  // Tested before the move, so on false the frame still belongs to the caller.
  if (receiver_gone_) return false;
  frames_.push_back(std::move(frame));
  // Sender and receiver wait on the same condition variable, so all are woken; a single wake could
  // reach the wrong one.
  changed_.notify_all();
  return true;
}

void FrameQueue::close_sender() {
  std::lock_guard<std::mutex> lock(mutex_);
  sender_closed_ = true;
  changed_.notify_all();
}

std::optional<ExportFrame> FrameQueue::receive() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return sender_closed_ || !frames_.empty(); });
  // Frames queued before the sender closed are still handed out; none means closed and drained.
  if (frames_.empty()) return std::nullopt;
  ExportFrame f = std::move(frames_.front());
  frames_.pop_front();
  changed_.notify_all();
  return f;
}

void FrameQueue::give_back(std::vector<std::uint8_t> pixels) {
  constexpr std::size_t kKept = 2;  // the frame being rendered and the one after it
  std::lock_guard<std::mutex> lock(mutex_);
  if (spent_.size() < kKept) spent_.push_back(std::move(pixels));
}

std::vector<std::uint8_t> FrameQueue::take_spent() {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty result means there is no buffer to reuse and the caller has to allocate one.
  if (spent_.empty()) return {};
  std::vector<std::uint8_t> v = std::move(spent_.back());
  spent_.pop_back();
  return v;
}

void FrameQueue::drop_receiver() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Wakes a sender blocked on a full queue, which would otherwise wait for ever once nobody
  // receives.
  receiver_gone_ = true;
  frames_.clear();
  changed_.notify_all();
}

// Owns fd and closes it on both of its returns. If it throws instead, the thread in FrameWriter
// closes it.
std::optional<ExportError> ffmpeg_frame_writer(FrameQueue& queue, int fd) {
  for (;;) {
    auto frame = queue.receive();
    if (!frame) {
      ::close(fd);
      return std::nullopt;
    }
    const std::uint8_t* p = frame->pixels.data();
    std::size_t left = frame->pixels.size();
    while (left > 0) {
      ssize_t n = ::write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        std::string why = n < 0 ? os_text(errno) : "failed to write whole buffer";
        ::close(fd);
        queue.drop_receiver();
        return ExportError::io("failed to write frame to ffmpeg: " + why);
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    queue.give_back(std::move(frame->pixels));
  }
}

// Written by the thread and read only after it is joined, so it needs no lock.
struct FrameWriter::State {
  std::optional<ExportError> result;
  bool panicked = false;
};

FrameWriter::FrameWriter(std::shared_ptr<FrameQueue> queue, int fd) : state_(std::make_shared<State>()) {
  try {
    thread_ = std::thread([queue, fd, st = state_] {
      // A write to an encoder that has exited must fail with EPIPE, never end the program; the
      // signal such a write raises belongs to this thread and is discarded with it.
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &set, nullptr);
      try {
        st->result = ffmpeg_frame_writer(*queue, fd);
      } catch (...) {
        st->panicked = true;
        ::close(fd);
        queue->drop_receiver();
      }
    });
  } catch (...) {
    ::close(fd);
    // No thread started, so nobody took fd over; it is closed before the failure goes on to the
    // caller.
    throw;
  }
}

// Destroying a thread that is still joinable would end the program. This waits for the writer, so
// the queue's sender must be closed or the pipe broken by then.
FrameWriter::~FrameWriter() {
  if (thread_.joinable()) thread_.join();
}

std::optional<ExportError> FrameWriter::join() {
  if (!joined_) {
    if (thread_.joinable()) thread_.join();
    joined_ = true;
    // Kept, so a second call gives the same answer without joining again.
    result_ = state_->panicked ? std::optional(ExportError::io("ffmpeg writer thread panicked")) : state_->result;
  }
  return result_;
}

// ---------------------------------------------------------------------------------------------
// The encoder's messages.

namespace {
constexpr std::size_t kMessagesKept = 65536;
}  // namespace

std::string read_stderr_tail(int fd) {
  std::string buf;
  (void)process::read_all(fd, buf, kMessagesKept, true);  // a failed read ends the text there
  ::close(fd);
  return base::utf8_lossy(buf);
}

StderrReader::~StderrReader() = default;

std::string StderrReader::join() {
  if (reader_) {
    text_ = base::utf8_lossy(reader_->finish());
    reader_.reset();
  }
  return text_;
}

std::optional<StderrReader> spawn_stderr_reader(int fd, std::string& error) {
  StderrReader r;
  try {
    r.reader_ = std::make_unique<process::BackgroundReader>(fd, kMessagesKept, true);
  } catch (const std::system_error& e) {
    error = e.what();  // the reader has closed the fd
    return std::nullopt;
  }
  return r;
}

// The caller has to close the queue's sender first: the kill frees a writer stuck on a full pipe,
// as its write then fails, but not one waiting in receive, and the join would hang.
AbortOutcome abort_encoder(process::Child& encoder, FrameWriter& writer, std::optional<StderrReader>& reader) {
  // Once a child is reaped its process id may belong to another process, so it is not signalled
  // again.
  if (!encoder.reaped()) encoder.kill(SIGKILL);
  AbortOutcome out;
  out.writer_result = writer.join();
  encoder.close_stdin();
  int err = 0;
  (void)encoder.wait(err);
  // Read last: with the encoder gone its end of the pipe is closed, so the reader reaches the end
  // of the text.
  if (reader) out.messages = reader->join();
  return out;
}

// ---------------------------------------------------------------------------------------------
// The audio mux pass.

std::optional<ExportError> mux_export_audio(const fs::path& output_path, const ExportConfig& config,
                                            const fs::path& video_path) {
  if (!muxes_audio(config)) return std::nullopt;
  const std::string& wav = *config.audioWavPath;
  struct stat st;
  // Checked here so that a missing WAV file gets its own error rather than a general mux failure.
  if (::stat(wav.c_str(), &st) != 0) return ExportError::audio_file_not_found(base::utf8_lossy(wav));
  auto args = build_audio_mux_args(ffmpeg_file_url(video_path.string()), ffmpeg_file_url(wav),
                                   ffmpeg_file_url(output_path.string()), audio_codec_for(config.format));
  process::SpawnOptions o;
  o.program = video_decode::resolve_tool_path("FFMPEG_PATH", "ffmpeg");
  // The first argument is the program's name, which is set separately above.
  o.args.assign(args.begin() + 1, args.end());
  o.die_with_parent = true;
  auto run = process::run_reading_messages(std::move(o));
  if (run.end == process::MessagesRun::End::NotStarted)
    return ExportError::ffmpeg("failed to spawn ffmpeg mux: " + os_text(run.error));
  // A successful exit status is not enough; the messages are also searched for signs of an
  // unfinished file.
  if (run.end != process::MessagesRun::End::Exited || !run.status.success() ||
      ffmpeg_left_the_file_unfinished(run.messages))
    return ExportError::ffmpeg("ffmpeg audio mux failed: " + ffmpeg_message_tail(base::utf8_lossy(run.messages)));
  // The intermediate goes only after a successful mux, and never when it is the output itself. A
  // failed removal does not fail the export.
  if (fs::path(video_path) != fs::path(output_path)) {
    std::error_code ec;
    fs::remove(video_path, ec);
  }
  return std::nullopt;
}

}  // namespace export_pipeline
