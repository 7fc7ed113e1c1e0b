// Overrides may point a service only at a loopback origin; anything else is ignored by name.
#include <gtest/gtest.h>

#include "cloud-services/endpoints.h"

using namespace cloud_services;

TEST(Endpoints, BuiltInOriginsAreHttpsWithoutTrailingSlash) {
  Endpoints e = builtin_endpoints();
  for (const std::string* s : {&e.cloud_api, &e.web_search, &e.unsplash, &e.pexels, &e.pixabay, &e.elevenlabs,
                               &e.inworld, &e.fal}) {
    EXPECT_EQ(s->substr(0, 8), "https://") << *s;
    EXPECT_NE(s->back(), '/') << *s;
  }
  // All the trailing slashes go, not just one.
  EXPECT_EQ(trim_trailing_slashes("https://a.example///"), "https://a.example");
}

TEST(Endpoints, OnlyLoopbackOriginsOverride) {
  std::vector<std::string> log;
  // Two entries are accepted, and the single slash after port 4321 is trimmed. The other seven
  // each break the rule in their own way: https, another host, a port above 65535, a path, a
  // number instead of text, an unknown service name, and a host that merely begins with 127.0.0.1.
  auto e = endpoints_with_overrides(
      R"({"pexels":"http://127.0.0.1:4321/","elevenlabs":"https://127.0.0.1:1","unsplash":"http://evil.example:80",)"
      R"("pixabay":"http://127.0.0.1:99999","fal":"http://127.0.0.1:80/x","inworld":7,"nope":"http://127.0.0.1:5",)"
      R"("web_search":"http://127.0.0.1.evil:8","cloud_api":"http://127.0.0.1:8080"})",
      [&](const std::string& line) { log.push_back(line); });
  Endpoints b = builtin_endpoints();
  EXPECT_EQ(e.pexels, "http://127.0.0.1:4321");
  EXPECT_EQ(e.cloud_api, "http://127.0.0.1:8080");
  // A refused entry leaves the built-in origin in place and does not spoil the accepted ones
  // beside it.
  for (auto [got, want] : {std::pair{e.elevenlabs, b.elevenlabs}, {e.unsplash, b.unsplash}, {e.pixabay, b.pixabay},
                           {e.fal, b.fal}, {e.inworld, b.inworld}, {e.web_search, b.web_search}})
    EXPECT_EQ(got, want);
  std::string all;
  for (auto& l : log) all += l + "\n";
  for (const char* name : {"elevenlabs", "unsplash", "pixabay", "fal", "inworld", "nope", "web_search"})
    EXPECT_NE(all.find(std::string("[zephrak] Ignoring VORNELO_TEST_ENDPOINTS entry ") + name +
                       ": only http://127.0.0.1 origins are accepted"),
              std::string::npos)
        << name;
  // The log names entries, never their values.
  EXPECT_EQ(all.find("evil"), std::string::npos);
  // One line for each refused entry and none for the two accepted.
  EXPECT_EQ(log.size(), 7u);

  log.clear();
  // JSON that is not an object, or no overrides at all, yields the built-in origins. The second
  // call passes no logger, so that path must work without one.
  EXPECT_EQ(endpoints_with_overrides("[1]", [&](const std::string& l) { log.push_back(l); }).pexels, b.pexels);
  EXPECT_EQ(endpoints_with_overrides(std::nullopt, nullptr).pexels, b.pexels);
}
