#pragma once
// The stand-ins the installer tests run against: a scripted HTTP server on 127.0.0.1 (port 0)
// that records each request line, Range header, User-Agent and protocol version, file replies
// that honour "Range: bytes=N-" (or ignore it, cut the body, leave out the length, send it in
// timed pieces), a raw responder for replies no HTTP library would write, and the captures of
// events and lines.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "model-install/setup.h"
#include "test-support/tools.h"

namespace mi_test {

struct Seen {
  std::string method, target, path, range, user_agent, version;
};

class Server {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  Server();
  ~Server();
  void on(const std::string& path, Handler h);
  // Handlers taken in turn for one path; the last repeats.
  void on_sequence(const std::string& path, std::vector<Handler> hs);
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return base() + path; }
  std::vector<Seen> seen();
  std::vector<Seen> seen(const std::string& path);
  std::size_t count(const std::string& path) { return seen(path).size(); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, std::vector<Handler>> handlers_;
  std::map<std::string, std::size_t> served_;
  std::vector<Seen> seen_;
};

struct FileReply {
  std::string body;
  bool ignore_range = false;
  std::optional<std::size_t> cut_after{};  // announce the whole length, send this many bytes, close
  bool no_length = false;                // chunked: no Content-Length
  std::size_t piece = 0;                 // bytes per piece (0: all at once)
  std::chrono::milliseconds piece_delay{0};
};
Server::Handler serve(FileReply r);
Server::Handler status(int code, std::vector<std::pair<std::string, std::string>> headers = {});
Server::Handler json(std::string body, int code = 200);

// Accepts connections and answers each with the same raw bytes; records the request heads.
class RawServer {
 public:
  explicit RawServer(std::string reply);
  ~RawServer();
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::size_t requests() const { return requests_.load(); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::string reply_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> requests_{0};
  std::thread thread_;
};

struct Event {
  std::string name, payload;
  bool operator==(const Event&) const = default;
};

class Capture {
 public:
  model_install::Emit emitter(std::optional<std::string> fail_on = std::nullopt);
  local_ai::Log log();
  std::vector<Event> events();
  std::vector<std::string> out_lines();
  std::vector<std::string> err_lines();

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
  std::string out_, err_;
};

std::filesystem::path temp_dir(const std::string& tag);
void write_file(const std::filesystem::path& p, std::string_view bytes);
std::optional<std::string> read_file(const std::filesystem::path& p);
std::string pattern(std::size_t n, unsigned seed = 1);
// A zstd tar of the folder's contents, made with the system's tar; or why not, naming the tool.
[[nodiscard]] test_support::Made make_archive(const std::filesystem::path& folder, const std::filesystem::path& archive);
// A zstd tar of one file of `bytes` bytes all `fill`, streamed (nothing of its size is written):
// a few hundred bytes a megabyte. zstd writes runs of zeros as holes, other bytes in full.
[[nodiscard]] test_support::Made make_bomb(const std::filesystem::path& archive, std::uint64_t bytes, unsigned char fill = 0);

// A setup whose retry waits are a millisecond, with the capture's emitter and log.
model_install::InstallSetup fast_setup(Capture& c, const std::string& service_base,
                                       const std::optional<std::filesystem::path>& home = std::nullopt);

}  // namespace mi_test
