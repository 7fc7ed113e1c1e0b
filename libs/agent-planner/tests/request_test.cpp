// The one reading of a request: numbers said every common way, clauses, spans and amounts, and
// the vocabulary's synonyms and slips.
#include <gtest/gtest.h>

#include <cmath>

#include "agent-planner/request.h"
#include "agent-planner/unicode.h"

using namespace agent_planner;

namespace {

std::string amounts_of(const char* said) {
  const RequestRecord r = read_request(said);
  std::string out;
  for (const Clause& c : r.clauses) {
    for (const Amount& a : c.amounts) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%g%s%s", std::round(a.value * 1000) / 1000, a.unit.c_str(), a.by ? " by" : a.to ? " to" : "");
      out += (out.empty() ? "" : ", ") + std::string(buf);
    }
  }
  return out;
}

TEST(RequestReader, NumbersInEveryCommonForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"trim 2 seconds", "2s"},
      {"trim 1.5s", "1.5s"},
      {"trim 1.5 secs", "1.5s"},
      {"fade for 500ms", "0.5s"},
      {"fade for one and a half seconds", "1.5s"},
      {"fade over half a second", "0.5s"},
      {"hold it for a sec", "1s"},
      {"cut a couple of seconds", "2s"},
      {"split at 00:03", "3s to"},
      {"split at 0:03.5", "3.5s to"},
      {"jump to 1:02:03", "3723s to"},
      {"two minutes", "120s"},
      {"twenty five percent louder", "0.25%"},
      {"turn it down by 20 percent", "0.2% by"},
      {"set the volume to 80%", "0.8% to"},
      {"boost by +6 dB", "6db by"},
      {"lower it -3db", "-3db"},
      {"play at 2x", "2x to"},
      {"make it x2", "2x"},
      {"rotate by 45 degrees", "45deg by"},
      {"loop it three times", "3times"},
      {"split into three equal parts", "3parts"},
      // A number that counts things is no amount.
      {"put a dissolve between the two videos", ""},
      {"delete the second clip", ""},
  };
  for (const auto& [said, expect] : cases) EXPECT_EQ(amounts_of(said), expect) << said;
}

std::string spans_of(const char* said) {
  std::string out;
  for (const Clause& c : read_request(said).clauses) {
    for (const Span& s : c.spans) {
      static constexpr const char* kNames[] = {"first", "last", "before", "after", "between", "for", "parts"};
      char buf[64];
      std::snprintf(buf, sizeof buf, "%s %g%s", kNames[static_cast<int>(s.kind)], s.a,
                    s.kind == Span::Kind::Between ? (" " + std::to_string(static_cast<int>(s.b))).c_str() : "");
      out += (out.empty() ? "" : ", ") + std::string(buf);
    }
  }
  return out;
}

TEST(RequestReader, Spans) {
  const std::pair<const char*, const char*> cases[] = {
      {"trim the first 3 seconds", "first 3"},
      {"cut the last 2s of the music", "last 2"},
      {"remove everything before 00:02 in the first clip", "before 2"},
      {"delete everything after 8 seconds", "after 8"},
      {"keep from 1s to 4s", "between 1 4"},
      {"mute between 2 and 5 seconds", "between 2 5"},
      {"add a title for 3 seconds", "for 3"},
      {"split the clip in 4 equal parts", "parts 4"},
      {"cut it into thirds", "parts 3"},
      {"cut it in half", "parts 2"},
  };
  for (const auto& [said, expect] : cases) EXPECT_EQ(spans_of(said), expect) << said;
}

std::string clauses_of(const char* said) {
  std::string out;
  for (const Clause& c : read_request(said).clauses) out += (out.empty() ? "" : " | ") + c.low;
  return out;
}

TEST(RequestReader, ClausesAndTheActionTheyShare) {
  const std::pair<const char*, const char*> cases[] = {
      {"split the clip at 2s and delete the first part", "split the clip at 2s | delete the first part"},
      {"trim the first clip, then fade out the music", "trim the first clip | fade out the music"},
      {"mute the video, also make the title red", "mute the video | make the title red"},
      {"delete the logo and the title", "delete the logo | delete the title"},
      {"fade in the music and the title", "fade in the music | fade in the title"},
      // "and" that joins one target or one look is no joint.
      {"add a crossfade between the first and second clip", "add a crossfade between the first and second clip"},
      {"make it black and white", "make it black and white"},
      {"fade the music in and out", "fade the music in and out"},
      {"add a title saying \"Sun and Sea\"", "add a title saying \"sun and sea\""},
  };
  for (const auto& [said, expect] : cases) EXPECT_EQ(clauses_of(said), expect) << said;
}

TEST(Vocabulary, SynonymsAndSlipsReadAsTheWordsTheRulesKnow) {
  const Lexicon& lex = lexicon();
  const std::pair<const char*, const char*> cases[] = {
      // Slips one or two edits from a vocabulary word.
      {"quiter", "quieter"}, {"contarst", "contrast"}, {"smaler", "smaller"}, {"trasnition", "transition"},
      {"viedo", "video"},    {"dissolv", "dissolve"},
      // Words the table lists as another action's.
      {"nudge", "move"}, {"shove", "move"}, {"snip", "snip"}, {"eliminate", "delete"}, {"amplify", "louder"},
      // A word that says which way keeps it: read as its row's word it would turn around.
      {"colder", "colder"}, {"tinier", "tinier"}, {"decelerate", "decelerate"}, {"whte", "white"},
      // WordNet gives "reduce" as a synonym of "shorten": kept, it still says "less" of a colour or a sound.
      {"reduce", "reduce"},
      // English words stay as they are, even one edit from a vocabulary word.
      {"the", "the"}, {"this", "this"}, {"tile", "tile"}, {"quit", "quit"}, {"beach", "beach"},
  };
  for (const auto& [word, expect] : cases) EXPECT_EQ(read_word(lex, word), expect) << word;
}

TEST(Vocabulary, WordNetGivesSynonymsWhenInstalled) {
  const Lexicon& lex = lexicon();
  if (!lex.wordnet) GTEST_SKIP() << "no WordNet database (wordnet-base) on this machine";
  EXPECT_GT(lex.wordnet_synonyms, 20u);
  EXPECT_GT(lex.english.size(), 50000u);
  // A verb of the table's seeds that the table itself does not list.
  EXPECT_EQ(read_word(lex, "abbreviate"), "trim");
  // No synonym lands on a word another row reads as it is.
  for (const auto& [w, e] : lex.synonyms) EXPECT_FALSE(lex.kept.contains(w)) << w;
}

TEST(Vocabulary, EveryRowNamesAToolOrSaysWhatIsOfferedInstead) {
  for (const VocabEntry& e : vocabulary()) {
    if (e.kind == EntryKind::Unoffered) {
      EXPECT_FALSE(e.answer.empty()) << e.id;
      EXPECT_FALSE(e.phrases.empty()) << e.id;
    } else if (e.kind != EntryKind::Noun) {
      EXPECT_FALSE(e.canonical.empty()) << e.id;
    }
  }
}

}  // namespace

// A list of times said with one unit gives every time; a phrase of what the editor does not do
// is heard with a word or two between its words, but not when the words point at something there.
TEST(RequestReader, TimeListsAndLooselySaidPhrases) {
  const std::pair<const char*, const char*> times[] = {
      {"split at 2 and 6 seconds", "2s to, 6s"},
      {"cut it at 1, 3 and 7 s", "1s to, 3s, 7s"},
      {"keep between 2 and 5 secs", "2s, 5s"},
      {"loop it 3 times and fade for 2 seconds", "3times, 2s"},
  };
  for (const auto& [said, expect] : times) EXPECT_EQ(amounts_of(said), expect) << said;
  auto unoffered = [](const char* said) {
    for (const Clause& c : read_request(said).clauses) {
      if (c.unoffered) return std::string(c.unoffered->id);
    }
    return std::string();
  };
  EXPECT_EQ(unoffered("generate some background music"), "music_generation");
  EXPECT_EQ(unoffered("compose a calm little song"), "music_generation");
  EXPECT_EQ(unoffered("make the music quieter"), "");
  EXPECT_EQ(unoffered("make this music louder"), "");
}

TEST(RequestReader, EditsSaidWithoutTheirVerb) {
  const std::pair<const char*, const char*> cases[] = {
      {"i don't want the logo anymore", "delete the logo"},
      {"we do not need the music any more", "delete the music"},
      {"the music is too loud", "make the music quieter"},
      {"the second clip is way too long", "shorten the second clip"},
      {"the beach clip looks a bit too dark", "make the beach clip brighter"},
      {"the city clip plays too slow", "speed up the city clip"},
      // Said with the verb already, or "too" in another sense: as it is.
      {"make the music quieter", "make the music quieter"},
      {"mute the music too", "mute the music too"},
  };
  for (const auto& [said, expect] : cases) EXPECT_EQ(said_plainly(said), expect) << said;
  // The complaint before an edit names what the edit acts on.
  const auto rec = read_request("the second clip is too long, cut it down to 5 seconds");
  ASSERT_EQ(rec.clauses.size(), 2u);
  EXPECT_TRUE(rec.clauses[0].complaint);
  EXPECT_FALSE(rec.clauses[1].complaint);
}

