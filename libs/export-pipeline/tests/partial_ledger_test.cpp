// What a killed program left: partial files noted in the ledger, and those of restored jobs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "export-pipeline/encoder_process.h"
#include "export-pipeline/partial_ledger.h"
#include "road_support.h"

using namespace export_pipeline;
using namespace export_test;

namespace {
// Runs f in a child process that has ended when this returns: what it noted belongs to a
// process that no longer runs.
template <class F>
void in_ended_process(F f) {
  const pid_t child = ::fork();
  if (child == 0) {
    f();
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
}
}  // namespace

TEST(PartialLedger, PartialsOfEndedWritersGoAndNothingElseDoes) {
  TempDir dir;
  const fs::path ledger = dir.path / "data" / "export-partials";
  ExportConfig c;
  const fs::path a = partial_output_path(dir.path / "a.mp4", "export-p 1-5", c);
  const fs::path b = partial_output_path(dir.path / "b.mov", "export-p-6", c);
  const fs::path old = partial_output_path(dir.path / "old.mp4", "export-p-10", c);
  const fs::path keep = dir.path / "keep.mp4";
  for (const auto& p : {a, b, old, keep}) write_file(p, "x");
  in_ended_process([&] {
    note_partial(ledger, "export-p 1-5", a);
    note_partial(ledger, "export-p-6", b);
    note_partial(ledger, "export-p-7", keep);  // a note that names another file is not obeyed
    note_partial(ledger, "export-p-8", dir.path / "gone.export-p-8.partial.mp4");
    note_partial(ledger, "export-p-9", dir.path / "ended.export-p-9.partial.mp4");
    forget_partial(ledger, "export-p-6");  // ended by itself: its file (here still present) is not touched
    write_file(dir.path / "ended.export-p-9.partial.mp4", "x");
    forget_partial(ledger, "export-p-9");
  });
  // A note of an older program names no writer.
  write_file(ledger / "export-p-10.1.note", "export-p-10\n" + old.string());

  EXPECT_EQ(remove_noted_partials(ledger), 2u);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(b));
  EXPECT_TRUE(fs::exists(keep));
  EXPECT_TRUE(fs::exists(dir.path / "ended.export-p-9.partial.mp4"));
  EXPECT_TRUE(fs::is_empty(ledger));
  EXPECT_EQ(remove_noted_partials(dir.path / "no-ledger"), 0u);
}

// Another instance that starts while an export runs finds the export's note: the partial being
// written stays, and so does the note.
TEST(PartialLedger, AStartBesideARunningExportLeavesItsPartial) {
  TempDir dir;
  const fs::path ledger = dir.path / "export-partials";
  const fs::path running = partial_output_path(dir.path / "run.mp4", "export-p-1", ExportConfig{});
  write_file(running, "frames so far");
  note_partial(ledger, "export-p-1", running);
  EXPECT_EQ(remove_noted_partials(ledger), 0u);
  EXPECT_EQ(read_file(running), "frames so far");
  EXPECT_FALSE(fs::is_empty(ledger));
  forget_partial(ledger, "export-p-1");
  EXPECT_TRUE(fs::is_empty(ledger));
}

// A killed export with sound leaves its private intermediates in the temporary folder; a running
// instance's own stay, and so does anything else there.
TEST(PartialLedger, IntermediatesOfEndedProgramsGoAndARunningOnesStay) {
  TempDir dir;
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  const std::string dead = std::to_string(ended), alive = std::to_string(::getpid());
  const std::vector<std::string> gone = {"vornelo-export-video-" + dead + "-clip.mp4",
                                         "vornelo-export-sound-" + dead + "-123.wav"};
  const std::vector<std::string> kept = {"vornelo-export-video-" + alive + "-clip.mp4",
                                         "vornelo-export-sound-" + alive + "-9.wav",
                                         "vornelo-export-video-x-clip.mp4",
                                         "vornelo-export-sound--1.wav",
                                         "vornelo-render-" + dead + ".mp4",
                                         "notes.txt"};
  for (const auto& n : gone) write_file(dir.path / n, "x");
  for (const auto& n : kept) write_file(dir.path / n, "x");
  fs::create_directory(dir.path / ("vornelo-export-video-" + dead + "-folder"));
  EXPECT_EQ(remove_stale_intermediates(dir.path), gone.size());
  for (const auto& n : gone) EXPECT_FALSE(fs::exists(dir.path / n)) << n;
  for (const auto& n : kept) EXPECT_TRUE(fs::exists(dir.path / n)) << n;
  EXPECT_TRUE(fs::is_directory(dir.path / ("vornelo-export-video-" + dead + "-folder")));
  EXPECT_EQ(remove_stale_intermediates(dir.path / "none"), 0u);
}

TEST(PartialLedger, RestoredJobsLoseTheirPartials) {
  TempDir dir;
  RenderJob j;
  j.id = "render-p-1-0";
  j.outputPath = (dir.path / "clip.webm").string();
  j.config.format = ExportFormat::Webm;
  RenderJob k = j;
  k.id = "render-p-1-1";
  RenderJob unset = j;
  unset.outputPath = "";
  const fs::path left = partial_output_path(j.outputPath, j.id, j.config);
  write_file(left, "truncated");
  write_file(j.outputPath, "an earlier export");
  EXPECT_EQ(remove_job_partials({j, k, unset}), 1u);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_EQ(read_file(j.outputPath), "an earlier export");
}
