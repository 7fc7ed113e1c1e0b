/*
 * Runs an httplib server on its own thread while the test's thread scripts replies and reads the
 * record. Each request passes through answer, which logs it and picks its reply under the mutex,
 * then waits and sends with the mutex released. Replies, counters and the log are shared by both
 * sides and touched only while that mutex is held. The constructor returns once the server is
 * running, so url can be used at once; the destructor stops it and joins the thread.
 */
#pragma once
// A scripted HTTP server on 127.0.0.1 (port 0) for tests: a reply per path (status, headers,
// body, a pause before answering, a pause in the middle of the body, a body cut short), and a
// record of every request that arrived.

#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace http::testing {

struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string content_type = "application/json";
  std::chrono::milliseconds pre_delay{0};
  std::chrono::milliseconds body_delay{0};  // between the first half of the body and the rest
  bool truncate = false;                     // announce the whole length, send half, close
};

struct Seen {
  std::string method, path, body;
  std::multimap<std::string, std::string> headers;
  std::chrono::steady_clock::time_point at;
};

class FakeServer {
 public:
  FakeServer() {
    server_.set_keep_alive_max_count(1);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    server_.Put(".*", handler);
    server_.Delete(".*", handler);
    // Bound before the thread starts, so port_ is set before anything reads it; the wait below
    // holds the constructor until the listen loop runs.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeServer() {
    // stop makes listen_after_bind return; a join before it would wait forever.
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  void on(const std::string& path, Reply r) {
    std::lock_guard<std::mutex> hold(mutex_);
    replies_[path] = {std::move(r)};
  }
  // Replies given in turn; the last one repeats.
  void on_sequence(const std::string& path, std::vector<Reply> rs) {
    // rs needs at least one entry, because answer indexes up to size() - 1.
    std::lock_guard<std::mutex> hold(mutex_);
    replies_[path] = std::move(rs);
  }
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> hold(mutex_);
    return seen_;
  }
  std::size_t count(const std::string& path) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::size_t n = 0;
    for (auto& s : seen_) n += s.path == path;
    return n;
  }

 private:
  void answer(const httplib::Request& req, httplib::Response& res) {
    Reply r;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      Seen s{req.method, req.path, req.body, {}, std::chrono::steady_clock::now()};
      for (auto& [k, v] : req.headers) s.headers.emplace(k, v);
      // Logged before the lookup and any delay, so seen and count include unscripted paths and
      // requests whose client gave up waiting.
      seen_.push_back(std::move(s));
      auto it = replies_.find(req.path);
      if (it == replies_.end()) {
        r.status = 404;
        r.body = "no reply scripted";
      } else {
        std::size_t& next = served_[req.path];
        // With two replies, requests 1, 2 and 3 get entries 0, 1 and 1.
        r = it->second[std::min(next, it->second.size() - 1)];
        ++next;
      }
    }
    if (r.pre_delay.count() > 0) std::this_thread::sleep_for(r.pre_delay);
    res.status = r.status;
    for (auto& [k, v] : r.headers) res.set_header(k, v);
    if (!r.truncate && r.body_delay.count() == 0) {
      res.set_content(r.body, r.content_type);
      return;
    }
    // httplib calls the provider after answer has returned, when r is gone, so the captured
    // pointer keeps the body alive.
    auto body = std::make_shared<std::string>(r.body);
    auto delay = r.body_delay;
    bool truncate = r.truncate;
    res.set_content_provider(body->size(), r.content_type,
                             [body, delay, truncate](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               std::size_t half = body->size() / 2;
                               // A 10-byte body goes out as 5 bytes at offset 0 and 5 at offset 5;
                               // with truncate set, the second call returns false and ends the
                               // reply after 5 of the 10 announced bytes.
                               if (offset < half) {
                                 sink.write(body->data(), half);
                                 return true;
                               }
                               if (truncate) return false;
                               std::this_thread::sleep_for(delay);
                               sink.write(body->data() + offset, body->size() - offset);
                               return true;
                             });
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, std::vector<Reply>> replies_;
  std::map<std::string, std::size_t> served_;
  std::vector<Seen> seen_;
};

// A port on which nothing listens: bound, then closed.
inline int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, which lets the kernel choose a free one; getsockname must read it before the
  // socket is closed.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

}  // namespace http::testing
