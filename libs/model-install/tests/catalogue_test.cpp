/*
 * Checks which local models are known, fit this computer and count as installed, and the JSON that
 * reports all this. The tests that need files build a small tree under a temporary root and pass
 * its models and home paths in, so the real home folder plays no part. Many of these files are
 * empty, because it is their names and places that decide. Expected memory answers are worked out
 * from device_ram_mb() itself, which has its own test against the system's page count.
 */
#include <unistd.h>
#include <gtest/gtest.h>

#include "stand_ins.h"
#include "model-install/catalogue.h"
#include "model-install/status.h"

namespace model_install {
namespace {
namespace fs = std::filesystem;
using mi_test::write_file;

TEST(Catalogue, LookupMatchesIdsExactly) {
  EXPECT_EQ(lookup_local_model("real_esrgan_x4")->label, "Upscaling");
  // A prefix, another letter case, a leading space, a trailing space and an empty id must all
  // miss, so the lookup neither trims nor folds case.
  for (std::string id : {"flux", "FLUX_KLEIN_4B", " flux_klein_4b", "flux_klein_4b ", ""}) {
    auto r = lookup_local_model(id);
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error(),
              "Unknown local model \"" + id + "\". Expected one of: flux_klein_4b, ace_step_3b, real_esrgan_x4.");
  }
}

// The memory gate reads this computer's memory: the page count the system gives, in 10^6 bytes.
TEST(Catalogue, MemoryIsThisComputers) {
  const auto pages = static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES));
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGE_SIZE));
  // Multiplying first keeps the division's loss to the last megabyte: 4,194,304 pages of 4096
  // bytes are 17,179,869,184 bytes, which gives 17179.
  EXPECT_EQ(device_ram_mb(), pages * page / 1'000'000);
  // Catches a slip in the unit: the same computer counted in gigabytes would give 17.
  EXPECT_GT(device_ram_mb(), 1000u);
}

TEST(Catalogue, GateRefusesMemoryBeforeInstallAndStatesSizes) {
  fs::path root = mi_test::temp_dir("gate");
  fs::path models = root / "models";
  // The music model's files are all there: on a computer with less than its 16 GB the memory
  // gate refuses it first; with enough memory it is ready.
  for (auto n : {"acestep-5Hz-lm-1.gguf", "acestep-v15-x.gguf", "Qwen3-Embedding-0.6B.gguf", "vae-a.gguf"})
    write_file(models / "ace-step" / n, "");
  // Both branches look at the same complete set of files, so memory alone decides which answer is
  // due.
  if (device_ram_mb() >= 16000) {
    EXPECT_EQ(require_local_model(models, "ace_step_3b", {}, root / "home")->id, "ace_step_3b");
  } else {
    auto r = require_local_model(models, "ace_step_3b", {}, root / "home");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Music generation needs 16 GB memory. This device doesn't meet that, so it isn't offered here.");
  }
  // These rows expect the "not installed" text, so they presume the 8000 MB both models need.
  // Sizes are shown in GB with one decimal: 4400 MB reads 4.4, and 70 MB rounds up from 0.07 to
  // 0.1.
  struct Case {
    std::string id, text;
  } cases[] = {
      {"flux_klein_4b", "Image generation isn't installed yet. Download the model (4.4 GB) to use this \u2014 it runs "
                        "on your device, with no credits."},
      {"real_esrgan_x4", "Upscaling isn't installed yet. Download the model (0.1 GB) to use this \u2014 it runs on "
                         "your device, with no credits."},
  };
  for (auto& c : cases) {
    auto r = require_local_model(models, c.id, {}, root / "home");
    ASSERT_FALSE(r) << c.id;
    EXPECT_EQ(r.error(), c.text);
  }
  // The root is the one that was just refused, so this single file is what turns the answer from
  // missing to ready.
  write_file(models / "real-esrgan/RealESRGAN_x4plus.pth", "w");
  EXPECT_EQ(require_local_model(models, "real_esrgan_x4", {}, root / "home")->id, "real_esrgan_x4");
  EXPECT_EQ(size_in_gb(3100), "3.1");
  fs::remove_all(root);
}

TEST(Catalogue, InstalledTestsOverBothPlaces) {
  using Make = std::function<void(const fs::path& models, const fs::path& cache)>;
  const fs::path esr = "real-esrgan", ace = "ace-step";
  // Each flag writes one of the four parts, so a row can leave out a part or put it somewhere
  // else.
  auto ace_files = [](const fs::path& d, bool lm, bool v15, bool qwen, bool vae) {
    if (lm) write_file(d / "acestep-5Hz-lm-0.6B.gguf", "");
    if (v15) write_file(d / "acestep-v15-turbo.gguf", "");
    if (qwen) write_file(d / "Qwen3-Embedding-0.6B.gguf", "");
    if (vae) write_file(d / "vae-f16.gguf", "");
  };
  struct Case {
    const char* name;
    const char* id;
    Make make;
    bool want;
  } cases[] = {
      {"esrgan bin without param", "real_esrgan_x4", [&](auto& m, auto&) { write_file(m / esr / "realesrgan-x4plus.bin", ""); }, false},
      {"esrgan bin and param", "real_esrgan_x4",
       [&](auto& m, auto&) {
         // This row and the one before it form a pair: the .bin file alone is not enough, and
         // adding the .param file beside it completes the model.
         write_file(m / esr / "realesrgan-x4plus.bin", "");
         write_file(m / esr / "realesrgan-x4plus.param", "");
       },
       true},
      {"esrgan pth in the home cache", "real_esrgan_x4", [&](auto&, auto& c) { write_file(c / esr / "RealESRGAN_x4plus.pth", ""); }, true},
      {"esrgan pth that is a folder", "real_esrgan_x4", [&](auto& m, auto&) { fs::create_directories(m / esr / "RealESRGAN_x4plus.pth"); }, false},
      {"esrgan pth through a link", "real_esrgan_x4",
       [&](auto& m, auto&) {
         // The target has a name that doesn't count, so only the link's own name can make this row
         // true.
         write_file(m / "weights.pth", "");
         // create_symlink makes no parent folders, so the folder has to exist first.
         fs::create_directories(m / esr);
         fs::create_symlink(m / "weights.pth", m / esr / "RealESRGAN_x4plus.pth");
       },
       true},
      {"ace all four", "ace_step_3b", [&](auto& m, auto&) { ace_files(m / ace, true, true, true, true); }, true},
      {"ace part in a subfolder", "ace_step_3b",
       [&](auto& m, auto&) {
         ace_files(m / ace, true, true, true, false);
         // The fourth part sits one level down and must not be found, so the search stays in the
         // folder itself.
         ace_files(m / ace / "sub", false, false, false, true);
       },
       false},
      {"ace upper-case extension", "ace_step_3b",
       [&](auto& m, auto&) {
         ace_files(m / ace, true, true, true, false);
         // The extension is matched with its letter case, so .GGUF leaves the set one part short.
         write_file(m / ace / "vae-f16.GGUF", "");
       },
       false},
      {"ace folder named like a part", "ace_step_3b",
       [&](auto& m, auto&) {
         ace_files(m / ace, true, true, true, false);
         // For this model a matching name is enough even on a folder, unlike the .pth row above,
         // where a folder is turned down.
         fs::create_directories(m / ace / "vae-dir.gguf");
       },
       true},
      {"ace split across the places", "ace_step_3b",
       [&](auto& m, auto& c) {
         ace_files(m / ace, true, true, true, false);
         // Three parts in one place and the fourth in the other don't add up: one place must hold
         // the whole set.
         ace_files(c / ace, false, false, false, true);
       },
       false},
      {"flux diffusers without models-dir", "flux_klein_4b",
       [&](auto& m, auto&) {
         fs::create_directories(m / "flux-klein/transformer");
         fs::create_directories(m / "flux-klein/qwen3");
       },
       false},
      {"flux gguf in the home cache", "flux_klein_4b",
       [&](auto&, auto& c) {
         // The folder is flux-klein-gguf; the last row puts a file of the same name under
         // flux-klein and expects false.
         write_file(c / "flux-klein-gguf/flux-2-klein-4b-Q4_0.gguf", "");
         write_file(c / "flux-klein-gguf/qwen_3_4b_Q4_0.gguf", "");
       },
       true},
      {"flux files under its own dir name do not count", "flux_klein_4b",
       [&](auto& m, auto&) { write_file(m / "flux-klein/flux-2-klein-4b-Q4_0.gguf", ""); }, false},
  };
  for (auto& c : cases) {
    fs::path root = mi_test::temp_dir("installed");
    // Only home is passed to the check, not cache, so the rows for the second place also test how
    // that path is built from home.
    fs::path models = root / "models", home = root / "home", cache = home / ".cache/zephrak/models";
    fs::create_directories(models);
    fs::create_directories(cache);
    c.make(models, cache);
    // EXPECT rather than ASSERT lets the loop go on to remove this root and try the remaining
    // rows.
    EXPECT_EQ(is_local_model_installed(models, *lookup_local_model(c.id), {}, home), c.want) << c.name;
    fs::remove_all(root);
  }
}

TEST(Catalogue, NoHomeNeverReadsTheWorkingDirectory) {
  fs::path root = mi_test::temp_dir("nohome");
  fs::path cwd = fs::current_path();
  write_file(root / ".cache/zephrak/models/real-esrgan/RealESRGAN_x4plus.pth", "");
  // A missing home taken as an empty path would leave ".cache/zephrak/models" relative. From this
  // folder that path leads to a complete model, so the mistake would show up as true.
  fs::current_path(root);
  bool installed = is_local_model_installed(root / "models", *lookup_local_model("real_esrgan_x4"), {}, std::nullopt);
  // The working directory belongs to the whole process, so it is put back before the expectation
  // and before the root is removed.
  fs::current_path(cwd);
  EXPECT_FALSE(installed);
  fs::remove_all(root);
}

TEST(Status, RowsAndCapability) {
  fs::path root = mi_test::temp_dir("status");
  fs::path models = root / "models";
  fs::create_directories(models);
  const std::string ram = std::to_string(device_ram_mb());
  // Gives the bare JSON words, since "supported" is a boolean and not a string. A computer with
  // exactly the required amount fits.
  auto fits = [](std::uint64_t mb) { return mb <= device_ram_mb() ? std::string("true") : std::string("false"); };
  // The whole text is compared, so the order of rows and keys and the lack of spaces are part of
  // what is checked.
  EXPECT_EQ(get_local_model_status(models, {}, root / "home"),
            R"([{"model_id":"flux_klein_4b","installed":false,"download_size_mb":4400,"supported":)" + fits(8000) +
                R"(,"requirement_label":"8 GB memory"},)"
                R"({"model_id":"ace_step_3b","installed":false,"download_size_mb":3100,"supported":)" + fits(16000) +
                R"(,"requirement_label":"16 GB memory"},)"
                R"({"model_id":"real_esrgan_x4","installed":false,"download_size_mb":70,"supported":)" + fits(8000) +
                R"(,"requirement_label":"8 GB memory"}])");
  // With an empty models folder, a non-blank value of this variable is enough to count the model
  // as installed; nothing here creates a file called x.
  local_ai::EnvVars engine{{"SD_CPP_DIFFUSION_MODEL", " x "}};
  EXPECT_NE(get_local_model_status(models, engine, root / "home").find(R"("model_id":"flux_klein_4b","installed":true)"),
            std::string::npos);
  // local_available needs both the first argument and an installed model. The three calls try
  // false with a model, true with a model, and true without one; only the second gives true.
  EXPECT_EQ(get_image_gen_capability(false, models, engine, root / "home"),
            R"({"total_ram_mb":)" + ram + R"(,"min_ram_mb":8000,"local_available":false,"models_installed":true,"max_scene_width":1280})");
  EXPECT_EQ(get_image_gen_capability(true, models, engine, root / "home"),
            R"({"total_ram_mb":)" + ram + R"(,"min_ram_mb":8000,"local_available":true,"models_installed":true,"max_scene_width":1280})");
  // A value of spaces alone counts as not set, so models_installed goes back to false.
  EXPECT_EQ(get_image_gen_capability(true, models, {{"SD_CPP_DIFFUSION_MODEL", "  "}}, root / "home"),
            R"({"total_ram_mb":)" + ram + R"(,"min_ram_mb":8000,"local_available":false,"models_installed":false,"max_scene_width":1280})");
  fs::remove_all(root);
}

}  // namespace
}  // namespace model_install
