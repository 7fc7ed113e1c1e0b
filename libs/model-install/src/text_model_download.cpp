/*
 * Fetches the text model's files one after another and maps their weights to overall progress
 * between 5 and 90 percent. download_text_model walks the file table, has resolve_text_model_url
 * choose a source anew for each attempt, and passes the URL to download_file_resumable, which
 * makes up to three tries of its own. Bytes gather in a ".partial" file next to the destination
 * and get the final name by a rename, so an existing file is taken as complete and a later run can
 * continue a partial one. The sum of finished weights, done, ties each file's progress to the
 * whole.
 */
#include "model-install/text_model_download.h"

#include <cmath>
#include <system_error>
#include <thread>

#include "base/text.h"
#include "json/parse.h"
#include "local-ai/sidecar_runtime.h"
#include "local-ai/text_model.h"
#include "process/process.h"

namespace model_install {
namespace fs = std::filesystem;

std::string text_model_storage_key(std::string_view file_name) {
  return "models/gemma-4-e2b/" + std::string(file_name);
}

// Takes a sum of weights, not bytes. Half the total weight gives 5 + floor(42.5) = 47, the full
// total gives 90, and more stays at 90. A negative value becomes 0 first, because converting it to
// an unsigned type would be undefined.
std::uint64_t overall_percent(double x) {
  double p = std::min(90.0, 5.0 + std::floor(x / kTextModelTotalWeight * 85.0));
  return p < 0 ? 0 : static_cast<std::uint64_t>(p);
}

// The variable counts only when it is valid UTF-8 and not blank; otherwise the public hub is used.
std::string model_hub_base_url(const local_ai::EnvVars& env) {
  auto it = env.find("MODEL_HUB_BASE_URL");
  if (it != env.end() && base::valid_utf8(it->second)) {
    std::string_view v = base::trim_white_space(it->second);
    if (!v.empty()) return std::string(v);
  }
  return "https://huggingface.co";
}

namespace {

// The length of a second comes from the timings, so a setup with a shorter one shortens every wait
// here.
void pause(const InstallSetup& s, int seconds) { std::this_thread::sleep_for(s.timings.second * seconds); }

// A 2xx reply's body as JSON, or none.
std::optional<json::Value> service_json(const std::string& url) {
  auto out = http::Client::shared().get(url);
  if (!out.ok() || out.response->status < 200 || out.response->status > 299) return std::nullopt;
  auto v = json::parse_value(out.response->body);
  if (!v) return std::nullopt;
  return std::move(v).value();
}

bool usable_url(const json::Value& v) { return v.is_string() && !v.get_ref<const std::string&>().empty(); }

// The two routes answer in different shapes: an object with "url" for a LoRA file, a "files" array
// of name and url pairs otherwise. Anything unexpected gives none instead of an error, which lets
// the caller go on to its next source.
std::optional<std::string> from_listing(const std::string& base, const TextModelFile& file) {
  auto v = service_json(base + (file.lora ? "/models/gemma-lora-gguf-url" : "/models/gemma-base-gguf-files"));
  if (!v || !v->is_object()) return std::nullopt;
  if (file.lora) {
    auto it = v->find("url");
    if (it != v->end() && usable_url(*it)) return it->get<std::string>();
    return std::nullopt;
  }
  auto files = v->find("files");
  if (files == v->end() || !files->is_array()) return std::nullopt;
  for (const auto& e : *files) {
    if (!e.is_object()) continue;
    auto name = e.find("name");
    if (name == e.end() || !name->is_string() || name->get_ref<const std::string&>() != file.name) continue;
    auto url = e.find("url");
    // A matching name without a usable URL does not end the search; a later entry of the same name
    // can still serve.
    if (url != e.end() && usable_url(*url)) return url->get<std::string>();
  }
  return std::nullopt;
}

// A plain decimal number (digits only) above 64; a number too large to hold counts as above.
bool plain_decimal_above_64(const std::optional<std::string>& text) {
  if (!text || text->empty()) return false;
  std::uint64_t n = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return false;
    // Checked before multiplying: with n at most 10^18, n * 10 + 9 still fits in 64 bits.
    if (n > 1000000000000000000ull) return true;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n > 64;
}

}  // namespace

// Tries the sources in order: the service's listing, then a signed URL that has to pass a small
// probe, then the public hub. A source that gives nothing leads to the next. LoRA files have no
// hub source, so they end in an error there.
json::Result<ResolvedUrl> resolve_text_model_url(const InstallSetup& s, const std::string& base,
                                                   const TextModelFile& file) {
  if (auto url = from_listing(base, file)) return ResolvedUrl{*url, "zephrak-s3"};
  auto signed_reply = service_json(base + "/proxy/signed-url?key=" + http::percent_encode(text_model_storage_key(file.name)));
  if (signed_reply && signed_reply->is_object()) {
    auto it = signed_reply->find("url");
    if (it != signed_reply->end() && it->is_string() &&
        !base::trim_white_space(it->get_ref<const std::string&>()).empty()) {
      std::string url = it->get<std::string>();
      auto client = build_model_download_client();
      if (!client) return json::Error{client.error()};
      http::Request r = client->request(url);
      // One byte is enough to learn whether the URL works; a server that honours the range answers
      // 206.
      r.headers.emplace_back("Range", "bytes=0-0");
      r.timeout = std::chrono::seconds(20);
      int status = 0;
      std::optional<std::string> length;
      bool seen = false;
      // Only the head counts: the body is never read.
      client->send(
          std::move(r),
          [&](const http::Response& resp) {
            seen = true;
            status = resp.status;
            length = header_value(resp.headers, "Content-Length");
            return false;
          },
          {});
      // A 200 with a large plain length is refused: 206 passes with any length, 200 passes with
      // length 12 or with none, but 200 with length 3000000000 does not.
      bool accepted = seen && status >= 200 && status <= 299 && !(status == 200 && plain_decimal_above_64(length));
      if (accepted) return ResolvedUrl{url, "zephrak-s3"};
    }
  }
  if (file.lora) return json::Error{"No download URL available for " + std::string(file.name)};
  return ResolvedUrl{trim_trailing_slashes(model_hub_base_url(s.env)) + kHubPath + std::string(file.name),
                     "huggingface-fallback"};
}

// Returns none once dest is in place. done is the weight of the files before this one and weight
// is this file's share, so progress runs from done to done + weight. A failed try t is followed by
// a pause of t seconds, and the next try continues from offset.
std::optional<std::string> download_file_resumable(const InstallSetup& s, const DownloadClient& client,
                                                   const std::string& url, const fs::path& dest, double done,
                                                   double weight) {
  auto progress = [&](double x) { s.send("download:progress", std::to_string(overall_percent(x))); };
  // Presence alone decides, with no size check, since this function gives a file its final name
  // only after the transfer has ended.
  if (local_ai::path_exists(dest)) {
    progress(done + weight);
    return std::nullopt;
  }
  std::error_code ec;
  fs::create_directories(dest.parent_path(), ec);
  if (ec) return "Failed to create model dir: " + process::os_error_text(ec.value());
  const std::string partial = dest.string() + ".partial";
  // None means the size could not be read, which differs from an empty file's 0: after a broken
  // stream it leaves the known offset untouched.
  auto size_on_disk = [&]() -> std::optional<std::uint64_t> {
    std::error_code e;
    auto n = fs::file_size(partial, e);
    if (e) return std::nullopt;
    return n;
  };
  // The partial becomes the file only by this rename.
  auto finish = [&]() -> std::optional<std::string> {
    std::error_code e;
    // The rename overwrites this error code, so only the rename's result counts.
    fs::remove(dest, e);
    fs::rename(partial, dest, e);
    if (e) return "Failed to finalize download: " + process::os_error_text(e.value());
    progress(done + weight);
    return std::nullopt;
  };
  std::uint64_t offset = size_on_disk().value_or(0);
  std::string last = "Download failed";
  for (int t = 1; t <= 3; ++t) {
    http::Request r = client.request(url);
    // A fresh start sends no range and gets the whole file; with 600 bytes on disk the header asks
    // for "bytes=600-".
    if (offset > 0) r.headers.emplace_back("Range", "bytes=" + std::to_string(offset) + "-");
    int status = 0;
    bool head_seen = false;
    std::optional<std::string> content_range;
    std::uint64_t expected = 0, last_pct = 0;
    OutFile file;
    std::optional<std::string> fatal;
    // Reports at steps of two points or more: after 10, a chunk reaching 11 is silent and one
    // reaching 12 is sent. Reaching 100 is reported regardless of the step.
    FileSink sink{file, offset, {}, [&](std::uint64_t written) {
                    if (expected == 0) return;
                    std::uint64_t pct = std::min<std::uint64_t>(100, written * 100 / expected);
                    if (pct == 100 || pct >= last_pct + 2) {
                      progress(done + static_cast<double>(written) / static_cast<double>(expected) * weight);
                      last_pct = pct;
                    }
                  }};
    // Decides from the reply's head, before any body byte is written, whether to refuse, start
    // over or append.
    auto head = [&](const http::Response& resp) {
      head_seen = true;
      status = resp.status;
      if (status < 200 || status > 299) {
        content_range = header_value(resp.headers, "Content-Range");
        return false;
      }
      // A 200 to a range request brings the file from its first byte. Appending that to the
      // partial would store the beginning twice, so the partial goes and the count restarts.
      if (status == 200 && offset > 0) {
        std::error_code e;
        fs::remove(partial, e);
        offset = 0;
      }
      const std::uint64_t length = content_length(resp.headers).value_or(0);
      bool append = status == 206 && offset > 0;
      // The length of a 206 covers only the rest: offset 600 and length 400 make 1000. An unknown
      // length gives 0, which turns off both the progress and the completeness check.
      expected = append && length > 0 ? offset + length : length;
      if (auto e = file.open(partial, append)) {
        fatal = (append ? "Failed to open partial: " : "Failed to create partial: ") + *e;
        return false;
      }
      // The sink was built before this reply could reset offset, so its count is set to the real
      // starting point here.
      sink.written = offset;
      if (offset > 0) progress(done + 0.01 * weight);
      return true;
    };
    auto out = client.send(std::move(r), head, [&](std::string_view chunk) { return sink(chunk); });
    // A local file that cannot be opened ends the call at once, without further tries.
    if (fatal) return fatal;
    if (!head_seen) {
      last = "Connection failed: " + (out.error ? out.error->text() : std::string("no reply"));
      pause(s, t);
      continue;
    }
    if (status < 200 || status > 299) {
      last = "Download failed (HTTP " + std::to_string(status) + ")";
      // The same URL would most likely be refused again. Returning now lets download_text_model
      // resolve a new one.
      if (status == 401 || status == 403) return last;
      if (status == 416 && offset > 0) {
        // The partial already holds the whole file (a crash after its last write): finish it.
        // Any other total means the partial is not this file's beginning: start again.
        std::optional<std::uint64_t> total;
        if (content_range && content_range->rfind("bytes */", 0) == 0) {
          std::string n = content_range->substr(8);
          // Fewer than 20 digits keep the number below 10^19, which fits in 64 bits, so stoull
          // cannot throw.
          if (!n.empty() && n.find_first_not_of("0123456789") == std::string::npos && n.size() < 20)
            total = std::stoull(n);
        }
        if (total && *total == offset) return finish();
        std::error_code e;
        fs::remove(partial, e);
        offset = 0;
      }
      pause(s, t);
      continue;
    }
    // Closed before the size is read or the file renamed; a failed close counts as a failed write.
    auto close_error = file.close();
    if (sink.error || !out.ok() || close_error) {
      if (sink.error)
        last = *sink.error;
      else if (!out.ok())
        last = "Download stream error: " + out.error->text();
      else
        last = "Failed to write chunk: " + *close_error;
      // The size on disk decides where to resume, because a broken write may have stored a
      // different amount than was counted.
      if (auto n = size_on_disk()) offset = *n;
      pause(s, t);
      continue;
    }
    // A stream can end without an error and still be short: 900 of 1000 bytes makes the next try
    // start at 900.
    if (expected > 0 && sink.written < expected) {
      last = "Download incomplete: got " + std::to_string(sink.written) + " of " + std::to_string(expected) + " bytes";
      offset = sink.written;
      pause(s, t);
      continue;
    }
    return finish();
  }
  return last;
}

// Makes up to three attempts per file, each with a newly resolved URL and up to three tries
// inside, and stops at the first file that cannot be had. Files finished before that stay, so the
// next run skips them.
std::optional<std::string> download_text_model(const InstallSetup& s, const fs::path& models_dir) {
  fs::path gguf = local_ai::gemma_gguf_dir(s.env, s.home, models_dir);
  if (local_ai::text_model_files_present(gguf)) {
    report_download_phase(s, "base_models", 90);
    return std::nullopt;
  }
  std::error_code ec;
  fs::create_directories(gguf, ec);
  if (ec) return "Failed to create model directory: " + process::os_error_text(ec.value());
  std::string base = trim_trailing_slashes(s.service_base);
  auto client = build_model_download_client();
  if (!client) return client.error();
  double done = 0;
  report_download_phase(s, "base_models", 5);
  for (const auto& file : kTextModelTable) {
    fs::path dest = gguf / std::string(file.name);
    if (local_ai::path_exists(dest)) {
      // A file already there adds its weight too, so the percentages of the later files do not
      // depend on what was downloaded in this run.
      done += file.weight;
      report_download_phase(s, "base_models", overall_percent(done));
      continue;
    }
    std::string last = "Download failed";
    bool finished = false;
    for (int attempt = 1; attempt <= 3; ++attempt) {
      // The waits grow with the attempts: 1 before the second, 2 before the third, and 3 after a
      // failed third.
      if (attempt > 1) pause(s, attempt - 1);
      auto url = resolve_text_model_url(s, base, file);
      if (!url) {
        last = url.error();
        // A failed resolution is not retried: it ends the attempts for this file.
        break;
      }
      s.log.line_out("[zephrak] Downloading " + std::string(file.name) + " via " + url->label + " (attempt " +
                     std::to_string(attempt) + ")");
      auto err = download_file_resumable(s, *client, url->url, dest, done, file.weight);
      if (!err) {
        finished = true;
        break;
      }
      last = *err;
      if (attempt == 3) pause(s, 3);
    }
    if (!finished) {
      local_ai::log_text_model_status(gguf, s.log);
      return "Failed to download on-device AI models (" + std::string(file.name) + "): " + last;
    }
    done += file.weight;
  }
  // The same check that opened the function has the last word, not the loop's own count.
  if (local_ai::text_model_files_present(gguf)) {
    report_download_phase(s, "base_models", 90);
    return std::nullopt;
  }
  local_ai::log_text_model_status(gguf, s.log);
  return std::string(kNotFinished);
}

}  // namespace model_install
