// Html/css pages drawn by the web engine, with a process-wide cache of 64 pages.
#include "frame-render/html_raster.h"

#include <atomic>
#include <iostream>
#include <list>
#include <memory>
#include <unordered_map>

#include "base/guarded.h"
#include "html_engine.h"
#include "lazy_module.h"
#include "module_entries.h"
#include "json/write.h"
#include "budget_cache.h"

namespace frame_render {
namespace {

constexpr std::size_t kPageBytes = std::size_t(kHtmlRasterSize) * kHtmlRasterSize * 4;

// A page past the time limit is remembered as refused, so every later frame of the same content
// is refused at once rather than after another wait; it takes a page's share of the budget.
struct HtmlCacheEntry {
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;
  std::optional<HtmlRasterFailure> failure;
};

using HtmlRasterCache = BudgetCache<std::string, HtmlCacheEntry>;

base::Guarded<HtmlRasterCache>& html_cache() {
  // never destroyed, like the other tables
  static auto* cache = new base::Guarded<HtmlRasterCache>(HtmlRasterCache(kHtmlRasterBudget));
  return *cache;
}
std::atomic<std::uint64_t> g_rasterisations{0};
std::atomic<std::int64_t> g_time_limit_ms{10000};

// The web engine is loaded with the first page: a run that draws none never links it. A module
// that cannot be loaded leaves the process without an engine, as if it had no display.
const HtmlEngineEntry* engine() {
  static const HtmlEngineEntry* const loaded = [] {
    const lazy_module::Loaded m = lazy_module::load(kHtmlEngineModule, kHtmlEngineSymbol);
    if (!m.entry) std::cerr << "the web engine cannot be loaded: " << m.why << std::endl;
    return static_cast<const HtmlEngineEntry*>(m.entry);
  }();
  return loaded;
}

html_engine::Drawn rasterise(std::string_view html_content, std::string_view css_content) {
  g_rasterisations.fetch_add(1, std::memory_order_relaxed);
  // An empty page draws nothing, and needs no engine (nor a display) to say so.
  if (html_content.empty() && css_content.empty()) return {std::vector<std::uint8_t>(kPageBytes, 0), std::nullopt};
  const HtmlEngineEntry* e = engine();
  if (!e) return {{}, HtmlRasterFailure::NoDisplay};
  return e->draw(html_page_text(html_content, css_content), html_raster_time_limit());
}

HtmlRaster answer(const HtmlCacheEntry& e) {
  HtmlRaster r;
  r.failure = e.failure;
  if (!e.failure) {
    r.bitmap.width = r.bitmap.height = kHtmlRasterSize;
    r.bitmap.pixels = *e.pixels;
  }
  return r;
}

}  // namespace

std::string html_refusal_text(HtmlRasterFailure failure, std::string_view element_id) {
  const std::string id(element_id);
  switch (failure) {
    case HtmlRasterFailure::TookTooLong:
      return "html/css element " + id + " took too long to draw";
    case HtmlRasterFailure::NoDisplay:
      return "html/css element " + id + " cannot be drawn without a display: the HTML engine needs one";
  }
  return "html/css element " + id + " cannot be drawn";
}

std::string html_page_text(std::string_view html_content, std::string_view css_content) {
  std::string s;
  s.reserve(html_content.size() + css_content.size() * 2 + 640);
  s += "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
       "img-src data:; font-src data:\">"
       "<style>html,body{margin:0;padding:0;width:512px;height:512px;overflow:hidden;background:transparent;}"
       "</style></head><body>";
  s += "<div style=\"width:512px;height:512px;display:flex;align-items:center;justify-content:center;"
       "background:transparent;\">";
  s += "<style>";
  // Only "</style" could end the element early; the escape reads as "<" wherever CSS allows it.
  for (char c : css_content) {
    if (c == '<')
      s += "\\3c ";
    else
      s += c;
  }
  s += "</style>";
  s += html_content;
  s += "</div></body></html>";
  return s;
}

std::string html_cache_key(std::string_view html_content, std::string_view css_content) {
  std::string key = "{\"cssContent\":";
  json::append_string(key, css_content);
  key += ",\"htmlContent\":";
  json::append_string(key, html_content);
  key += "}";
  return key;
}

HtmlRaster html_element_svg(std::string_view html_content, std::string_view css_content) {
  const std::string key = html_cache_key(html_content, css_content);
  {
    auto lock = html_cache().lock();
    if (!lock.poisoned()) {
      if (const HtmlCacheEntry* kept = lock->find(key)) return answer(*kept);
    }
  }
  html_engine::Drawn drawn = rasterise(html_content, css_content);
  // A missing display is the process's, not the content's: nothing to remember.
  if (drawn.failure == HtmlRasterFailure::NoDisplay || !drawn.about_the_page) return HtmlRaster{{}, drawn.failure};
  HtmlCacheEntry entry{std::make_shared<const std::vector<std::uint8_t>>(std::move(drawn.pixels)), drawn.failure};
  {
    auto lock = html_cache().lock();
    if (!lock.poisoned()) lock->store(key, entry, kPageBytes);
  }
  return answer(entry);
}

void html_engine_use_this_thread() {
  if (const HtmlEngineEntry* e = engine()) e->use_this_thread();
}

std::chrono::milliseconds html_raster_time_limit() { return std::chrono::milliseconds(g_time_limit_ms.load()); }
void set_html_raster_time_limit(std::chrono::milliseconds limit) { g_time_limit_ms.store(limit.count()); }

std::vector<std::string> html_cache_keys() {
  auto lock = html_cache().lock();
  if (lock.poisoned()) return {};
  return {lock->recency().begin(), lock->recency().end()};
}

std::uint64_t html_rasterisations() { return g_rasterisations.load(); }

}  // namespace frame_render
