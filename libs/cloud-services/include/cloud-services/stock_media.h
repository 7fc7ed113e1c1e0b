#pragma once
// Photo and video search at three stock media services with the user's own key, and the hit
// record that the web image search shares.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud-services/endpoints.h"
#include "json/json.h"

namespace cloud_services {

struct StockMediaItem {
  std::string url;                           // empty when the reply lacks it
  std::optional<std::string> thumbnail_url;  // none when the reply lacks it
  std::string source;                        // "unsplash", "pexels", "pixabay", "ddg"
  std::string media_type;                    // "photo" or "video"
  std::optional<float> duration;             // seconds, videos only
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const StockMediaItem&) const = default;
};

enum class StockKind { UnsplashPhotos, PexelsPhotos, PexelsVideos, PixabayPhotos, PixabayVideos };

// The items of one reply (one per element of its hit list, in order; none without the list).
std::vector<StockMediaItem> map_stock_reply(StockKind kind, const json::Value& reply);

// A whole non-negative JSON number as an unsigned 32-bit value; 0 for anything else.
std::uint32_t whole_u32(const json::Value* v);

// The search itself: key is the copy taken from the settings for `source` (empty: none).
json::Result<std::vector<StockMediaItem>> fetch_stock_media(const Endpoints& endpoints, std::string_view source,
                                                              std::string_view key, std::string_view query,
                                                              std::uint32_t count, std::string_view media_type);

}  // namespace cloud_services
