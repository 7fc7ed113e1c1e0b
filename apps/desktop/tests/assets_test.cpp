// The embedded interface and the asset scope.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "desktop/assets.h"
#include "desktop/mime.h"
#include "shell_test_support.h"

using namespace desktop;
namespace fs = std::filesystem;

// Both "/" and the empty path lead to the index page, and a query such as ?v=1 is dropped before
// the lookup. Paths with "..", plain or percent-encoded, find nothing.
TEST(Assets, TableServesTheInterface) {
  auto index = find_asset(web_assets(), "/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->mime, "text/html");
  EXPECT_NE(index->bytes.find("<title>Vornelo</title>"), std::string::npos);
  EXPECT_EQ(find_asset(web_assets(), "")->bytes, index->bytes);
  auto js = find_asset(web_assets(), "/app.js?v=1");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->mime, "text/javascript");
  EXPECT_FALSE(find_asset(web_assets(), "/../index.html"));
  EXPECT_FALSE(find_asset(web_assets(), "/%2e%2e/index.html"));
  EXPECT_FALSE(find_asset(web_assets(), "/missing.css"));
}

// The extension is compared without regard to case, and a dot in a directory's name doesn't start
// one.
TEST(Assets, MimeTypes) {
  EXPECT_EQ(mime_type_for("a/b.CSS"), "text/css");
  EXPECT_EQ(mime_type_for("x.wasm"), "application/wasm");
  EXPECT_EQ(mime_type_for("dir.v/file"), "application/octet-stream");
}

TEST(Assets, ScopeAfterResolvingLinks) {
  shell_test::TempHome home;
  fs::path root = home.root / "data", outside = home.root / "secret";
  shell_test::write(root / "ok.png", "x");
  shell_test::write(outside / "s.txt", "x");
  // The link lies inside the root but its target doesn't, so the path's text alone would let it
  // through.
  fs::create_symlink(outside / "s.txt", root / "link.txt");
  fs::create_directories(home.root / "data2");
  EXPECT_TRUE(resolve_in_scope(root / "ok.png", root));
  EXPECT_FALSE(resolve_in_scope(root / "link.txt", root));
  // This path begins with the root and leaves it again through "..".
  EXPECT_FALSE(resolve_in_scope(root / ".." / "secret" / "s.txt", root));
  EXPECT_FALSE(resolve_in_scope(home.root / "data2", root));  // a sibling sharing the prefix
}
