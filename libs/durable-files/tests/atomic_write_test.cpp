/*
 * These tests run against real folders and, for the clean-ups, beside a second process that is in
 * the middle of a save. Most compare the complete listing of the folder with an expected set, so a
 * leftover temporary fails them as surely as a file wrongly removed. Names of ended or foreign
 * writers are built by hand, which ties the tests to the exact form of the temporary names.
 */
#include "durable-files/atomic_write.h"
#include "durable-files/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <atomic>
#include <thread>
#include <vector>

#include "base/process_mark.h"
#include "test-support/saving_process.h"
#include "test-support/temp_dir.h"
#include "test-support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

using test_support::TempDir;

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

TEST(AtomicWrite, ReplacesContentWithModeWhateverTheUmaskAndLeavesNoTemporary) {
  TempDir t;
  fs::path p = t.path / "config.json";
  mode_t old = ::umask(0);
  ASSERT_EQ(durable::write_file_atomic(p, "first", 0600), 0);
  ::umask(old);
  // This save replaces the first file with a new one, so the mode checked below is the one given
  // here, under the restored umask.
  ASSERT_EQ(durable::write_file_atomic(p, "second", 0600), 0);
  EXPECT_EQ(slurp(p), "second");
  struct stat st;
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(names(t.path), std::set<std::string>{"config.json"});
}

TEST(AtomicWrite, ConcurrentWritersNeverCollideAndTheFileIsOneOfTheirTexts) {
  TempDir t;
  fs::path p = t.path / "store.json";
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // Eight threads save 50 times each. Whichever rename comes last wins, so only the common start
  // of the text can be checked afterwards.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      for (int k = 0; k < 50; ++k)
        if (durable::write_file_atomic(p, "writer-" + std::to_string(i), 0644) != 0) ++failures;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(slurp(p).rfind("writer-", 0), 0u);
  EXPECT_EQ(names(t.path), std::set<std::string>{"store.json"});
}

TEST(AtomicWrite, FailureAnswersErrnoAndLeavesTheOldFile) {
  TempDir t;
  fs::path p = t.path / "missing-dir" / "x.json";
  // The temporary belongs in the same folder as its target, so a missing folder already fails at
  // the open.
  EXPECT_EQ(durable::write_file_atomic(p, "x", 0600), ENOENT);
  fs::path q = t.path / "x.json";
  ASSERT_EQ(durable::write_file_atomic(q, "kept", 0600), 0);
  ::chmod(t.path.c_str(), 0500);
  // As an ordinary user: root writes through permissions.
  auto tried = test_support::as_unprivileged(t.path, [&] {
    // A folder without write permission refuses the temporary file, so the save stops before
    // anything touches the old content.
    const int error = durable::write_file_atomic(q, "lost", 0600);
    return std::string(error != 0 ? "refused, " : "written, ") + slurp(q);
  });
  ::chmod(t.path.c_str(), 0700);
  ASSERT_TRUE(tried) << "the check could not run as an ordinary user";
  EXPECT_EQ(*tried, "refused, kept");
}

// Builds the name a given writer would use, with a fixed random part, so that a test can pose as a
// process that has ended.
std::string temp_name(const std::string& store, const base::ProcessMark& writer) {
  return store + std::string(durable::kTempMarker) + base::mark_name(writer) + "-0123456789abcdef";
}

TEST(AtomicWrite, ATemporaryNamesItsWriter) {
  const fs::path tmp = durable::temp_path_beside("/s/config.json");
  const std::string name = tmp.filename().string();
  EXPECT_EQ(name.rfind("config.json.tmp-", 0), 0u) << name;
  EXPECT_TRUE(durable::is_temp_file_name(name));
  EXPECT_EQ(durable::temp_file_writer(name), base::this_process());
  EXPECT_NE(durable::temp_path_beside("/s/config.json"), tmp);  // two saves of one process
  EXPECT_EQ(durable::temp_file_writer(temp_name("a", {12, 34})), (base::ProcessMark{12, 34}));
  // An older program's name (no writer), and names that are not temporaries at all.
  EXPECT_TRUE(durable::is_temp_file_name("a.tmp-0123456789abcdef"));
  EXPECT_EQ(durable::temp_file_writer("a.tmp-0123456789abcdef"), std::nullopt);
  // In turn: capital hex digits, one number where process and start are needed, process id 0, no
  // store name before the marker, no random part, and no marker at all.
  for (const char* other : {"a.tmp-12-34-0123456789ABCDEF", "a.tmp-12-0123456789abcdef", "a.tmp-0-34-0123456789abcdef",
                            ".tmp-12-34-0123456789abcdef", "a.tmp-12-34", "a.json"}) {
    EXPECT_FALSE(durable::is_temp_file_name(other)) << other;
    EXPECT_EQ(durable::temp_file_writer(other), std::nullopt) << other;
  }
}

// A second start beside a process that is saving: only the temporaries of ended saves go (and
// those of older programs, which name no writer), never one a running process still writes.
TEST(AtomicWrite, StaleTemporariesOfEndedSavesAreRemovedAndNothingElse) {
  TempDir t;
  fs::path p = t.path / "config.json";
  test_support::SavingProcess other(p);
  ASSERT_TRUE(fs::exists(other.temp()));
  const base::ProcessMark saving{other.pid(), base::process_start(other.pid()).value_or(0)};
  // A start of 0 would mean that the process was not found, and the reused-id case below would
  // then prove nothing.
  ASSERT_NE(saving.start, 0u);
  const std::string running = other.temp().filename().string();
  const std::string mine = temp_name("config.json", base::this_process());
  // The first three have the forms that record no writer. The fourth has a live process id but
  // another start, so the id alone must not keep it. The last has an id above the highest that
  // Linux gives out.
  const std::string stale[] = {"config.json.tmp-0123456789abcdef", "config.json.tmp-4242", "config.json.tmp-4242-7",
                               temp_name("config.json", {saving.pid, saving.start + 1}),  // its id reused
                               temp_name("config.json", {0x7ffffff0, 1})};
  // Near misses: a suffix that is no number, another store's file, a name without the marker, and
  // capital hex digits. The last entry names this test's own process, which is still running.
  const std::string kept[] = {"config.json", "config.json.tmp-notes", "other.json.tmp-4242",
                              "config.json.unreadable-17", "config.json.tmp-0123456789ABCDEF",
                              "config.json.tmp-4242-7-0123456789ABCDEF", mine};
  for (const auto& n : stale) std::ofstream(t.path / n) << "{\"key\":\"secret\"}";
  for (const auto& n : kept) std::ofstream(t.path / n) << "x";
  // The suffix "99" passes the name check, so only the file type keeps this entry from being
  // removed.
  fs::create_symlink("/etc/passwd", t.path / "config.json.tmp-99");
  // Exactly the five entries of stale; the temporary of the running process is not among them.
  EXPECT_EQ(durable::remove_stale_temp_files(p), 5u);
  std::set<std::string> want(std::begin(kept), std::end(kept));
  want.insert("config.json.tmp-99");  // links are never followed nor removed
  want.insert(running);
  EXPECT_EQ(names(t.path), want);
  // Once its writer has ended, its temporary is a leftover like any other.
  other.end();
  // Only the other process's file goes now, since the one in mine still has a running writer.
  EXPECT_EQ(durable::remove_stale_temp_files(p), 1u);
  EXPECT_FALSE(fs::exists(t.path / running));
  EXPECT_TRUE(fs::exists(t.path / mine));
  // A leftover with this writer's own name never blocks the next save.
  ASSERT_EQ(durable::write_file_atomic(p, "new", 0600), 0);
  EXPECT_EQ(slurp(p), "new");
}

// The same in a folder of stores named at run time.
TEST(AtomicWrite, AFolderKeepsTheTemporariesOfRunningWriters) {
  TempDir t;
  test_support::SavingProcess other(t.path / "a.bin");
  const std::string running = other.temp().filename().string();
  const std::string older = "b.bin.tmp-0123456789abcdef";
  const std::string ended = temp_name("c.bin", {0x7ffffff0, 1});
  for (const auto& n : {older, ended, std::string("d.bin")}) std::ofstream(t.path / n) << "x";
  // The two are older, which records no writer, and ended; d.bin has no marker, and the temporary
  // of a.bin belongs to a live process.
  EXPECT_EQ(durable::remove_stale_temp_files_in(t.path), 2u);
  EXPECT_EQ(names(t.path), (std::set<std::string>{running, "d.bin"}));
}

}  // namespace

namespace {
// Three damaged copies of one store, one after another within a second or two: each is kept
// under its own name with its own bytes, none replaced.
TEST(KeepAside, EveryDamagedCopyKeepsItsOwnName) {
  TempDir d;
  const fs::path store = d.path / "render-queue.json";
  std::set<std::string> kept;
  for (const char* text : {"{\"version\":1,", "{\"jobs\"", "\x01\x02"}) {
    // Each round has to write the store again, because keep_aside moved the previous copy away.
    std::ofstream(store) << text;
    int error = -1;
    const fs::path aside = durable::keep_aside(store, ".bad", error);
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(error, 0);
    EXPECT_EQ(aside.parent_path(), d.path);
    EXPECT_EQ(aside.filename().string().rfind("render-queue.json.bad-", 0), 0u) << aside;
    EXPECT_EQ(slurp(aside), text);
    EXPECT_FALSE(fs::exists(store));
    kept.insert(aside.filename().string());
  }
  // A repeated name would collapse in the set. Should all three fall in one second, they differ by
  // their endings: none, "-2" and "-3".
  EXPECT_EQ(kept.size(), 3u);
  EXPECT_EQ(names(d.path), kept);
  int error = 0;
  // The store was moved away in the last round, so there is nothing left to rename and the answer
  // is an empty path with the errno.
  EXPECT_TRUE(durable::keep_aside(store, ".bad", error).empty());
  EXPECT_EQ(error, ENOENT);
}
}  // namespace
