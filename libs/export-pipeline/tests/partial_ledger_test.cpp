// What a killed program left: partial files noted in the ledger, and those of restored jobs.
#include <gtest/gtest.h>

#include "export-pipeline/encoder_process.h"
#include "export-pipeline/partial_ledger.h"
#include "road_support.h"

using namespace export_pipeline;
using namespace export_test;

TEST(PartialLedger, NotedPartialsGoAtStartAndNothingElseDoes) {
  TempDir dir;
  const fs::path ledger = dir.path / "data" / "export-partials";
  ExportConfig c;
  const fs::path a = partial_output_path(dir.path / "a.mp4", "export-p 1-5", c);
  const fs::path b = partial_output_path(dir.path / "b.mov", "export-p-6", c);
  const fs::path keep = dir.path / "keep.mp4";
  for (const auto& p : {a, b, keep}) write_file(p, "x");
  note_partial(ledger, "export-p 1-5", a);
  note_partial(ledger, "export-p-6", b);
  note_partial(ledger, "export-p-7", keep);  // a note that names another file is not obeyed
  note_partial(ledger, "export-p-8", dir.path / "gone.export-p-8.partial.mp4");
  note_partial(ledger, "export-p-9", dir.path / "ended.export-p-9.partial.mp4");
  forget_partial(ledger, "export-p-6");  // ended by itself: its file (here still present) is not touched
  write_file(dir.path / "ended.export-p-9.partial.mp4", "x");
  forget_partial(ledger, "export-p-9");

  EXPECT_EQ(remove_noted_partials(ledger), 1u);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b));
  EXPECT_TRUE(fs::exists(keep));
  EXPECT_TRUE(fs::exists(dir.path / "ended.export-p-9.partial.mp4"));
  EXPECT_TRUE(fs::is_empty(ledger));
  EXPECT_EQ(remove_noted_partials(dir.path / "no-ledger"), 0u);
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
