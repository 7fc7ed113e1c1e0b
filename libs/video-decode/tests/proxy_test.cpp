// Proxy naming, the registry file and the choice between proxy and source.
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "video-decode/proxy.h"
#include "video-decode/proxy_job.h"
#include "media_test_support.h"
#include "test-support/processes_at_once.h"
#include "test-support/saving_process.h"

namespace md = video_decode;
namespace fs = std::filesystem;
using media_test::ScratchDir;

namespace {
md::ProxySpec spec(std::uint32_t le, md::ProxyCodec c, std::optional<std::uint32_t> crf = std::nullopt) {
  return {le, c, crf};
}
// An existing file is truncated and rewritten, which also moves its modification time to now. A
// test that needs a known time must call set_mtime after this, not before.
void write(const fs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// Whole seconds only, for both access and modification time. ASSERT_EQ returns from this helper
// alone: on a failed utime the failure is recorded, but the calling test runs on with the old
// time.
void set_mtime(const fs::path& p, std::int64_t secs) {
  struct utimbuf t{static_cast<time_t>(secs), static_cast<time_t>(secs)};
  ASSERT_EQ(::utime(p.c_str(), &t), 0);
}
}  // namespace

TEST(ProxyNaming, KeysAndNames) {
  const auto h264 = md::default_proxy_spec();
  // The literal digits pin the hash itself. The key is part of the proxy's file name, so a
  // different hash would look for existing proxies under names they do not have.
  EXPECT_EQ(md::proxy_cache_key("/media/clip.mov", 1700000000, h264), "c531fe7e2ae04cd0");
  EXPECT_EQ(md::proxy_file_path("/c", "/media/clip.mov", 1700000000, h264), fs::path("/c/clip.c531fe7e2ae04cd0.mp4"));
  const auto prores = spec(1280, md::ProxyCodec::Prores);
  EXPECT_EQ(md::proxy_cache_key("/media/clip.mov", 1700000000, prores), "d3832d275bb1c325");
  EXPECT_EQ(md::proxy_file_path("/c", "/media/clip.mov", 1700000000, prores).filename(),
            "clip.d3832d275bb1c325.mov");
  // crf absent and 23 are one proxy; for prores crf still tells two specs apart.
  EXPECT_EQ(md::proxy_cache_key("/a.mp4", 5, spec(960, md::ProxyCodec::H264, 23)),
            md::proxy_cache_key("/a.mp4", 5, h264));
  EXPECT_NE(md::proxy_cache_key("/a.mp4", 5, spec(960, md::ProxyCodec::Prores, 18)),
            md::proxy_cache_key("/a.mp4", 5, spec(960, md::ProxyCodec::Prores, 20)));
  // The modification time is signed, and its sign must reach the key: times before 1970 are
  // negative.
  EXPECT_NE(md::proxy_cache_key("/a.mp4", -1, h264), md::proxy_cache_key("/a.mp4", 1, h264));
  // Sixteen digits even when the hash has leading zeros.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(md::proxy_cache_key(std::to_string(i), i, h264).size(), 16u);
}

TEST(ProxyNaming, StemRules) {
  struct Case {
    std::string path;
    std::string file;  // the name's stem part
  } cases[] = {
      {"/m/.hidden", ".hidden"},     {"/m/archive.tar.gz", "archive.tar"}, {"/", "proxy"},
      {"", "proxy"},                 {"/m/..", "proxy"},                   {"clip", "clip"},
      {"/m/dir/", "dir"},            {"/m/a.b.", "a.b"},                   {"/m/\xff\xfe.mp4", "proxy"},
  };
  for (const auto& c : cases) {
    fs::path p = md::proxy_file_path("/cache", c.path, 0, md::default_proxy_spec());
    EXPECT_EQ(p.parent_path(), fs::path("/cache")) << c.path;
    std::string name = p.filename().string();
    // The 21 characters cut off are a dot, sixteen key digits and ".mp4" (1 + 16 + 4). For "clip"
    // the name has 25 characters, which leaves the first 4. The default spec keeps the extension
    // at four characters throughout the table.
    EXPECT_EQ(name.substr(0, name.size() - 21), c.file) << c.path;
  }
}

TEST(ProxyNaming, MtimeOfUnreadableSourceIsZero) {
  // Zero stands for "cannot be read", so the call reports no error. It is also a valid time, the
  // start of 1970, and the two cannot be told apart.
  EXPECT_EQ(md::source_mtime_secs("/no/such/file"), 0);
  ScratchDir d;
  write(d.path() / "a", "x");
  set_mtime(d.path() / "a", 1700000000);
  EXPECT_EQ(md::source_mtime_secs(d.path() / "a"), 1700000000);
}

TEST(ProxyArgs, Lists) {
  auto a = md::build_proxy_ffmpeg_args("/in.mov", "/out.mp4", md::default_proxy_spec());
  // Checked with ASSERT because the lines below index by position; a shorter list would be read
  // past its end. Adding or removing an argument shifts those positions, so they have to be
  // changed together with the count.
  ASSERT_EQ(a.size(), 29u);
  EXPECT_EQ(a.front(), "ffmpeg");
  EXPECT_EQ(a.back(), "/out.mp4");
  EXPECT_EQ(a[6], "/in.mov");
  // The min() terms stop a small source from being enlarged, and "decrease" keeps its shape inside
  // the box. 1920x1080 gets a 960x960 box and becomes 960x540, while 640x360 stays as it is. Even
  // sides are needed for 4:2:0 video.
  EXPECT_EQ(a[8], "scale=w='min(960,iw)':h='min(960,ih)':force_original_aspect_ratio=decrease:force_divisible_by=2");
  // Passthrough keeps each frame with its own timestamp. A constant rate would repeat or drop
  // frames, and a frame of the proxy would no longer match the same frame of the source.
  EXPECT_EQ(a[9], "-fps_mode");
  EXPECT_EQ(a[10], "passthrough");
  // The default spec has no crf, yet the list carries 23. This is why the key treats absent and 23
  // as one for H.264.
  EXPECT_EQ(a[16], "23");
  auto p = md::build_proxy_ffmpeg_args("/in.mov", "/out.mov", spec(1280, md::ProxyCodec::Prores, 12));
  ASSERT_EQ(p.size(), 25u);
  EXPECT_EQ(p[12], "prores_ks");
  EXPECT_EQ(p[22], "pipe:1");
}

// A source with alpha keeps it in its proxy, whichever codec was asked for; VP9's side-data
// alpha is read through libvpx.
TEST(ProxyArgs, ASourceWithAlphaGetsAProxyThatKeepsIt) {
  const std::vector<std::string> keep = {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"};
  // Finds the words as one unbroken run at any position. Order and adjacency count, so an option
  // is matched together with its value, while arguments added elsewhere do not disturb the check.
  auto has = [](const std::vector<std::string>& a, const std::vector<std::string>& run) {
    return std::search(a.begin(), a.end(), run.begin(), run.end()) != a.end();
  };
  const md::PictureAlpha plane{true, ""}, vp9{true, "libvpx-vp9"};
  auto h = md::build_proxy_ffmpeg_args("/in.mov", "/out.mp4", md::default_proxy_spec(), plane);
  EXPECT_TRUE(has(h, keep));
  EXPECT_TRUE(has(h, {"-f", "mov", "-c:a"}));  // the mp4 name holds a QuickTime file
  EXPECT_FALSE(has(h, {"libx264"}));
  // With no decoder named, nothing is put in front of the input, so "-i" stays at index 5 as in
  // the plain list.
  EXPECT_EQ(h[5], "-i");
  EXPECT_EQ(h.back(), "/out.mp4");
  auto p = md::build_proxy_ffmpeg_args("/in.webm", "/out.mov", spec(1280, md::ProxyCodec::Prores, 12), vp9);
  // The position decides the meaning: ffmpeg reads "-c:v" before "-i" as the decoder of that
  // input, and after it as the encoder of the output. Both occur in this list.
  EXPECT_TRUE(has(p, {"-c:v", "libvpx-vp9", "-i", "/in.webm"}));
  EXPECT_TRUE(has(p, keep));
  // A .mov name already makes ffmpeg choose the QuickTime container, so no format is forced.
  EXPECT_FALSE(has(p, {"-f"}));
  // Without alpha the lists stay as they were.
  EXPECT_EQ(md::build_proxy_ffmpeg_args("/in.mov", "/out.mp4", md::default_proxy_spec(), {}),
            md::build_proxy_ffmpeg_args("/in.mov", "/out.mp4", md::default_proxy_spec()));
  EXPECT_TRUE(has(md::build_proxy_ffmpeg_args("/in.mov", "/out.mp4", md::default_proxy_spec()), {"libx264"}));
}

TEST(ProxyArgs, ProgressValuesAndErrors) {
  // The text is a position in microseconds, divided by the duration: 250000 of 1000000 is 0.25.
  // Past the end it stops at 0.999, so a progress line never reports a finished job, and below
  // zero it gives 0. Text that is no number, a number too large for 64 bits, or a zero duration
  // gives no value at all.
  struct Case {
    std::string text;
    std::int64_t duration;
    std::optional<double> want;
  } cases[] = {
      {"500000", 1000000, 0.5},  {"+500000", 1000000, 0.5}, {" 250000 ", 1000000, 0.25},
      {"5000000", 1000000, 0.999}, {"-7", 1000000, 0.0},    {"N/A", 1000000, std::nullopt},
      {"", 1000000, std::nullopt}, {"+-5", 1000000, std::nullopt}, {"10", 0, std::nullopt},
      {"99999999999999999999", 1000000, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(md::proxy_progress_of(c.text, c.duration), c.want) << c.text;
  EXPECT_EQ(md::duration_micros(2.5), 2500000);
  EXPECT_EQ(md::duration_micros(-1), 0);
  EXPECT_EQ(md::duration_micros(std::nan("")), 0);
  // Saturates, because converting a double outside the range of the integer type is undefined in
  // C++.
  EXPECT_EQ(md::duration_micros(1e300), INT64_MAX);
  EXPECT_EQ((md::ProxyError{md::ProxyError::Kind::Io, "failed to finalize proxy: x"}.display()),
            "proxy io error: failed to finalize proxy: x");
  EXPECT_EQ((md::ProxyError{md::ProxyError::Kind::Cancelled, ""}.display()), "proxy generation cancelled");
}

TEST(ProxyRegistry, RoundTripAndDefaults) {
  ScratchDir d;
  // The "sub" directory does not exist yet: the load must take that as a missing file, and the
  // save has to create it.
  fs::path file = d.path() / "sub" / "proxy-registry.json";
  EXPECT_TRUE(md::load_proxy_registry(file).enabled);  // missing: the default
  md::ProxyRegistry r;
  r.enabled = false;
  md::upsert_proxy_entry(r, {"/media/clip.mov", 1700000000, 52428800, "/c/clip.mp4", md::default_proxy_spec(), 9});
  md::upsert_proxy_entry(r, {"/media/b.mov", -3, 1, "/c/b.mov", spec(640, md::ProxyCodec::Prores, 18), 10});
  ASSERT_EQ(md::save_proxy_registry(file, r), std::nullopt);
  std::string text = read(file);
  // These two checks pin member order and indentation as well as values. An absent crf is written
  // as null, not left out.
  EXPECT_NE(text.find("\"version\": 1,\n  \"enabled\": false"), std::string::npos) << text;
  EXPECT_NE(text.find("\"longEdge\": 960,\n        \"codec\": \"h264\",\n        \"crf\": null"), std::string::npos)
      << text;
  auto back = md::load_proxy_registry(file);
  EXPECT_FALSE(back.enabled);
  ASSERT_EQ(back.entries.size(), 2u);
  const auto& b = back.entries.at("/media/b.mov");
  EXPECT_EQ(b.sourceMtimeSecs, -3);
  EXPECT_EQ(b.spec.codec, md::ProxyCodec::Prores);
  EXPECT_EQ(b.spec.crf, 18u);
  EXPECT_EQ(back.entries.at("/media/clip.mov").spec.crf, std::nullopt);
  // Writing what was loaded gives the same bytes, so no field is lost on the way and the entries
  // have a stable order.
  EXPECT_EQ(md::write_proxy_registry(back), text);
}

TEST(ProxyRegistry, FaultyFilesReadAsDefaultAndAreKeptAside) {
  const std::string entry =
      R"({"sourcePath":"/a","sourceMtimeSecs":1,"sourceSize":2,"proxyPath":"/p","spec":{"longEdge":9,"codec":"CODEC"},"createdAtSecs":3})";
  auto with_codec = [&](std::string codec) {
    std::string e = entry;
    e.replace(e.find("CODEC"), 5, codec);
    return R"({"version":1,"enabled":false,"entries":{"/a":)" + e + "}}";
  };
  // Each text breaks one rule: missing members, an unknown codec, bytes that are not UTF-8, no
  // content, a repeated top-level member, text after the document, a negative version. One bad
  // entry spoils the whole file; the others are not rescued.
  const std::string bad[] = {
      "{}",
      with_codec("vp9"),
      "\xff\xfe",
      "",
      "   ",
      R"({"version":1,"version":1,"enabled":false,"entries":{}})",
      R"({"version":1,"enabled":false,"entries":{}} x)",
      R"({"version":-1,"enabled":false,"entries":{}})",
  };
  for (const auto& text : bad) {
    ScratchDir d;
    fs::path file = d.path() / "proxy-registry.json";
    write(file, text);
    auto r = md::load_proxy_registry(file);
    EXPECT_TRUE(r.enabled) << text;
    EXPECT_TRUE(r.entries.empty()) << text;
    std::vector<fs::path> kept;
    // The end of the kept name is not fixed here, so the file is found by its prefix.
    for (const auto& e : fs::directory_iterator(d.path()))
      if (e.path().filename().string().rfind("proxy-registry.json.bad-", 0) == 0) kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 1u) << text;
    EXPECT_EQ(read(kept[0]), text);
    // The file is moved, not copied, so the next load finds none and starts from the default
    // without setting it aside again.
    EXPECT_FALSE(fs::exists(file));
  }
  // The good forms: the array form of a spec without crf, a later member winning, unknown keys.
  ScratchDir d;
  fs::path file = d.path() / "proxy-registry.json";
  // The second "/a" entry names "/z" as its source and is still filed under "/a": the member name
  // is the key, and a mismatch does not make the file faulty.
  write(file, R"({"version":7,"enabled":false,"x":1,"entries":{"/a":)" +
                  std::string(R"({"sourcePath":"/a","sourceMtimeSecs":1,"sourceSize":2,"proxyPath":"/p1","spec":[9,"h264"],"createdAtSecs":3})") +
                  R"(,"/a":{"sourcePath":"/z","sourceMtimeSecs":1,"sourceSize":2,"proxyPath":"/p2","spec":{"longEdge":9,"codec":"prores","crf":null},"createdAtSecs":3}}})");
  auto r = md::load_proxy_registry(file);
  EXPECT_EQ(r.version, 7u);
  EXPECT_FALSE(r.enabled);
  ASSERT_EQ(r.entries.count("/a"), 1u);
  EXPECT_EQ(r.entries.at("/a").proxyPath, "/p2");
  for (const auto& e : fs::directory_iterator(d.path()))
    EXPECT_EQ(e.path().filename().string().find(".bad"), std::string::npos) << e.path();
}

// A second process loads the registry while another saves it: the other's save goes on (its
// temporary file stays); a killed save's leftover goes.
TEST(ProxyRegistry, ALoadLeavesTheSaveOfARunningProcessAlone) {
  ScratchDir d;
  const fs::path file = d.path() / "proxy-registry.json";
  md::ProxyRegistry r;
  md::upsert_proxy_entry(r, {"/media/clip.mov", 1, 2, "/c/clip.mp4", md::default_proxy_spec(), 3});
  ASSERT_EQ(md::save_proxy_registry(file, r), std::nullopt);
  const fs::path killed = file.string() + ".tmp-0123456789abcdef";  // an older program's
  write(killed, "{");
  test_support::SavingProcess saving(file);
  ASSERT_TRUE(fs::exists(saving.temp()));
  // The entry comes from the last finished save; the unfinished temporary file is not read.
  EXPECT_EQ(md::load_proxy_registry(file).entries.size(), 1u);
  EXPECT_TRUE(fs::exists(saving.temp()));
  EXPECT_FALSE(fs::exists(killed));
  saving.end();
  EXPECT_EQ(md::load_proxy_registry(file).entries.size(), 1u);
  EXPECT_FALSE(fs::exists(saving.temp()));
}

TEST(ProxyRegistry, ResolveChoosesProxyOnlyWhileItIsCurrent) {
  ScratchDir d;
  fs::path src = d.path() / "clip.mov", proxy = d.path() / "clip.p.mp4";
  write(src, "source-bytes");
  write(proxy, "proxy");
  set_mtime(src, 1700000000);
  md::ProxyRegistry r;
  // The recorded size of 12 is the length of "source-bytes". Time and size must both match for the
  // proxy to be chosen.
  md::upsert_proxy_entry(r, {src.string(), 1700000000, 12, proxy.string(), md::default_proxy_spec(), 1});
  EXPECT_EQ(md::resolve_proxy_path(r, src, false), proxy);
  EXPECT_EQ(md::resolve_proxy_path(r, src, true), src);
  EXPECT_EQ(md::resolve_media_path(r, d.path() / "other.mov", false), (d.path() / "other.mov").string());
  auto off = r;
  off.enabled = false;
  EXPECT_EQ(md::resolve_proxy_path(off, src, false), src);
  // A changed modification time, then a changed size: the source.
  set_mtime(src, 1700000001);
  EXPECT_EQ(md::resolve_proxy_path(r, src, false), src);
  // Now 19 bytes instead of 12. The time is then put back to the recorded one, so that the size
  // alone is what rejects the proxy.
  write(src, "source-bytes-longer");
  set_mtime(src, 1700000000);
  EXPECT_EQ(md::resolve_proxy_path(r, src, false), src);
  // A source that cannot be read keeps its proxy; a deleted proxy gives the source.
  fs::remove(src);
  EXPECT_EQ(md::resolve_proxy_path(r, src, false), proxy);
  fs::remove(proxy);
  // Both files are gone by now, and the source path is still returned: the result is not a promise
  // that the file exists.
  EXPECT_EQ(md::resolve_proxy_path(r, src, false), src);
}

TEST(ProxyRegistry, SaveFailsWithItsTexts) {
  ScratchDir d;
  write(d.path() / "file", "x");
  // A regular file stands where a directory is needed, so creating the parents fails before
  // anything is written.
  auto e = md::save_proxy_registry(d.path() / "file" / "sub" / "r.json", {});
  ASSERT_TRUE(e);
  EXPECT_EQ(e->rfind("failed to create registry dir: ", 0), 0u) << *e;
  fs::create_directory(d.path() / "dir");
  e = md::save_proxy_registry(d.path() / "dir", {});  // a directory in the way of the rename
  ASSERT_TRUE(e);
  EXPECT_EQ(e->rfind("failed to write proxy registry: ", 0), 0u) << *e;
}

TEST(ProxyRegistry, TwoProcessesRecordingAtOnceLoseNoEntry) {
  ScratchDir d;
  const md::ProxyCache cache(d.path() / "proxies");
  constexpr int kEach = 100;
  const int ok = test_support::run_in_processes_at_once(2, [&](int k) {
    for (int i = 0; i < kEach; ++i) {
      const std::string source = "/media/" + std::to_string(k) + "-" + std::to_string(i) + ".mov";
      md::ProxyEntry e{source, 1700000000, 1, "/c/" + std::to_string(k * kEach + i) + ".mp4", md::default_proxy_spec(), 9};
      // A returned value is an error. The change runs inside change_registry because a separate
      // load and save would let one process overwrite an entry the other had just added. Failures
      // are passed on as false, since a test expectation in another process would not reach this
      // one.
      if (cache.change_registry([&](md::ProxyRegistry& r) { md::upsert_proxy_entry(r, e); })) return false;
    }
    return true;
  });
  ASSERT_EQ(ok, 2) << "a change was refused";
  const auto entries = cache.load_registry().entries.size();
  // Sources carry the process number and never collide, so two processes with 100 changes each
  // must leave exactly 200 entries.
  EXPECT_EQ(entries, 2u * kEach) << 2 * kEach - static_cast<int>(entries) << " acknowledged entries lost";
}
