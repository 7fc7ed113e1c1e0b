// Downloads from a loopback file server into a private folder: the extension rules, refusals
// that write nothing, and transfers that fail leaving no file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cloud-services/media_download.h"
#include "cloud-services/loopback_peer.h"
#include "test-support/temp_dir.h"

namespace fs = std::filesystem;
using namespace cloud_services;
using cloud_services::testing::LoopbackPeer;
using cloud_services::testing::Reply;

namespace {
// A fresh folder, and the names of the files in it.
struct TempDir : test_support::TempDir {
  TempDir() : test_support::TempDir("vornelo-download") {}
  // Subfolders and leftover partial files would be listed too, so an empty answer means that
  // nothing at all was written.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename().string());
    return out;
  }
};
// Limits that let the downloads reach the test's own loopback peer.
DownloadLimits reaching(const LoopbackPeer& peer, DownloadLimits limits = {}) {
  // Downloads refuse loopback addresses unless the port is listed here, so each test must name its
  // own peer's port.
  limits.loopback_ports.push_back(static_cast<std::uint16_t>(peer.port()));
  return limits;
}
// Binary mode keeps the bytes as they are. A file that cannot be opened reads as "".
std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

TEST(MediaDownload, ExtensionRules) {
  // The query is cut off first, so photo.JPEG?x=1.png gives jpeg. The rest after the last dot is
  // lower-cased and stripped of anything but letters and digits: mp4#t becomes mp4t and x-y
  // becomes xy. A six-letter ending such as webpxx is too long and gives "". A bare host is
  // treated like a file name, hence com.
  struct Case {
    std::string url, ext;
  } cases[] = {
      {"https://h/a/photo.JPEG?x=1.png", "jpeg"}, {"https://h/v.mp4", "mp4"},
      {"https://cdn.example.com", "com"},         {"https://h/dir/", ""},
      {"https://h/name", ""},                     {"https://h/a.webpxx", ""},
      {"https://h/a.webp", "webp"},               {"https://h/a.mp4#t", "mp4t"},
      {"https://h/a.m#4", "m4"},                  {"https://h/a.", ""},
      {"https://h/a.x-y", "xy"},                  {"file", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(extension_from_url(c.url), c.ext) << c.url;
  // Used when the address has no extension. Any video type is saved as mp4 and webp as jpg, and an
  // empty or unrecognised type falls back to mp4.
  struct Type {
    std::string ct, ext;
  } types[] = {{"video/webm", "mp4"}, {"audio/mpeg", "mp3"},  {"image/png", "png"}, {"application/x-png", "png"},
               {"image/webp", "jpg"}, {"text/jpeg", "jpg"},   {"x/jpg", "jpg"},     {"Image/png", "png"},
               {"Video/mp4", "mp4"},  {"application/octet-stream", "mp4"},          {"", "mp4"}};
  for (const auto& t : types) EXPECT_EQ(extension_from_content_type(t.ct), t.ext) << t.ct;
  // The header name matches in any case and the first one wins. A value with bytes outside ASCII
  // counts as no type.
  EXPECT_EQ(content_type_of("HTTP/1.1 200 OK\r\ncontent-type: image/png\r\nContent-Type: audio/x\r\n"), "image/png");
  EXPECT_EQ(content_type_of("Content-Type: image/p\xc3\xa9ng\r\n"), "");
  EXPECT_EQ(content_type_of("X: y\r\n"), "");
  // The number is written in lower-case hex without padding.
  EXPECT_EQ(download_file_name(0x1a2b, "png"), "download_1a2b.png");
  EXPECT_EQ(download_file_name(0, "mp4"), "download_0.mp4");
}

TEST(MediaDownload, SavesTheBodyUnderItsName) {
  LoopbackPeer peer;
  TempDir dir;
  std::string bytes(300'000, '\0');
  // The values run through all 256 bytes, zero included, so a copy that stops at a zero byte or
  // alters line ends would show.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  peer.on("/clip", Reply{200, {{"Content-Type", "audio/mpeg"}}, bytes});
  // The first download asks for /go and follows this relative redirect. Neither address has an
  // extension, so .mp3 comes from the type in the final reply.
  peer.on("/go", Reply{302, {{"Location", "/clip"}}, ""});
  // The address has an extension of its own, which beats the video type sent here and is
  // lower-cased to .png.
  peer.on("/photo.PNG", Reply{200, {{"Content-Type", "video/mp4"}}, "png!"});
  peer.on("/empty", Reply{200, {{"Content-Type", "image/webp"}}, ""});

  auto a = download_media(peer.origin() + "/go", dir.path, reaching(peer));
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(fs::path(*a).parent_path(), dir.path);
  std::string name = fs::path(*a).filename().string();
  EXPECT_EQ(name.substr(0, 9), "download_");
  EXPECT_EQ(name.substr(name.size() - 4), ".mp3");
  EXPECT_EQ(slurp(*a), bytes);
  struct stat st;
  ASSERT_EQ(::stat(a->c_str(), &st), 0);
  // The saved file can be read and written by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto b = download_media(peer.origin() + "/photo.PNG?size=2", dir.path, reaching(peer));
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->substr(b->size() - 4), ".png");
  // An empty body is a valid download and yields an empty file.
  auto c = download_media(peer.origin() + "/empty", dir.path, reaching(peer));
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->substr(c->size() - 4), ".jpg");
  EXPECT_EQ(slurp(*c), "");
  // Exactly one file per download, so no temporary file stays behind.
  EXPECT_EQ(dir.files().size(), 3u);
}

TEST(MediaDownload, FailuresLeaveNothing) {
  LoopbackPeer peer;
  TempDir dir;
  std::string big(200'000, 'x');
  peer.on("/missing", Reply{404, {}, "gone"});
  // Content-Length promises 200000 bytes and the connection ends after 100000.
  peer.on("/cut", Reply{200, {}, big, true, 100'000});
  // 3000000000 exceeds 2 GiB (2147483648), so the announced length is enough for the refusal
  // although no body follows.
  peer.on("/huge", Reply{200, {{"Content-Length", "3000000000"}}, ""});
  Reply chunked(200, {{"Transfer-Encoding", "chunked"}});
  chunked.stream = [](const auto& write) {
    // 2710 is hex for 10000, the size of the chunk. Twenty of them make 200000 bytes, and since no
    // length is announced the cap can only take effect while the body arrives.
    std::string chunk = "2710\r\n" + std::string(10'000, 'y') + "\r\n";
    for (int i = 0; i < 20; ++i)
      if (!write(chunk.data(), chunk.size())) return false;
    return write("0\r\n\r\n", 5);
  };
  peer.on("/chunked", chunked);
  Reply stall(200, {{"Content-Length", "10"}});
  // Sends half of the promised 10 bytes and then stays silent for 2.5 seconds, longer than the one
  // second allowed in quick. Shortening the sleep below that limit would test a cut body instead.
  stall.stream = [](const auto& write) {
    write("12345", 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    return false;
  };
  peer.on("/stall", stall);
  peer.on("/to-file", Reply{302, {{"Location", "file:///etc/hostname"}}, ""});

  DownloadLimits small = reaching(peer);
  // Half of what the chunked reply sends, so the transfer passes the cap midway.
  small.max_bytes = 100'000;
  DownloadLimits quick = reaching(peer);
  quick.stall_seconds = 1;
  const DownloadLimits open = reaching(peer);
  // The error is compared only as far as the text given, because the rest can hold a cause worded
  // elsewhere. Cases with default limits have no loopback port allowed.
  struct Case {
    std::string url, error;
    DownloadLimits limits;
  } cases[] = {
      {"file:///etc/hostname", "Download request failed: error sending request for url (file:///etc/hostname)", {}},
      {"ftp://127.0.0.1/x", "Download request failed: ", {}},
      {peer.origin() + "/to-file", "Download request failed: ", open},
      {peer.origin() + "/missing", "Download failed: HTTP 404 Not Found", open},
      {peer.origin() + "/cut", "Failed to read download body: ", open},
      {peer.origin() + "/huge", "Download failed: the file is larger than 2 GiB", open},
      {peer.origin() + "/chunked", "Download failed: the file is larger than 2 GiB", small},
      {peer.origin() + "/stall", "Failed to read download body: ", quick},
      {"http://127.0.0.1:1/x.mp4", "Download request failed: ", {}},
  };
  for (const auto& c : cases) {
    auto r = download_media(c.url, dir.path, c.limits);
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error().substr(0, c.error.size()), c.error) << c.url;
    // Checked after each case, so a leftover is blamed on the address that caused it.
    EXPECT_TRUE(dir.files().empty()) << c.url;
  }
  // The chunked body within the cap arrives whole.
  auto ok = download_media(peer.origin() + "/chunked", dir.path, open);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(fs::file_size(*ok), 200'000u);
  // The target folder is not created on demand; the system's own error text must come through.
  auto missing_dir = download_media(peer.origin() + "/chunked", dir.path / "nope", open);
  EXPECT_FALSE(missing_dir);
  EXPECT_NE(missing_dir.error().find("No such file or directory"), std::string::npos) << missing_dir.error();
}

// Only public addresses are fetched: the machine itself, under any spelling, and a redirect to
// it are refused before a connection is made, except the stand-in the limits name.
TEST(MediaDownload, RefusesLocalAddressesAndRedirectsToThem) {
  LoopbackPeer allowed, local_service;
  TempDir dir;
  const std::string port = std::to_string(local_service.port());
  local_service.on("/health", Reply{200, {{"Content-Type", "application/json"}}, "{\"status\":\"ok\"}"});
  allowed.on("/bounce", Reply{302, {{"Location", local_service.origin() + "/health"}}, ""});
  allowed.on("/bounce-v6", Reply{302, {{"Location", "http://[::1]:" + port + "/health"}}, ""});
  allowed.on("/fine", Reply{200, {}, "bytes"});
  struct Case {
    std::string url, refused_ip;
  } cases[] = {
      {local_service.origin() + "/health", "127.0.0.1"},
      {"http://localhost:" + port + "/health", ""},
      {"http://2130706433:" + port + "/health", "127.0.0.1"},
      {"http://0.0.0.0:" + port + "/health", "0.0.0.0"},
      {"http://[::1]:" + port + "/health", "::1"},
      {allowed.origin() + "/bounce", "127.0.0.1"},
      {allowed.origin() + "/bounce-v6", "::1"},
  };
  for (const auto& c : cases) {
    auto r = download_media(c.url, dir.path, reaching(allowed));
    ASSERT_FALSE(r) << c.url;
    const std::string want = c.refused_ip.empty() ? "Download request failed: refused to connect to "
                                                  : "Download request failed: refused to connect to " + c.refused_ip +
                                                        ": not a public address";
    EXPECT_EQ(r.error().substr(0, want.size()), want) << c.url;
    EXPECT_TRUE(dir.files().empty()) << c.url;
  }
  // No request reached the second peer, not even through a redirect.
  EXPECT_EQ(local_service.seen().size(), 0u);
  // Without the allowance the stand-in itself is refused too.
  auto own = download_media(allowed.origin() + "/fine", dir.path);
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error(), "Download request failed: refused to connect to 127.0.0.1: not a public address");
  auto fine = download_media(allowed.origin() + "/fine", dir.path, reaching(allowed));
  ASSERT_TRUE(fine) << fine.error();
}
