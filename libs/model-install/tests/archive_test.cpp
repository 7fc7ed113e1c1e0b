/*
 * Tests the checking and unpacking of zstd-compressed tar archives with real archives made by the
 * python3, zstd and tar programs. tars_of writes archives with names and links that ordinary
 * packing would not produce, and the tests pass them to check_archive_members alone or through the
 * whole of extract_archive. Each test works in its own temporary folder and removes it at the end.
 * Together they pin which members are refused, that a merge keeps old files, and which error texts
 * the two callers' text sets give.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "stand_ins.h"
#include "model-install/archive.h"

namespace model_install {
namespace {
namespace fs = std::filesystem;

// zstd tars written member by member with Python's tarfile (hostile names included), all in one
// interpreter run. Each member line: "kind name [target]" with kind file, dir, sym, hard, chr or
// fifo.
void tars_of(const std::vector<std::pair<fs::path, std::string>>& archives) {
  // The script is placed beside the first archive, so the list must not be empty.
  fs::path script = archives.front().first.string() + ".py";
  // The arguments alternate between output path and member list, which the slices 0::2 and 1::2
  // pair up again. Setting TarInfo directly stores names such as "../x" unchanged. A member line
  // is split at spaces, so names cannot contain any. Files hold "bytes of " and their name; other
  // kinds are empty.
  std::string py =
      "import io, sys, tarfile\n"
      "args = sys.argv[1:]\n"
      "for out, members in zip(args[0::2], args[1::2]):\n"
      "  t = tarfile.open(out, 'w')\n"
      "  for line in members.splitlines():\n"
      "    parts = line.split(' ')\n"
      "    i = tarfile.TarInfo(parts[1])\n"
      "    k = parts[0]\n"
      "    data = b'bytes of ' + parts[1].encode() if k == 'file' else b''\n"
      "    i.type = {'file': tarfile.REGTYPE, 'dir': tarfile.DIRTYPE, 'sym': tarfile.SYMTYPE, 'hard': tarfile.LNKTYPE,\n"
      "              'chr': tarfile.CHRTYPE, 'fifo': tarfile.FIFOTYPE}[k]\n"
      "    if k in ('sym', 'hard'): i.linkname = parts[2]\n"
      "    i.size = len(data)\n"
      "    i.mode = 0o755 if k == 'dir' else 0o644\n"
      "    t.addfile(i, io.BytesIO(data) if data else None)\n"
      "  t.close()\n";
  mi_test::write_file(script, py);
  std::vector<std::string> args = {script.string()};
  for (auto& [archive, members] : archives) args.insert(args.end(), {archive.string() + ".plain", members});
  // A failed fatal assertion leaves only this helper; the calling test goes on.
  ASSERT_EQ(test_support::run_fixture_tool("python3", std::move(args)).why, "");
  for (auto& [archive, members] : archives)
    ASSERT_EQ(test_support::run_fixture_tool("zstd", {"-q", "-f", "--rm", archive.string() + ".plain", "-o", archive.string()}).why, "");
  fs::remove(script);
}

// refused names the member expected in unsafe_member, which for a link is the link's own name and
// not its target. Relative targets count from the link's folder: "d/l" to "../a.bin" stays inside,
// while "../../x" climbs out. The members before the bad one are harmless, so a refusal has to
// come from the right entry.
TEST(Archive, MemberCheckTable) {
  struct Case {
    const char* name;
    std::string members;
    std::optional<std::string> refused;
  } cases[] = {
      {"good", "dir d/\nfile d/a.bin\nfile b.txt", std::nullopt},
      {"absolute name", "file ok\nfile /etc/x", "/etc/x"},
      {"parent component", "file ../x", "../x"},
      {"parent inside a path", "file d/../../x", "d/../../x"},
      {"link out, absolute", "sym l /etc/passwd", "l"},
      {"link out, relative", "sym d/l ../../x", "d/l"},
      {"link inside", "file a.bin\nsym d/l ../a.bin", std::nullopt},
      {"hard link out", "hard h ../x", "h"},
      {"hard link inside", "file a.bin\nhard h a.bin", std::nullopt},
      {"character device", "chr dev/null", "dev/null"},
      {"fifo", "fifo pipe", "pipe"},
  };
  fs::path root = mi_test::temp_dir("members");
  std::vector<std::pair<fs::path, std::string>> archives;
  // The index in the file name ties each archive to its case in the second loop.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    archives.emplace_back(root / (std::to_string(i) + ".tar.zst"), cases[i].members);
  tars_of(archives);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto check = check_archive_members(archives[i].first);
    // A refused member is no read error: the two results are kept apart.
    EXPECT_EQ(check.read_error, std::nullopt) << cases[i].name;
    EXPECT_EQ(check.unsafe_member, cases[i].refused) << cases[i].name;
  }
  // Bytes that are no archive show up as a read error.
  mi_test::write_file(root / "junk.tar.zst", "not an archive at all");
  EXPECT_TRUE(check_archive_members(root / "junk.tar.zst").read_error);
  fs::remove_all(root);
}

// The target starts with a file of its own, a file the archive also has, and a subfolder present
// on both sides. This shows that unpacking merges folders and replaces single files without
// clearing the target first.
TEST(Archive, StagedExtractionMergesIntoTheTarget) {
  fs::path root = mi_test::temp_dir("extract");
  fs::path target = root / "model";
  mi_test::write_file(target / "keep.txt", "old file kept");
  mi_test::write_file(target / "sub/old.bin", "old");
  mi_test::write_file(target / "same.txt", "replaced");
  fs::path src = root / "src";
  mi_test::write_file(src / "same.txt", "new");
  mi_test::write_file(src / "sub/new.bin", "new");
  mi_test::write_file(src / "sd", "#!/bin/sh\n");
  ASSERT_EQ(mi_test::make_archive(src, root / "m.tar.zst").why, "");
  // The environment's PATH is where the extraction finds zstd and tar.
  local_ai::EnvVars env{{"PATH", "/usr/bin:/bin"}};
  ASSERT_EQ(extract_archive(root / "m.tar.zst", root / "m.tar.tar", target, catalogue_extraction_texts(), env),
            std::nullopt);
  EXPECT_EQ(mi_test::read_file(target / "keep.txt"), "old file kept");
  EXPECT_EQ(mi_test::read_file(target / "same.txt"), "new");
  EXPECT_EQ(mi_test::read_file(target / "sub/old.bin"), "old");
  EXPECT_EQ(mi_test::read_file(target / "sub/new.bin"), "new");
  EXPECT_FALSE(fs::exists(root / "m.tar.tar"));
  // rfind with position 0 tests for a prefix, so no staging folder may remain at the top of the
  // target.
  for (auto& e : fs::directory_iterator(target)) EXPECT_NE(e.path().filename().string().rfind(".staging-", 0), 0u);
  fs::remove_all(root);
}

// Three ways out of the target: a parent component, an absolute name, and a link that a later
// member would be written through. In the third, "l" leads to "../x", so "l/y" would land in a
// folder outside.
TEST(Archive, HostileArchiveWritesNothingOutside) {
  const std::string all[] = {"file ../x", "file /tmp/vornelo-hostile-x", "sym l ../x\nfile l/y"};
  fs::path made = mi_test::temp_dir("hostile-made");
  std::vector<std::pair<fs::path, std::string>> archives;
  for (std::size_t i = 0; i < std::size(all); ++i) archives.emplace_back(made / (std::to_string(i) + ".tar.zst"), all[i]);
  tars_of(archives);
  for (std::size_t i = 0; i < std::size(all); ++i) {
    const std::string& members = all[i];
    fs::path root = mi_test::temp_dir("hostile");
    // The target lies two levels below root, so an escaping "../x" would become root/models/x,
    // where the test can look for it.
    fs::path target = root / "models" / "model";
    fs::create_directories(target);
    // Each round works on a copy, because a refused archive is deleted, as checked below.
    fs::copy_file(archives[i].first, root / "models/h.tar.zst");
    local_ai::EnvVars env{{"PATH", "/usr/bin:/bin"}};
    auto err = extract_archive(root / "models/h.tar.zst", root / "models/h.tar.tar", target,
                               installer_extraction_texts(), env);
    ASSERT_TRUE(err) << members;
    EXPECT_EQ(err->rfind("Extraction failed: unsafe archive member: ", 0), 0u) << *err;
    EXPECT_FALSE(fs::exists(root / "models/h.tar.zst"));
    EXPECT_FALSE(fs::exists(root / "models/x"));
    EXPECT_FALSE(fs::exists("/tmp/vornelo-hostile-x"));
    // An empty target shows that the refusal came before any member was put in place, harmless
    // ones included.
    EXPECT_TRUE(fs::is_empty(target)) << members;
    fs::remove_all(root);
  }
  fs::remove_all(made);
}

// Swaps the programs on PATH to force each route: first a zstd that fails the direct run, then no
// program at all. The second part compares the messages of both text sets for the same failure.
TEST(Archive, FallbacksAndTheirTexts) {
  fs::path root = mi_test::temp_dir("fallback");
  fs::path src = root / "src";
  mi_test::write_file(src / "w.bin", "weights");
  // A zstd that refuses our file-to-file run but serves tar's own "zstd -d" filter: the
  // fallback through tar --zstd does the work.
  fs::path bin = root / "bin";
  // The argument count tells the two uses apart: tar's filter call has the single argument "-d"
  // and is passed on to the real program; a call with more arguments exits with 1.
  mi_test::write_file(bin / "zstd", "#!/bin/sh\nif [ \"$#\" -eq 1 ]; then exec /usr/bin/zstd \"$@\"; fi\nexit 1\n");
  fs::permissions(bin / "zstd", fs::perms(0755));
  fs::create_symlink("/usr/bin/tar", bin / "tar");
  ASSERT_EQ(mi_test::make_archive(src, root / "m.tar.zst").why, "");
  local_ai::EnvVars env{{"PATH", bin.string()}};
  ASSERT_EQ(extract_archive(root / "m.tar.zst", root / "m.tar.tar", root / "out", catalogue_extraction_texts(), env),
            std::nullopt);
  EXPECT_EQ(mi_test::read_file(root / "out/w.bin"), "weights");

  // Neither zstd nor tar: each caller's own text.
  ASSERT_EQ(mi_test::make_archive(src, root / "m.tar.zst").why, "");
  // This folder is never created, so neither program can be found.
  local_ai::EnvVars none{{"PATH", (root / "empty").string()}};
  EXPECT_EQ(extract_archive(root / "m.tar.zst", root / "m.tar.tar", root / "out", catalogue_extraction_texts(), none),
            "zstd not found and tar --zstd failed: No such file or directory (os error 2). Install zstd: brew install "
            "zstd");
  // The same archive serves again, since the failed call before left it in place.
  EXPECT_EQ(extract_archive(root / "m.tar.zst", root / "m.tar.tar", root / "out", installer_extraction_texts(), none),
            "zstd/tar extract failed: No such file or directory (os error 2)");
  EXPECT_TRUE(fs::exists(root / "m.tar.zst"));  // a tar that never started leaves the archive
  // Only the last extension is exchanged: ".zst" becomes ".tar", which gives the doubled ending.
  EXPECT_EQ(intermediate_tar_path("/m/zephrak-models-v1.tar.zst"), fs::path("/m/zephrak-models-v1.tar.tar"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace model_install
