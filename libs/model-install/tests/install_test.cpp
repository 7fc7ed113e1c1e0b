#include <gtest/gtest.h>

#include <thread>

#include "stand_ins.h"
#include "local-ai/text_model.h"
#include "model-install/commands.h"
#include "model-install/install.h"
#include "model-install/text_model_download.h"

namespace model_install {
namespace {
namespace fs = std::filesystem;
using mi_test::Event;
using mi_test::Server;

// A model service and file server holding the three text files and the adapter archive, a
// scripts folder with a recording interpreter, and a models folder inside a private root.
struct InstallRun {
  Server service, files;
  mi_test::Capture cap;
  // Must stay above models and scripts: members are initialised in the order they are declared,
  // and those two are built from it.
  fs::path root = mi_test::temp_dir("install");
  fs::path models = root / "cache" / "models";
  fs::path scripts = root / "scripts";
  // The packed bytes are kept so that a test can serve the same archive cut short.
  std::string archive;

  // The piece size and delay apply to the three text files only; the archive has its own piece
  // size of 64 and no delay.
  InstallRun(std::size_t piece = 0, std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    std::string list = R"({"files":[)";
    for (int i = 0; i < 3; ++i) {
      std::string name(kTextModelTable[i].name);
      files.on("/" + name, mi_test::serve({.body = mi_test::pattern(2000 + i, i + 1), .piece = piece, .piece_delay = delay}));
      // Only the first two files go into this list; the third has its address given by a separate
      // answer below. The comma is put before the second entry, so closing with "]}" leaves valid
      // JSON.
      if (i < 2) list += std::string(i ? "," : "") + R"({"name":")" + name + R"(","url":")" + files.url("/" + name) + R"("})";
    }
    service.on("/models/gemma-base-gguf-files", mi_test::json(list + "]}"));
    service.on("/models/gemma-lora-gguf-url", mi_test::json(R"({"url":")" + files.url("/gemma-v11-lora.gguf") + R"("})"));
    fs::path src = root / "archive-src";
    // The archive's top folder is called models, like the last part of the models path, and the
    // adapter is later expected directly under that path, not under a second models folder.
    mi_test::write_file(src / "models" / kLegacyAdapterDir / "adapters/adapters.safetensors", "adapter");
    EXPECT_EQ(mi_test::make_archive(src, root / "a.tar.zst").why, "");
    archive = mi_test::read_file(root / "a.tar.zst").value_or("");
    files.on("/a.tar.zst", mi_test::serve({.body = archive, .piece = 64}));
    // The query is there to be looked for: no printed line may contain "secret" after a run.
    service.on("/models/download-url", mi_test::json(R"({"url":")" + files.url("/a.tar.zst?X-Signature=secret") + R"("})"));
    // The script notes its arguments and its PIP_ variables in files beside itself, sorted so that
    // their order is stable. It then fails for -c, the import check, and succeeds for everything
    // else, so by default pip is run and works.
    python("echo \"$*\" >> \"$(dirname \"$0\")/calls\"\nenv | grep '^PIP_' | sort >> \"$(dirname \"$0\")/env\"\n"
           "case \"$1\" in -c) exit 1 ;; esac\nexit 0\n");
    mi_test::write_file(scripts / "requirements.txt", "fastapi\n");
  }
  ~InstallRun() { fs::remove_all(root); }
  void python(const std::string& body) {
    fs::path py = scripts / ".venv/bin/python3";
    mi_test::write_file(py, "#!/bin/sh\n" + body);
    // The leading zero makes this octal. Without the execute bits the script could not be started
    // as a program.
    fs::permissions(py, fs::perms(0755));
  }
  InstallSetup setup() {
    auto s = mi_test::fast_setup(cap, service.base(), root / "home");
    s.scripts.override_dir = scripts;
    return s;
  }
  // Gives an empty string when the interpreter was never run, since the file is then missing.
  std::string calls() { return mi_test::read_file(scripts / ".venv/bin/calls").value_or(""); }
};

// Flattens events into strings that compare easily: progress becomes its bare number, such as 95,
// a phase keeps its name and quoted payload, and other events keep only their name.
std::vector<std::string> names(const std::vector<Event>& ev) {
  std::vector<std::string> out;
  for (auto& e : ev) out.push_back(e.name == "download:progress" ? e.payload : e.name + (e.name == "download:phase" ? " " + e.payload : ""));
  return out;
}

TEST(Install, WholeRunInOrder) {
  InstallRun run;
  auto s = run.setup();
  auto r = install_models(s, run.models);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "Models installed successfully");
  auto ev = names(run.cap.events());
  // Phase pairs, the text files' reports, the archive's reports, extracting, complete, done.
  auto at = [&](const std::string& n) { return std::find(ev.begin(), ev.end(), n) - ev.begin(); };
  // Guards the fixed positions read next. The helper above gives the first match, or the size of
  // the list when there is none.
  ASSERT_GE(ev.size(), 12u);
  EXPECT_EQ(std::vector<std::string>(ev.begin(), ev.begin() + 4),
            (std::vector<std::string>{"download:phase \"base_models\"", "0", "download:phase \"base_models\"", "5"}));
  EXPECT_LT(at("download:phase \"python_deps\""), at("download:phase \"adapters\""));
  EXPECT_EQ(ev[at("download:phase \"python_deps\"") + 1], "92");
  // The text files fill 0 to 90, so 90 must be the last report before the Python step. That step
  // reports 92, and the archive then moves from 95 to 99.
  EXPECT_EQ(ev[at("download:phase \"python_deps\"") - 1], "90");
  EXPECT_EQ(ev[at("download:phase \"adapters\"") + 1], "95");
  std::vector<std::string> tail(ev.begin() + at("download:phase \"adapters\"") + 2, ev.end());
  ASSERT_GE(tail.size(), 5u);
  // These are strings, but for two digits text order and number order agree. A stray "100" sorts
  // below "95", and an event name sorts above "99", so both would fail. The loop leaves out the
  // last four entries, which are checked below.
  for (std::size_t i = 0; i + 4 < tail.size(); ++i) EXPECT_TRUE(tail[i] >= "95" && tail[i] <= "99") << tail[i];
  EXPECT_EQ(tail[tail.size() - 5], "99");
  EXPECT_EQ(std::vector<std::string>(tail.end() - 4, tail.end()),
            (std::vector<std::string>{"download:extracting", "download:complete", "download:phase \"complete\"", "100"}));
  EXPECT_TRUE(local_ai::legacy_adapter_present(run.models));
  // The fixture's archive holds only the weights file, so this one was written by the run itself.
  EXPECT_EQ(fs::file_size(run.models / kLegacyAdapterDir / "adapters/adapter_config.json"), 267u);
  EXPECT_FALSE(fs::exists(run.models / kModelsArchive));
  EXPECT_FALSE(fs::exists(run.models / (std::string(kModelsArchive) + ".partial")));
  // The signed URL's query never reaches the log.
  auto out = run.cap.out_lines();
  EXPECT_NE(std::find(out.begin(), out.end(), "[zephrak] Downloading legacy adapters from: " + run.files.url("/a.tar.zst")),
            out.end());
  for (auto& l : out) EXPECT_EQ(l.find("secret"), std::string::npos) << l;
  // The dependency step: the import check failed, so pip ran with its limits in the environment.
  EXPECT_EQ(run.calls(), "-c import fastapi, faster_whisper\n-m pip install -r " + (run.scripts / "requirements.txt").string() + "\n");
  EXPECT_EQ(mi_test::read_file(run.scripts / ".venv/bin/env"),
            "PIP_DISABLE_PIP_VERSION_CHECK=1\nPIP_NO_INPUT=1\nPIP_RETRIES=1\nPIP_TIMEOUT=15\n");

  // A second run: the adapter is there, so no archive request and complete follows adapters.
  mi_test::Capture again;
  auto s2 = run.setup();
  // A separate capture keeps the first run's events out of the second list. The text files are
  // already in place, so progress goes straight from 0 to 90.
  s2.emit = again.emitter();
  ASSERT_TRUE(install_models(s2, run.models));
  EXPECT_EQ(names(again.events()),
            (std::vector<std::string>{"download:phase \"base_models\"", "0", "download:phase \"base_models\"", "90",
                                      "download:phase \"python_deps\"", "92", "download:phase \"adapters\"", "95",
                                      "download:complete", "download:phase \"complete\"", "100"}));
  // The server has counted over both runs, so one request means the second run made none.
  EXPECT_EQ(run.files.count("/a.tar.zst"), 1u);
}

TEST(Install, BestEffortStepsWarnAndGoOn) {
  struct Case {
    const char* name;
    // Runs after the fixture is complete, so what it sets takes the place of the working answer,
    // script or file.
    std::function<void(InstallRun&)> arrange;
    std::vector<std::string> lines;  // the warnings and skipped lines expected on standard output
  } cases[] = {
      {"import check passes: no pip", [](InstallRun& r) { r.python("echo \"$*\" >> \"$(dirname \"$0\")/calls\"\nexit 0\n"); }, {}},
      {"pip fails", [](InstallRun& r) {
         // The spaces before ERROR are there on purpose: the expected warning has none, so the
         // message must be trimmed.
         r.python("case \"$1\" in -c) exit 1 ;; esac\necho '  ERROR: no matching distribution  ' >&2\nexit 1\n");
       },
       {"[zephrak] Python deps warning (non-fatal): pip install failed: ERROR: no matching distribution"}},
      {"no requirements: silent", [](InstallRun& r) { fs::remove(r.scripts / "requirements.txt"); }, {}},
      {"service answers 404", [](InstallRun& r) { r.service.on("/models/download-url", mi_test::status(404)); },
       {"[zephrak] Legacy adapters archive skipped: API returned HTTP 404 Not Found from {base}/models/download-url"}},
      {"url a number", [](InstallRun& r) { r.service.on("/models/download-url", mi_test::json(R"({"url":5})")); },
       {"[zephrak] Legacy adapters archive skipped: API response missing 'url' field"}},
      {"not JSON", [](InstallRun& r) { r.service.on("/models/download-url", mi_test::json("<html>")); },
       {"[zephrak] Legacy adapters archive skipped: Failed to parse API response: "}},
      {"archive 500", [](InstallRun& r) { r.files.on("/a.tar.zst", mi_test::status(500)); },
       {"[zephrak] Legacy adapters archive skipped: Server returned HTTP 500 Internal Server Error"}},
      {"archive cut short", [](InstallRun& r) { r.files.on("/a.tar.zst", mi_test::serve({.body = r.archive, .cut_after = 40})); },
       {"[zephrak] Legacy adapters archive skipped: Download stream error: "}},
  };
  for (auto& c : cases) {
    InstallRun run;
    c.arrange(run);
    auto s = run.setup();
    auto r = install_models(s, run.models);
    EXPECT_TRUE(r) << c.name;
    std::vector<std::string> got;
    for (auto& l : run.cap.out_lines())
      if (l.find("warning") != std::string::npos || l.find("skipped") != std::string::npos) got.push_back(l);
    // The count is compared too, so a row with an empty list demands that nothing is printed about
    // a warning or a skipped step.
    ASSERT_EQ(got.size(), c.lines.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      std::string want = c.lines[i];
      // The service's address is known only once the server exists, so the table holds a mark of
      // six characters that is swapped here.
      if (auto at = want.find("{base}"); at != std::string::npos) want.replace(at, 6, run.service.base());
      // Only the start of the line is compared, because some rows end where a parser's or the
      // network's own wording begins.
      EXPECT_EQ(got[i].substr(0, want.size()), want) << c.name;
    }
    EXPECT_FALSE(fs::exists(run.models / kModelsArchive)) << c.name;  // never a half archive under its name
  }
}

TEST(Install, PipStoppedAtItsLimit) {
  InstallRun run;
  // The sleep is far longer than the ten seconds allowed below, so finishing in time shows that
  // the run didn't wait for the script to end by itself.
  run.python("case \"$1\" in -c) exit 1 ;; esac\nsleep 30\n");
  auto s = run.setup();
  // One second keeps the test short and is also the number expected in the warning.
  s.timings.pip_limit = std::chrono::seconds(1);
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(install_models(s, run.models));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  auto out = run.cap.out_lines();
  EXPECT_NE(std::find(out.begin(), out.end(),
                      "[zephrak] Python deps warning (non-fatal): pip install failed: timed out after 1 s"),
            out.end());
}

TEST(Install, FailuresOfTheCommand) {
  {
    InstallRun run;
    // One refused text file is enough to fail the command, and the error names that file. No
    // completion event may have been sent.
    run.files.on("/mmproj-F16.gguf", mi_test::status(403));
    auto s = run.setup();
    auto r = install_models(s, run.models);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to download on-device AI models (mmproj-F16.gguf): Download failed (HTTP 403)");
    for (auto& e : run.cap.events()) EXPECT_NE(e.name, "download:complete");
  }
  {
    InstallRun run;
    auto s = run.setup();
    // This emitter fails at the named event. By then the files are in place, yet the command still
    // has to return the error.
    s.emit = run.cap.emitter("download:complete");
    auto r = install_models(s, run.models);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Emit error: window closed");
  }
  {
    InstallRun run;
    // A plain file stands where a parent folder is needed, so creating the models folder fails
    // with error 20. The empty event list shows that this happens before the first phase is
    // announced.
    mi_test::write_file(run.root / "file", "");
    auto s = run.setup();
    auto r = install_models(s, run.root / "file" / "models");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to create model directory: Not a directory (os error 20)");
    EXPECT_TRUE(run.cap.events().empty());
  }
}

TEST(Install, SecondSetUpJoinsTheRunningOne) {
  // Small pieces with a pause between them keep the first run busy long enough for the second call
  // to arrive.
  InstallRun run(500, std::chrono::milliseconds(30));
  auto s = run.setup();
  InstallFlights flights;
  // Both start as errors, so a thread that stored no result would fail the checks below. Each
  // thread writes only its own variable, and they are read after both joins.
  json::Result<std::string> a = json::Error{""}, b = json::Error{""};
  std::thread first([&] { a = download_models(s, flights, run.models); });
  while (run.files.count("/gemma-4-E2B-it-UD-Q4_K_XL.gguf") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Started only once the first file has been requested, so the first run is surely under way.
  // Both calls share flights, through which the second finds the running one.
  std::thread second([&] { b = download_models(s, flights, run.models); });
  first.join();
  second.join();
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(*b, "Models installed successfully");
  EXPECT_EQ(run.files.count("/gemma-4-E2B-it-UD-Q4_K_XL.gguf"), 1u);
  EXPECT_EQ(run.files.count("/a.tar.zst"), 1u);
  std::size_t completes = 0;
  // The comparison adds 1 when true. Both callers get the success text, but the work and its
  // completion event happen once.
  for (auto& e : run.cap.events()) completes += e.name == "download:complete";
  EXPECT_EQ(completes, 1u);
}

}  // namespace
}  // namespace model_install
