/*
 * Checks the text model download at three levels against loopback servers: fetching one file with
 * resume, choosing a URL for a table entry, and downloading the whole set. The servers' recorded
 * requests show which sources were asked, how often and from which byte, while the Capture shows
 * the progress events and log lines. Tests index kTextModelTable directly and rely on its order:
 * the base model, then the projector (mmproj), then the LoRA. Progress is reckoned on a scale on
 * which the base model ends at 3184, and overall_percent turns a position on it into the
 * percentage sent.
 */
#include <gtest/gtest.h>

#include "stand_ins.h"
#include "model-install/text_model_download.h"

namespace model_install {
namespace {
namespace fs = std::filesystem;
using mi_test::Event;
using mi_test::FileReply;
using mi_test::Server;

// Expected payloads go through overall_percent themselves, so the tests using this check the
// position reported; the mapping is pinned by OverallPercent alone.
std::string pct(double x) { return std::to_string(overall_percent(x)); }

TEST(TextModel, OverallPercent) {
  EXPECT_EQ(overall_percent(0), 5u);
  // The pinned values fit a straight line from 5 to 90: 5 + 85 * 3184 / 4221 is 69.1, sent as 69.
  // Positions beyond 4221 stay at 90.
  EXPECT_EQ(overall_percent(3184), 69u);
  EXPECT_EQ(overall_percent(4221), 90u);
  EXPECT_EQ(overall_percent(1e9), 90u);
}

// One file, one URL: what each scripted server does to a partial file.
TEST(TextModel, ResumeTable) {
  const std::string whole = mi_test::pattern(1500);
  // The partial is put on disk as "f.gguf.partial" before the run, and the replies are handed out
  // in turn with the last one repeating. The list of ranges therefore fixes the number of requests
  // as well as their offsets; an empty string is a request without a Range header.
  struct Case {
    const char* name;
    std::optional<std::string> partial;
    std::vector<Server::Handler> replies;
    std::vector<std::string> ranges;  // the Range header of each request
    // The exact message expected from the download, or nullopt for success.
    std::optional<std::string> error;
    // Whether the destination file exists afterwards.
    bool finished;
  } cases[] = {
      {"206 appends", whole.substr(0, 1000), {mi_test::serve({.body = whole})}, {"bytes=1000-"}, std::nullopt, true},
      {"200 restarts", "garbage-of-old", {mi_test::serve({.body = whole, .ignore_range = true})}, {"bytes=14-"}, std::nullopt, true},
      {"401 ends the tries", std::nullopt, {mi_test::status(401)}, {""}, "Download failed (HTTP 401)", false},
      {"403 ends the tries", std::nullopt, {mi_test::status(403)}, {""}, "Download failed (HTTP 403)", false},
      {"404 through every try", std::nullopt, {mi_test::status(404)}, {"", "", ""}, "Download failed (HTTP 404)", false},
      {"5xx then success", std::nullopt, {mi_test::status(503), mi_test::serve({.body = whole})}, {"", ""}, std::nullopt, true},
      {"416 with the whole file", whole, {mi_test::serve({.body = whole})}, {"bytes=1500-"}, std::nullopt, true},
      {"416 with a longer partial", whole + "tail", {mi_test::serve({.body = whole})}, {"bytes=1504-", ""}, std::nullopt, true},
      {"416 without a total", whole, {mi_test::status(416), mi_test::serve({.body = whole})}, {"bytes=1500-", ""}, std::nullopt, true},
      {"cut body resumes", std::nullopt, {mi_test::serve({.body = whole, .cut_after = 900}), mi_test::serve({.body = whole})},
       {"", "bytes=900-"}, std::nullopt, true},
      {"no content length", std::nullopt, {mi_test::serve({.body = whole, .no_length = true, .piece = 100})}, {""}, std::nullopt,
       true},
  };
  // "garbage-of-old" is 14 bytes long, hence "bytes=14-"; the 200 reply carries the whole body, so
  // those bytes must be thrown away. A 416 finishes the file only if its total equals the
  // partial's size: 1500 of 1500 needs no second request, while 1504 of 1500, or a 416 with no
  // total, leads to a fresh request without a Range. A 404 uses up three tries, a 401 or 403 only
  // one.
  for (auto& c : cases) {
    // A new server for each case, so that seen() holds the requests of this case alone.
    Server files;
    files.on_sequence("/f.gguf", c.replies);
    mi_test::Capture cap;
    auto s = mi_test::fast_setup(cap, files.base());
    fs::path root = mi_test::temp_dir("resume");
    fs::path dest = root / "gguf" / "f.gguf";
    // Without a partial the "gguf" folder does not exist yet, so those cases also need the
    // download to create it.
    if (c.partial) mi_test::write_file(dest.string() + ".partial", *c.partial);
    // The last two arguments are where the file starts on the progress scale and how much of it
    // the file covers, so a finished file reports position 0 + 986.
    auto err = download_file_resumable(s, *build_model_download_client(), files.url("/f.gguf"), dest, 0, 986);
    EXPECT_EQ(err, c.error) << c.name;
    std::vector<std::string> ranges;
    for (auto& seen : files.seen()) {
      ranges.push_back(seen.range);
      EXPECT_EQ(seen.user_agent, "Vornelo/1.0 (desktop; ModelDownload)");
      EXPECT_EQ(seen.version, "HTTP/1.1");
    }
    EXPECT_EQ(ranges, c.ranges) << c.name;
    auto got = mi_test::read_file(dest);
    EXPECT_EQ(got.has_value(), c.finished) << c.name;
    if (got && c.finished) {
      // Compared inside EXPECT_TRUE so that a failure prints the size, not 1500 bytes of binary
      // data.
      EXPECT_TRUE(*got == whole) << c.name << ": " << got->size() << " bytes";
    }
    if (c.finished) {
      EXPECT_FALSE(fs::exists(dest.string() + ".partial")) << c.name;
      // Stops before back() is called on an empty list.
      ASSERT_FALSE(cap.events().empty()) << c.name;
      // The final report is due even when no body arrived, as in the case where a 416 shows the
      // partial to be whole.
      EXPECT_EQ(cap.events().back(), (Event{"download:progress", pct(986)})) << c.name;
    }
    fs::remove_all(root);
  }
}

TEST(TextModel, ResumeProgressAndNoLengthEvents) {
  const std::string whole = mi_test::pattern(1500);
  {
    // 1000 bytes on disk, 500 to come: appended, expected total 1500, first report at 1 %.
    Server files;
    files.on("/f", mi_test::serve({.body = whole}));
    mi_test::Capture cap;
    auto s = mi_test::fast_setup(cap, files.base());
    fs::path root = mi_test::temp_dir("resume-events");
    mi_test::write_file(root / "f.partial", whole.substr(0, 1000));
    // Starting at 3184 places this file behind the base model, so both expected positions are
    // offset by that much.
    ASSERT_EQ(download_file_resumable(s, *build_model_download_client(), files.url("/f"), root / "f", 3184, 986),
              std::nullopt);
    auto ev = cap.events();
    // Guards the two accesses below; further events are allowed.
    ASSERT_GE(ev.size(), 2u);
    // One hundredth of this file's share is 9.86, so the position is 3193.86. The 1000 bytes
    // already on disk do not show in this first report.
    EXPECT_EQ(ev.front(), (Event{"download:progress", pct(3184 + 0.01 * 986)}));
    EXPECT_EQ(ev[1], (Event{"download:progress", pct(3184 + 986)}));
    fs::remove_all(root);
  }
  {
    // No length: nothing while the body runs, the final report at the end.
    Server files;
    // The 1500 bytes go out as 15 chunks, with no total from which a share could be worked out
    // along the way.
    files.on("/f", mi_test::serve({.body = whole, .no_length = true, .piece = 100}));
    mi_test::Capture cap;
    auto s = mi_test::fast_setup(cap, files.base());
    fs::path root = mi_test::temp_dir("nolength");
    ASSERT_EQ(download_file_resumable(s, *build_model_download_client(), files.url("/f"), root / "f", 0, 986),
              std::nullopt);
    // The whole list is compared, so a report sent while the body runs would fail here.
    EXPECT_EQ(cap.events(), (std::vector<Event>{{"download:progress", pct(986)}}));
    fs::remove_all(root);
  }
}

// The signed URL's one-byte probe: which replies accept it (else the public hub is used).
TEST(TextModel, ProbeAcceptance) {
  struct Case {
    const char* name;
    // Written out byte for byte, which allows a length such as "12abc". The 200 replies that
    // declare a length send no body, so a probe that insisted on reading it in full would turn
    // down the case of 64. The cases of 64 and 65 sit on either side of the limit, and a length
    // that is not a number counts like a missing one.
    std::string reply;
    bool accepted;
  } cases[] = {
      {"206", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-0/9\r\nContent-Length: 1\r\n\r\nx", true},
      {"200 length 64", "HTTP/1.1 200 OK\r\nContent-Length: 64\r\n\r\n", true},
      {"200 length 65", "HTTP/1.1 200 OK\r\nContent-Length: 65\r\n\r\n", false},
      {"200 length 1048576", "HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n", false},
      {"200 without length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabc", true},
      {"200 length 12abc", "HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n", true},
      {"500", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", false},
  };
  for (auto& c : cases) {
    mi_test::RawServer storage(c.reply);
    Server service;
    // With the listing gone, the signed URL is the next source, which is what brings the probe
    // into play.
    service.on("/models/gemma-base-gguf-files", mi_test::status(404));
    service.on("/proxy/signed-url", mi_test::json(R"({"url":")" + storage.url("/signed?sig=1") + R"("})"));
    mi_test::Capture cap;
    auto s = mi_test::fast_setup(cap, service.base());
    // The blanks and the final slash must be dropped for the expected fallback URL to come out
    // with a single slash. The .invalid domain is reserved and does not resolve, so the URL has to
    // be returned without needing an answer from the hub.
    s.env["MODEL_HUB_BASE_URL"] = " http://hub.invalid/ ";
    auto r = resolve_text_model_url(s, service.base(), kTextModelTable[0]);
    ASSERT_TRUE(r) << c.name;
    // One probe per resolution, whether it is accepted or not.
    EXPECT_EQ(storage.requests(), 1u) << c.name;
    if (c.accepted) {
      // The label names the source that won, and the URL returned is the very one that was probed.
      EXPECT_EQ(r->label, "zephrak-s3") << c.name;
      EXPECT_EQ(r->url, storage.url("/signed?sig=1")) << c.name;
    } else {
      EXPECT_EQ(r->label, "huggingface-fallback") << c.name;
      EXPECT_EQ(r->url, "http://hub.invalid/unsloth/gemma-4-E2B-it-GGUF/resolve/main/gemma-4-E2B-it-UD-Q4_K_XL.gguf")
          << c.name;
    }
  }
}

TEST(TextModel, UrlResolutionOrder) {
  Server service;
  // The first entry with the right name has no usable url; the second one wins.
  service.on("/models/gemma-base-gguf-files",
             mi_test::json(R"({"files":[7,{"name":"mmproj-F16.gguf","url":""},{"name":"mmproj-F16.gguf","url":"http://a/m"}]})"));
  mi_test::Capture cap;
  auto s = mi_test::fast_setup(cap, service.base());
  // The listing also holds a bare 7, which has to be passed over without giving up on the entries
  // after it.
  auto r = resolve_text_model_url(s, service.base(), kTextModelTable[1]);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->url, "http://a/m");
  // A usable URL in the listing settles the matter, so the signed URL is not requested.
  EXPECT_EQ(service.count("/proxy/signed-url"), 0u);

  // The LoRA: its listing's url a number, the signed URL blank: no URL at all.
  service.on("/models/gemma-lora-gguf-url", mi_test::json(R"({"url":5})"));
  service.on("/proxy/signed-url", mi_test::json(R"({"url":"  "})"));
  auto lora = resolve_text_model_url(s, service.base(), kTextModelTable[2]);
  // The LoRA gets an error where the other entries fall back to the hub.
  ASSERT_FALSE(lora);
  EXPECT_EQ(lora.error(), "No download URL available for gemma-v11-lora.gguf");
  auto seen = service.seen("/proxy/signed-url");
  // Exactly one, as the projector's lookup above did not ask for a signed URL.
  ASSERT_EQ(seen.size(), 1u);
  // The target is compared because path leaves out the query. The slashes in the key must arrive
  // as %2F.
  EXPECT_EQ(seen[0].target, "/proxy/signed-url?key=models%2Fgemma-4-e2b%2Fgemma-v11-lora.gguf");

  // A service reply that is not JSON and one without files: silent, on to the hub (its built-in
  // origin, never contacted here).
  s.env.erase("MODEL_HUB_BASE_URL");
  // Registering the paths again replaces the earlier replies, while the recorded requests are
  // kept; hence back() below, to get the newest one.
  service.on("/models/gemma-base-gguf-files", mi_test::json("not json"));
  service.on("/proxy/signed-url", mi_test::json(R"({"nourl":1})"));
  auto hub = resolve_text_model_url(s, service.base(), kTextModelTable[1]);
  ASSERT_TRUE(hub);
  EXPECT_EQ(hub->label, "huggingface-fallback");
  EXPECT_EQ(hub->url, "https://huggingface.co/unsloth/gemma-4-E2B-it-GGUF/resolve/main/mmproj-F16.gguf");
  EXPECT_EQ(service.seen("/proxy/signed-url").back().target,
            "/proxy/signed-url?key=models%2Fgemma-4-e2b%2Fmmproj-F16.gguf");
}

// A service whose listings point at a file server, plus a temporary folder for the results. A test
// can replace single handlers after construction to make one source fail.
struct TextModelRun {
  Server service, files;
  mi_test::Capture cap;
  fs::path root = mi_test::temp_dir("text-model");
  fs::path models = root / "models";
  fs::path gguf = models / "gemma-4-e2b-gguf";
  // Different sizes and seeds, so a body saved under the wrong name cannot pass for the right one.
  std::string bodies[3] = {mi_test::pattern(3000, 1), mi_test::pattern(900, 2), mi_test::pattern(50, 3)};
  TextModelRun() {
    std::string list = R"({"files":[)";
    for (int i = 0; i < 2; ++i) {
      std::string name(kTextModelTable[i].name);
      files.on("/" + name, mi_test::serve({.body = bodies[i]}));
      // Entries are joined by a comma before each one but the first; the array is closed only when
      // the list is registered.
      list += std::string(i ? "," : "") + R"({"name":")" + name + R"(","url":")" + files.url("/" + name) + R"("})";
    }
    files.on("/lora.gguf", mi_test::serve({.body = bodies[2]}));
    service.on("/models/gemma-base-gguf-files", mi_test::json(list + "]}"));
    service.on("/models/gemma-lora-gguf-url", mi_test::json(R"({"url":")" + files.url("/lora.gguf") + R"("})"));
  }
  ~TextModelRun() { fs::remove_all(root); }
  // The suffix lets a test hand over a base URL with extra slashes at its end.
  InstallSetup setup(const std::string& base_suffix = "") {
    return mi_test::fast_setup(cap, service.base() + base_suffix, root / "home");
  }
};

// Keeps each phase event with the event right after it, which drops the progress reports that
// depend on how the bodies arrive. Two phase events in a row would put the second one in twice.
std::vector<Event> phases_only(const std::vector<Event>& ev) {
  std::vector<Event> out;
  for (std::size_t i = 0; i < ev.size(); ++i) {
    if (ev[i].name == "download:phase") {
      out.push_back(ev[i]);
      if (i + 1 < ev.size()) out.push_back(ev[i + 1]);
    }
  }
  return out;
}

TEST(TextModel, WholeDownloadWithEventsAndLogLines) {
  TextModelRun run;
  auto s = run.setup("//");  // trailing slashes of the base are dropped for every path
  ASSERT_EQ(download_text_model(s, run.models), std::nullopt);
  // Each file must be complete under its table name in the "gemma-4-e2b-gguf" folder.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(mi_test::read_file(run.gguf / std::string(kTextModelTable[i].name)) == run.bodies[i]);
  auto ev = run.cap.events();
  EXPECT_EQ(phases_only(ev), (std::vector<Event>{{"download:phase", "\"base_models\""},
                                                 {"download:progress", "5"},
                                                 {"download:phase", "\"base_models\""},
                                                 {"download:progress", "90"}}));
  // Progress only rises, and every file ends on its own share.
  std::uint64_t last = 0;
  for (auto& e : ev) {
    if (e.name != "download:progress") continue;
    // Equal values may follow each other, since several positions can round to the same
    // percentage.
    EXPECT_GE(std::stoull(e.payload), last);
    last = std::stoull(e.payload);
  }
  EXPECT_EQ(run.cap.out_lines(), (std::vector<std::string>{
                                     "[zephrak] Downloading gemma-4-E2B-it-UD-Q4_K_XL.gguf via zephrak-s3 (attempt 1)",
                                     "[zephrak] Downloading mmproj-F16.gguf via zephrak-s3 (attempt 1)",
                                     "[zephrak] Downloading gemma-v11-lora.gguf via zephrak-s3 (attempt 1)"}));
  // A prefix test on each request: it shows both that the signed URL was not asked for and that
  // the extra slashes did not end up in the path.
  for (auto& seen : run.service.seen()) EXPECT_EQ(seen.target.rfind("/models/", 0), 0u) << seen.target;
}

TEST(TextModel, PresentFilesSkipTheNetwork) {
  TextModelRun run;
  auto s = run.setup();
  // One byte is enough: a file is taken as present by its existence, not by its size or content.
  for (auto& f : kTextModelTable) mi_test::write_file(run.gguf / std::string(f.name), "x");
  ASSERT_EQ(download_text_model(s, run.models), std::nullopt);
  // With nothing to fetch, the run goes straight to 90, without the 5 that opens a download.
  EXPECT_EQ(run.cap.events(), (std::vector<Event>{{"download:phase", "\"base_models\""}, {"download:progress", "90"}}));
  EXPECT_TRUE(run.service.seen().empty());

  // Only the base model present: 5, then 69 for it, before the projector starts.
  for (int i = 1; i < 3; ++i) fs::remove(run.gguf / std::string(kTextModelTable[i].name));
  // A second capture, so that the events of the first run stay out of the comparison.
  mi_test::Capture cap;
  auto s2 = mi_test::fast_setup(cap, run.service.base(), run.root / "home");
  ASSERT_EQ(download_text_model(s2, run.models), std::nullopt);
  auto ev = cap.events();
  // Needed before taking begin() + 4.
  ASSERT_GE(ev.size(), 4u);
  // Only the opening is compared, as the reports after it belong to the downloads. The 69 is the
  // percentage at 3184, where the base model ends.
  EXPECT_EQ(std::vector<Event>(ev.begin(), ev.begin() + 4),
            (std::vector<Event>{{"download:phase", "\"base_models\""},
                                {"download:progress", "5"},
                                {"download:phase", "\"base_models\""},
                                {"download:progress", "69"}}));
}

TEST(TextModel, FailuresEndTheStep) {
  {
    // The projector's URL answers 404: three attempts of three tries each.
    TextModelRun run;
    run.files.on("/mmproj-F16.gguf", mi_test::status(404));
    auto s = run.setup();
    EXPECT_EQ(download_text_model(s, run.models),
              "Failed to download on-device AI models (mmproj-F16.gguf): Download failed (HTTP 404)");
    // Three attempts times three tries gives 9 requests.
    EXPECT_EQ(run.files.count("/mmproj-F16.gguf"), 9u);
    // The LoRA comes after the projector, so it must not be started once the projector has failed.
    EXPECT_EQ(run.files.count("/lora.gguf"), 0u);
    auto err = run.cap.err_lines();
    ASSERT_EQ(err.size(), 1u);
    EXPECT_NE(err[0].find("[zephrak] Gemma 4 E2B v11 not ready under "), std::string::npos);
  }
  {
    // No URL for the LoRA: given up at once, no second attempt.
    TextModelRun run;
    run.service.on("/models/gemma-lora-gguf-url", mi_test::status(500));
    run.service.on("/proxy/signed-url", mi_test::status(404));
    auto s = run.setup();
    EXPECT_EQ(download_text_model(s, run.models),
              "Failed to download on-device AI models (gemma-v11-lora.gguf): No download URL available for "
              "gemma-v11-lora.gguf");
    // A missing URL is not retried, unlike a download that fails.
    EXPECT_EQ(run.service.count("/models/gemma-lora-gguf-url"), 1u);
  }
  {
    // The model service is not running: every source fails, the base model comes from the hub,
    // which is not running either.
    mi_test::Capture cap;
    fs::path root = mi_test::temp_dir("down");
    // No handlers are registered, so this server records each request and answers 404. That is
    // where the 404 in the expected message comes from, and why the requests can be counted.
    Server hub;
    auto s = mi_test::fast_setup(cap, "http://127.0.0.1:1", root / "home");
    s.env["MODEL_HUB_BASE_URL"] = hub.base();
    auto err = download_text_model(s, root / "models");
    ASSERT_TRUE(err);
    // Tests only the beginning of the message; more text may follow.
    EXPECT_EQ(err->rfind("Failed to download on-device AI models (gemma-4-E2B-it-UD-Q4_K_XL.gguf): Download failed "
                         "(HTTP 404)",
                         0),
              0u)
        << *err;
    EXPECT_EQ(hub.count("/unsloth/gemma-4-E2B-it-GGUF/resolve/main/gemma-4-E2B-it-UD-Q4_K_XL.gguf"), 9u);
    fs::remove_all(root);
  }
}

// The one test at the real waits: a 403 ends each attempt at once, the attempts wait 1, 2 and 3 s.
TEST(TextModel, RealWaitsBetweenAttempts) {
  TextModelRun run;
  // A 403 takes one request per attempt, which leaves only the waits between attempts to be timed.
  run.files.on("/mmproj-F16.gguf", mi_test::status(403));
  // With the base model present, the run goes on to the projector without a download before it.
  for (int i = 0; i < 1; ++i) mi_test::write_file(run.gguf / std::string(kTextModelTable[i].name), "x");
  auto s = run.setup();
  // Puts back the default timings in place of the millisecond that fast_setup uses.
  s.timings = InstallTimings{};
  // A steady clock, so a change of the system time cannot disturb the measurement.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(download_text_model(s, run.models),
            "Failed to download on-device AI models (mmproj-F16.gguf): Download failed (HTTP 403)");
  auto took = std::chrono::steady_clock::now() - start;
  // Three attempts of one request each, against the 9 requests that a 404 leads to.
  EXPECT_EQ(run.files.count("/mmproj-F16.gguf"), 3u);
  // The waits never end early; a busy machine only adds to them, so the later bound is a margin
  // for it, short of the 12 s that waits of twice the length would take.
  EXPECT_GE(took, std::chrono::seconds(6));
  EXPECT_LT(took, std::chrono::seconds(12));
  auto seen = run.files.seen("/mmproj-F16.gguf");
  EXPECT_GE(seen.size(), 3u);
}

}  // namespace
}  // namespace model_install
