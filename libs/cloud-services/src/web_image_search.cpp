/*
 * Finds large images on the web through DDG, which takes two requests. ddg_search loads the search
 * page, where extract_vqd finds a token, and then asks the image endpoint with that token and the
 * same query. map_image_hits filters the hits and stops at the limit. The token is not kept, so a
 * further search fetches a new one.
 */
#include "cloud-services/web_image_search.h"

#include <chrono>

#include "base/text.h"
#include "exchange.h"

namespace cloud_services {
namespace {
using json::Value;

bool token_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '%';
}

// The time limit applies to each request, so a search with its two requests can take about 40
// seconds.
http::Request browser_get(std::string url) {
  http::Request r;
  r.url = std::move(url);
  r.max_redirects = 5;
  r.timeout = std::chrono::seconds(20);
  r.headers.emplace_back("User-Agent", kBrowserUserAgent);
  return r;
}
}  // namespace

// Keeps the count within 1 to 20: 0 gives 1 and 50 gives 20.
std::uint32_t effective_image_count(std::uint32_t count) { return count < 1 ? 1 : count > 20 ? 20 : count; }

// Returns the run of token characters after the first "vqd=": "vqd=4-123&ia=web" gives "4-123", as
// '&' ends the run.
std::optional<std::string> extract_vqd(std::string_view page) {
  std::size_t at = page.find("vqd=");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = page.substr(at + 4);
  // Cuts at a second marker, whose letters would otherwise join the token: "vqd=12vqd=34" gives
  // "12", not "12vqd".
  rest = rest.substr(0, rest.find("vqd="));
  std::size_t n = 0;
  while (n < rest.size() && token_char(rest[n])) ++n;
  return std::string(rest.substr(0, n));
}

std::vector<StockMediaItem> map_image_hits(const Value& reply, std::uint32_t limit) {
  std::vector<StockMediaItem> out;
  if (!reply.is_object() || !reply.contains("results") || !reply["results"].is_array()) return out;
  for (const Value& hit : reply["results"]) {
    // The limit counts hits that were kept, so skipped ones do not use it up.
    if (out.size() >= limit) break;
    if (!hit.is_object()) continue;
    auto member = [&](const char* k) -> const Value* {
      auto it = hit.find(k);
      return it == hit.end() ? nullptr : &*it;
    };
    std::uint32_t w = whole_u32(member("width")), h = whole_u32(member("height"));
    const Value* image = member("image");
    // Both sides must reach the minimum: 1280 by 720 passes, but an upright 1080 by 1920 is
    // dropped for its width. A missing size reads as 0 and fails as well.
    if (h < 720 || w < 1280 || !image || !image->is_string()) continue;
    const std::string& url = image->get_ref<const std::string&>();
    // The prefix admits both http and https and drops other schemes, such as data URLs.
    if (url.size() < 4 || url.compare(0, 4, "http") != 0) continue;
    StockMediaItem item;
    item.url = url;
    if (const Value* t = member("thumbnail"); t && t->is_string()) item.thumbnail_url = t->get<std::string>();
    item.source = "ddg";
    item.media_type = "photo";
    item.width = w;
    item.height = h;
    out.push_back(std::move(item));
  }
  return out;
}

json::Result<std::vector<StockMediaItem>> ddg_search(const Endpoints& e, std::string_view query,
                                                       std::uint32_t count) {
  std::uint32_t limit = effective_image_count(count);
  // Encoded once and used in both requests, so the token is sent with the query it was fetched
  // for.
  std::string q = http::percent_encode(query);

  http::Request page = browser_get(e.web_search + "/?q=" + q + "&iax=images&ia=images");
  page.headers.emplace_back("Accept-Language", "en-US,en;q=0.9");
  detail::Exchange token_page = detail::exchange(std::move(page));
  if (token_page.error)
    return json::Error{(token_page.replied ? "DDG token read failed: " : "DDG token request failed: ") +
                         *token_page.error};
  auto vqd = extract_vqd(token_page.body);
  if (!vqd) return json::Error{"DDG could not extract vqd token"};

  http::Request api = browser_get(e.web_search + "/i.js?q=" + q + "&vqd=" + http::percent_encode(*vqd) +
                                  "&f=size%3ALarge&p=1&o=json&l=us-en");
  api.headers.emplace_back("Accept", "application/json");
  api.headers.emplace_back("Referer", e.web_search + "/");
  api.headers.emplace_back("X-Requested-With", "XMLHttpRequest");
  detail::Exchange x = detail::exchange(std::move(api));
  if (x.error) return json::Error{(x.replied ? "DDG API read failed: " : "DDG API request failed: ") + *x.error};
  std::string_view body = base::trim_white_space(x.body);
  // Looking at the first character gives an HTML page a clear message instead of a parse error.
  // The body is trimmed first so that leading white space does not fail this test.
  if (body.empty() || body[0] != '{') return json::Error{"DDG returned non-JSON response"};
  auto reply = json::parse_value(body);
  if (!reply) return json::Error{"DDG JSON parse failed: " + reply.error()};
  return map_image_hits(*reply, limit);
}

}  // namespace cloud_services
