/*
 * Installs one catalogue model: finds the archive's URL, downloads and unpacks it, makes the
 * model's programs executable and confirms that the expected files are there.
 * download_local_model_archive runs these steps in order and stops at the first error, whose text
 * it answers. Progress goes out as events, thinned so that not every chunk sends one. Success is
 * claimed only after the installed test, not when the unpacking ends.
 */
#include "model-install/catalogue_download.h"

#include <system_error>

#include "base/text.h"
#include "http-client/http.h"
#include "json/parse.h"
#include "json/read.h"
#include "json/write.h"
#include "local-ai/sidecar_runtime.h"
#include "model-install/archive.h"
#include "model-install/archive_download.h"
#include "process/process.h"

namespace model_install {
namespace fs = std::filesystem;

// The image model sends a second event whose payload is the bare number rather than an object.
void emit_local_model_progress(const InstallSetup& s, std::string_view model_id, std::uint64_t percent) {
  std::string payload;
  json::Writer w(payload);
  w.open_object().key("model_id").str(model_id).key("percent").u64(percent).close_object();
  s.send("local-model-download:progress", payload);
  if (model_id == "flux_klein_4b") s.send("flux-download:progress", std::to_string(percent));
}

// Reports steps of at least 5 points, and 100 in any case: after 90, 94 is held back and 95 is
// sent, and after 97 the next one sent is 100. An unknown length (0) gives no percent, which also
// avoids dividing by zero.
std::optional<std::uint64_t> thinned_percent(std::uint64_t last, std::uint64_t written, std::uint64_t expected) {
  if (expected == 0) return std::nullopt;
  std::uint64_t pct = written * 100 / expected;
  if (pct == 100 || pct >= last + 5) return pct;
  return std::nullopt;
}

// Looks only at direct children of the folder whose name is in kModelPrograms. Failures are passed
// over without a report. The folder itself is resolved first, so that the comparison below works
// when it is reached through a link.
void mark_model_programs_executable(const fs::path& model_dir) {
  std::error_code ec;
  fs::path inside = fs::canonical(model_dir, ec);
  if (ec) return;
  for (fs::directory_iterator it(model_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    bool program = false;
    for (auto p : kModelPrograms) program = program || name == p;
    if (!program) continue;
    std::error_code e;
    fs::path target = fs::canonical(it->path(), e);
    if (e) continue;
    // A link made by hand to a file elsewhere must not make that file executable.
    auto rel = target.lexically_relative(inside);
    // Both paths are resolved by now: for the folder /m, the target /m/bin/x gives "bin/x" and is
    // kept, while /other/x gives "../other/x" and is passed over.
    if (rel.empty() || *rel.begin() == "..") continue;
    if (!fs::is_regular_file(target, e)) continue;
    // Adds read and execute for everyone and write for the owner; bits already set stay.
    fs::permissions(target, fs::perms(0755), fs::perm_options::add, e);
  }
}

namespace {

// The signed-URL reply: an object whose `url` is a string.
json::Result<std::string> read_signed_url(std::string_view body) {
  auto doc = json::Doc::parse(body);
  if (!doc) return json::Error{doc.error()};
  auto root = doc->root();
  if (root.kind() != json::Kind::Object)
    return json::Error{"invalid type: " + json::describe(root) + ", expected struct SignedUrlResponse"};
  auto url = root.find("url");
  if (!url) return json::Error{"missing field `url`"};
  if (url->kind() != json::Kind::String)
    return json::Error{"invalid type: " + json::describe(*url) + ", expected a string"};
  return std::string(url->s());
}

// A value in the model's environment variable wins and the service is not asked. One that is blank
// or not valid UTF-8 counts as unset.
json::Result<std::string> archive_url(const InstallSetup& s, const LocalModelSpec& spec) {
  auto it = s.env.find(spec.url_env);
  if (it != s.env.end() && base::valid_utf8(it->second)) {
    std::string_view v = base::trim_white_space(it->second);
    if (!v.empty()) return std::string(v);
  }
  const std::string key = "models/local/" + spec.archive;
  http::Request r;
  // The key is encoded because its slashes would otherwise stand bare in the query value:
  // "models/local/" becomes "models%2Flocal%2F".
  r.url = s.service_base + "/proxy/signed-url?key=" + http::form_urlencode(key);
  r.timeout = std::chrono::seconds(60);
  auto out = http::Client{}.send(std::move(r));
  if (!out.ok()) {
    // Whether headers arrived separates a service that was not reached from a reply that broke
    // off.
    if (!out.headers_received) return json::Error{"Could not reach the model service: " + out.error->text()};
    return json::Error{"Model service returned an unreadable response: " + out.error->text()};
  }
  int status = out.response->status;
  if (status < 200 || status > 299)
    return json::Error{spec.label + " is not published yet \u2014 the model service returned HTTP " +
                         status_text(status) + " for " + key + "."};
  auto url = read_signed_url(out.response->body);
  if (!url) return json::Error{"Model service returned an unreadable response: " + url.error()};
  // A blank URL is caught here, where the message can still name the key.
  if (base::trim_white_space(*url).empty())
    return json::Error{"Model service returned an empty download URL for " + key + "."};
  return url;
}

}  // namespace

json::Result<std::string> download_local_model_archive(const InstallSetup& s, const fs::path& models_dir,
                                                         const LocalModelSpec& spec) {
  const fs::path model_dir = models_dir / spec.dir;
  const fs::path archive = models_dir / spec.archive;
  std::error_code ec;
  // Leftovers of an earlier try go first, so each download starts from zero. Errors of the two
  // removals are not read, since the files are usually absent; create_directories then sets ec
  // anew.
  fs::remove(archive, ec);
  fs::remove(partial_path(archive), ec);
  fs::create_directories(model_dir, ec);
  if (ec) return json::Error{"Failed to create " + spec.label + " dir: " + process::os_error_text(ec.value())};
  auto url = archive_url(s, spec);
  if (!url) return url;
  s.log.line_out("[zephrak] Downloading " + spec.label + " (" + spec.archive + ")");
  emit_local_model_progress(s, spec.id, 0);
  http::Request r;
  r.url = *url;
  r.timeout = std::chrono::seconds(1800);
  // The last percent sent, which is 0 from the event above. The callback moves it only when it
  // sends, so the 5-point steps count from what the windows have seen.
  std::uint64_t last = 0;
  ArchiveDownload how;
  how.status_error = [&](int code) { return spec.label + " download returned HTTP " + status_text(code); };
  how.on_chunk = [&](std::uint64_t written, std::uint64_t expected) {
    if (auto pct = thinned_percent(last, written, expected)) {
      emit_local_model_progress(s, spec.id, *pct);
      last = *pct;
    }
  };
  http::Client client;
  if (auto e = download_archive(client, std::move(r), archive, how)) return json::Error{*e};
  if (auto e = extract_archive(archive, intermediate_tar_path(archive), model_dir, catalogue_extraction_texts(), s.env,
                               unpack_limit_for(spec.download_size_mb)))
    return json::Error{*e};
  // extract_archive leaves the archive in place on success, so it is removed here to give the
  // space back.
  fs::remove(archive, ec);
  mark_model_programs_executable(model_dir);
  if (!is_local_model_installed(models_dir, spec, s.env, s.home))
    return json::Error{spec.label + " archive extracted but is incomplete \u2014 expected weights under " +
                         local_ai::path_text(model_dir) + "."};
  // The download may already have sent 100 for its bytes; this one follows the installed test.
  // When the server gave no length it is the only percent after the opening 0.
  emit_local_model_progress(s, spec.id, 100);
  return spec.label + " installed";
}

}  // namespace model_install
