// The web image search against a loopback stand-in of the engine: token page, image request.
#include <gtest/gtest.h>

#include "cloud-services/web_image_search.h"
#include "peer_endpoints.h"

using namespace cloud_services;
using cloud_services::testing::LoopbackPeer;
using cloud_services::testing::Reply;

namespace {
// The height is passed as text so that a case can write 1080.0 into the JSON unchanged. The image
// is not escaped and must hold no quotes.
std::string hit(int w, const std::string& h, const std::string& image, bool thumb = true) {
  return R"({"width":)" + std::to_string(w) + R"(,"height":)" + h + R"(,"image":")" + image + "\"" +
         (thumb ? R"(,"thumbnail":"https://t/x.jpg")" : "") + "}";
}
}  // namespace

TEST(WebImageSearch, TokenScan) {
  struct Case {
    std::string page;
    // No value means the page has no "vqd=" at all; an empty string means the marker is there with
    // nothing usable after it. The first marker counts, and its token ends at a quote, an "&" or
    // the next marker: "vqd=abcvqd=def" gives "abc".
    std::optional<std::string> token;
  } cases[] = {
      {"x vqd=\"4-123\"", ""},
      {"a vqd=4-12_3&x=1 vqd=9", "4-12_3"},
      {"vqd=4%2C5\" vqd=", "4%2C5"},
      {"vqd=abcvqd=def", "abc"},
      {"vqd=", ""},
      {"no token here", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_vqd(c.page), c.token) << c.page;
  // The count is held between 1 and 20.
  EXPECT_EQ(effective_image_count(0), 1u);
  EXPECT_EQ(effective_image_count(50), 20u);
  EXPECT_EQ(effective_image_count(7), 7u);
}

TEST(WebImageSearch, HitFilter) {
  // Three of the eleven entries survive. The minimum of 1280 by 720 is inclusive, so 1279 or 719
  // fails by one pixel; 1080.0 is not accepted as a height; the address must begin with "http",
  // which "http" alone just satisfies and "htt" does not. An entry without an image is dropped
  // however large it is.
  std::string reply = "{\"results\":[" + hit(1280, "720", "https://a/1.jpg", false) + "," +
                      hit(1279, "720", "https://a/2.jpg") + "," + hit(1280, "719", "https://a/3.jpg") + "," +
                      hit(1920, "1080.0", "https://a/4.jpg") + "," + hit(1920, "1080", "/rel.jpg") + "," +
                      hit(1920, "1080", "data:image/png;base64,AA") + "," + hit(1920, "1080", "htt") + "," +
                      hit(1920, "1080", "http") + "," + R"("bare",{"width":2000,"height":2000})" + "," +
                      hit(4000, "3000", "http://b/5.jpg") + "]}";
  auto items = map_image_hits(*json::parse_value(reply), 20);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], (StockMediaItem{"https://a/1.jpg", std::nullopt, "ddg", "photo", std::nullopt, 1280, 720}));
  EXPECT_EQ(items[1].url, "http");
  EXPECT_EQ(items[2], (StockMediaItem{"http://b/5.jpg", "https://t/x.jpg", "ddg", "photo", std::nullopt, 4000, 3000}));
  // The limit counts kept hits, not entries read: the second one kept is the eighth in the reply.
  EXPECT_EQ(map_image_hits(*json::parse_value(reply), 2).size(), 2u);
  EXPECT_TRUE(map_image_hits(*json::parse_value(R"({"results":{}})"), 5).empty());
}

TEST(WebImageSearch, TwoRequestsAsABrowser) {
  LoopbackPeer peer;
  // The token is taken from the page even under a 403, and the image reply below is read under a
  // 500 and past its leading blanks.
  peer.on("/", Reply{403, {}, "<script>x.vqd=4-1%2C2&q=1\";</script>"});
  std::string many = "{\"results\":[";
  // Every hit is large enough to pass the filter, so only the requested count of 5 cuts the thirty
  // down.
  for (int i = 0; i < 30; ++i) many += (i ? "," : "") + hit(2000, "1200", "https://i/" + std::to_string(i) + ".jpg");
  peer.on("/i.js", Reply{500, {}, "  \n" + many + "]}"});
  Endpoints e = cloud_services::testing::all_at(peer);
  auto r = ddg_search(e, "red fox é", 5);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 5u);
  EXPECT_EQ((*r)[4].url, "https://i/4.jpg");
  auto seen = peer.seen();
  ASSERT_EQ(seen.size(), 2u);
  // Spaces go out as %20 here, not as "+", and the two UTF-8 bytes of "é" are each encoded.
  EXPECT_EQ(seen[0].target, "/?q=red%20fox%20%C3%A9&iax=images&ia=images");
  EXPECT_EQ(seen[0].names(), (std::vector<std::string>{"Accept", "User-Agent", "Accept-Language"}));
  EXPECT_EQ(seen[0].header("User-Agent"), kBrowserUserAgent);
  EXPECT_EQ(seen[0].header("Accept-Language"), "en-US,en;q=0.9");
  // The token is encoded again: its "%" goes out as "%25".
  EXPECT_EQ(seen[1].target, "/i.js?q=red%20fox%20%C3%A9&vqd=4-1%252C2&f=size%3ALarge&p=1&o=json&l=us-en");
  // Comparing the vectors fixes the order of the headers too, and it differs between the two
  // requests.
  EXPECT_EQ(seen[1].names(), (std::vector<std::string>{"User-Agent", "Accept", "Referer", "X-Requested-With"}));
  EXPECT_EQ(seen[1].header("Accept"), "application/json");
  EXPECT_EQ(seen[1].header("Referer"), peer.origin() + "/");
  EXPECT_EQ(seen[1].header("X-Requested-With"), "XMLHttpRequest");
}

TEST(WebImageSearch, Failures) {
  LoopbackPeer peer;
  Endpoints e = cloud_services::testing::all_at(peer);
  peer.on("/", Reply{200, {}, "nothing"});
  EXPECT_EQ(ddg_search(e, "q", 1).error(), "DDG could not extract vqd token");
  // Without a token the image request is never made.
  EXPECT_EQ(peer.seen().size(), 1u);

  // The quote straight after the marker gives an empty token, which still lets the search go on to
  // the image request.
  peer.on("/", Reply{200, {}, "vqd=\"x"});
  struct Case {
    // The error is the start of the expected text. "[1]" is valid JSON yet refused, since the
    // reply must open with "{" after any blanks; "{oops" passes that check and fails in the
    // parser.
    std::string body, error;
  } cases[] = {
      {"  [1]", "DDG returned non-JSON response"},
      {"   ", "DDG returned non-JSON response"},
      {"{oops", "DDG JSON parse failed: "},
  };
  for (const auto& c : cases) {
    peer.on("/i.js", Reply{200, {}, c.body});
    auto r = ddg_search(e, "q", 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().substr(0, c.error.size()), c.error) << c.body;
  }
  EXPECT_EQ(peer.last()->query, "q=q&vqd=&f=size%3ALarge&p=1&o=json&l=us-en");  // an empty token is still sent

  peer.on("/i.js", Reply{200, {}, "{\"results\":[]}", true, 5});
  EXPECT_EQ(ddg_search(e, "q", 1).error().substr(0, 21), "DDG API read failed: ");
  // More than five redirects end the token request.
  peer.on("/", Reply{302, {{"Location", "/"}}, ""});
  EXPECT_EQ(ddg_search(e, "q", 1).error().substr(0, 26), "DDG token request failed: ");
  Endpoints closed = e;
  closed.web_search = "http://127.0.0.1:1";
  EXPECT_EQ(ddg_search(closed, "q", 1).error().substr(0, 26), "DDG token request failed: ");
}
