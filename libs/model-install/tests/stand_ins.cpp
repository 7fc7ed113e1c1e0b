/*
 * Provides loopback HTTP replies and in-memory captures, so that installer code can run without a
 * real service and be checked afterwards. A test registers handlers on a Server, hands its base
 * URL to fast_setup, runs the code under test, then compares the recorded requests, events and
 * lines. Server and Capture are written to from other threads, so each guards its records with its
 * own mutex and hands out copies. The callbacks that a Capture gives away point back to it, so it
 * has to outlive the setup that holds them.
 */
#include "stand_ins.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include "test-support/temp_dir.h"

namespace mi_test {
namespace fs = std::filesystem;

Server::Server() {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    // The handler is copied out under the lock and called after it is released, so a slow reply
    // holds up neither other requests nor a test that reads seen().
    Handler h;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      // Recorded before the lookup, so requests that end in the 404 below count too. The lookup
      // uses path, which has no query; target keeps it.
      seen_.push_back({req.method, req.target, req.path, req.get_header_value("Range"),
                       req.get_header_value("User-Agent"), req.version});
      auto it = handlers_.find(req.path);
      if (it != handlers_.end()) {
        std::size_t& n = served_[req.path];
        // The index stops at the last handler: with two registered, successive requests get 0, 1,
        // 1, 1. The list must hold at least one handler, since size() - 1 is unsigned.
        h = it->second[std::min(n, it->second.size() - 1)];
        ++n;
      }
    }
    if (!h) {
      res.status = 404;
      return;
    }
    // The replies answer ranges themselves; the library's own range handling stays out.
    const_cast<httplib::Request&>(req).ranges.clear();
    h(req, res);
  };
  server_.Get(".*", handler);
  // One request per connection, so a retry comes in on a new connection and is not affected by how
  // the previous reply ended.
  server_.set_keep_alive_max_count(1);
  // Binding comes before the thread starts, so port_ is set before another thread runs and base()
  // is valid once the constructor returns.
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

Server::~Server() {
  // stop() makes listen_after_bind() return; without it the join would wait forever.
  server_.stop();
  thread_.join();
}

void Server::on(const std::string& path, Handler h) { on_sequence(path, {std::move(h)}); }

void Server::on_sequence(const std::string& path, std::vector<Handler> hs) {
  std::lock_guard<std::mutex> hold(mutex_);
  handlers_[path] = std::move(hs);
  // Registering a path again starts its sequence from the first handler, but the requests recorded
  // so far stay in seen_.
  served_[path] = 0;
}

std::vector<Seen> Server::seen() {
  std::lock_guard<std::mutex> hold(mutex_);
  return seen_;
}

std::vector<Seen> Server::seen(const std::string& path) {
  std::vector<Seen> out;
  // The other overload locks and copies. Taking the lock here as well would deadlock, as the mutex
  // is not recursive.
  for (auto& s : seen())
    if (s.path == path) out.push_back(s);
  return out;
}

Server::Handler serve(FileReply r) {
  // Shared, because the content provider reads the body after this handler has returned.
  auto body = std::make_shared<std::string>(std::move(r.body));
  return [body, r](const httplib::Request& req, httplib::Response& res) {
    std::size_t from = 0;
    std::string range = req.get_header_value("Range");
    std::size_t length = body->size();
    if (!r.ignore_range && range.rfind("bytes=", 0) == 0 && range.find('-') != std::string::npos) {
      std::size_t dash = range.find('-');
      from = std::stoull(range.substr(6, dash - 6));
      // For a body of 1500, "bytes=1000-" gives from 1000 and last 1499, so length is 500 and the
      // header reads "bytes 1000-1499/1500".
      std::size_t last = dash + 1 < range.size() ? std::stoull(range.substr(dash + 1)) : body->size() - 1;
      if (from >= body->size()) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(body->size()));
        return;
      }
      last = std::min(last, body->size() - 1);
      length = last - from + 1;
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(last) + "/" +
                                          std::to_string(body->size()));
    } else {
      res.status = 200;
    }
    // The cut counts from the start of this reply, not of the file. The announced length stays the
    // full one, so the client can tell that the body fell short.
    std::size_t cut = r.cut_after ? *r.cut_after : length;
    std::size_t piece = r.piece ? r.piece : length;
    auto delay = r.piece_delay;
    auto provide = [body, from, cut, piece, delay](std::size_t offset, httplib::DataSink& sink) {
      // Returning false makes the library drop the connection. Without a cut this is not reached,
      // as the library stops asking once the announced length is sent.
      if (offset >= cut) return false;
      if (offset > 0 && delay.count() > 0) std::this_thread::sleep_for(delay);
      // The last piece is whatever remains: a cut of 250 with pieces of 100 sends 100, 100 and 50.
      std::size_t n = std::min(piece, cut - offset);
      sink.write(body->data() + from + offset, n);
      return true;
    };
    if (r.no_length) {
      // The chunked provider keeps its own count of body bytes sent. It is shared so that copies
      // of the callback advance the same count.
      auto sent = std::make_shared<std::size_t>(0);
      res.set_chunked_content_provider("application/octet-stream",
                                       [provide, sent, cut, piece](std::size_t, httplib::DataSink& sink) {
                                         if (*sent >= cut) {
                                           // Ends the chunked body in the regular way, so with
                                           // cut_after set the client sees a complete but shorter
                                           // body, not a broken one.
                                           sink.done();
                                           return true;
                                         }
                                         if (!provide(*sent, sink)) return false;
                                         *sent += std::min(piece, cut - *sent);
                                         return true;
                                       });
      return;
    }
    res.set_content_provider(length, "application/octet-stream",
                             [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               return provide(offset, sink);
                             });
  };
}

Server::Handler status(int code, std::vector<std::pair<std::string, std::string>> headers) {
  return [code, headers](const httplib::Request&, httplib::Response& res) {
    res.status = code;
    for (auto& [k, v] : headers) res.set_header(k, v);
  };
}

Server::Handler json(std::string body, int code) {
  return [body, code](const httplib::Request&, httplib::Response& res) {
    res.status = code;
    res.set_content(body, "application/json");
  };
}

RawServer::RawServer(std::string reply) : reply_(std::move(reply)) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd_, 16);
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  // The port was left at 0 for the system to choose; getsockname has put the chosen one into the
  // address.
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 20 ms limit lets the loop look at stop_ again; a blocking accept would keep the
      // destructor waiting for a connection.
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string head;
      char buf[4096];
      // The request head is read up to its blank line before replying, because closing a socket
      // with unread input can reset the connection and lose the reply.
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      // Counted before the reply goes out, so a client that has its answer is already included in
      // requests().
      ++requests_;
      (void)!::write(c, reply_.data(), reply_.size());
      ::shutdown(c, SHUT_RDWR);
      ::close(c);
    }
  });
}

RawServer::~RawServer() {
  stop_ = true;
  // The thread must be gone before the descriptor is closed, or it could poll a number that has
  // since been reused.
  thread_.join();
  ::close(fd_);
}

model_install::Emit Capture::emitter(std::optional<std::string> fail_on) {
  return [this, fail_on](const std::string& name, const std::string& payload) -> std::optional<std::string> {
    std::lock_guard<std::mutex> hold(mutex_);
    // The event is recorded even when the emitter then reports failure for it.
    events_.push_back({name, payload});
    if (fail_on && *fail_on == name) return std::string("window closed");
    return std::nullopt;
  };
}

local_ai::Log Capture::log() {
  return local_ai::Log{[this](std::string_view t) {
                         std::lock_guard<std::mutex> hold(mutex_);
                         // Text is appended as it comes and split only on reading, so a line
                         // written in several parts still comes out as one.
                         out_.append(t);
                       },
                       [this](std::string_view t) {
                         std::lock_guard<std::mutex> hold(mutex_);
                         err_.append(t);
                       }};
}

std::vector<Event> Capture::events() {
  std::lock_guard<std::mutex> hold(mutex_);
  return events_;
}

namespace {
std::vector<std::string> split_lines(const std::string& t) {
  std::vector<std::string> out;
  std::istringstream in(t);
  // A final newline adds no empty line: "a\nb" and "a\nb\n" both give two lines, and empty text
  // gives none.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}
}  // namespace

std::vector<std::string> Capture::out_lines() {
  std::lock_guard<std::mutex> hold(mutex_);
  return split_lines(out_);
}
std::vector<std::string> Capture::err_lines() {
  std::lock_guard<std::mutex> hold(mutex_);
  return split_lines(err_);
}

fs::path temp_dir(const std::string& tag) { return test_support::make_temp_dir("vornelo-" + tag); }

void write_file(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::optional<std::string> read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream s;
  // An empty file yields an empty string; nullopt is kept for a file that cannot be opened.
  s << f.rdbuf();
  return s.str();
}

std::string pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 23, since the low bits of such a generator repeat after short periods. The
    // same seed gives the same bytes, and a shorter pattern is the start of a longer one.
    c = static_cast<char>(x >> 16);
  }
  return s;
}

test_support::Made make_archive(const fs::path& folder, const fs::path& archive) {
  return test_support::run_fixture_tool("tar", {"--zstd", "-cf", archive.string(), "-C", folder.string(), "."});
}

test_support::Made make_bomb(const fs::path& archive, std::uint64_t bytes, unsigned char fill) {
  // The script makes the file's bytes on demand and pipes the tar straight into zstd. Closing the
  // pipe is what lets zstd finish, and its exit status becomes the script's.
  const std::string py =
      "import subprocess, sys, tarfile\n"
      "class Same:\n"
      "  def read(self, n=-1): return bytes([int(sys.argv[3])]) * n\n"
      "z = subprocess.Popen(['zstd', '-q', '-f', '-o', sys.argv[1]], stdin=subprocess.PIPE)\n"
      "t = tarfile.open(fileobj=z.stdin, mode='w|')\n"
      "i = tarfile.TarInfo('weights.bin')\n"
      "i.size = int(sys.argv[2])\n"
      "t.addfile(i, Same())\n"
      "t.close()\n"
      "z.stdin.close()\n"
      "sys.exit(z.wait())\n";
  fs::path script = archive.string() + ".py";
  // This also creates the archive's folder, which zstd needs for its output.
  write_file(script, py);
  auto made = test_support::run_fixture_tool("python3", {script.string(), archive.string(), std::to_string(bytes), std::to_string(fill)});
  fs::remove(script);
  return made;
}

model_install::InstallSetup fast_setup(Capture& c, const std::string& service_base,
                                       const std::optional<fs::path>& home) {
  model_install::InstallSetup s;
  s.emit = c.emitter();
  s.log = c.log();
  // The public hub is never the real one: a closed loopback port unless a test names another.
  s.env = {{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"MODEL_HUB_BASE_URL", "http://127.0.0.1:1"}};
  s.home = home;
  s.service_base = service_base;
  s.timings.second = std::chrono::milliseconds(1);
  return s;
}

}  // namespace mi_test
