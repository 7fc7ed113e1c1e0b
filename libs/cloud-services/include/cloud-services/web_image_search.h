#pragma once
// Large photos from the open web through the web search engine's image endpoint, without a key:
// a token page first, then the JSON image request with that token.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud-services/endpoints.h"
#include "cloud-services/stock_media.h"

namespace cloud_services {

inline constexpr const char* kBrowserUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/124.0.0.0 Safari/537.36";

// count clamped to 1..20.
std::uint32_t effective_image_count(std::uint32_t count);

// The page's token: after the first "vqd=", up to the next "vqd=" or the end, the longest
// leading run of ASCII letters, digits, "-", "_" and "%". None when the page has no "vqd=".
std::optional<std::string> extract_vqd(std::string_view page);

// The kept hits (at least 1280x720 with an http(s) image address), at most `limit` of them.
std::vector<StockMediaItem> map_image_hits(const json::Value& reply, std::uint32_t limit);

json::Result<std::vector<StockMediaItem>> ddg_search(const Endpoints& endpoints, std::string_view query,
                                                       std::uint32_t count);

}  // namespace cloud_services
