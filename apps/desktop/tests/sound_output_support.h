#pragma once
// A sound output for the window tests: a PulseAudio server of the test's own with one null sink
// (it plays at its nominal rate on the system clock and discards), and a recorder of what that
// sink plays, through its monitor. Every block the recorder reads is stamped with the wall clock
// on arrival, so a sample's time can be put on the page's clock: a sample is never read before
// it was played, so the earliest arrival over its nominal place bounds when recording began.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "process/process.h"

namespace sound_test {

inline double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class SinkRecorder {
 public:
  static constexpr int kRate = 48000;

  // The server in dir (its socket, home and runtime folders there); none when it would not start.
  static std::unique_ptr<SinkRecorder> start(const std::filesystem::path& dir, std::string& why) {
    std::unique_ptr<SinkRecorder> r(new SinkRecorder);
    std::filesystem::create_directories(dir / "home");
    std::filesystem::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
    r->socket_ = (dir / "native").string();
    r->env_ = {"HOME=" + (dir / "home").string(), "XDG_RUNTIME_DIR=" + (dir / "run").string(),
               "PULSE_SERVER=unix:" + r->socket_, std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin")};
    process::SpawnOptions o;
    o.program = "pulseaudio";
    // No default script (no hardware to look for), one null sink at the page's rate, the socket
    // open to this user's clients only by its folder.
    o.args = {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
              "--log-target=stderr", "--load=module-null-sink sink_name=vornelo_test rate=48000 channels=2",
              "--load=module-native-protocol-unix socket=" + r->socket_ + " auth-anonymous=1"};
    o.env = r->env_;
    o.err = process::Stdio::Null;
    o.die_with_parent = true;
    int err = 0;
    auto server = process::Child::spawn(o, err);
    if (!server) {
      why = "pulseaudio did not start: " + process::os_error_text(err);
      return nullptr;
    }
    r->server_.emplace(std::move(*server));
    struct stat st;
    for (int i = 0; i < 200 && ::stat(r->socket_.c_str(), &st) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (::stat(r->socket_.c_str(), &st) != 0) {
      why = "pulseaudio made no socket";
      return nullptr;
    }
    process::SpawnOptions rec;
    rec.program = "parec";
    rec.args = {"--device=vornelo_test.monitor", "--rate=48000", "--channels=1", "--format=s16le", "--raw",
                "--latency-msec=5"};
    rec.env = r->env_;
    rec.out = process::Stdio::Pipe;
    rec.die_with_parent = true;
    auto recorder = process::Child::spawn(rec, err);
    if (!recorder) {
      why = "parec did not start: " + process::os_error_text(err);
      return nullptr;
    }
    r->recorder_.emplace(std::move(*recorder));
    r->reader_ = std::thread([p = r.get()] { p->read_loop(); });
    return r;
  }

  ~SinkRecorder() {
    if (recorder_) recorder_->kill(SIGKILL);
    if (reader_.joinable()) reader_.join();
    if (server_) server_->kill(SIGTERM);
  }

  // What a client of this server needs in its environment.
  std::string server_env() const { return "PULSE_SERVER=unix:" + socket_; }

  struct Recording {
    std::vector<float> samples;  // the monitor's mono sum, from the recorder's start
    double start_wall_ms = 0;    // the wall clock at sample 0, at the latest
  };
  Recording take() {
    std::lock_guard<std::mutex> lock(mutex_);
    Recording out;
    out.samples.reserve(samples_.size());
    for (std::int16_t v : samples_) out.samples.push_back(static_cast<float>(v) / 32768.0f);
    out.start_wall_ms = earliest_;
    return out;
  }

 private:
  SinkRecorder() = default;
  void read_loop() {
    const int fd = recorder_->stdout_fd();
    std::vector<char> buf(4096);
    std::size_t odd = 0;
    char carry = 0;
    for (;;) {
      const ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      const double now = wall_ms();
      std::lock_guard<std::mutex> lock(mutex_);
      std::size_t i = 0;
      if (odd) {
        samples_.push_back(static_cast<std::int16_t>((static_cast<unsigned char>(carry)) |
                                                     (static_cast<unsigned char>(buf[0]) << 8)));
        i = 1;
        odd = 0;
      }
      for (; i + 1 < static_cast<std::size_t>(n); i += 2)
        samples_.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(buf[i]) |
                                                     (static_cast<unsigned char>(buf[i + 1]) << 8)));
      if (i < static_cast<std::size_t>(n)) {
        carry = buf[i];
        odd = 1;
      }
      // Every sample read so far was played by now.
      const double begun = now - static_cast<double>(samples_.size()) * 1000.0 / kRate;
      earliest_ = std::min(earliest_, begun);
    }
  }

  std::string socket_;
  std::vector<std::string> env_;
  std::optional<process::Child> server_, recorder_;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<std::int16_t> samples_;
  double earliest_ = 1e300;
};

// Where each click begins: the first sample above `threshold` after at least `quiet` seconds
// below it.
inline std::vector<std::size_t> click_onsets(const std::vector<float>& s, float threshold, double quiet) {
  std::vector<std::size_t> out;
  const std::size_t gap = static_cast<std::size_t>(quiet * SinkRecorder::kRate);
  std::size_t last_loud = 0;
  bool any = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (std::fabs(s[i]) < threshold) continue;
    if (!any || i - last_loud >= gap) out.push_back(i);
    any = true;
    last_loud = i;
  }
  return out;
}

}  // namespace sound_test
