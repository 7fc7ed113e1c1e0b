// Html/css pages through the SVG rasteriser, with a process-wide cache of 64 pages.
#include "desktop-render/html_raster.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <atomic>
#include <list>
#include <memory>
#include <unordered_map>

#include "desktop/guarded.h"
#include "jsonio/write.h"

namespace desktop {
namespace {

// One page is 512 x 512 x 4 = 1048576 bytes, and the budget of 67108864 is 64 of these.
constexpr std::size_t kPageBytes = std::size_t(kHtmlRasterSize) * kHtmlRasterSize * 4;

// Each key in entries stands exactly once in recency, and total is the sum of the stored page
// sizes. Eviction relies on both: it looks up the front of recency and uses the result without
// testing it.
struct HtmlRasterCache {
  std::unordered_map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>> entries;
  std::list<std::string> recency;  // least recently used first
  std::size_t total = 0;
};

Guarded<HtmlRasterCache>& html_cache() {
  static Guarded<HtmlRasterCache> cache;
  return cache;
}
std::atomic<std::uint64_t> g_rasterisations{0};

// The document is the project's own markup; it is parsed with no base file or URL, so it can
// reach no file or network resource.
std::vector<std::uint8_t> rasterise(const std::string& svg) {
  // Counted before parsing, so a document that fails to parse counts too.
  g_rasterisations.fetch_add(1, std::memory_order_relaxed);
  // Zero bytes are transparent pixels, so a failed parse or render can return this buffer as it
  // stands.
  std::vector<std::uint8_t> out(kPageBytes, 0);
  GError* error = nullptr;
  RsvgHandle* handle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), static_cast<gsize>(svg.size()), &error);
  if (!handle) {
    if (error) g_error_free(error);
    return out;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kHtmlRasterSize, kHtmlRasterSize);
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0, 0, double(kHtmlRasterSize), double(kHtmlRasterSize)};
  // error is still null here, as GLib requires of an error pointer passed in, because a handle was
  // returned.
  const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
  if (error) g_error_free(error);
  cairo_destroy(cr);
  // Cairo may hold pending drawing; the flush must come before the pixels are read directly.
  cairo_surface_flush(surface);
  if (drawn) {
    // Cairo's pixels are native-endian 0xAARRGGBB words, premultiplied; reordered to RGBA bytes
    // and left premultiplied.
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // The stride is in bytes and may exceed width x 4, so rows are located by it, while the output
    // is packed tightly.
    const int stride = cairo_image_surface_get_stride(surface);
    for (std::uint32_t y = 0; y < kHtmlRasterSize; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * std::size_t(stride));
      for (std::uint32_t x = 0; x < kHtmlRasterSize; ++x) {
        const std::uint32_t p = row[x];
        std::uint8_t* d = out.data() + (std::size_t(y) * kHtmlRasterSize + x) * 4;
        // For example 0x80402010 becomes the bytes 40 20 10 80.
        d[0] = std::uint8_t(p >> 16), d[1] = std::uint8_t(p >> 8), d[2] = std::uint8_t(p), d[3] = std::uint8_t(p >> 24);
      }
    }
  }
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  return out;
}

}  // namespace

std::string html_svg_text(std::string_view html_content, std::string_view css_content) {
  std::string s;
  // The fixed markup is a little over 300 bytes, so one allocation covers the whole document.
  s.reserve(html_content.size() + css_content.size() + 320);
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"512\" height=\"512\">";
  s += "<foreignObject width=\"512\" height=\"512\">";
  s += "<div xmlns=\"http://www.w3.org/1999/xhtml\" style=\"width:512px;height:512px;display:flex;"
       "align-items:center;justify-content:center;background:transparent;\">";
  s += "<style>";
  s += css_content;
  s += "</style>";
  s += html_content;
  s += "</div></foreignObject></svg>";
  return s;
}

// Writing both parts as JSON strings keeps the boundary between them clear, so moving text from
// one part to the other changes the key.
std::string html_cache_key(std::string_view html_content, std::string_view css_content) {
  std::string key = "{\"cssContent\":";
  jsonio::append_string(key, css_content);
  key += ",\"htmlContent\":";
  jsonio::append_string(key, html_content);
  key += "}";
  return key;
}

// The lock is released while the page is rasterised. Two threads that miss on the same key may
// therefore both do the work, and the later one replaces the stored page. With a poisoned lock the
// cache is skipped and the page is still produced.
RgbaBitmap html_element_svg(std::string_view html_content, std::string_view css_content) {
  const std::string key = html_cache_key(html_content, css_content);
  RgbaBitmap bitmap;
  bitmap.width = bitmap.height = kHtmlRasterSize;
  {
    auto lock = html_cache().lock();
    if (!lock.poisoned()) {
      auto it = lock->entries.find(key);
      if (it != lock->entries.end()) {
        lock->recency.remove(key);
        lock->recency.push_back(key);
        bitmap.pixels = *it->second;
        return bitmap;
      }
    }
  }
  auto pixels = std::make_shared<const std::vector<std::uint8_t>>(rasterise(html_svg_text(html_content, css_content)));
  {
    auto lock = html_cache().lock();
    if (!lock.poisoned()) {
      HtmlRasterCache& c = *lock;
      // Another thread may have stored this key since the lookup. Its size and recency entry are
      // taken out first, or the common steps below would count the page twice.
      if (auto it = c.entries.find(key); it != c.entries.end()) {
        c.total -= it->second->size();
        c.recency.remove(key);
        it->second = pixels;
      } else {
        c.entries.emplace(key, pixels);
      }
      c.recency.push_back(key);
      c.total += pixels->size();
      // A 65th page brings total to 68157440, over the budget, and one page is dropped. The new
      // page is at the back, so older ones go first.
      while (c.total > kHtmlRasterBudget && !c.recency.empty()) {
        auto old = c.entries.find(c.recency.front());
        c.total -= old->second->size();
        c.entries.erase(old);
        c.recency.pop_front();
      }
    }
  }
  bitmap.pixels = *pixels;
  return bitmap;
}

std::vector<std::string> html_cache_keys() {
  auto lock = html_cache().lock();
  if (lock.poisoned()) return {};
  return {lock->recency.begin(), lock->recency.end()};
}

std::uint64_t html_rasterisations() { return g_rasterisations.load(); }

}  // namespace desktop
