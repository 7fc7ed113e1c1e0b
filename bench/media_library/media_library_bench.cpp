// The media library's commands through the command table, each against a peer doing the same
// work with common tools: nlohmann::json for the index, find(1) for the scan, grep(1) for the
// asset index search.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "desktop/dirs.h"
#include "desktop/headless.h"
#include "media-library/vlm_index.h"
#include "media-library/media_storage.h"

namespace fs = std::filesystem;
namespace ml = media_library;

namespace {
// Scratch home folder with a headless app on it, so a benchmark can write projects freely. The
// destructor body deletes the folder while the app still exists, since members are destroyed only
// after it.
struct Home {
  fs::path root;
  desktop::HeadlessApp h;
  Home() {
    char tmpl[] = "/tmp/media-bench-XXXXXX";
    // mkdtemp writes the unique name over the X's, so the template must be a writable array.
    root = mkdtemp(tmpl);
    desktop::Env env;
    // HOME and TMPDIR both point into the scratch folder, so what the app puts under them is
    // deleted with it.
    env.vars["HOME"] = root.string();
    env.vars["TMPDIR"] = root.string();
    env.vars["PATH"] = "/usr/bin:/bin";
    h = desktop::make_headless_app(env);
    // Without a buffer std::cout drops what setup prints, keeping it out of the benchmark report.
    // Putting the old buffer back also clears the error state that the null buffer set.
    std::streambuf* old = std::cout.rdbuf(nullptr);
    desktop::setup_headless(h.app);
    std::cout.rdbuf(old);
  }
  ~Home() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the process.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path data() const { return *desktop::app_data_dir(h.app->env); }
  // Seeded files go here so that commands given the same projectId work on them.
  fs::path media(const std::string& p) const { return data() / "projects" / p / "media"; }
};

// Repeatable ids in UUID form: the low 32 bits of n fill the first group and n itself the last, so
// 255 gives 000000ff-0000-4000-8000-0000000000ff. Different n give different ids.
std::string uuid(long n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%08lx-0000-4000-8000-%012lx", n & 0xffffffffl, n);
  return buf;
}

// Builds an index of n video entries in memory, each stored under its own id. localPath names a
// file in dir, but no such file is written.
ml::MediaManifest index_of(const fs::path& dir, long n) {
  ml::MediaManifest m;
  for (long i = 0; i < n; ++i) {
    ml::MediaManifestEntry e;
    e.id = uuid(i);
    e.name = "Clip number " + std::to_string(i) + ".mp4";
    e.type = "video";
    e.size = 123456 + i;
    e.lastModified = 1733142000123 + i;
    e.mimeType = "video/mp4";
    e.width = 1920;
    e.height = 1080;
    e.duration = 12.5;
    e.fps = 29.97;
    e.hasAudio = true;
    e.localPath = (dir / (e.id + ".mp4")).string();
    m.assets[e.id] = e;
  }
  return m;
}

// JSON text of n byte values counting up and wrapping after 255: 3 gives [0,1,2] and 0 gives [].
std::string bytes_json(std::size_t n) {
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(i % 256);
  return s + "]";
}

// Replaces a file whole: write a sibling, sync it, then rename it over the target. Syncing before
// the rename matters, or a crash could leave the final name on data that never reached the disk.
void write_atomic_plain(const fs::path& path, const std::string& text) {
  fs::path tmp = path;
  // The sibling is in the target's own folder because rename cannot cross filesystems.
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (::write(fd, text.data(), text.size()) < 0) std::abort();
  ::fsync(fd);
  ::close(fd);
  ::rename(tmp.c_str(), path.c_str());
  // The rename is an entry in the folder, so the folder needs its own sync to make it last.
  int d = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
  ::fsync(d);
  ::close(d);
}

// A file that cannot be opened gives an empty string, on which the callers' JSON parse throws.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Times one import into an index that starts with n entries and gains one per iteration.
void BM_Import(benchmark::State& state) {
  Home home;
  long n = state.range(0);
  ml::save_media_manifest(home.media("p"), index_of(home.media("p"), n));
  // Built once outside the loop, since only the id changes. It begins with the quote that closes
  // the assetId value.
  std::string tail = R"(","fileName":"clip.mp4","mimeType":"video/mp4","bytes":)" + bytes_json(4096) + "}";
  // 16,777,216 lies far above the largest seeded number, 9,999, so each import adds a new entry
  // and replaces none.
  long next = 1 << 24;
  for (auto _ : state) {
    std::string args = R"({"projectId":"p","assetId":")" + uuid(next++) + tail;
    auto a = desktop::call_command(home.h.app, "save_project_media_file", args);
    if (!a.ok()) state.SkipWithError(a.body.c_str());
  }
}
BENCHMARK(BM_Import)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The peer parses and rewrites the whole index for each file, so its cost grows with n.
void BM_ImportPeer(benchmark::State& state) {
  Home home;
  long n = state.range(0);
  fs::path dir = home.media("p");
  ml::save_media_manifest(dir, index_of(dir, n));
  std::string bytes(4096, 'x');
  long next = 1 << 24;
  for (auto _ : state) {
    std::string id = uuid(next++);
    // Media file first, index second: a stop between the two leaves an unlisted file, not an entry
    // without its file.
    write_atomic_plain(dir / (id + ".mp4"), bytes);
    auto j = nlohmann::json::parse(slurp(dir / "media-index.json"));
    j["assets"][id] = {{"id", id}, {"name", "clip.mp4"}, {"type", "video"}, {"size", 4096},
                       {"lastModified", 1}, {"mimeType", "video/mp4"}, {"localPath", (dir / (id + ".mp4")).string()}};
    write_atomic_plain(dir / "media-index.json", j.dump(2));
  }
}
BENCHMARK(BM_ImportPeer)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Importing 10,000 files one after the other into a new project.
void BM_Import10000Total(benchmark::State& state) {
  // Home is made and deleted inside the timed loop, so app setup and folder removal count in the
  // total. Each pass has to start from an empty project.
  for (auto _ : state) {
    Home home;
    std::string tail = R"(","fileName":"clip.mp4","mimeType":"video/mp4","bytes":)" + bytes_json(4096) + "}";
    for (long i = 0; i < 10000; ++i) {
      auto a = desktop::call_command(home.h.app, "save_project_media_file",
                                     R"({"projectId":"p","assetId":")" + uuid(i) + tail);
      if (!a.ok()) state.SkipWithError(a.body.c_str());
    }
  }
}
BENCHMARK(BM_Import10000Total)->Iterations(1)->Unit(benchmark::kSecond);

void BM_Listing(benchmark::State& state) {
  Home home;
  ml::save_media_manifest(home.media("p"), index_of(home.media("p"), 10000));
  for (auto _ : state) {
    auto a = desktop::call_command(home.h.app, "load_project_media_index", R"({"projectId":"p"})");
    benchmark::DoNotOptimize(a.body.data());
  }
}
BENCHMARK(BM_Listing)->Unit(benchmark::kMillisecond);

void BM_ListingPeer(benchmark::State& state) {
  Home home;
  ml::save_media_manifest(home.media("p"), index_of(home.media("p"), 10000));
  for (auto _ : state) {
    auto j = nlohmann::json::parse(slurp(home.media("p") / "media-index.json"));
    std::vector<nlohmann::json> entries;
    // items() walks the object in key order, so the entries arrive sorted by id.
    for (auto& [k, v] : j["assets"].items()) entries.push_back(v);
    // Names compare byte by byte, so "Clip number 10.mp4" comes before "Clip number 2.mp4". Being
    // stable, the sort leaves equal names in id order.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
      return a["name"].template get<std::string>() < b["name"].template get<std::string>();
    });
    std::string out = nlohmann::json(entries).dump();
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ListingPeer)->Unit(benchmark::kMillisecond);

// Writes 10,000 one-byte files named by id and no index, so a scan has to work from the folder
// alone.
void fill_uuid_folder(const fs::path& dir) {
  fs::create_directories(dir);
  for (long i = 0; i < 10000; ++i) std::ofstream(dir / (uuid(i) + ".mp4")) << "x";
}

void BM_Scan(benchmark::State& state) {
  Home home;
  fill_uuid_folder(home.media("p"));
  for (auto _ : state) {
    // The index is removed off the clock so that no scan finds one from an earlier pass. On the
    // first pass there may be none, which fs::remove accepts.
    state.PauseTiming();
    fs::remove(home.media("p") / "media-index.json");
    state.ResumeTiming();
    auto m = ml::scan_project_media_dir(home.media("p"));
    if (!m || m->assets.size() != 10000) state.SkipWithError("scan");
  }
}
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond);

void BM_ScanPeer(benchmark::State& state) {
  Home home;
  fill_uuid_folder(home.media("p"));
  // Prints name, size and modification time for each file. The measured time includes starting a
  // shell and find.
  std::string cmd = "find '" + home.media("p").string() + "' -maxdepth 1 -type f -printf '%f %s %T@\\n' > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("find");
  }
}
BENCHMARK(BM_ScanPeer)->Unit(benchmark::kMillisecond);

// 1,000 asset folders; the wanted one is the last the system lists.
std::string fill_vlm(Home& home) {
  fs::path type = home.data() / "projects" / "p" / "vlm-index" / "video";
  fs::create_directories(type);
  for (int i = 0; i < 1000; ++i) fs::create_directories(type / ("clip-" + std::to_string(i) + "_a" + std::to_string(i)));
  std::vector<std::string> order;
  // readdir order is the filesystem's own, not creation order, so it is read back once all folders
  // exist. The manifests written later go inside those folders and add no entry to this one.
  DIR* d = ::opendir(type.c_str());
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') order.push_back(e->d_name);
  ::closedir(d);
  std::string wanted;
  for (std::size_t i = 0; i < order.size(); ++i) {
    ml::VlmAssetManifest m;
    // With 1,000 folders, i = 999 gets the wanted id and the others get asset-0 to asset-998.
    m.assetId = i + 1 == order.size() ? "wanted-asset" : "asset-" + std::to_string(i);
    m.displayName = order[i];
    m.mediaType = "video";
    m.folderName = order[i];
    for (int k = 0; k < 8; ++k) m.frames.push_back({"frame_" + std::to_string(k) + "_0.jpg", "0", "a frame"});
    m.tags = {"tag"};
    std::ofstream(type / order[i] / "manifest.json") << ml::vlm_asset_manifest_text(m);
  }
  return wanted;
}

void BM_AssetSearch(benchmark::State& state) {
  Home home;
  fill_vlm(home);
  fs::path index = home.data() / "projects" / "p" / "vlm-index";
  for (auto _ : state) {
    auto r = desktop::find_vlm_asset_folder(index, "wanted-asset");
    // The outer check catches a failed search, the inner one a search that ended without a match.
    if (!r || !*r) state.SkipWithError("not found");
  }
}
BENCHMARK(BM_AssetSearch)->Unit(benchmark::kMillisecond);

void BM_AssetSearchPeer(benchmark::State& state) {
  Home home;
  fill_vlm(home);
  // The pattern needs the manifest text to have exactly one space after the colon. grep exits with
  // 1 when nothing matches, so a mismatch shows up as an error and not as a fast run.
  std::string cmd = "grep -rl --include=manifest.json '\"assetId\": \"wanted-asset\"' '" +
                    (home.data() / "projects" / "p" / "vlm-index").string() + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("grep");
  }
}
BENCHMARK(BM_AssetSearchPeer)->Unit(benchmark::kMillisecond);
// The panel's thumbnail road for a 1080p H.264 clip: a path reserved with write_temp_media,
// ffmpeg through execute_ffmpeg, the JPEG read back with read_temp_media, each through the
// command table; against the same ffmpeg command run directly.
const std::string& hd_clip() {
  // Runs once, and both thumbnail benchmarks share the clip of 4 s at 25 fps, 100 frames. A
  // failure is remembered as an empty path, which the callers test.
  static const std::string path = [] {
    std::string p = (fs::temp_directory_path() / ("media-bench-hd-" + std::to_string(::getpid()) + ".mp4")).string();
    std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:r=25:d=4 "
                      "-c:v libx264 -preset ultrafast -pix_fmt yuv420p '" + p + "'";
    if (std::system(cmd.c_str()) != 0) return std::string();
    // atexit takes a plain function pointer, so the lambda cannot capture p and builds the same
    // name again from the process id.
    std::atexit([] { fs::remove(fs::temp_directory_path() / ("media-bench-hd-" + std::to_string(::getpid()) + ".mp4")); });
    return p;
  }();
  return path;
}

// An empty key means the whole answer is one JSON string; otherwise the named field is read.
std::string text_field(const std::string& json, const std::string& key) {
  auto j = nlohmann::json::parse(json);
  return key.empty() ? j.get<std::string>() : j[key].get<std::string>();
}

void BM_ThumbnailRoad(benchmark::State& state) {
  Home home;
  const std::string& clip = hd_clip();
  if (clip.empty()) return state.SkipWithError("ffmpeg could not make the clip");
  for (auto _ : state) {
    auto out = desktop::call_command(home.h.app, "write_temp_media", R"({"bytes":[],"ext":"jpg"})");
    if (!out.ok()) return state.SkipWithError(out.body.c_str());
    std::string path = text_field(out.body, "");
    // -y lets ffmpeg write over a file already at the reserved path. Height -2 keeps the aspect
    // and rounds to an even number: 160 wide from 1920x1080 gives 90.
    nlohmann::json cmd = {{"payload", {{"command", "ffmpeg -y -ss 1 -i \"" + clip + "\" -frames:v 1 -vf scale=160:-2 \"" + path + "\""}}}};
    auto run = desktop::call_command(home.h.app, "execute_ffmpeg", cmd.dump());
    // The command can answer ok although ffmpeg itself failed, so the success field is checked
    // too.
    if (!run.ok() || !nlohmann::json::parse(run.body)["success"].get<bool>()) return state.SkipWithError(run.body.c_str());
    auto back = desktop::call_command(home.h.app, "read_temp_media", nlohmann::json({{"path", path}}).dump());
    if (!back.ok()) return state.SkipWithError(back.body.c_str());
    benchmark::DoNotOptimize(back.body.data());
    // Keeps thumbnails from piling up over the iterations; this removal is timed as well.
    fs::remove(path);
  }
}
BENCHMARK(BM_ThumbnailRoad)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ThumbnailPeer(benchmark::State& state) {
  Home home;
  const std::string& clip = hd_clip();
  if (clip.empty()) return state.SkipWithError("ffmpeg could not make the clip");
  std::string out = (home.root / "out.jpg").string();
  std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -ss 1 -i '" + clip + "' -frames:v 1 -vf scale=160:-2 '" + out + "'";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("ffmpeg");
}
BENCHMARK(BM_ThumbnailPeer)->Unit(benchmark::kMillisecond)->Iterations(20);
}  // namespace

BENCHMARK_MAIN();
