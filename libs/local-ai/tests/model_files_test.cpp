// The image model's presence in the models folder and the home cache, from real files.
#include <gtest/gtest.h>

#include <functional>

#include "fixture.h"
#include "local-ai/model_files.h"

using namespace local_ai;
namespace ts = local_ai::test_support;
namespace fs = std::filesystem;

namespace {
// Builds small folder trees under a temporary directory and asks local_image_model_available
// whether they hold a usable image model. Files made by touch are empty, so the answer rests on
// names and kinds of entries and not on contents. Each table row gets its own models folder, home
// cache and environment, changes them through its make function and states the answer it wants, so
// no row can affect another.
void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  ts::write_text(p, "");
}
}  // namespace

TEST(ModelFiles, ImageModelPresence) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& models, const fs::path& cache, EnvVars& env)> make;
    bool want;
  } cases[] = {
      {"nothing", [](auto&, auto&, auto&) {}, false},
      {"gguf pair in the models folder",
       [](auto& m, auto&, auto&) {
         touch(m / "flux-klein-gguf/flux-2-klein-4b-Q4_0.gguf");
         touch(m / "flux-klein-gguf/qwen_3_4b_Q4_0.gguf");
       },
       true},
      {"half the gguf pair",
       [](auto& m, auto&, auto&) { touch(m / "flux-klein-gguf/flux-2-klein-4b-Q4_0.gguf"); }, false},
      {"a folder in place of a gguf file",
       [](auto& m, auto&, auto&) {
         touch(m / "flux-klein-gguf/flux-2-klein-4b-Q4_0.gguf");
         // The name exists but is a directory, so a bare existence test would wrongly accept the
         // pair.
         fs::create_directories(m / "flux-klein-gguf/qwen_3_4b_Q4_0.gguf");
       },
       false},
      {"gguf pair in the home cache, one through a link",
       [](auto&, auto& c, auto&) {
         touch(c / "flux-klein-gguf/flux-2-klein-4b-Q4_0.gguf");
         touch(c / "elsewhere.gguf");
         // The link leads to a regular file and counts as one, so the check has to follow links.
         fs::create_symlink(c / "elsewhere.gguf", c / "flux-klein-gguf/qwen_3_4b_Q4_0.gguf");
       },
       true},
      {"diffusers folders in the home cache",
       [](auto&, auto& c, auto&) {
         // Three empty folders are enough; nothing inside them is looked at.
         for (auto d : {"transformer", "qwen3", "models-dir"}) fs::create_directories(c / "flux-klein" / d);
       },
       true},
      {"diffusers with a file in place of a folder",
       [](auto& m, auto&, auto&) {
         fs::create_directories(m / "flux-klein/transformer");
         fs::create_directories(m / "flux-klein/qwen3");
         touch(m / "flux-klein/models-dir");
       },
       false},
      {"a blank engine variable", [](auto&, auto&, auto& e) { e["SD_CPP_DIFFUSION_MODEL"] = " \t "; }, false},
      {"an engine variable", [](auto&, auto&, auto& e) { e["SD_CPP_DIFFUSION_MODEL"] = " /x.gguf "; }, true},
  };
  for (const auto& c : cases) {
    fs::path root = ts::make_temp_dir("model-files");
    fs::path models = root / "models", home = root / "home";
    fs::create_directories(models);
    EnvVars env{{"HOME", home.string()}};
    fs::path cache = *home_cache_models_dir(home);
    // The rows below build their files under the path this function returns, so its exact value is
    // pinned here.
    EXPECT_EQ(cache, home / ".cache/zephrak/models");
    fs::create_directories(cache);
    // This must run before the check, as it may add files to either folder or a variable to env.
    c.make(models, cache, env);
    EXPECT_EQ(local_image_model_available(models, env, home), c.want) << c.name;
    fs::remove_all(root);
  }
  // Without a home folder only the models directory counts, never the working directory.
  EXPECT_EQ(home_cache_models_dir(std::nullopt), std::nullopt);
}
