// The three stock services against loopback stand-ins: requests as the services expect them,
// the mapping of their replies, and keys kept out of every error text.
#include <gtest/gtest.h>

#include "cloud-services/stock_media.h"
#include "peer_endpoints.h"

using namespace cloud_services;
using cloud_services::testing::LoopbackPeer;
using cloud_services::testing::Reply;
using json::Value;

namespace {
// The parse result is dereferenced unchecked, so every literal passed in must be valid JSON.
std::vector<StockMediaItem> map(StockKind k, std::string_view reply) { return map_stock_reply(k, *json::parse_value(reply)); }
}  // namespace

TEST(StockMedia, MappingTable) {
  // A number written with a fraction is not taken as a size: width 1920.0 maps to 0 while height
  // 1080 is kept. The bare string still yields an item, with an empty address, so items stay one
  // to one with the reply's entries.
  auto u = map(StockKind::UnsplashPhotos,
               R"({"results":[{"urls":{"full":"F","small":"S"},"width":1920.0,"height":1080},"bare"]})");
  // An ASSERT, since the indexing below would run past the end of a shorter list.
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(u[0], (StockMediaItem{"F", "S", "unsplash", "photo", std::nullopt, 0, 1080}));
  EXPECT_EQ(u[1], (StockMediaItem{"", std::nullopt, "unsplash", "photo", std::nullopt, 0, 0}));

  // A thumbnail that is not a string (7) becomes no thumbnail, and a negative height becomes 0.
  auto p = map(StockKind::PexelsPhotos, R"({"photos":[{"src":{"original":"O","medium":7},"width":10,"height":-2}]})");
  EXPECT_EQ(p[0], (StockMediaItem{"O", std::nullopt, "pexels", "photo", std::nullopt, 10, 0}));

  // Five entries, one choice each: "hd" wins over an earlier "sd"; "HD" does not match, so the
  // first file is taken; an empty list gives no address; the first "hd" is final even without a
  // link; an object in place of the list counts as no files, and a duration given as text is
  // dropped.
  auto v = map(StockKind::PexelsVideos,
               R"({"videos":[{"video_files":[{"quality":"sd","link":"sd"},{"quality":"hd","link":"hd"}],)"
               R"("image":"I","duration":12,"width":1280,"height":720},)"
               R"({"video_files":[{"quality":"sd","link":"first"},{"quality":"HD","link":"x"}],"duration":1.5},)"
               R"({"video_files":[]},{"video_files":[{"quality":"hd"},{"quality":"hd","link":"second"}]},)"
               R"({"video_files":{"link":"x"},"duration":"9"}]})");
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[0], (StockMediaItem{"hd", "I", "pexels", "video", 12.0f, 1280, 720}));
  EXPECT_EQ(v[1].url, "first");
  EXPECT_EQ(v[1].duration, 1.5f);
  EXPECT_EQ(v[2].url, "");
  EXPECT_EQ(v[3].url, "");  // the chosen entry has no link: no other entry is tried
  EXPECT_EQ(v[4].url, "");
  EXPECT_EQ(v[4].duration, std::nullopt);

  // The size comes from imageWidth and imageHeight; the stray width of 1 must not win.
  auto x = map(StockKind::PixabayPhotos,
               R"({"hits":[{"largeImageURL":"L","webformatURL":"W","imageWidth":640,"imageHeight":480,"width":1}]})");
  EXPECT_EQ(x[0], (StockMediaItem{"L", "W", "pixabay", "photo", std::nullopt, 640, 480}));
  // The medium rendition is preferred, but one without an address gives way to large, as in the
  // first hit. In the third, the address is a number and there is no large, so the result is
  // empty.
  auto y = map(StockKind::PixabayVideos,
               R"({"hits":[{"videos":{"medium":{"size":1},"large":{"url":"LG"}},"userImageURL":"U","duration":30,)"
               R"("width":1920,"height":1080},{"videos":{"medium":{"url":"MD"},"large":{"url":"LG"}}},)"
               R"({"videos":{"medium":{"url":3}}}]})");
  EXPECT_EQ(y[0], (StockMediaItem{"LG", "U", "pixabay", "video", 30.0f, 1920, 1080}));
  EXPECT_EQ(y[1].url, "MD");
  EXPECT_EQ(y[2].url, "");
  // A reply without the expected list, or whose top level is not an object, maps to no items
  // rather than to an error.
  EXPECT_TRUE(map(StockKind::PexelsPhotos, R"({"error":"Unauthorized"})").empty());
  EXPECT_TRUE(map(StockKind::PixabayPhotos, R"([1,2])").empty());
}

TEST(StockMedia, RequestsPerService) {
  LoopbackPeer peer;
  Endpoints e = cloud_services::testing::all_at(peer);
  struct Case {
    // An empty auth means that no Authorization header may be sent at all.
    std::string source, media, path, query, auth;
  } cases[] = {
      {"unsplash", "photo", "/search/photos", "query=lo+fi&per_page=0", "Client-ID K&1"},
      {"pexels", "Video", "/v1/search", "query=lo+fi&per_page=0", "K&1"},
      {"pexels", "video", "/videos/search", "query=lo+fi&per_page=0", "K&1"},
      {"pixabay", "", "/api", "key=K%261&q=lo+fi&per_page=0", ""},
      {"pixabay", "video", "/api/videos", "key=K%261&q=lo+fi&per_page=0", ""},
  };
  for (const auto& c : cases) {
    peer.on(c.path, Reply{200, {}, "{}"});
    // The key holds "&" to show where it is encoded: it goes into a header as it is, but into
    // Pixabay's query as K%261. Only the exact "video" selects videos, so "Video" and "" both
    // search photos. The count 0 is passed on unchanged.
    auto r = fetch_stock_media(e, c.source, "K&1", "lo fi", 0, c.media);
    ASSERT_TRUE(r) << r.error();
    auto s = *peer.last();
    EXPECT_EQ(s.method, "GET");
    EXPECT_EQ(s.path, c.path) << c.source;
    EXPECT_EQ(s.query, c.query) << c.source;
    EXPECT_EQ(s.header("Authorization"), c.auth) << c.source;
    // The whole list of header names is compared, so an extra header fails the test as surely as a
    // missing one.
    std::vector<std::string> names{"Accept"};
    if (!c.auth.empty()) names.push_back("Authorization");
    EXPECT_EQ(s.names(), names);
    EXPECT_TRUE(s.body.empty());
  }
  peer.on("/v1/search", Reply{200, {}, R"({"photos":[1,2,3]})"});
  // The result's length follows the reply, not the count asked for: three entries, though not even
  // objects, give three items.
  EXPECT_EQ(fetch_stock_media(e, "pexels", "k", "q", 500, "photo")->size(), 3u);
  EXPECT_EQ(peer.last()->query, "query=q&per_page=500");
}

TEST(StockMedia, FailuresKeepTheKeyOut) {
  LoopbackPeer peer;
  Endpoints e = cloud_services::testing::all_at(peer);
  const std::string key = "sEcReT-kEy-123";
  struct Case {
    std::string source, key, media, error;
  } cases[] = {
      {"Pexels", "", "photo", "Pexels API key not configured. Add it in Settings."},
      {"vimeo", "", "photo", "vimeo API key not configured. Add it in Settings."},
      {"unsplash", "", "video", "unsplash API key not configured. Add it in Settings."},
      {"unsplash", key, "video", "Unsplash does not support video search"},
      {"vimeo", key, "photo", "Unknown media source: vimeo"},
      {"pexels", key + "\r\nX: 1", "photo", "Pexels request failed: invalid header value"},
      {"unsplash", key + "\n", "photo", "Unsplash request failed: invalid header value"},
  };
  // The rows fix the order of the checks: an empty key is reported before an unknown source or an
  // unsupported medium, and with the source spelt as the caller gave it. A key with a line break
  // is refused before it can add a header of its own.
  for (const auto& c : cases) EXPECT_EQ(fetch_stock_media(e, c.source, c.key, "q", 3, c.media).error(), c.error);
  // This must stay ahead of the calls below, which do reach the peer.
  EXPECT_TRUE(peer.seen().empty());

  // The status alone is no failure: the 401 body parses, holds no photos and so gives an empty
  // success. The 502 below fails only because its body is not JSON.
  peer.on("/v1/search", Reply{401, {}, R"({"error":"bad key"})"});
  EXPECT_TRUE(fetch_stock_media(e, "pexels", key, "q", 3, "photo")->empty());
  peer.on("/v1/search", Reply{502, {{"Content-Type", "text/html"}}, "<html>bad gateway</html>"});
  // Only the fixed 32 characters are compared; what follows is left open.
  EXPECT_EQ(fetch_stock_media(e, "pexels", key, "q", 3, "photo").error().substr(0, 32), "Failed to parse Pexels response:");

  // A body cut short and a refused connection: the client's texts carry the address, never the key.
  peer.on("/api", Reply{200, {}, R"({"hits":[]})", true, 4});
  // Pixabay is used here because its key travels in the address, which the error text quotes; the
  // key must therefore appear there as ***.
  std::string cut = fetch_stock_media(e, "pixabay", key, "q", 3, "photo").error();
  EXPECT_EQ(cut.substr(0, 26), "Failed to read response: r") << cut;
  EXPECT_NE(cut.find("key=***&q=q"), std::string::npos) << cut;
  // A copy, so that e keeps pointing at the peer.
  Endpoints closed = e;
  closed.pixabay = "http://127.0.0.1:1";
  std::string refused = fetch_stock_media(closed, "pixabay", key, "q", 3, "photo").error();
  EXPECT_EQ(refused.substr(0, 25), "Pixabay request failed: e") << refused;
  for (const std::string& text : {cut, refused}) EXPECT_EQ(text.find(key), std::string::npos) << text;
}
