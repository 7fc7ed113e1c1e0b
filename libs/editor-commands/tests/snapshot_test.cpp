/*
 * Checks that a pool stores texts as chunks which rebuild exactly, and that similar texts built
 * from the same pool share most of their chunks. The sharing has to survive both a small edit and
 * an insertion that shifts all later bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "editor-commands/snapshot.h"

namespace editor_commands {
namespace {

// The changed element is named "X" instead of "Clip", three bytes shorter, so even this edit
// shifts what follows. The default of -1 matches no index.
std::string document(int elements, int changed = -1) {
  std::string s = "{\"elements\":[";
  for (int i = 0; i < elements; ++i) {
    if (i) s += ",";
    s += "{\"id\":\"e" + std::to_string(i) + "\",\"name\":\"" + (i == changed ? "X" : "Clip") +
         "\",\"startTime\":" + std::to_string(i * 1000) + "}";
  }
  return s + "]}";
}

TEST(Snapshot, RoundTripsAnyText) {
  ChunkPool pool;
  for (std::string text : {std::string(), std::string("{}"), document(3), document(5000),
                           std::string(200000, 'x')}) {
    Snapshot s = pool.build(text);
    EXPECT_EQ(s->size(), text.size());
    EXPECT_EQ(s->str(), text);
    EXPECT_TRUE(s->equals(text));
    if (!text.empty()) {
      EXPECT_FALSE(s->equals(text.substr(1)));
    }
  }
}

TEST(Snapshot, NearlyEqualDocumentsShareAlmostAllChunks) {
  ChunkPool pool;
  std::string a = document(20000);
  std::string b = document(20000, 12345);
  // An element inserted near the front shifts everything after it.
  std::string c = document(20000);
  c.insert(c.find("{\"id\":\"e10\""), "{\"id\":\"new\",\"name\":\"N\",\"startTime\":5},");
  Snapshot sa = pool.build(a), sb = pool.build(b), sc = pool.build(c);
  // Adds up the bytes of x's chunks that y also holds. The break keeps a chunk from being counted
  // twice if y contains it repeatedly.
  auto shared = [](const Snapshot& x, const Snapshot& y) {
    std::size_t bytes = 0;
    for (const auto& cx : x->chunks())
      for (const auto& cy : y->chunks())
        if (cx == cy) {
          bytes += cx->size();
          break;
        }
    return bytes;
  };
  // Guards the sharing checks: with very few chunks they would say little.
  EXPECT_GT(sa->chunks().size(), 20u);
  // The document is about a million bytes, so at most roughly 7 percent may be stored anew.
  EXPECT_GT(shared(sa, sb), a.size() - 70000);
  EXPECT_GT(shared(sa, sc), a.size() - 70000);
  EXPECT_EQ(sb->str(), b);
  EXPECT_EQ(sc->str(), c);
}

}  // namespace
}  // namespace editor_commands
