// The naming rules, and what a killed, concurrent or copied project must never lose.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "media-library/media_storage.h"
#include "media-library/moved_media_path.h"
#include "support.h"
#include "test-support/processes_at_once.h"

namespace fs = std::filesystem;
using namespace media_library;
using ml_test::put;
using ml_test::slurp;

namespace {
// The temporary folder itself serves as the data folder, with projects below it. Tests put files
// that belong to no project directly in path.
struct TempData : ml_test::TempDir {
  DataDir data() const { return path; }
  fs::path media(const std::string& project) const { return path / "projects" / project / "media"; }
};
// Gives a distinct id of the right shape for each n: uuid(1) is
// 00000001-0000-4000-8000-000000000001. That is 36 characters and a terminator, which fits the
// buffer of 40.
std::string uuid(int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-0000-4000-8000-%012x", n, n);
  return buf;
}
}  // namespace

TEST(MediaNames, StemsExtensionsAndUuidShapes) {
  // The last dot splits the name, unless it is the first character. So "a.tar.gz" gives "a.tar"
  // and "gz", ".bashrc" has no extension, and "a." has one that is empty.
  struct Split {
    const char* name;
    const char* stem;
    const char* ext;  // nullptr: none
  } splits[] = {{"a.", "a", ""},        {".bashrc", ".bashrc", nullptr}, {"a.tar.gz", "a.tar", "gz"},
                {"noext", "noext", nullptr}, {"...", "..", ""},          {"x.MP4", "x", "MP4"}};
  for (const auto& s : splits) {
    auto p = split_file_name(s.name);
    EXPECT_EQ(p.stem, s.stem) << s.name;
    // An empty extension and a missing one are different answers, so presence is checked before
    // the text.
    EXPECT_EQ(p.ext.has_value(), s.ext != nullptr) << s.name;
    if (s.ext && p.ext) {
      EXPECT_EQ(*p.ext, s.ext) << s.name;
    }
  }
  // Hex digits of either case are accepted.
  EXPECT_TRUE(is_uuid_shaped("3F2A9C1B-0000-4000-8000-00000000abcd"));
  // In turn: one digit short, one too many, a digit in place of the first dash at the right total
  // length, a letter outside hex, a trailing dash, and nothing at all.
  for (const char* bad : {"3f2a9c1b-0000-4000-8000-00000000abc", "3f2a9c1b-0000-4000-8000-00000000abcde",
                          "3f2a9c1b00000-4000-8000-00000000abcd", "3f2a9c1g-0000-4000-8000-00000000abcd",
                          "3f2a9c1b-0000-4000-8000-00000000abcd-", ""})
    EXPECT_FALSE(is_uuid_shaped(bad)) << bad;

  // The file name's own extension wins if it is usable, after trimming and lowering: "a. MKV "
  // gives "mkv" with no MIME type. An overlong one, or one with characters such as "-", falls back
  // to the MIME type. That is compared without regard to case but as a whole, so "video/mp4;
  // codecs=avc1" matches nothing.
  struct Ext {
    const char* file;
    const char* mime;
    const char* ext;  // nullptr: none
  } exts[] = {
      {"Clip.MOV", "", "mov"},
      {"noext", "Audio/MPEG", "mp3"},
      {"noext", "video/mp4; codecs=avc1", nullptr},
      {"clip.", "video/mp4", nullptr},  // the empty text after the dot is usable: no extension
      {"a.toolongext", "image/png", "png"},
      {"a.mp-4", "audio/x-wav", "wav"},
      {"a. MKV ", "", "mkv"},
      {"a.\xC3\x89X", "image/jpg", "jpg"},  // not ASCII after lowering
      {"noext", "application/zip", nullptr},
  };
  for (const auto& e : exts) {
    auto got = upload_extension(e.file, e.mime);
    EXPECT_EQ(got.has_value(), e.ext != nullptr) << e.file << " " << e.mime;
    if (got && e.ext) {
      EXPECT_EQ(*got, e.ext) << e.file;
    }
  }
  EXPECT_EQ(media_type_for_extension("webm"), "video");
  EXPECT_EQ(media_type_for_extension("flac"), "audio");
  EXPECT_EQ(media_type_for_extension("svg"), "image");
  // The lookup expects an extension that is already lowercase, as upload_extension returns it;
  // "MP4" is not recognised.
  EXPECT_EQ(media_type_for_extension("MP4"), "other");
  EXPECT_EQ(media_type_for_extension(""), "other");
  // The bytes C3 89 are a capital E with an acute accent in UTF-8, and C3 A9 its small form, so
  // lowering reaches beyond ASCII.
  EXPECT_EQ(unicode_lower("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
}

TEST(MediaStorage, ByteArrayAnswer) {
  std::string out;
  // The length is given explicitly because the first byte is zero; without it the string would end
  // there and be empty. 0xff must come out as 255, not as a negative number from a signed char.
  append_byte_array(out, std::string("\x00\x09\x0a\x63\x64\xff", 6));
  EXPECT_EQ(out, "[0,9,10,99,100,255]");
  out.clear();
  append_byte_array(out, "");
  EXPECT_EQ(out, "[]");
}

// A child process stores files without pause and is killed at an arbitrary point, fifty times over
// in the same project. After each kill the index must load, whichever step was interrupted.
TEST(MediaStorage, AKilledWriterAlwaysLeavesAReadableIndex) {
  TempData t;
  // The fixed seed repeats the same sequence of delays, though where in a store each kill lands
  // still depends on the machine.
  std::mt19937 rng(12345);
  std::string payload(4096, 'x');
  for (int round = 0; round < 50; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child leaves this loop only by being killed. Ids do not meet those of other rounds as
      // long as a round stays under 100000 stores: round 2 starts at 200000.
      for (int i = 0;; ++i) store_project_media_file(t.data(), "p", uuid(round * 100000 + i), "f.bin", "", payload, {});
    }
    // The first round lets one store finish whatever the disk's speed, so that entries are
    // known to have been written; the others kill at random moments.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         round == 0 && std::chrono::steady_clock::now() < end;) {
      // Loading while the child is still writing is part of the test: a half-written index seen
      // here would be set aside, and the search for "unreadable" below would find it.
      auto m = load_media_manifest(t.media("p"));
      if (m && !m->assets.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Waits between 500 and 20499 microseconds, so that kills fall at different stages of a store.
    std::this_thread::sleep_for(std::chrono::microseconds(500 + rng() % 20000));
    ::kill(pid, SIGKILL);
    // Waiting for the child makes sure it is gone before the index is read, and leaves no zombie
    // behind.
    int status = 0;
    ::waitpid(pid, &status, 0);
    auto m = load_media_manifest(t.media("p"));
    ASSERT_TRUE(m) << "round " << round << ": " << m.error();
  }
  for (const auto& e : fs::directory_iterator(t.media("p")))
    EXPECT_EQ(e.path().filename().string().find("unreadable"), std::string::npos);
  // Leftovers of the killed writes go when this process first opens the folder, and every
  // indexed file is whole.
  auto list = list_project_media(t.data(), "p");
  // This is the first listing by the parent process, and it has to clear the temporary files
  // before the check that follows.
  ASSERT_TRUE(list) << list.error();
  EXPECT_FALSE(list->empty());
  for (const auto& e : fs::directory_iterator(t.media("p")))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  // Every store wrote 4096 bytes, so an indexed file cut short by a kill would show in its size.
  for (const auto& e : *list) EXPECT_EQ(fs::file_size(e.localPath), payload.size()) << e.localPath;
}

TEST(MediaStorage, ConcurrentStoresLoseNoEntry) {
  TempData t;
  std::vector<std::thread> threads;
  // Thread k uses ids k * 1000 to k * 1000 + 24, so no two threads share one and 4 times 25 gives
  // the 100 entries expected. The file name is the same throughout, which shows that entries are
  // kept apart by id. An update that read the index before another thread's write and saved after
  // it would drop an entry.
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([&, k] {
      for (int i = 0; i < 25; ++i) {
        auto r = store_project_media_file(t.data(), "p", uuid(k * 1000 + i), "a.png", "image/png", "b", {});
        EXPECT_TRUE(r) << r.error();
        auto l = list_project_media(t.data(), "p");  // as the proxy batch does meanwhile
        EXPECT_TRUE(l) << l.error();
      }
    });
  for (auto& th : threads) th.join();
  auto list = list_project_media(t.data(), "p");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 100u);
}

TEST(MediaStorage, LinksAtAnAssetNameAndCopiedProjectsLeaveOtherFilesAlone) {
  TempData t;
  put(t.path / "outside.bin", "keep");
  fs::create_directories(t.media("p"));
  // The link stands exactly where the store will put its file, which is named by asset id and
  // extension. Writing through it would change outside.bin.
  fs::create_symlink(t.path / "outside.bin", t.media("p") / "a1.png");
  auto r = store_project_media_file(t.data(), "p", "a1", "x.png", "", "new", {});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(slurp(t.path / "outside.bin"), "keep");
  EXPECT_FALSE(fs::is_symlink(t.media("p") / "a1.png"));
  EXPECT_EQ(slurp(t.media("p") / "a1.png"), "new");

  // A project copied with its index: its entry names the original's file.
  fs::create_directories(t.media("copy"));
  // Only the index is copied, so the entry's path still leads into project p.
  fs::copy_file(t.media("p") / kIndexFileName, t.media("copy") / kIndexFileName);
  // Removing the asset from the copy drops its entry but must not delete a file that lies outside
  // the copy's own media folder.
  ASSERT_FALSE(remove_project_media_asset(t.data(), "copy", "a1"));
  EXPECT_EQ(slurp(t.media("p") / "a1.png"), "new");
  auto copy = load_media_manifest(t.media("copy"));
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->assets.empty());
  // In the original, the file goes with its entry.
  ASSERT_FALSE(remove_project_media_asset(t.data(), "p", "a1"));
  EXPECT_FALSE(fs::exists(t.media("p") / "a1.png"));
}

TEST(MediaStorage, MovedPathsAreFoundInTheProjectsOwnFolder) {
  const fs::path here = "/home/bo/.local/share/app/projects/p1/media";
  // A stored path is redirected if it is absolute and ends in projects, the same project id, media
  // and one file name. What comes before that tail may differ freely, including doubled slashes
  // and "." parts, as in the second case. A subfolder, another project or an empty file name
  // leaves the path as stored.
  struct Case {
    const char* stored;
    const char* want;  // nullptr: kept as stored
  } cases[] = {
      {"/home/ann/.local/share/app/projects/p1/media/a1.png", "/home/bo/.local/share/app/projects/p1/media/a1.png"},
      {"/mnt/old//home/ann/./share/projects/p1/media/a1.mp4", "/home/bo/.local/share/app/projects/p1/media/a1.mp4"},
      {"/home/bo/.local/share/app/projects/p1/media/a1.png", nullptr},   // already here
      {"/home/ann/.local/share/app/projects/p2/media/a1.png", nullptr},  // another project's file
      {"/home/ann/.local/share/app/projects/p1/media/sub/a1.png", nullptr},
      {"/home/ann/.local/share/app/projects/p1/other/a1.png", nullptr},
      {"/home/ann/Videos/a1.mp4", nullptr},
      {"projects/p1/media/a1.png", nullptr},
      {"/home/ann/.local/share/app/projects/p1/media/", nullptr},
      {"/p", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto moved = moved_media_path(c.stored, here);
    EXPECT_EQ(moved.has_value(), c.want != nullptr) << c.stored;
    if (moved && c.want) {
      EXPECT_EQ(*moved, c.want) << c.stored;
    }
  }
  // A trailing slash on the current folder makes no difference to the result.
  EXPECT_EQ(moved_media_path("/a/projects/p1/media/x.png", "/b/projects/p1/media/").value_or(""), "/b/projects/p1/media/x.png");
  // The current folder must itself end in the projects and media form; otherwise there is nothing
  // to match the stored path against.
  EXPECT_FALSE(moved_media_path("/a/projects/p1/media/x.png", "/b/elsewhere"));
}

TEST(MediaStorage, ADataFolderMovedWithItsProjectsKeepsTheirFiles) {
  TempData t;
  // Two data folders under one temporary root, so that a plain rename moves the whole tree.
  fs::path old_data = t.path / "ann", new_data = t.path / "bo";
  auto stored = store_project_media_file(DataDir{old_data}, "p", uuid(1), "sun.png", "image/png", "png bytes", {});
  ASSERT_TRUE(stored) << stored.error();
  fs::rename(old_data, new_data);
  // The index still names the old place; listing and reading find the file where it is now.
  EXPECT_NE(slurp(new_data / "projects/p/media" / kIndexFileName).find(old_data.string()), std::string::npos);
  auto list = list_project_media(DataDir{new_data}, "p");
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 1u);
  const fs::path file = new_data / "projects/p/media" / (uuid(1) + ".png");
  EXPECT_EQ((*list)[0].localPath, file.string());
  EXPECT_EQ((*list)[0].name, "sun.png");
  auto bytes = read_project_media_file_json(DataDir{new_data}, (*list)[0].localPath);
  ASSERT_TRUE(bytes) << bytes.error();
  // Compares lengths only: "png bytes" is nine bytes, written as 25 digits, 8 commas and 2
  // brackets, so 35 characters.
  EXPECT_EQ(bytes->size(), std::string("[112,110,103,32,98,121,116,101,115]").size());
  // The next write of the index stores the new place for every entry, in the same form.
  ASSERT_TRUE(store_project_media_file(DataDir{new_data}, "p", uuid(2), "b.wav", "audio/wav", "wav", {}));
  const std::string index = slurp(new_data / "projects/p/media" / kIndexFileName);
  EXPECT_EQ(index.find(old_data.string()), std::string::npos) << index;
  EXPECT_NE(index.find("\"localPath\": \"" + file.string() + "\""), std::string::npos) << index;
  auto again = parse_media_manifest(index);
  ASSERT_TRUE(again) << again.error();
  // Storing the second asset also rewrote the first one's path, which until then was corrected
  // only in the answers of the listing.
  EXPECT_EQ(again->assets.at(uuid(1)).localPath, file.string());
}

// Fills a folder that has no index with one acceptable file and many that look close to it, then
// checks that the scan picks out the one and writes an index for it.
TEST(MediaStorage, ScanIndexesOnlyUuidNamedRegularFiles) {
  TempData t;
  fs::path m = t.media("p");
  // The first id is in capitals, to show that it is kept as found instead of being lowered.
  std::string a = "3F2A9C1B-0000-4000-8000-00000000ABCD", b = uuid(2), c = uuid(3), d = uuid(4);
  put(m / (a + ".MP4"), "12345");
  put(m / "clip.mp4", "x");
  // This and the FIFO below have well-formed names, so it is their file type that must exclude
  // them. Opening a FIFO to read its content would block while it has no writer.
  fs::create_directories(m / (b + ".mov"));  // a folder
  ::mkfifo((m / (c + ".wav")).c_str(), 0600);
  // The link points at itself, so following it fails with an error. One such entry must not make
  // the whole listing fail.
  fs::create_symlink(m / (d + ".png"), m / (d + ".png"));  // a link loop
  // A link out of the project is not listed with its target's size and date.
  put(t.path / "secret", std::string(777, 's'));
  fs::create_symlink(t.path / "secret", m / (uuid(8) + ".png"));
  fs::create_symlink("/etc/shadow", m / (uuid(9) + ".txt"));
  put(m / (uuid(5) + "\xff.png"), "x");  // extension not UTF-8
  put(m / std::string("\xff\xfe.png"), "x");
  put(m / (uuid(6) + ".tmp-0123456789abcdef"), "x");  // a killed save's leftover
  auto list = list_project_media(t.data(), "p");
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 1u);
  const auto& e = (*list)[0];
  EXPECT_EQ(e.id, a);
  // The shown name gets the lowered extension, while localPath keeps the spelling on disk, without
  // which the file would not be found on a case-sensitive file system.
  EXPECT_EQ(e.name, a + ".mp4");
  EXPECT_EQ(e.type, "video");
  EXPECT_EQ(e.size, 5u);
  EXPECT_EQ(e.localPath, (m / (a + ".MP4")).string());
  struct stat st;
  ::stat((m / (a + ".MP4")).c_str(), &st);
  // Milliseconds since the epoch, with the rest of the nanoseconds cut off: 1 second and 2999999
  // nanoseconds give 1002.
  EXPECT_EQ(e.lastModified, static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
  EXPECT_TRUE(fs::exists(m / kIndexFileName));
  // A file the index does not list is found again while it holds entries too (one a killed
  // save renamed into place), and written into it; an earlier file of a listed asset is not.
  put(m / (uuid(7) + ".png"), "x");
  // Shares its id with the entry already listed. If the scan took it, the entry would point to an
  // older file, so the last check of this test expects the .MP4 path still.
  put(m / (a + ".webm"), "older");
  auto again = list_project_media(t.data(), "p");
  ASSERT_TRUE(again) << again.error();
  ASSERT_EQ(again->size(), 2u);
  EXPECT_EQ((*again)[0].id, uuid(7));
  EXPECT_EQ((*again)[0].localPath, (m / (uuid(7) + ".png")).string());
  auto index = load_media_manifest(m);
  ASSERT_TRUE(index) << index.error();
  EXPECT_EQ(index->assets.size(), 2u);
  EXPECT_EQ(index->assets.at(a).localPath, (m / (a + ".MP4")).string());
}

// The same promise as for threads, but a mutex inside one process would not be enough here: the
// update of the index has to be guarded between processes.
TEST(MediaStorage, TwoProcessesStoringAtOnceLoseNoEntry) {
  TempData t;
  constexpr int kEach = 50;
  // Process k stores ids from k * 10000 to k * 10000 + 49, so the two sets are disjoint. The
  // result is compared with 2, one for each process whose stores all succeeded.
  const int ok = test_support::run_in_processes_at_once(2, [&](int k) {
    for (int i = 0; i < kEach; ++i)
      if (!store_project_media_file(t.data(), "p", uuid(k * 10000 + i), "a.png", "image/png", "b", {})) return false;
    return true;
  });
  ASSERT_EQ(ok, 2) << "a store was refused";
  auto index = load_media_manifest(t.media("p"));
  ASSERT_TRUE(index) << index.error();
  // The size is cast to int so that the count of lost entries is worked out in signed numbers.
  EXPECT_EQ(index->assets.size(), 2u * kEach) << 2 * kEach - static_cast<int>(index->assets.size())
                                               << " acknowledged entries lost";
}

namespace {
// A tmpfs of its own at dir, for as long as it lives.
struct SmallDisk {
  fs::path dir;
  // Empty when the mount worked. A constructor cannot use ASSERT, which returns from the function,
  // so the test has to check this text before it uses the disk.
  std::string failure;
  SmallDisk(fs::path d, const char* size) : dir(std::move(d)) {
    fs::create_directories(dir);
    const std::string opts = std::string("size=") + size;
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, opts.c_str()) != 0)
      failure = "cannot mount a tmpfs of " + std::string(size) + " at " + dir.string() + ": " + std::strerror(errno) +
                " (the test needs to run as root, or with CAP_SYS_ADMIN)";
  }
  // Unmounts only what was mounted. MNT_DETACH takes the mount out of the tree at once, even if
  // something on it is still in use.
  ~SmallDisk() {
    if (failure.empty()) ::umount2(dir.c_str(), MNT_DETACH);
  }
  // Fills the disk, then frees `room` bytes of it.
  void fill_leaving(std::size_t room) const {
    const fs::path filler = dir / "filler";
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    off_t size = 0;
    // Adds up what each write really took, since the last one may be partial. The loop ends when
    // write returns -1, and errno is read straight after it, before another call can change it.
    for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;) size += n;
    ASSERT_EQ(errno, ENOSPC);
    // Shortening the filler gives back about `room` bytes; a filler smaller than that is emptied.
    ASSERT_EQ(::ftruncate(fd, size > static_cast<off_t>(room) ? size - static_cast<off_t>(room) : 0), 0);
    ::close(fd);
  }
};
}  // namespace

TEST(MediaStorage, AFailedIndexSaveLeavesNoFileBehind) {
  TempData t;
  // Declared after t and so destroyed before it: the disk is unmounted before the temporary folder
  // around it is removed.
  SmallDisk disk(t.path / "disk", "1m");
  ASSERT_TRUE(disk.failure.empty()) << disk.failure;
  const DataDir data = disk.dir;
  const fs::path m = disk.dir / "projects" / "p" / "media";
  // An index far larger than an asset: the disk then has room for the file but not the index.
  MediaManifest big;
  // Each id of 36 characters is written three times, as key, as id and within localPath. For 300
  // entries that makes 32400 characters, and the remaining text takes the index well past the
  // 32768 bytes left free below.
  for (int i = 0; i < 300; ++i) {
    MediaManifestEntry e;
    e.id = uuid(i);
    e.name = "clip " + std::to_string(i) + ".mp4";
    e.type = "video";
    e.localPath = (m / (e.id + ".mp4")).string();
    big.assets.emplace(e.id, e);
  }
  ASSERT_EQ(save_media_manifest(m, big), std::nullopt);
  // Stored while there is room, so that the second case has an earlier file to bring back.
  auto kept = store_project_media_file(data, "p", uuid(1000), "old.png", "image/png", "old bytes", {});
  ASSERT_TRUE(kept) << kept.error();
  // Taken after the last successful store; a failed one must leave the index byte for byte as it
  // is here.
  const std::string index_before = slurp(m / kIndexFileName);
  disk.fill_leaving(32 * 1024);

  struct Case {
    std::string asset;
    std::optional<std::string> bytes_after;  // none: no file at all
  } cases[] = {
      {uuid(2000), std::nullopt},  // a new asset: its file goes again
      {uuid(1000), "old bytes"},   // the same asset stored again: its earlier file comes back
  };
  // Both cases run on the same nearly full disk, so the second also depends on the first having
  // given its space back.
  for (const auto& c : cases) {
    auto r = store_project_media_file(data, "p", c.asset, "new.png", "image/png", "new bytes", {});
    ASSERT_FALSE(r) << c.asset;
    EXPECT_EQ(r.error().rfind("Failed to write media manifest " + (m / kIndexFileName).string() + ": ", 0), 0u)
        << r.error();
    // Number 28 is ENOSPC on Linux, which shows that the store failed for lack of space and not
    // for some other reason.
    EXPECT_NE(r.error().find("os error 28"), std::string::npos) << r.error();
    const fs::path file = m / (c.asset + ".png");
    EXPECT_EQ(fs::exists(file), c.bytes_after.has_value()) << c.asset;
    if (c.bytes_after) {
      EXPECT_EQ(slurp(file), *c.bytes_after);
    }
    EXPECT_EQ(slurp(m / kIndexFileName), index_before);
    for (const auto& e : fs::directory_iterator(m))
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
  // With room again, the next store lists everything.
  fs::remove(disk.dir / "filler");
  auto r = store_project_media_file(data, "p", uuid(2000), "new.png", "image/png", "new bytes", {});
  ASSERT_TRUE(r) << r.error();
  auto index = load_media_manifest(m);
  ASSERT_TRUE(index) << index.error();
  // The 300 prepared entries, the one stored before the disk was filled and the one just stored
  // make 302.
  EXPECT_EQ(index->assets.size(), 302u);
}
