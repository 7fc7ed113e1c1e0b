// The model commands through vornelo-cli, with a private home whose .cache/zephrak/models is the
// models directory and stand-ins of the model service and its storage on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>

#include "process/process.h"
#include "stand_ins.h"
#include "model-install/catalogue.h"

namespace fs = std::filesystem;

namespace {
// A throwaway directory tree plus the environment that points the program at it. The paths are
// built from one another, so root, home and models must stay declared in this order.
struct Probe {
  fs::path root = mi_test::temp_dir("probe-models");
  fs::path home = root / "home";
  fs::path models = home / ".cache/zephrak/models";
  fs::path scripts = root / "scripts";
  std::vector<std::string> env;
  Probe() {
    fs::create_directories(models);
    fs::create_directories(root / "run");
    // The runtime directory is limited to its owner, as the XDG rules for XDG_RUNTIME_DIR require.
    fs::permissions(root / "run", fs::perms::owner_all);
    mi_test::write_file(scripts / ".venv/bin/python3", "#!/bin/sh\nexit 0\n");
    fs::permissions(scripts / ".venv/bin/python3", fs::perms(0755));
    mi_test::write_file(scripts / "requirements.txt", "fastapi\n");
    // Built from nothing rather than from the test's own environment, so the developer's settings
    // cannot leak in. The hub address points at loopback port 1, which keeps an unplanned download
    // from leaving the machine.
    env = {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + (root / "run").string(), "PATH=/usr/bin:/bin",
           "VORNELO_SIDECAR_DIR=" + scripts.string(), "XDG_CONFIG_HOME=" + (root / "config").string(),
           "XDG_DATA_HOME=" + (root / "data").string(), "XDG_CACHE_HOME=" + (root / "cache").string(),
           "MODEL_HUB_BASE_URL=http://127.0.0.1:1"};
  }
  ~Probe() { fs::remove_all(root); }
  // Runs a shell line with the probe as "$CLI"; the captured streams and the exit code.
  process::Captured run(const std::string& line, std::vector<std::string> more = {}) {
    process::SpawnOptions o;
    o.program = "/bin/sh";
    o.args = {"-c", line};
    std::vector<std::string> e = env;
    e.push_back(std::string("CLI=") + VORNELO_CLI);
    for (auto& m : more) {
      // The name keeps its "=", so that replacing PATH cannot remove a longer name starting with
      // PATH. An entry in more therefore must contain "=": without it the name is empty, matches
      // every entry and clears the whole environment.
      std::string name = m.substr(0, m.find('=') + 1);
      // The old entry is removed first; with two entries of one name, it would depend on the
      // program reading them which one counts.
      std::erase_if(e, [&](const std::string& x) { return x.rfind(name, 0) == 0; });
      e.push_back(m);
    }
    o.env = e;
    // Lets the tests name their script files without a path, as in "--script s.json".
    o.cwd = root.string();
    o.out = process::Stdio::Pipe;
    o.err = process::Stdio::Pipe;
    int error = 0;
    auto c = process::run_captured(o, error);
    EXPECT_TRUE(c) << error;
    // A failed start has already been recorded by the EXPECT above; the empty result lets the test
    // go on without dereferencing nothing.
    return c ? *c : process::Captured{};
  }
};
}  // namespace

TEST(ProbeModels, StatusCapabilityAndAnUnknownModel) {
  Probe p;
  // Empty standard input stands for a call without arguments, and keeps the program from reading
  // the test runner's own input.
  auto status = p.run("\"$CLI\" invoke get_local_model_status </dev/null");
  // What is offered follows this computer's memory.
  const std::uint64_t ram = model_install::device_ram_mb();
  // The expected text is computed from the same memory figure that the command should use. With
  // 12000 MB the two 8 GB models are supported and the 16 GB one is not.
  const std::string music_supported = ram >= 16000 ? "true" : "false";
  // The whole output is compared, so the order of models and keys and the final newline are fixed
  // by this test. A change to the catalogue has to be repeated here.
  EXPECT_EQ(status.out,
            R"([{"model_id":"flux_klein_4b","installed":false,"download_size_mb":4400,"supported":)" +
                std::string(ram >= 8000 ? "true" : "false") + R"(,"requirement_label":"8 GB memory"},)"
            R"({"model_id":"ace_step_3b","installed":false,"download_size_mb":3100,"supported":)" + music_supported +
                R"(,"requirement_label":"16 GB memory"},)"
            R"({"model_id":"real_esrgan_x4","installed":false,"download_size_mb":70,"supported":)" +
                std::string(ram >= 8000 ? "true" : "false") + R"(,"requirement_label":"8 GB memory"}])"
            "\n")
      << status.err;
  auto cap = p.run("\"$CLI\" invoke get_image_gen_capability </dev/null");
  EXPECT_EQ(cap.out,
            R"({"total_ram_mb":)" + std::to_string(ram) +
                R"(,"min_ram_mb":8000,"local_available":false,"models_installed":false,"max_scene_width":1280})"
            "\n");
  // The message lists the known identifiers in the order of the status answer, so a new model
  // changes this expectation too.
  auto nope = p.run("echo '{\"modelId\":\"nope\"}' | \"$CLI\" invoke download_local_model");
  EXPECT_EQ(nope.status.code, 1);
  EXPECT_NE(nope.err.find("Unknown local model \"nope\". Expected one of: flux_klein_4b, ace_step_3b, real_esrgan_x4."),
            std::string::npos)
      << nope.err;
  // Only the text up to the colon is compared, which leaves the wording of the reason open. The
  // wrong type below is checked with its reason.
  auto missing = p.run("echo '{}' | \"$CLI\" invoke delete_local_model");
  EXPECT_EQ(missing.status.code, 1);
  EXPECT_NE(missing.err.find("invalid args `modelId` for command `delete_local_model`: "), std::string::npos) << missing.err;
  auto number = p.run("echo '{\"modelId\":5}' | \"$CLI\" invoke delete_local_model");
  EXPECT_NE(number.err.find("invalid args `modelId` for command `delete_local_model`: invalid type: integer `5`"),
            std::string::npos)
      << number.err;
}

// Runs two installs against local servers, the text models with their adapters and then the image
// model, and checks the events, the files on disk and the later answers.
TEST(ProbeModels, SetUpAndImageModelWithTheirEvents) {
  Probe p;
  mi_test::Server service, files;
  const char* names[3] = {"gemma-4-E2B-it-UD-Q4_K_XL.gguf", "mmproj-F16.gguf", "gemma-v11-lora.gguf"};
  for (int i = 0; i < 3; ++i) files.on(std::string("/") + names[i], mi_test::serve({.body = mi_test::pattern(3000, i + 1)}));
  // The failing listing is what pushes the command to ask for a signed URL for each file.
  service.on("/models/gemma-base-gguf-files", mi_test::status(503));
  // No listing: every file through a signed URL, its probe answered with 206 by the file server.
  service.on("/proxy/signed-url", [&](const httplib::Request& req, httplib::Response& res) {
    // Only the part of the key after its last slash is used, so "x/mmproj-F16.gguf" is sent to
    // "/mmproj-F16.gguf" on the file server. A key without a slash is used whole, because npos + 1
    // is 0.
    std::string key = req.get_param_value("key");
    res.set_content(R"({"url":")" + files.url("/" + key.substr(key.rfind('/') + 1)) + R"("})", "application/json");
  });
  fs::path src = p.root / "adapter-src";
  // The archive contains only this weights file. The adapter_config.json checked further down must
  // therefore be written by the command itself.
  mi_test::write_file(src / "models/pelmora_workflow_lfm2/adapters/adapters.safetensors", "adapter");
  ASSERT_EQ(mi_test::make_archive(src, p.root / "adapters.tar.zst").why, "");
  files.on("/adapters.tar.zst", mi_test::serve({.body = *mi_test::read_file(p.root / "adapters.tar.zst")}));
  service.on("/models/download-url", mi_test::json(R"({"url":")" + files.url("/adapters.tar.zst") + R"("})"));
  mi_test::write_file(p.root / "s.json", R"([{"cmd":"download_models","args":{}}])");
  // The hub is pointed at the same file server, so a fallback to it would show up among the
  // requests seen there and not go unnoticed.
  auto r = p.run("\"$CLI\" invoke --script s.json --events </dev/null",
                 {"MODEL_DISTRIBUTION_API=" + service.base(), "MODEL_HUB_BASE_URL=" + files.base()});
  EXPECT_EQ(r.status.code, 0) << r.err;
  EXPECT_NE(r.out.find("\"Models installed successfully\""), std::string::npos) << r.out;
  for (const char* e : {"event: download:phase \"base_models\"", "event: download:phase \"python_deps\"",
                        "event: download:phase \"adapters\"", "event: download:extracting null",
                        "event: download:complete null", "event: download:phase \"complete\""})
    EXPECT_NE(r.out.find(e), std::string::npos) << e << "\n" << r.out;
  // The loop above only proves that the events occurred; this is the one check on their order.
  EXPECT_LT(r.out.find("download:extracting"), r.out.find("download:complete"));
  // A missing file reads as an empty string here, so it fails as size 0 with its name and does not
  // stop the test.
  for (auto n : names) EXPECT_EQ(mi_test::read_file(p.models / "gemma-4-e2b-gguf" / n).value_or("").size(), 3000u) << n;
  // Every file came through its probed signed URL, none from the hub.
  for (auto& seen : files.seen()) EXPECT_EQ(seen.path.find("/unsloth/"), std::string::npos) << seen.path;
  EXPECT_EQ(fs::file_size(p.models / "pelmora_workflow_lfm2/adapters/adapter_config.json"), 267u);
  // A new process answers, so the result has to come from what is on disk and not from the state
  // of the installing run.
  auto installed = p.run("\"$CLI\" invoke check_models_installed </dev/null");
  EXPECT_EQ(installed.out, "true\n");

  // The image model from its variable: diffusers folders and the sd program.
  fs::path img = p.root / "image-src";
  for (auto d : {"transformer", "qwen3", "models-dir"}) mi_test::write_file(img / d / "w", "w");
  mi_test::write_file(img / "sd", "#!/bin/sh\n");
  // Packed without execute permission on purpose, so that the check after the install proves the
  // command sets it.
  fs::permissions(img / "sd", fs::perms(0644));
  ASSERT_EQ(mi_test::make_archive(img, p.root / "a.tar.zst").why, "");
  files.on("/a.tar.zst", mi_test::serve({.body = *mi_test::read_file(p.root / "a.tar.zst"), .piece = 1024}));
  mi_test::write_file(p.root / "f.json", R"([{"cmd":"download_flux_model","args":{}}])");
  // The variable applies to this run alone, since run() changes a copy of the environment.
  auto f = p.run("\"$CLI\" invoke --script f.json --events </dev/null", {"FLUX_MODEL_URL=" + files.url("/a.tar.zst")});
  EXPECT_EQ(f.status.code, 0) << f.err;
  EXPECT_NE(f.out.find("\"Image generation installed\""), std::string::npos) << f.out;
  // Progress is reported under two names: this one carries an object with the model's identifier,
  // the other a bare percentage. Both are checked.
  EXPECT_NE(f.out.find(R"(event: local-model-download:progress {"model_id":"flux_klein_4b","percent":0})"), std::string::npos)
      << f.out;
  EXPECT_NE(f.out.find("event: flux-download:progress 100"), std::string::npos) << f.out;
  // The mask keeps the three execute bits, and the comparison wants all of them; testing for a
  // non-zero result would accept just one.
  EXPECT_EQ(fs::status(p.models / "flux-klein/sd").permissions() & fs::perms(0111), fs::perms(0111));
  // Removes through the general model command what the dedicated image command installed, which
  // shows that both refer to the same model.
  auto del = p.run("echo '{\"modelId\":\"flux_klein_4b\"}' | \"$CLI\" invoke delete_local_model");
  EXPECT_EQ(del.out, "\"Image generation removed\"\n") << del.err;
}
