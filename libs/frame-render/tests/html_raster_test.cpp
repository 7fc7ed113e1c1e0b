// The html/css pages: the page text, what the web engine draws for a small fixture, the time
// limit, loads that never leave the page, the cache, and the refusal without a display.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "frame-render/html_raster.h"
#include "render_support.h"

namespace frame_render {
namespace {

using namespace render_test;
using Clock = std::chrono::steady_clock;

std::array<int, 4> at(const RgbaBitmap& b, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = b.pixels.data() + (std::size_t(y) * b.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

bool near(std::array<int, 4> got, std::array<int, 4> want, int tolerance = 8) {
  for (int i = 0; i < 4; ++i)
    if (std::abs(got[i] - want[i]) > tolerance) return false;
  return true;
}

// Counts every connection made to it on 127.0.0.1, closing each at once.
class CountingPeer {
 public:
  CountingPeer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 16);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        ++connections_;
        close(c);
      }
    });
  }
  ~CountingPeer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  int connections() const { return connections_; }

 private:
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

TEST(HtmlPageText, StyleCannotCloseItsElementAndKeyEscapesOnlyJson) {
  const std::string page = html_page_text("<p>hi</p>", "p{color:red}");
  EXPECT_NE(page.find("<div style=\"width:512px;height:512px;display:flex;align-items:center;justify-content:center;"
                      "background:transparent;\"><style>p{color:red}</style><p>hi</p></div>"),
            std::string::npos);
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
  // The policy comes before anything of the element's, so markup cannot load ahead of it.
  EXPECT_LT(page.find("Content-Security-Policy"), page.find("<p>hi</p>"));
  // A style sheet that tries to close its element stays a style sheet.
  const std::string breakout = html_page_text("", "a{}</style><svg><rect/></svg><style>");
  EXPECT_EQ(breakout.find("<svg>"), std::string::npos);
  EXPECT_NE(breakout.find("a{}\\3c /style>\\3c svg>"), std::string::npos);
  // A quotation mark or a line feed is escaped in the key only; the page takes it verbatim.
  EXPECT_EQ(html_cache_key("a\"b", "c\nd"), "{\"cssContent\":\"c\\nd\",\"htmlContent\":\"a\\\"b\"}");
  EXPECT_NE(html_page_text("a\"b", "c\nd").find("<style>c\nd</style>a\"b"), std::string::npos);
}

class HtmlDrawn : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_display(); }
  // The drawings are not about the time limit: a busy machine can take more than its 10 s to
  // start the web engine's process and draw a first page. The limit's own test sets its own.
  void SetUp() override { set_html_raster_time_limit(kGenerousLimit); }
  void TearDown() override { set_html_raster_time_limit(std::chrono::seconds(10)); }
  static constexpr std::chrono::seconds kGenerousLimit{120};
};

// A 300 x 200 box, centred by the page's own box: (106, 156) to (406, 356), an 8 px red border,
// dark text in its top-left corner; and a box with a gradient from red to blue.
TEST_F(HtmlDrawn, BoxColourBorderTextAndGradient) {
  const std::string css =
      ".box{box-sizing:border-box;width:300px;height:200px;background:#2060e0;border:8px solid #ff0000;"
      "display:flex;flex-direction:column;padding:12px}"
      ".box span{color:#000000;font:bold 40px sans-serif;line-height:1}";
  auto page = html_element_svg("<div class=\"box\"><span>Hello</span></div>", css);
  ASSERT_FALSE(page.failure);
  const RgbaBitmap& b = page.bitmap;
  ASSERT_EQ(b.width, 512u);
  ASSERT_EQ(b.height, 512u);
  ASSERT_EQ(b.pixels.size(), 1048576u);
  EXPECT_TRUE(near(at(b, 256, 300), {0x20, 0x60, 0xe0, 255})) << at(b, 256, 300)[0];
  EXPECT_TRUE(near(at(b, 110, 300), {255, 0, 0, 255}));
  EXPECT_TRUE(near(at(b, 20, 20), {0, 0, 0, 0}, 0));
  EXPECT_TRUE(near(at(b, 450, 256), {0, 0, 0, 0}, 0));
  // The text: dark, opaque pixels within its line at the box's top left, none below it.
  int dark_in_line = 0, dark_below = 0;
  for (std::uint32_t y = 170; y < 340; ++y)
    for (std::uint32_t x = 120; x < 390; ++x) {
      auto p = at(b, x, y);
      const bool dark = p[0] < 60 && p[1] < 60 && p[2] < 90 && p[3] == 255;
      (y < 215 ? dark_in_line : dark_below) += dark;
    }
  EXPECT_GT(dark_in_line, 200);
  EXPECT_EQ(dark_below, 0);

  auto gradient =
      html_element_svg("<div class=\"g\"></div>", ".g{width:400px;height:100px;background:linear-gradient(to right,#ff0000,#0000ff)}");
  ASSERT_FALSE(gradient.failure);
  auto left = at(gradient.bitmap, 60, 256), right = at(gradient.bitmap, 450, 256), mid = at(gradient.bitmap, 256, 256);
  EXPECT_GT(left[0], 220);
  EXPECT_LT(left[2], 40);
  EXPECT_GT(right[2], 220);
  EXPECT_LT(right[0], 40);
  EXPECT_TRUE(mid[0] > 80 && mid[0] < 180 && mid[2] > 80 && mid[2] < 180);
}

// Markup in the style sheet is never markup: the same text drawn as html covers the page.
TEST_F(HtmlDrawn, StyleSheetInjectsNoMarkup) {
  const std::string cover = "<div style=\"position:fixed;left:0;top:0;width:512px;height:512px;background:#00ff00\"></div>";
  auto as_html = html_element_svg(cover, "");
  ASSERT_FALSE(as_html.failure);
  EXPECT_TRUE(near(at(as_html.bitmap, 5, 5), {0, 255, 0, 255}));
  auto as_css = html_element_svg("<b>x</b>", "b{}</style>" + cover + "<style>");
  ASSERT_FALSE(as_css.failure);
  EXPECT_TRUE(near(at(as_css.bitmap, 5, 5), {0, 0, 0, 0}, 0));
}

// Nothing on the page is fetched: not from the network, not from a file; the page itself still draws.
TEST_F(HtmlDrawn, NothingIsFetched) {
  CountingPeer peer;
  auto dir = scratch_dir("html-fetch");
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=lime:s=16x16", "-frames:v", "1", (dir / "lime.png").string()}));
  const std::string url = "http://127.0.0.1:" + std::to_string(peer.port());
  const std::string file = "file://" + (dir / "lime.png").string();
  const std::string html =
      "<link rel=\"stylesheet\" href=\"" + url + "/s.css\"><link rel=\"preconnect\" href=\"" + url + "/\">"
      "<link rel=\"preload\" as=\"image\" href=\"" + url + "/p.png\">"
      "<meta http-equiv=\"refresh\" content=\"0;url=" + url + "/refresh\">"
      "<div class=\"box\"><img src=\"" + url + "/i.png\"><img src=\"" + file + "\" width=\"200\" height=\"200\">"
      "<iframe src=\"" + url + "/f\"></iframe><object data=\"" + url + "/o\"></object>"
      "<svg width=\"10\" height=\"10\"><image href=\"" + url + "/svg.png\" width=\"10\" height=\"10\"/></svg>"
      "<video poster=\"" + url + "/poster.png\"></video></div>";
  const std::string css = "@import url(" + url + "/import.css);@font-face{font-family:f;src:url(" + url +
                          "/f.woff)}.box{width:300px;height:300px;background:#ffffff url(" + url +
                          "/bg.png);font-family:f}.box img{display:block}";
  auto page = html_element_svg(html, css);
  ASSERT_FALSE(page.failure);
  // The box draws; the local picture does not show in it.
  int lime = 0;
  for (std::uint32_t y = 106; y < 406; y += 4)
    for (std::uint32_t x = 106; x < 406; x += 4) lime += near(at(page.bitmap, x, y), {0, 255, 0, 255});
  EXPECT_EQ(lime, 0);
  EXPECT_TRUE(near(at(page.bitmap, 400, 400), {255, 255, 255, 255}));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(peer.connections(), 0);
  fs::remove_all(dir);
}

// A page past the limit is refused in about the limit, remembered as refused, and the next page
// draws in a fresh web process.
TEST_F(HtmlDrawn, TimeLimitRefusesAndTheEngineRecovers) {
  // Warm the engine first, so the limit measures the page and not the engine's start.
  ASSERT_FALSE(html_element_svg("<i>warm</i>", "").failure);
  set_html_raster_time_limit(std::chrono::milliseconds(1500));
  const std::string slow =
      "<svg width=\"512\" height=\"512\"><filter id=\"t\"><feTurbulence baseFrequency=\"0.9\" "
      "numOctaves=\"100000000\"/></filter><rect width=\"512\" height=\"512\" filter=\"url(#t)\"/></svg>";
  auto start = Clock::now();
  auto refused = html_element_svg(slow, "");
  auto took = Clock::now() - start;
  ASSERT_TRUE(refused.failure);
  EXPECT_EQ(*refused.failure, HtmlRasterFailure::TookTooLong);
  EXPECT_TRUE(refused.bitmap.pixels.empty());
  // Never sooner than the limit; later only by what a busy machine adds, far short of the page's
  // own end, which a lost limit would wait for.
  EXPECT_GE(took, std::chrono::milliseconds(1400));
  EXPECT_LT(took, std::chrono::seconds(30));
  EXPECT_EQ(html_refusal_text(*refused.failure, "h7"), "html/css element h7 took too long to draw");
  // The same content is refused at once: the engine is not asked again.
  const std::uint64_t drawn = html_rasterisations();
  EXPECT_EQ(html_element_svg(slow, "").failure, HtmlRasterFailure::TookTooLong);
  EXPECT_EQ(html_rasterisations(), drawn);
  // Through the frame, the refusal holds for every later frame of the page.
  std::string slow_json;
  for (char ch : slow) slow_json += ch == '"' ? std::string("\\\"") : std::string(1, ch);
  const std::string page = el("htmlcss", "h7", 0, 1000, R"("htmlContent":")" + slow_json + R"(","cssContent":"")");
  auto framed = render(doc(track("video", {}), {track("graphic", {page})}), 0);
  ASSERT_FALSE(framed.ok());
  EXPECT_EQ(framed.error().text, "html/css element h7 took too long to draw");
  EXPECT_EQ(framed.error().kind, compositor::FrameFailureKind::Lasting);
  EXPECT_EQ(html_rasterisations(), drawn);
  // Starting the engine's process again is not what is measured.
  set_html_raster_time_limit(kGenerousLimit);
  auto after = html_element_svg("<div style=\"width:100px;height:100px;background:#ff0000\"></div>", "");
  ASSERT_FALSE(after.failure);
  EXPECT_TRUE(near(at(after.bitmap, 256, 256), {255, 0, 0, 255}));
}

// Through the frame: the page is placed as its 512 x 512 box in the middle of the canvas.
TEST_F(HtmlDrawn, ElementShowsInTheFrame) {
  const std::string page = el("htmlcss", "h1", 0, 1000,
                              R"("htmlContent":"<div class=\"b\"><b>Hi</b></div>",)"
                              R"("cssContent":".b{width:200px;height:100px;background:#ff8000;font:bold 40px sans-serif;color:#000}")");
  auto f = render(doc(track("video", {}), {track("graphic", {page})}, R"({"type":"color","color":"#0000ff"})", 1024, 512),
                  0);
  ASSERT_TRUE(f.ok()) << f.error();
  // The box spans (412, 206) to (612, 306) of the frame; its text sits at the top left.
  EXPECT_TRUE(near(pixel(*f, 600, 290), {255, 128, 0, 255}));
  EXPECT_TRUE(near(pixel(*f, 100, 256), {0, 0, 255, 255}));
  int dark = 0;
  for (std::uint32_t y = 208; y < 250; ++y)
    for (std::uint32_t x = 414; x < 500; ++x) {
      auto p = pixel(*f, x, y);
      dark += p[0] < 60 && p[1] < 60 && p[2] < 60;
    }
  EXPECT_GT(dark, 50);
}

TEST_F(HtmlDrawn, PagesAreCachedBy64) {
  const auto before = html_rasterisations();
  html_element_svg("<b>page 0</b>", "");
  html_element_svg("<b>page 0</b>", "");  // the same content shares the entry
  EXPECT_EQ(html_rasterisations(), before + 1);
  for (int i = 1; i <= 64; ++i) html_element_svg("<b>page " + std::to_string(i) + "</b>", "");
  auto keys = html_cache_keys();
  EXPECT_EQ(keys.size(), 64u);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), html_cache_key("<b>page 0</b>", "")), 0);
  const auto after = html_rasterisations();
  html_element_svg("<b>page 0</b>", "");
  EXPECT_EQ(html_rasterisations(), after + 1);
}

// Without a display the html/css element alone is refused with its text; an empty page, and
// everything else in the frame, needs no engine. Run in a child process whose display is unset
// before the engine is first asked.
TEST(HtmlHeadless, RefusedWithoutADisplayEverythingElseDraws) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        auto refused = html_element_svg("<b>x</b>", "");
        if (refused.failure != HtmlRasterFailure::NoDisplay) std::_Exit(2);
        if (html_element_svg("", "").failure) std::_Exit(3);
        const std::string page = el("htmlcss", "h1", 0, 1000, R"("htmlContent":"<b>x</b>","cssContent":"")");
        auto with_page = render(doc(track("video", {}), {track("graphic", {page})}), 0);
        if (with_page.ok() ||
            with_page.error().text != "html/css element h1 cannot be drawn without a display: the HTML engine needs one" ||
            with_page.error().kind != compositor::FrameFailureKind::Lasting)
          std::_Exit(4);
        auto without = render(doc(track("video", {}), {track("graphic", {el("htmlcss", "h2", 0, 1000,
                                                                             R"("htmlContent":"","cssContent":"")")})}),
                              0);
        std::_Exit(without.ok() ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace frame_render
