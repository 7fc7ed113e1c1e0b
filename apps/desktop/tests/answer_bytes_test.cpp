// Byte answers held for the page to fetch through the interface's URI scheme.
#include <gtest/gtest.h>

#include <set>

#include "desktop/answer_bytes.h"

using namespace desktop;

TEST(AnswerBytes, EachAnswerIsTakenOnceByItsToken) {
  AnswerByteStore store;
  std::string frame("\x02\0\0\0\x01\0\0\0rgbargba", 16);
  const std::string a = store.put(frame), b = store.put("second");
  EXPECT_NE(a, b);
  EXPECT_FALSE(store.take("0123"));
  EXPECT_EQ(store.take(b), "second");
  EXPECT_FALSE(store.take(b));
  EXPECT_EQ(store.take(a), frame);  // bytes kept exactly, zeros included
  EXPECT_EQ(store.held(), 0u);
}

TEST(AnswerBytes, AnswersNeverFetchedAreDroppedOldestFirst) {
  AnswerByteStore store;
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < AnswerByteStore::kCapacity + 2; ++i) tokens.push_back(store.put(std::to_string(i)));
  EXPECT_EQ(store.held(), AnswerByteStore::kCapacity);
  EXPECT_FALSE(store.take(tokens[0]));
  EXPECT_FALSE(store.take(tokens[1]));
  EXPECT_EQ(store.take(tokens[2]), "2");
  EXPECT_EQ(store.take(tokens.back()), std::to_string(AnswerByteStore::kCapacity + 1));
  EXPECT_EQ(std::set<std::string>(tokens.begin(), tokens.end()).size(), tokens.size());
}

TEST(AnswerBytes, TokenOfPath) {
  AnswerByteStore store;
  const std::string token = store.put("x");
  EXPECT_EQ(answer_token_of_path(std::string(kAnswerPathPrefix) + token), token);
  for (std::string_view bad : {"/.answer/", "/.answer/../index.html", "/.answer/ab/cd", "/index.html",
                               "/.answerab", "/.answer/AB"})
    EXPECT_FALSE(answer_token_of_path(bad)) << bad;
}

TEST(AnswerBytes, ReadAnswersAreRoomForTheNextOfTheirSize) {
  AnswerByteStore store;
  const std::size_t big = AnswerByteStore::kSmallestSpare * 2;
  std::string read(big, 'a');
  const char* storage = read.data();
  store.give_back(std::move(read));
  store.give_back(std::string(AnswerByteStore::kSmallestSpare - 1, 's'));  // too small to keep
  store.give_back(std::string(AnswerByteStore::kLargestSpare + 1, 'l'));   // too large
  EXPECT_EQ(store.spares(), 1u);
  // Larger than any held: a new buffer, the held one stays.
  EXPECT_EQ(store.reusable(big + 1).size(), big + 1);
  EXPECT_EQ(store.spares(), 1u);
  std::string again = store.reusable(big);
  EXPECT_EQ(again.data(), storage);
  EXPECT_EQ(again, std::string(big, 'a'));  // left as it was: the writer covers it
  EXPECT_EQ(store.spares(), 0u);

  // The same size before a larger one, the smallest larger one before the rest, the oldest
  // dropped beyond the bound.
  for (std::size_t extra : {3u, 1u, 2u, 0u}) store.give_back(std::string(big + extra, char('0' + extra)));
  EXPECT_EQ(store.spares(), AnswerByteStore::kSpares);
  EXPECT_EQ(store.reusable(big).front(), '0');
  EXPECT_EQ(store.reusable(big).front(), '1');
  EXPECT_EQ(store.reusable(big).front(), '2');
  EXPECT_EQ(store.spares(), 0u);
}
