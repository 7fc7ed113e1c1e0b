// The pure decisions: text-model directory, adapters, the health record, pid files, the
// forwarder's line rules, the media client's error texts and time-outs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "fixture.h"
#include "local-ai/forwarders.h"
#include "local-ai/health.h"
#include "local-ai/media_client.h"
#include "local-ai/shutdown.h"
#include "local-ai/text_model.h"

using namespace local_ai;
namespace ts = local_ai::test_support;
namespace fs = std::filesystem;

// Tests rules that turn text, paths and environment values into decisions, mostly as tables of an
// input and its wanted result, with the failing input printed. Two of the text-model tests work on
// a fixture's models folder instead, because they look for files or write one. The forwarder is
// fed through a real pipe by a second thread, so the places where the writes are cut matter as
// well as their text.
TEST(TextModel, DirectoryFromTheEnvironment) {
  fs::path models = "/m";
  std::optional<fs::path> home = fs::path("/home/u");
  struct Case {
    std::optional<std::string> value;
    std::optional<fs::path> home;
    std::string want;
  } cases[] = {
      {std::nullopt, home, "/m/gemma-4-e2b-gguf"},
      {"", home, "/m/gemma-4-e2b-gguf"},
      {" \t\n ", home, "/m/gemma-4-e2b-gguf"},
      {"  ~/models/gguf  ", home, "/home/u/models/gguf"},
      {" ~/m/g ", home, "/home/u/m/g"},
      {"~", home, "/home/u"},
      {"~", std::nullopt, "/m/gemma-4-e2b-gguf"},  // never the working directory
      {"~user/x", home, "~user/x"},
      {"/data/models (v1.2)", home, "/data/models (v1.2)"},
      {"\xff/bad", home, "/m/gemma-4-e2b-gguf"},  // not text: ignored
  };
  for (auto& c : cases) {
    EnvVars env;
    if (c.value) env["GEMMA4_GGUF_DIR"] = *c.value;
    EXPECT_EQ(gemma_gguf_dir(env, c.home, models).string(), c.want) << (c.value ? *c.value : "(unset)");
  }
}

TEST(TextModel, FilesStatusLineAndAdapters) {
  ts::Fixture f(false);
  ts::Capture& cap = f.capture;
  fs::path dir = f.models / "gemma-4-e2b-gguf";
  EXPECT_FALSE(text_model_files_present(dir));
  // The folder does not exist yet, which gives the dir_exists=false line; the second call, after
  // one file has been removed, gives the other.
  log_text_model_status(dir, f.support.log);
  f.model_files();
  fs::remove(dir / "mmproj-F16.gguf");
  log_text_model_status(dir, f.support.log);
  EXPECT_FALSE(text_model_files_present(dir));
  ts::write_text(dir / "mmproj-F16.gguf", "");
  // The file just written is empty, so presence alone counts. No status line is logged here, and
  // two are expected in all.
  EXPECT_TRUE(text_model_files_present(dir));
  auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (ts::Line{'e', "[zephrak] Gemma 4 E2B v11 not ready under " + dir.string() +
                                              " (dir_exists=false): base=false mmproj=false v11_lora=false"}));
  EXPECT_EQ(lines[1].text, "[zephrak] Gemma 4 E2B v11 not ready under " + dir.string() +
                               " (dir_exists=true): base=true mmproj=false v11_lora=true");

  // Adapter choice: v6, else v5, else v4, else the legacy folder untested.
  fs::path m = f.models;
  // No adapter folder has been made, yet a path comes back: the last choice is returned without
  // checking that it exists.
  EXPECT_EQ(choose_adapter(m), m / "pelmora_workflow_lfm2" / "adapters");
  for (const char* v : {"pelmora_workflow_lfm2_v4", "pelmora_workflow_lfm2_v6"}) {
    fs::create_directories(m / v / "adapters");
    ts::write_text(m / v / "adapters" / "adapters.safetensors", "");
  }
  // What counts is adapters.safetensors, not the folder. Once the v6 weights are removed below,
  // the choice passes over this empty v5 folder and lands on v4.
  fs::create_directories(m / "pelmora_workflow_lfm2_v5" / "adapters");  // no weights: not present
  EXPECT_EQ(choose_adapter(m), m / "pelmora_workflow_lfm2_v6" / "adapters");
  fs::remove(m / "pelmora_workflow_lfm2_v6" / "adapters" / "adapters.safetensors");
  EXPECT_EQ(choose_adapter(m), m / "pelmora_workflow_lfm2_v4" / "adapters");
  EXPECT_EQ(vision_adapter(m), m / "pelmora_vision_vl_lfm2" / "adapters");
}

TEST(TextModel, DefaultAdapterConfigIsExactAndNeverReplaced) {
  ts::Fixture f(false);
  EXPECT_EQ(kDefaultAdapterConfig.size(), 267u);
  fs::path dir = f.models / "pelmora_workflow_lfm2" / "adapters";
  // A returned text is an error and an empty optional is success. The adapters folder is not
  // created on demand, so the write fails until the test makes it.
  auto missing_dir = ensure_adapter_config(f.models, f.support.log);
  ASSERT_TRUE(missing_dir);
  EXPECT_EQ(*missing_dir, "Failed to write adapter_config.json: No such file or directory (os error 2)");
  fs::create_directories(dir);
  EXPECT_FALSE(ensure_adapter_config(f.models, f.support.log));
  EXPECT_EQ(ts::read_text(dir / "adapter_config.json"), std::string(kDefaultAdapterConfig));
  // The text is not even JSON: an existing file is kept whatever it holds, and the count of one
  // below shows that keeping it logs nothing.
  ts::write_text(dir / "adapter_config.json", "mine");
  EXPECT_FALSE(ensure_adapter_config(f.models, f.support.log));
  EXPECT_EQ(ts::read_text(dir / "adapter_config.json"), "mine");
  EXPECT_EQ(f.capture.count("[zephrak] Created default adapter_config.json"), 1u);
}

TEST(Health, ReaderTable) {
  // A record needs status and both loaded flags with the right types. Unknown keys and a null
  // model_dir are accepted, while a repeated key, a model_dir that is a number or text after the
  // closing brace rejects the whole body.
  struct Case {
    std::string body;
    bool reads;
  } cases[] = {
      {R"({"status":"ok","text_model_loaded":true,"vision_model_loaded":false})", true},
      {R"({"status":"ok","text_model_loaded":true,"vision_model_loaded":false,"model_dir":null,"x":[1]})", true},
      {R"( {"status":"","text_model_loaded":false,"vision_model_loaded":true,"model_dir":"/m","text_model_ever_loaded":true} )", true},
      {R"({"status":"ok","text_model_loaded":true})", false},
      {R"({"text_model_loaded":true,"vision_model_loaded":false})", false},
      {R"({"status":"ok","text_model_loaded":1,"vision_model_loaded":false})", false},
      {R"({"status":"ok","text_model_loaded":true,"vision_model_loaded":false,"model_dir":3})", false},
      {R"({"status":"ok","status":"ok","text_model_loaded":true,"vision_model_loaded":false})", false},
      {R"({"status":"ok","text_model_loaded":true,"vision_model_loaded":false} x)", false},
      {R"([])", false},
      {"", false},
  };
  for (auto& c : cases) EXPECT_EQ(read_health_status(c.body).has_value(), c.reads) << c.body;
  auto h = read_health_status(R"({"status":"ok","text_model_loaded":true,"vision_model_loaded":false})");
  // The two optional fields were absent from the input and are written out as null and false.
  EXPECT_EQ(write_health_status(*h),
            R"({"status":"ok","text_model_loaded":true,"vision_model_loaded":false,"model_dir":null,"text_model_ever_loaded":false})");
}

TEST(Reaper, PidFileAndModelPathRules) {
  // Only digits with white space around them are read, and only values from 2 to 2147483647. Zero
  // and negative numbers must not get through, because kill() takes them as process groups, and
  // pid 1 is the init process.
  struct Case {
    std::string text;
    std::optional<pid_t> pid;
  } cases[] = {{"12345\n", 12345},    {"  77 ", 77},   {"1", std::nullopt},          {"0", std::nullopt},
               {"-7", std::nullopt},  {"+7", std::nullopt}, {"abc", std::nullopt},   {"12a", std::nullopt},
               {"4294967297", std::nullopt},  // 2^32 + 1 must not become pid 1
               {"2147483648", std::nullopt}, {"2147483647", 2147483647}, {"", std::nullopt}};
  for (auto& c : cases) EXPECT_EQ(parse_pid_file(c.text), c.pid) << c.text;

  fs::path d = "/home/u/.cache/zephrak/models/gemma-4-e2b-gguf";
  std::string base = (d / "gemma-4-E2B-it-UD-Q4_K_XL.gguf").string();
  // Two things must hold: the program's file name is llama-server, and an argument carries the
  // full path of the model file, alone or after "--model=". The same file name in another folder
  // or a longer name such as the .bak one does not match.
  struct Argv {
    std::vector<std::string> argv;
    bool ours;
  } argvs[] = {
      {{"/usr/bin/llama-server", "-m", base}, true},
      {{"llama-server", "--model=" + base}, true},
      {{"llama-server", "-m", d.string()}, false},                            // the folder is not enough
      {{"llama-server", "-m", "/home/u/other/gemma-4-E2B-it-UD-Q4_K_XL.gguf"}, false},
      {{"llama-server", "-m", base + ".bak"}, false},
      {{"python3", "llama-server", base}, false},
  };
  for (auto& a : argvs) EXPECT_EQ(names_our_model_files(a.argv, d), a.ours) << a.argv.back();
}

namespace {
std::vector<std::string> forward(const std::vector<std::string>& writes) {
  int p[2];
  EXPECT_EQ(::pipe(p), 0);
  // Writing on a second thread lets the reader work while pieces are still arriving, so a line can
  // be caught half written.
  std::thread writer([&] {
    for (auto& w : writes) {
      EXPECT_EQ(::write(p[1], w.data(), w.size()), static_cast<ssize_t>(w.size()));
      // The pause makes it likely that each piece is read by itself; without it "sp", "lit ac" and
      // "ross" could arrive in a single read and test nothing about joining.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(p[1]);
  });
  std::string all;
  // This returns at the end of the input, which comes only when the writer closes its end of the
  // pipe, so the join below must come after it.
  forward_child_output(p[0], "[inference]", [&](std::string_view t) { all.append(t); });
  writer.join();
  std::vector<std::string> lines;
  std::size_t start = 0, lf;
  while ((lf = all.find('\n', start)) != std::string::npos) {
    lines.push_back(all.substr(start, lf - start));
    start = lf + 1;
  }
  // After the last LF, start is one past it and equals the size; any text left over makes it
  // smaller. With no output both are zero.
  EXPECT_EQ(start, all.size()) << "every forwarded line ends in LF";
  return lines;
}
}  // namespace

TEST(Forwarder, LineRules) {
  using V = std::vector<std::string>;
  // One CR before the LF is removed, so "one\r\r\n" keeps its first CR. A line that is not valid
  // UTF-8 is dropped whole while its neighbours pass, and validity is judged on the joined line,
  // so a character split between two writes survives.
  struct Case {
    V writes, lines;
  } cases[] = {
      {{"a\nb\n"}, {"[inference] a", "[inference] b"}},
      {{"crlf\r\n", "\r\n"}, {"[inference] crlf", "[inference] "}},
      {{"one\r\r\n"}, {"[inference] one\r"}},  // only the CR just before LF goes
      {{"ok\n", "bad \xff\xfe\n", "after\n"}, {"[inference] ok", "[inference] after"}},
      {{"last without end"}, {"[inference] last without end"}},
      {{"sp", "lit ac", "ross\nwrites"}, {"[inference] split across", "[inference] writes"}},
      {{"\xc3", "\xa9t\xc3\xa9\n"}, {"[inference] \xc3\xa9t\xc3\xa9"}},  // a character cut by a write
      {{}, {}},
  };
  for (auto& c : cases) EXPECT_EQ(forward(c.writes), c.lines);
  // Lines longer than the read buffer arrive whole.
  std::string big(20000, 'x');
  EXPECT_EQ(forward({big + "\n"}), V{"[inference] " + big});
}

TEST(MediaClient, ErrorTextSelectionAndTimeouts) {
  // A non-empty detail string wins. An empty one gives the status line, and a detail of another
  // type leaves the trimmed body as the text. A blank body also falls back to the status line, and
  // an invalid byte is replaced by U+FFFD.
  struct Case {
    int status;
    std::string body, text;
  } cases[] = {
      {422, R"({"detail":"prompt too long"})", "prompt too long"},
      {500, R"({"detail":"","other":"text"})", "Media server error: HTTP 500 Internal Server Error"},
      {500, R"({"error":"x"})", R"({"error":"x"})"},
      {500, "  {\"detail\":3}\n", R"({"detail":3})"},
      {503, "", "Media server error: HTTP 503 Service Unavailable"},
      {502, " \n\t ", "Media server error: HTTP 502 Bad Gateway"},
      {599, "", "Media server error: HTTP 599 <unknown status code>"},
      {500, "plain failure\n", "plain failure"},
      {500, "bad \xff", "bad \xEF\xBF\xBD"},
  };
  for (auto& c : cases) EXPECT_EQ(media_json_error_text(c.status, c.body), c.text) << c.body;

  Timings t;
  // The long limit goes by prefix: "/t2ix" starts with "/t2i" and gets 900 s, while "/t2m" and
  // "t2i" without its slash get 120 s.
  struct Path {
    std::string path;
    int seconds;
  } paths[] = {{"/t2i", 900}, {"/i2i", 900}, {"/t2ix", 900}, {"/i2i/more", 900}, {"/t2", 120},
               {"/t2m", 120}, {"/canvas-animate", 120}, {"", 120}, {"t2i", 120}};
  for (auto& p : paths) EXPECT_EQ(media_post_timeout(p.path, t).count(), p.seconds) << p.path;

  auto m = make_media_payload("foobar", "image/jpeg");
  // Base64 turns each three bytes into four characters, so the six bytes of "foobar" give eight
  // with no padding.
  EXPECT_EQ(m.data, "Zm9vYmFy");
  EXPECT_EQ(m.content_type, "image/jpeg");
  EXPECT_EQ(make_media_payload("", "audio/wav").data, "");
}
