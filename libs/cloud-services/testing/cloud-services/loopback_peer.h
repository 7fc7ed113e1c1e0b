/*
 * Runs a small HTTP/1.1 server inside the test process. The constructor binds a free loopback port
 * and starts an accept thread, which gives each connection a thread of its own. That thread reads
 * one request, records it, looks up the reply scripted for its path (404 when there is none),
 * sends it and closes the connection. One mutex guards the handlers, the recorded requests and the
 * list of threads, because tests script and inspect while connections are served. Waits for
 * connections and request bytes wake every 20 ms to look at the stop flag, which lets the
 * destructor join them.
 */
#pragma once
// A stand-in for an outside service on 127.0.0.1 (port 0), on plain sockets so that each request
// is recorded exactly as it arrived: request line, raw query, header lines in order, raw body.
// Replies are scripted per path: status, headers, body, a Content-Length that lies, a body cut
// short, a pause, or a writer of its own for large bodies.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace cloud_services::testing {

struct Seen {
  std::string method, target, path, query;  // query: the raw text after "?" ("" when none)
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order, as sent
  std::string body;
  // The header names in order, without Host (which the client always sends first).
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& [k, v] : headers)
      if (k != "Host") out.push_back(k);
    return out;
  }
  // The first match wins and the name is compared with its case. An absent header and an empty one
  // both give "", so use has() to tell them apart.
  std::string header(const std::string& name) const {
    for (auto& [k, v] : headers)
      if (k == name) return v;
    return "";
  }
  bool has(const std::string& name) const {
    for (auto& [k, v] : headers)
      if (k == name) return true;
    return false;
  }
};

struct Reply {
  Reply(int status = 200, std::vector<std::pair<std::string, std::string>> headers = {}, std::string body = "",
        bool send_length = true, std::size_t cut_after = std::string::npos)
      : status(status), headers(std::move(headers)), body(std::move(body)), send_length(send_length),
        cut_after(cut_after) {}
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is added unless given
  std::string body;
  bool send_length = true;
  // The added Content-Length still counts the whole body: a 200000-byte body cut after 100000
  // promises twice what arrives.
  std::size_t cut_after = std::string::npos;  // close after this many body bytes
  std::chrono::milliseconds pause_before_body{0};
  // Writes the body itself (the length header must then be in headers); answers false to stop.
  std::function<bool(const std::function<bool(const char*, std::size_t)>& write)> stream;
};

class LoopbackPeer {
 public:
  using Handler = std::function<Reply(const Seen&)>;

  LoopbackPeer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Value-initialised, so the port is 0 and bind picks a free one; getsockname below reads back
    // which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 64);
    accept_thread_ = std::thread([this] { accept_loop(); });
  }
  ~LoopbackPeer() {
    // The order matters. Once the accept thread is joined no new connection thread can appear, so
    // the list can be taken. It is joined outside the lock because serve() needs the same mutex to
    // finish.
    stop_ = true;
    accept_thread_.join();
    std::vector<std::thread> ts;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      ts.swap(threads_);
    }
    for (auto& t : ts) t.join();
    ::close(fd_);
  }
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void on(const std::string& path, Reply r) {
    on(path, [r](const Seen&) { return r; });
  }
  void on(const std::string& path, Handler h) {
    std::lock_guard<std::mutex> hold(mutex_);
    handlers_[path] = std::move(h);
  }
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> hold(mutex_);
    return seen_;
  }
  std::optional<Seen> last() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (seen_.empty()) return std::nullopt;
    return seen_.back();
  }

 private:
  void accept_loop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::lock_guard<std::mutex> hold(mutex_);
      // Finished threads stay in the list until the destructor joins them.
      threads_.emplace_back([this, c] {
        serve(c);
        ::close(c);
      });
    }
  }

  // Appends at least one byte and answers true, or answers false on stop, on an error or when the
  // client has closed.
  bool read_some(int c, std::string& buf) {
    while (!stop_) {
      pollfd p{c, POLLIN, 0};
      int r = ::poll(&p, 1, 20);
      if (r == 0) continue;
      if (r < 0) return false;
      char tmp[65536];
      ssize_t n = ::recv(c, tmp, sizeof tmp, 0);
      if (n <= 0) return false;
      buf.append(tmp, static_cast<std::size_t>(n));
      return true;
    }
    return false;
  }

  bool send_all(int c, const char* data, std::size_t n) {
    while (n > 0) {
      if (stop_) return false;
      // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that hung
      // up into an error instead of a SIGPIPE that would end the test process.
      ssize_t k = ::send(c, data, n, MSG_NOSIGNAL);
      if (k <= 0) return false;
      data += k;
      n -= static_cast<std::size_t>(k);
    }
    return true;
  }

  void pause(std::chrono::milliseconds d) {
    auto end = std::chrono::steady_clock::now() + d;
    while (!stop_ && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  void serve(int c) {
    std::string buf;
    std::size_t head_end;
    while ((head_end = buf.find("\r\n\r\n")) == std::string::npos)
      if (!read_some(c, buf)) return;
    Seen s;
    std::string head = buf.substr(0, head_end);
    std::size_t line_end = head.find("\r\n");
    std::string request_line = head.substr(0, line_end);
    // For "GET /a?q=1 HTTP/1.1" the spaces are at 3 and 10, so the target is "/a?q=1", the path
    // "/a" and the query "q=1".
    std::size_t sp1 = request_line.find(' '), sp2 = request_line.rfind(' ');
    s.method = request_line.substr(0, sp1);
    s.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t qm = s.target.find('?');
    s.path = s.target.substr(0, qm);
    s.query = qm == std::string::npos ? "" : s.target.substr(qm + 1);
    std::size_t length = 0;
    // Here at stands on the CRLF before a header line, so the line begins at at + 2. It moves on
    // before the colon check, so a line without a colon is skipped and cannot loop forever.
    for (std::size_t at = line_end; at != std::string::npos && at < head.size();) {
      std::size_t next = head.find("\r\n", at + 2);
      std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
      at = next;
      std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string k = line.substr(0, colon), v = line.substr(colon + 1);
      while (!v.empty() && v[0] == ' ') v.erase(0, 1);
      if (k == "Content-Length") length = std::stoul(v);
      s.headers.emplace_back(k, v);
    }
    // The read that completed the head may already have brought some or all of the body.
    std::string body = buf.substr(head_end + 4);
    while (body.size() < length)
      if (!read_some(c, body)) return;
    s.body = body.substr(0, length);
    Handler h;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      // Recorded before any reply goes out, so a client that has its answer will find its request
      // in last(). The handler is copied out and called without the lock, so it may itself call
      // on() or seen().
      seen_.push_back(s);
      auto it = handlers_.find(s.path);
      if (it != handlers_.end()) h = it->second;
    }
    Reply r = h ? h(s) : Reply{404, {}, "no reply scripted"};
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " Scripted\r\n";
    bool has_length = false;
    for (auto& [k, v] : r.headers) {
      out += k + ": " + v + "\r\n";
      has_length = has_length || k == "Content-Length";
    }
    // A streamed reply gets no length here, as its writer may use chunked encoding or a length of
    // its own.
    if (!has_length && r.send_length && !r.stream) out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (!send_all(c, out.data(), out.size())) return;
    if (r.pause_before_body.count() > 0) pause(r.pause_before_body);
    if (r.stream) {
      r.stream([&](const char* d, std::size_t n) { return send_all(c, d, n); });
      return;
    }
    std::size_t n = std::min(r.body.size(), r.cut_after);
    send_all(c, r.body.data(), n);
    // Ends the connection at once, so the client sees the body stop short of the promised length.
    if (r.cut_after != std::string::npos) ::shutdown(c, SHUT_RDWR);
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread accept_thread_;
  std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::map<std::string, Handler> handlers_;
  std::vector<Seen> seen_;
};

}  // namespace cloud_services::testing
