/*
 * Tests catalogue downloads from the request for a URL to the unpacked model folder, using local
 * HTTP servers and real archives. CatalogueRun supplies one server that hands out the archive's
 * URL, another that serves the archive, and a temporary models folder; a test changes routes or
 * environment first and then starts the download. Results are checked through the returned text,
 * the captured events and log lines, the requests the servers saw, and the files on disk. Further
 * tests cover the commands around the download: lookup, deletion, cleanup, program permissions and
 * the sharing of one transfer between two callers.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "stand_ins.h"
#include "model-install/archive.h"
#include "model-install/catalogue_download.h"
#include "model-install/commands.h"
#include "model-install/install.h"
#include "test-support/unprivileged.h"

namespace model_install {
namespace {
namespace fs = std::filesystem;
using mi_test::Event;
using mi_test::Server;

// A working setup by default: the service's reply points to the file server, which serves the
// image model's archive. Tests replace single routes to bring in a failure. Everything on disk
// lies under root, which the destructor removes.
struct CatalogueRun {
  Server service, files;
  mi_test::Capture cap;
  fs::path root = mi_test::temp_dir("catalogue");
  fs::path models = root / "models";
  std::string archive;

  // An image model archive in the gguf layout under its own folder name, with its program.
  explicit CatalogueRun(bool complete = true) {
    fs::path src = root / "src";
    // Without the weights the archive still unpacks, which is what the incomplete archive case
    // needs.
    if (complete) {
      mi_test::write_file(src / "flux-2-klein-4b-Q4_0.gguf", mi_test::pattern(3000));
      mi_test::write_file(src / "qwen_3_4b_Q4_0.gguf", "q");
    }
    mi_test::write_file(src / "sd", "#!/bin/sh\n");
    // Stored without execute bits, so a later 0755 shows that the installation set them.
    fs::permissions(src / "sd", fs::perms(0644));
    EXPECT_EQ(mi_test::make_archive(src, root / "a.tar.zst").why, "");
    // The archive is kept in memory so that tests can serve it again in pieces, without a length
    // or cut short.
    archive = mi_test::read_file(root / "a.tar.zst").value_or("");
    files.on("/a.tar.zst", mi_test::serve({.body = archive}));
    service.on("/proxy/signed-url", mi_test::json(R"({"url":")" + files.url("/a.tar.zst") + R"("})"));
  }
  ~CatalogueRun() { fs::remove_all(root); }
  // The home folder lies under root as well, which keeps the test apart from the user's real one.
  InstallSetup setup() { return mi_test::fast_setup(cap, service.base(), root / "home"); }
};

// last moves only when a value is reported. From 0, 4 is too small a step and 5 is reported; 9 is
// only 4 further, 10 is reported, and 100 follows. A total of 0 gives no percentage at all.
TEST(CatalogueDownload, ThinnedPercents) {
  std::uint64_t last = 0;
  std::vector<std::uint64_t> reported;
  for (std::uint64_t written : {4, 5, 9, 10, 100}) {
    if (auto p = thinned_percent(last, written, 100)) {
      reported.push_back(*p);
      last = *p;
    }
  }
  EXPECT_EQ(reported, (std::vector<std::uint64_t>{5, 10, 100}));
  EXPECT_EQ(thinned_percent(0, 50, 0), std::nullopt);
}

// Follows the ordinary route with a different model than the fixture's: a signed URL from the
// service, a download with a known length, then a merge into an existing folder.
TEST(CatalogueDownload, InstallsThroughTheSignedUrl) {
  CatalogueRun run;
  auto spec = *lookup_local_model("real_esrgan_x4");
  // An upscaler archive: the two weight files and its program.
  fs::path src = run.root / "esr";
  mi_test::write_file(src / "realesrgan-x4plus.bin", mi_test::pattern(5000));
  mi_test::write_file(src / "realesrgan-x4plus.param", "p");
  mi_test::write_file(src / "realesrgan-ncnn-vulkan", "#!/bin/sh\n");
  // Only the owner may read or write it in the archive; the check for 0755 at the end depends on
  // this start.
  fs::permissions(src / "realesrgan-ncnn-vulkan", fs::perms(0600));
  ASSERT_EQ(mi_test::make_archive(src, run.root / "e.tar.zst").why, "");
  // Takes the place of the fixture's archive on the same route. Small delayed pieces make the body
  // arrive in many steps instead of one.
  run.files.on("/a.tar.zst", mi_test::serve({.body = *mi_test::read_file(run.root / "e.tar.zst"), .piece = 512,
                                             .piece_delay = std::chrono::milliseconds(2)}));
  // Put into the model's folder beforehand, this file has to survive the unpacking.
  mi_test::write_file(run.models / "real-esrgan/kept.txt", "already there");
  auto s = run.setup();
  auto r = download_local_model_archive(s, run.models, spec);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "Upscaling installed");
  auto seen = run.service.seen("/proxy/signed-url");
  ASSERT_EQ(seen.size(), 1u);
  // The slashes of the storage key have to arrive as %2F, as it is sent as one query value.
  EXPECT_EQ(seen[0].target, "/proxy/signed-url?key=models%2Flocal%2Freal-esrgan-x4-v1.tar.zst");
  auto ev = run.cap.events();
  ASSERT_GE(ev.size(), 3u);
  EXPECT_EQ(ev.front(), (Event{"local-model-download:progress", R"({"model_id":"real_esrgan_x4","percent":0})"}));
  // With a known length, 100 is reported twice, so the last two events are equal. The number of
  // events in between depends on how the pieces arrive and is left open.
  EXPECT_EQ(ev[ev.size() - 2], (Event{"local-model-download:progress", R"({"model_id":"real_esrgan_x4","percent":100})"}));
  EXPECT_EQ(ev.back(), ev[ev.size() - 2]);
  for (auto& e : ev) EXPECT_EQ(e.name, "local-model-download:progress");
  EXPECT_EQ(mi_test::read_file(run.models / "real-esrgan/kept.txt"), "already there");
  EXPECT_EQ(fs::status(run.models / "real-esrgan/realesrgan-ncnn-vulkan").permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_FALSE(fs::exists(run.models / spec.archive));
  // The tar written between decompression and unpacking has to go as well as the download.
  EXPECT_FALSE(fs::exists(run.models / "real-esrgan-x4-v1.tar.tar"));
  EXPECT_EQ(run.cap.out_lines(), (std::vector<std::string>{"[zephrak] Downloading Upscaling (real-esrgan-x4-v1.tar.zst)"}));
}

TEST(CatalogueDownload, ImageModelFromItsVariableWithFluxEvents) {
  CatalogueRun run;
  auto spec = *lookup_local_model("flux_klein_4b");
  // The archive unpacks into flux-klein while the installed test reads flux-klein-gguf: a folder
  // link made by hand joins the two.
  fs::create_directories(run.models);
  // The link's target is relative, so it means the folder beside it. It dangles until the archive
  // is unpacked, and the download has to cope with that.
  fs::create_directory_symlink("flux-klein", run.models / "flux-klein-gguf");
  // Without a length no share can be computed, which makes the list of events short and exact.
  run.files.on("/a.tar.zst", mi_test::serve({.body = run.archive, .no_length = true, .piece = 256}));
  auto s = run.setup();
  // The blanks around the URL have to be trimmed, or the request would fail.
  s.env["FLUX_MODEL_URL"] = "  " + run.files.url("/a.tar.zst") + " \t";
  auto r = download_local_model_archive(s, run.models, spec);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "Image generation installed");
  // A URL from the variable replaces the service's answer, so the service must not see a single
  // request.
  EXPECT_TRUE(run.service.seen().empty());
  // No length: 0 and the final 100 only, each followed by its flux event.
  EXPECT_EQ(run.cap.events(),
            (std::vector<Event>{{"local-model-download:progress", R"({"model_id":"flux_klein_4b","percent":0})"},
                                {"flux-download:progress", "0"},
                                {"local-model-download:progress", R"({"model_id":"flux_klein_4b","percent":100})"},
                                {"flux-download:progress", "100"}}));
  // The fixture packed this program as 0644.
  EXPECT_TRUE(fs::status(run.models / "flux-klein/sd").permissions() == fs::perms(0755));
}

// Each case breaks one step of an otherwise working download and states the text that has to come
// back. arrange runs after the setup is made and before the download, so it can change routes,
// files, service base and environment. "{models}" stands for the temporary folder, whose path is
// known only once the case runs.
TEST(CatalogueDownload, FailureTexts) {
  const std::string key = "models/local/flux-klein-v1.tar.zst";
  struct Case {
    const char* name;
    std::function<void(CatalogueRun&, InstallSetup&)> arrange;
    std::string text;  // a trailing "…" compares the beginning only
  } cases[] = {
      {"service 404", [](auto& r, auto&) { r.service.on("/proxy/signed-url", mi_test::status(404)); },
       "Image generation is not published yet \u2014 the model service returned HTTP 404 Not Found for " + key + "."},
      {"not JSON", [](auto& r, auto&) { r.service.on("/proxy/signed-url", mi_test::json("nope")); },
       "Model service returned an unreadable response: …"},
      {"no url", [](auto& r, auto&) { r.service.on("/proxy/signed-url", mi_test::json(R"({"u":1})")); },
       "Model service returned an unreadable response: missing field `url`"},
      {"url a number", [](auto& r, auto&) { r.service.on("/proxy/signed-url", mi_test::json(R"({"url":3})")); },
       "Model service returned an unreadable response: invalid type: integer `3`, expected a string"},
      {"url blank", [](auto& r, auto&) { r.service.on("/proxy/signed-url", mi_test::json(R"({"url":" \t "})")); },
       "Model service returned an empty download URL for " + key + "."},
      {"blank variable asks the service", [](auto& r, auto& s) {
         // A variable of blanks counts as not set: the expected text is about the service's empty
         // URL, which shows that the service was asked.
         s.env["FLUX_MODEL_URL"] = "   ";
         r.service.on("/proxy/signed-url", mi_test::json(R"({"url":""})"));
       },
       "Model service returned an empty download URL for " + key + "."},
      {"service not running", [](auto&, auto& s) { s.service_base = "http://127.0.0.1:1"; },
       "Could not reach the model service: error sending request…"},
      {"archive 500", [](auto& r, auto&) { r.files.on("/a.tar.zst", mi_test::status(500)); },
       "Image generation download returned HTTP 500 Internal Server Error"},
      {"archive cut", [](auto& r, auto&) { r.files.on("/a.tar.zst", mi_test::serve({.body = r.archive, .cut_after = 30})); },
       "Download stream error: …"},
      {"incomplete archive", [](auto& r, auto&) { r.files.on("/a.tar.zst", mi_test::serve({.body = CatalogueRun(false).archive})); },
       "Image generation archive extracted but is incomplete \u2014 expected weights under {models}/flux-klein."},
      {"model folder is a file", [](auto& r, auto&) { mi_test::write_file(r.models / "flux-klein", "x"); },
       "Failed to create Image generation dir: Not a directory (os error 20)"},
      {"hostile archive", [](auto& r, auto&) {
         // The file lies in a folder called "in", so that "../in/x", read from inside that folder,
         // is an existing path that tar can pack.
         mi_test::write_file(r.root / "h/in/x", "escape");
         // -P keeps the ".." of the stored name.
         ASSERT_EQ(test_support::run_fixture_tool(
                       "tar", {"-C", (r.root / "h/in").string(), "-P", "--zstd", "-cf", (r.root / "h/h.tar.zst").string(), "x", "../in/x"})
                       .why,
                   "");
         r.files.on("/a.tar.zst", mi_test::serve({.body = *mi_test::read_file(r.root / "h/h.tar.zst")}));
       },
       "Extraction failed: unsafe archive member: ../in/x"},
  };
  for (auto& c : cases) {
    // A fresh fixture for each case keeps routes, files and environment from leaking into the
    // next.
    CatalogueRun run;
    auto s = run.setup();
    c.arrange(run, s);
    auto r = download_local_model_archive(s, run.models, *lookup_local_model("flux_klein_4b"));
    ASSERT_FALSE(r) << c.name;
    std::string want = c.text;
    if (auto at = want.find("{models}"); at != std::string::npos) want.replace(at, 8, run.models.string());
    // The ellipsis takes three bytes in UTF-8, hence the 3. Such texts end in wording from a
    // library or the system, so only the beginning is compared.
    if (want.size() >= 3 && want.compare(want.size() - 3, 3, "…") == 0)
      EXPECT_EQ(r.error().substr(0, want.size() - 3), want.substr(0, want.size() - 3)) << c.name << ": " << r.error();
    else
      EXPECT_EQ(r.error(), want) << c.name;
    // No failure may leave an archive under its final name, whether it came before, during or
    // after the transfer.
    EXPECT_FALSE(fs::exists(run.models / "flux-klein-v1.tar.zst")) << c.name;
    // A broken transfer keeps what it received under the partial name.
    if (std::string(c.name) == "archive cut") {
      EXPECT_TRUE(fs::exists(run.models / "flux-klein-v1.tar.zst.partial"));
    }
  }
}

// What a model's folder holds besides what it held before: nothing, after a refused archive.
std::vector<std::string> entries(const fs::path& dir) {
  // Sorted, because a directory is listed in no set order. A folder that cannot be opened gives an
  // empty list, as the error code stops the loop before its first step.
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The limit has to act on the unpacked size: the download itself is small and arrives whole.
TEST(CatalogueDownload, AnArchiveFarLargerThanItsModelIsStoppedUnwritten) {
  CatalogueRun run;
  // 600 MB of zeros in a few hundred kilobytes, for the 70 MB upscaler.
  ASSERT_EQ(mi_test::make_bomb(run.root / "bomb.tar.zst", 600'000'000).why, "");
  auto bomb = mi_test::read_file(run.root / "bomb.tar.zst");
  // Makes sure that the served body is small, so that the refusal cannot come from the size of the
  // transfer.
  ASSERT_TRUE(bomb && bomb->size() < 1'000'000);
  run.files.on("/a.tar.zst", mi_test::serve({.body = *bomb}));
  auto s = run.setup();
  auto r = download_local_model_archive(s, run.models, *lookup_local_model("real_esrgan_x4"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Extraction failed: the archive unpacks to more than 0.6 GB, far past the model's 0.1 GB: it is not this "
            "model's archive");
  // The folder made for the model may stay, but the archive and the tar beside it must be gone.
  EXPECT_EQ(entries(run.models), std::vector<std::string>{"real-esrgan"});
  EXPECT_TRUE(entries(run.models / "real-esrgan").empty());
}

// A small file system of its own mounted at `dir` while it lives (root only).
struct SmallDisk {
  fs::path dir;
  bool mounted = false;
  SmallDisk(fs::path at, const char* size) : dir(std::move(at)) {
    fs::create_directories(dir);
    // The user is tested first, so an ordinary user makes no mount attempt. A failed mount leaves
    // mounted false and the folder a plain one; the user of this type has to check the flag.
    mounted = ::geteuid() == 0 && ::mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + std::string(size)).c_str()) == 0;
  }
  ~SmallDisk() {
    // The detaching unmount takes the folder out of the tree even if something still has a file
    // open there.
    if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
  }
};

TEST(CatalogueDownload, AFullDiskIsToldAsSuch) {
  // The image model may unpack to gigabytes: these archives pass the size check and fill a
  // 24 MB disk, the first while zstd writes the tar (ones, written in full), the second while tar
  // unpacks it (zeros, which zstd leaves as holes in the tar).
  struct Case {
    std::uint64_t bytes;
    unsigned char fill;
  };
  for (Case c : {Case{200'000'000, 1}, Case{40'000'000, 0}}) {
    const std::uint64_t bytes = c.bytes;
    CatalogueRun run;
    // Declared after run and therefore destroyed before it: the disk is unmounted before the
    // fixture deletes the folder it was mounted on.
    SmallDisk disk(run.models, "24m");
    if (!disk.mounted) GTEST_SKIP() << "mounting a tmpfs needs root";
    // Made outside the models folder, so the archive takes no room on the small disk until it is
    // downloaded.
    ASSERT_EQ(mi_test::make_bomb(run.root / "full.tar.zst", bytes, c.fill).why, "");
    run.files.on("/a.tar.zst", mi_test::serve({.body = *mi_test::read_file(run.root / "full.tar.zst")}));
    auto s = run.setup();
    auto r = download_local_model_archive(s, run.models, *lookup_local_model("flux_klein_4b"));
    ASSERT_FALSE(r) << bytes;
    EXPECT_EQ(r.error(), "Extraction failed: the disk is full (no room left in " + (run.models / "flux-klein").string() + ")")
        << bytes;
    // Nothing half-written is left to keep the disk full.
    EXPECT_EQ(entries(run.models), std::vector<std::string>{"flux-klein"}) << bytes;
    EXPECT_TRUE(entries(run.models / "flux-klein").empty()) << bytes;
  }
}

// Both limits fit twice the model's size plus 256 MB: 2 * 70 + 256 = 396 and 2 * 4400 + 256 =
// 9056. The texts below show that an exceeded quota counts as a full disk, while a short write or
// a damaged archive does not by its text alone.
TEST(Archive, LimitsAndDiskFullTexts) {
  EXPECT_EQ(unpack_limit_for(70).max_bytes, 396'000'000u);
  EXPECT_EQ(unpack_limit_for(4400).max_bytes, 9'056'000'000u);
  for (const char* err : {"zstd: error 70 : Write error : cannot write block : No space left on device",
                          "tar: weights.bin: Cannot write: Disk quota exceeded"})
    EXPECT_TRUE(says_disk_full(err)) << err;
  EXPECT_FALSE(says_disk_full("tar: weights.bin: Wrote only 8704 of 10240 bytes"));  // told by the free space
  EXPECT_FALSE(says_disk_full("tar: This does not look like a tar archive"));
}

// Ids have to match exactly: a part of the name, other letter case, a leading space and an empty
// id are all refused. Deleting gives the same text as downloading.
TEST(Commands, LookupComesFirstAndNothingIsFetched) {
  CatalogueRun run;
  auto s = run.setup();
  InstallFlights flights;
  for (std::string id : {"flux", "FLUX_KLEIN_4B", " flux_klein_4b", ""}) {
    auto r = download_local_model(s, flights, run.models, id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Unknown local model \"" + id + "\". Expected one of: flux_klein_4b, ace_step_3b, real_esrgan_x4.");
    EXPECT_EQ(delete_local_model(run.models, id).error(), r.error());
  }
  EXPECT_TRUE(run.service.seen().empty());
  EXPECT_TRUE(run.cap.events().empty());
  // Not even the models folder may be created for an unknown id.
  EXPECT_FALSE(fs::exists(run.models));
}

// Deleting a model that is not there is a success with its own text, so callers need no check
// beforehand.
TEST(Commands, DeleteRemovesTheFolderOrTheLinkOnly) {
  fs::path root = mi_test::temp_dir("delete");
  fs::path models = root / "models";
  fs::create_directories(models);
  EXPECT_EQ(*delete_local_model(models, "real_esrgan_x4"), "Upscaling was not installed");
  mi_test::write_file(models / "real-esrgan/w.bin", "w");
  EXPECT_EQ(*delete_local_model(models, "real_esrgan_x4"), "Upscaling removed");
  EXPECT_FALSE(fs::exists(models / "real-esrgan"));
  // A link to a folder elsewhere: the link goes, the folder stays.
  mi_test::write_file(root / "elsewhere/w.bin", "w");
  fs::create_directory_symlink(root / "elsewhere", models / "flux-klein");
  EXPECT_EQ(*delete_local_model(models, "flux_klein_4b"), "Image generation removed");
  // symlink_status looks at the link itself. A plain exists would follow it and could not tell a
  // removed link from a dangling one.
  EXPECT_FALSE(fs::exists(fs::symlink_status(models / "flux-klein")));
  EXPECT_TRUE(fs::exists(root / "elsewhere/w.bin"));
  // A dangling link counts as nothing there.
  fs::create_directory_symlink(root / "gone", models / "ace-step");
  EXPECT_EQ(*delete_local_model(models, "ace_step_3b"), "Music generation was not installed");
  fs::remove_all(root);
}

// A refused removal has to come back as an error with the system's reason, and the file has to be
// still there.
TEST(Commands, DeleteReportsWhatTheSystemRefused) {
  fs::path root = mi_test::temp_dir("delete-denied");
  fs::path models = root / "models";
  mi_test::write_file(models / "real-esrgan/sub/w.bin", "w");
  // Removing a file needs write permission on its folder, not on the file, so the subfolder is
  // what gets locked.
  fs::permissions(models / "real-esrgan/sub", fs::perms(0555));
  // Root may remove anything: the delete runs as an ordinary user.
  const auto error = test_support::as_unprivileged(root, [&] {
    auto r = delete_local_model(models, "real_esrgan_x4");
    // Success gets a prefix, so an unexpected deletion shows up in the comparison below instead of
    // passing for an error text.
    return r ? "deleted: " + *r : r.error();
  });
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "Failed to delete Upscaling: Permission denied (os error 13)");
  EXPECT_TRUE(fs::exists(models / "real-esrgan/sub/w.bin"));
  // Write permission comes back first, or remove_all would fail for an ordinary user.
  fs::permissions(models / "real-esrgan/sub", fs::perms(0755));
  fs::remove_all(root);
}

// Fills the models folder with both kinds of content and checks each side. The legacy archive, its
// partial and two folders go; an installed model, the text model's partial and the intermediate
// tar stay.
TEST(Commands, CleanupRemovesOnlyWhatSetUpLeft) {
  fs::path root = mi_test::temp_dir("cleanup");
  fs::path models = root / "models";
  for (auto p : {"zephrak-models-v1.tar.zst", "zephrak-models-v1.tar.zst.partial", "pelmora_workflow_lfm2/adapters/a",
                 "models/x", "gemma-4-e2b-gguf/mmproj-F16.gguf.partial", "flux-klein/w", "zephrak-models-v1.tar.tar"})
    mi_test::write_file(models / p, "x");
  mi_test::Capture cap;
  auto s = mi_test::fast_setup(cap, "http://127.0.0.1:1");
  cleanup_stale_download(s, models);
  for (auto p : {"zephrak-models-v1.tar.zst", "zephrak-models-v1.tar.zst.partial", "pelmora_workflow_lfm2", "models"})
    EXPECT_FALSE(fs::exists(models / p)) << p;
  // The partial of the text model has to survive because download_file_resumable continues from
  // it.
  for (auto p : {"gemma-4-e2b-gguf/mmproj-F16.gguf.partial", "flux-klein/w", "zephrak-models-v1.tar.tar"})
    EXPECT_TRUE(fs::exists(models / p)) << p;
  EXPECT_EQ(cap.out_lines(), (std::vector<std::string>{"[zephrak] Cleaned up stale download data"}));
  // Nothing to remove is no failure either.
  cleanup_stale_download(s, root / "absent");
  fs::remove_all(root);
}

// Two links carry program names: "sd" leads out of the model's folder and "ace-lm" to a file
// within it. Only the second may pass the permission change on to its target.
TEST(Commands, ProgramBitsNeverFollowLinksOut) {
  fs::path root = mi_test::temp_dir("bits");
  fs::path dir = root / "model";
  mi_test::write_file(root / "outside", "x");
  fs::permissions(root / "outside", fs::perms(0600));
  mi_test::write_file(dir / "real", "x");
  fs::permissions(dir / "real", fs::perms(0600));
  fs::create_symlink(root / "outside", dir / "sd");
  fs::create_symlink("real", dir / "ace-lm");
  // This name belongs to no program, so its bits have to stay as they are.
  mi_test::write_file(dir / "other", "x");
  fs::permissions(dir / "other", fs::perms(0600));
  // A folder under a program's name must not upset the call.
  fs::create_directories(dir / "ace-server");
  mark_model_programs_executable(dir);
  EXPECT_EQ(fs::status(root / "outside").permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(dir / "real").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(dir / "other").permissions(), fs::perms(0600));
  fs::remove_all(root);
}

// Two callers ask for the same model through different commands while one transfer runs. Both have
// to succeed, and the file server may see a single request.
TEST(Commands, TwoDownloadsOfOneModelMakeOneTransfer) {
  CatalogueRun run;
  fs::create_directories(run.models);
  fs::create_directory_symlink("flux-klein", run.models / "flux-klein-gguf");
  // Small delayed pieces stretch the transfer, so that it is still running when the second caller
  // arrives.
  run.files.on("/a.tar.zst", mi_test::serve({.body = run.archive, .piece = 100, .piece_delay = std::chrono::milliseconds(20)}));
  auto s = run.setup();
  InstallFlights flights;
  // Both start as errors, so a thread that never stores its result fails the test.
  json::Result<std::string> a = json::Error{""}, b = json::Error{""};
  std::thread first([&] { a = download_flux_model(s, flights, run.models); });
  while (run.files.count("/a.tar.zst") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Starts only after the first request has reached the file server, so the second call cannot
  // become the one that begins the transfer.
  std::thread second([&] { b = download_local_model(s, flights, run.models, "flux_klein_4b"); });
  // The results are read only after both joins, which makes the threads' writes visible here
  // without a lock.
  first.join();
  second.join();
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(*b, "Image generation installed");
  EXPECT_EQ(run.files.count("/a.tar.zst"), 1u);
}

}  // namespace
}  // namespace model_install
