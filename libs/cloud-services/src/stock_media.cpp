/*
 * Searches Unsplash, Pexels or Pixabay for photos or videos and brings the replies into one common
 * list of StockMediaItem. fetch_stock_media turns the source and media type into a StockKind and a
 * request, and the same StockKind later tells map_stock_reply which list and which fields to read.
 * The JSON helpers treat a missing or mistyped member as absent, so an incomplete hit gives an
 * item with empty or zero fields and not an error.
 */
#include "cloud-services/stock_media.h"

#include "exchange.h"

namespace cloud_services {
namespace {
using json::Kind;
using json::Value;

// The member at a dotted path, or none.
const Value* at(const Value& v, std::initializer_list<const char*> path) {
  const Value* cur = &v;
  for (const char* k : path) {
    // Tested at each step, so a path through a string, an array or null gives none, and callers
    // need no checks of their own. The pointer returned leads into v and is valid only while v is.
    if (!cur->is_object()) return nullptr;
    auto it = cur->find(k);
    if (it == cur->end()) return nullptr;
    cur = &*it;
  }
  return cur;
}
// A member of another type counts as missing: a number at the path gives none, not its text.
std::optional<std::string> text_at(const Value& v, std::initializer_list<const char*> path) {
  const Value* m = at(v, path);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}
std::optional<float> number_at(const Value& v, std::initializer_list<const char*> path) {
  const Value* m = at(v, path);
  if (!m || !m->is_number()) return std::nullopt;
  return static_cast<float>(m->get<double>());
}

// The first "hd" file, else the first file.
std::string pexels_video_link(const Value& hit) {
  const Value* files = at(hit, {"video_files"});
  if (!files || !files->is_array() || files->empty()) return "";
  // The first file is the fallback, set before the search; indexing it relies on the empty check
  // above. With qualities sd, hd, hd the second file is chosen.
  const Value* chosen = &(*files)[0];
  for (const Value& f : *files) {
    // Comparing optionals handles a file without "quality": none never equals "hd".
    if (text_at(f, {"quality"}) == std::optional<std::string>("hd")) {
      chosen = &f;
      break;
    }
  }
  return text_at(*chosen, {"link"}).value_or("");
}

// Makes one item from one hit, whatever is missing: without a link the url is "", and without a
// whole size the width and height are 0. The duration is filled for the video kinds alone.
StockMediaItem map_hit(StockKind kind, const Value& hit) {
  StockMediaItem it;
  it.media_type = (kind == StockKind::PexelsVideos || kind == StockKind::PixabayVideos) ? "video" : "photo";
  switch (kind) {
    case StockKind::UnsplashPhotos:
      it.source = "unsplash";
      it.url = text_at(hit, {"urls", "full"}).value_or("");
      it.thumbnail_url = text_at(hit, {"urls", "small"});
      it.width = whole_u32(at(hit, {"width"}));
      it.height = whole_u32(at(hit, {"height"}));
      break;
    case StockKind::PexelsPhotos:
      it.source = "pexels";
      it.url = text_at(hit, {"src", "original"}).value_or("");
      it.thumbnail_url = text_at(hit, {"src", "medium"});
      it.width = whole_u32(at(hit, {"width"}));
      it.height = whole_u32(at(hit, {"height"}));
      break;
    case StockKind::PexelsVideos:
      it.source = "pexels";
      it.url = pexels_video_link(hit);
      it.thumbnail_url = text_at(hit, {"image"});
      it.duration = number_at(hit, {"duration"});
      it.width = whole_u32(at(hit, {"width"}));
      it.height = whole_u32(at(hit, {"height"}));
      break;
    case StockKind::PixabayPhotos:
      it.source = "pixabay";
      it.url = text_at(hit, {"largeImageURL"}).value_or("");
      it.thumbnail_url = text_at(hit, {"webformatURL"});
      // Photo sizes have their own member names at Pixabay, unlike the plain "width" and "height"
      // read for the other kinds.
      it.width = whole_u32(at(hit, {"imageWidth"}));
      it.height = whole_u32(at(hit, {"imageHeight"}));
      break;
    case StockKind::PixabayVideos:
      it.source = "pixabay";
      // Prefers the medium rendition, then the large one, then an empty url.
      it.url = text_at(hit, {"videos", "medium", "url"}).value_or(text_at(hit, {"videos", "large", "url"}).value_or(""));
      it.thumbnail_url = text_at(hit, {"userImageURL"});
      it.duration = number_at(hit, {"duration"});
      it.width = whole_u32(at(hit, {"width"}));
      it.height = whole_u32(at(hit, {"height"}));
      break;
  }
  return it;
}

const char* list_member(StockKind kind) {
  switch (kind) {
    case StockKind::UnsplashPhotos: return "results";
    case StockKind::PexelsPhotos: return "photos";
    case StockKind::PexelsVideos: return "videos";
    // Serves both Pixabay kinds. A new StockKind would land here without notice, so give it a case
    // of its own if its list has another name.
    default: return "hits";
  }
}
}  // namespace

// Gives 0 for a missing member or one that is not of kind U64, so callers cannot tell these from a
// real 0. The image search relies on this to drop hits of unknown size.
std::uint32_t whole_u32(const Value* v) {
  if (!v || json::kind_of(*v) != Kind::U64) return 0;
  return static_cast<std::uint32_t>(v->get<std::uint64_t>());
}

std::vector<StockMediaItem> map_stock_reply(StockKind kind, const Value& reply) {
  std::vector<StockMediaItem> out;
  const Value* list = at(reply, {list_member(kind)});
  // A reply without the expected list looks the same to callers as a search with no hits.
  if (!list || !list->is_array()) return out;
  out.reserve(list->size());
  for (const Value& hit : *list) out.push_back(map_hit(kind, hit));
  return out;
}

json::Result<std::vector<StockMediaItem>> fetch_stock_media(const Endpoints& e, std::string_view source,
                                                              std::string_view key, std::string_view query,
                                                              std::uint32_t count, std::string_view media_type) {
  // This comes before the source is examined, so an unknown source without a key is reported as a
  // missing key, under the name the caller gave.
  if (key.empty()) return json::Error{std::string(source) + " API key not configured. Add it in Settings."};
  // Any media type other than "video" is searched as photos.
  bool video = media_type == "video";
  std::string k(key), q(query), per_page = std::to_string(count);
  http::Request r;
  // Left unset here: each branch below either assigns it or returns, and a new source has to do
  // the same.
  StockKind kind;
  std::string label;
  if (source == "unsplash") {
    if (video) return json::Error{"Unsplash does not support video search"};
    kind = StockKind::UnsplashPhotos, label = "Unsplash";
    r.url = e.unsplash + "/search/photos?" + http::form_body({{"query", q}, {"per_page", per_page}});
    // The three services take the key in different ways: Unsplash after a "Client-ID" prefix,
    // Pexels bare in the same header, and Pixabay as a query parameter. The Pixabay URL therefore
    // contains the key and should be kept out of logs and messages.
    r.headers.emplace_back("Authorization", "Client-ID " + k);
  } else if (source == "pexels") {
    kind = video ? StockKind::PexelsVideos : StockKind::PexelsPhotos, label = "Pexels";
    r.url = e.pexels + (video ? "/videos/search?" : "/v1/search?") +
            http::form_body({{"query", q}, {"per_page", per_page}});
    r.headers.emplace_back("Authorization", k);
  } else if (source == "pixabay") {
    kind = video ? StockKind::PixabayVideos : StockKind::PixabayPhotos, label = "Pixabay";
    r.url = e.pixabay + (video ? "/api/videos?" : "/api?") +
            http::form_body({{"key", k}, {"q", q}, {"per_page", per_page}});
  } else {
    return json::Error{"Unknown media source: " + std::string(source)};
  }
  detail::Exchange x = detail::exchange(std::move(r));
  if (x.error) {
    // The source was valid and a reply had begun, so this is a broken body, while the next line
    // covers a request that got no reply.
    if (x.replied) return json::Error{"Failed to read response: " + *x.error};
    return json::Error{label + " request failed: " + *x.error};
  }
  auto reply = json::parse_value(x.body);
  if (!reply) return json::Error{"Failed to parse " + label + " response: " + reply.error()};
  return map_stock_reply(kind, *reply);
}

}  // namespace cloud_services
