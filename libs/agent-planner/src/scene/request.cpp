// The one reading of a request into its record.

#include "agent-planner/request.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "agent-planner/amounts.h"
#include "agent-planner/pattern.h"
#include "agent-planner/scene.h"
#include "agent-planner/unicode.h"
#include "base/text.h"

namespace agent_planner {
namespace {

// Expects lowered text: ASCII capitals do not count as letters, so an unlowered "Trim" would lose
// its "T". Every byte from 0x80 up counts, which keeps multi-byte UTF-8 characters in one piece.
bool letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80; }

struct Token {
  std::size_t begin, end;
};

// Cuts the text into runs of letters and digits, kept as byte offsets rather than copies, so
// callers can copy the gaps between words unchanged. A point or an apostrophe ends a word: "1.5"
// gives "1" and "5".
std::vector<Token> tokens_of(std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && !letter(static_cast<unsigned char>(s[i]))) ++i;
    const std::size_t b = i;
    while (i < s.size() && letter(static_cast<unsigned char>(s[i]))) ++i;
    // Separators at the end of the text leave i equal to b; without this test they would add an
    // empty word.
    if (i > b) out.push_back({b, i});
  }
  return out;
}

// Takes a comma as the decimal mark too: "1,5" gives 1.5. The copy is needed for the edit and
// because strtod wants a closing null, which a view does not promise.
double to_number(std::string_view digits) {
  std::string s(digits);
  for (char& c : s) {
    if (c == ',') c = '.';
  }
  return std::strtod(s.c_str(), nullptr);
}

// The number words up to ninety-nine, and the tens.
std::optional<int> small_number(std::string_view w) {
  static constexpr std::string_view kOnes[] = {"zero",    "one",     "two",       "three",    "four",    "five",    "six",
                                               "seven",   "eight",   "nine",      "ten",      "eleven",  "twelve",  "thirteen",
                                               "fourteen", "fifteen", "sixteen",  "seventeen", "eighteen", "nineteen"};
  // The index is the value, so kOnes must stay in counting order and its length must match the
  // bound of this loop.
  for (int i = 0; i < 20; ++i) {
    if (w == kOnes[i]) return i;
  }
  static constexpr std::pair<std::string_view, int> kTens[] = {{"twenty", 20}, {"thirty", 30}, {"forty", 40}, {"fifty", 50},
                                                               {"sixty", 60},  {"seventy", 70}, {"eighty", 80}, {"ninety", 90},
                                                               {"hundred", 100}};
  for (const auto& [t, v] : kTens) {
    if (w == t) return v;
  }
  return std::nullopt;
}

// The words that make a number before them an amount ("two seconds", "three equal parts"),
// so "the two videos" keeps its words.
bool unit_word(std::string_view w) {
  // "per" stands here for "per cent", which reaches this test as two words; "equal" and "even" let
  // "three equal parts" count although the unit itself comes one word later.
  static constexpr std::string_view kUnits[] = {"second", "seconds", "sec", "secs", "s", "minute", "minutes", "min", "mins",
                                                "ms", "millisecond", "milliseconds", "percent", "per", "times", "x", "db",
                                                "decibels", "decibel", "degrees", "degree", "deg", "frames", "frame", "parts",
                                                "pieces", "equal", "bits", "sections", "segments", "even", "evenly"};
  for (auto u : kUnits) {
    if (w == u) return true;
  }
  return false;
}


// Slips of the keyboard that people make in these words, mended before the rules read them.
std::string mend_slips(std::string low) {
  // These are found as plain substrings, not whole words. The trailing space in "delet ", "rotat "
  // and "revers " keeps them from matching inside the correct word: without it "delete" would
  // become "deletee". Check a new entry against longer words that contain it.
  static constexpr std::pair<std::string_view, std::string_view> kSlips[] = {
      {"spilt", "split"},       {"splt", "split"},         {"trimm", "trim"},         {"delte", "delete"},
      {"delet ", "delete "},    {"deleet", "delete"},      {"brigther", "brighter"},  {"birghter", "brighter"},
      {"seperate", "separate"}, {"transistion", "transition"}, {"trasition", "transition"}, {"transtion", "transition"},
      {"crosfade", "crossfade"}, {"corssfade", "crossfade"}, {"musci", "music"},       {"muisc", "music"},
      {"volumn", "volume"},     {"vidoe", "video"},        {"viedo", "video"},        {"secons", "seconds"},
      {"seocnds", "seconds"},   {"fadeout", "fade out"},   {"fadein", "fade in"},     {"slomo", "slow mo"},       {"slo-mo", "slow mo"},     {"slo mo", "slow mo"},
      {"blak", "black"},        {"whtie", "white"},        {"rotat ", "rotate "},     {"tittle", "title"},
      {"titel", "title"},       {"mutte", "mute"},         {"revers ", "reverse "},   {"duplciate", "duplicate"},
      {"grey scale", "grayscale"}};
  for (const auto& [slip, word] : kSlips) {
    // The search goes on after the word just written, so a replacement is not scanned again and
    // the loop ends even if a word should contain its own slip.
    for (std::size_t at = low.find(slip); at != std::string::npos; at = low.find(slip, at + word.size())) {
      low.replace(at, slip.size(), word);
    }
  }
  return low;
}

// The text with each match of p replaced by what make gives for it.
template <typename F>
std::string rewritten(const Pattern& p, std::string_view text, F make) {
  // Builds a new string, since the offsets of the matches belong to the old one. The matches must
  // come left to right without overlap, or m.begin - last would wrap around.
  std::string out;
  std::size_t last = 0;
  for (const Match& m : p.all_matches(text)) {
    out.append(text, last, m.begin - last);
    out += make(m);
    last = m.end;
  }
  out.append(text, last);
  return out;
}

}  // namespace

// Turns spoken lengths into digits with a unit in passes that depend on their order: fixed
// phrases, a lone "a second", "the last second", number words before a unit, and last the lists
// that share one unit. Text that fits none of them comes out unchanged.
std::string spell_numbers(std::string low) {
  // Phrases first, then number words before a unit.
  static constexpr std::pair<std::string_view, std::string_view> kPhrases[] = {
      {"a second and a half", "1.5 seconds"}, {"a minute and a half", "90 seconds"}, {"half a second", "0.5 seconds"},
      {"half a sec", "0.5 seconds"},          {"half second", "0.5 seconds"},       {"half a minute", "30 seconds"},
      {"a couple of seconds", "2 seconds"},   {"a couple seconds", "2 seconds"},    {"a couple of secs", "2 seconds"},
      {"a few seconds", "3 seconds"},         {"a few secs", "3 seconds"},          {"a quarter of a second", "0.25 seconds"},
      {"quarter of a second", "0.25 seconds"}, {"a split second", "0.25 seconds"},
  };
  // This has to run before the regex for "a second", which would turn "a second and a half" into
  // "1 second and a half". Order inside the table counts as well: "a quarter of a second" stands
  // before "quarter of a second", so that no stray "a" is left in front of 0.25.
  for (const auto& [from, to] : kPhrases) {
    for (std::size_t at = find_word(low, from); at != std::string::npos; at = find_word(low, from, at + to.size())) {
      low.replace(at, from.size(), to);
    }
  }
  // "a sec", "a second", "a minute" as a length, not "a second clip".
  static const Pattern one("one unit regex",
                           R"(\b(?:a|one)\s+(sec|second|minute)\b(?!\s*(?:clip|clips|video|videos|title|one|piece|part|track|shot|file|image|picture|song|time|half|take|layer|cut|section|segment|element|logo|photo|audio|sound|music)\b))");
  low = rewritten(one, low, [](const Match& m) { return std::string(*m.group(1) == "minute" ? "1 minute" : "1 second"); });
  // "the last second", "the first minute": one of them.
  static const Pattern edge_unit("edge unit regex",
                                 R"(\b(first|last|final|opening|closing)\s+(second|minute)\b(?!\s*(?:clip|clips|video|videos|title|one|piece|part|track|shot|file|image|picture|song|half|take|layer|cut|section|segment|element|logo|photo|audio|sound|music)\b))");
  // The edge word stays directly before the number, where read_spans looks for it: "the last
  // second" becomes "the last 1 second".
  low = rewritten(edge_unit, low, [](const Match& m) { return std::string(*m.group(1)) + " 1 " + std::string(*m.group(2)); });
  // Number words: "one and a half", "twenty five", "two point five", before a unit.
  const auto toks = tokens_of(low);
  // From here on low must not change: the tokens are offsets into it, and the words compared below
  // are views of it.
  std::string out;
  std::size_t last = 0;
  for (std::size_t i = 0; i < toks.size(); ++i) {
    const std::string_view w = std::string_view(low).substr(toks[i].begin, toks[i].end - toks[i].begin);
    auto n = small_number(w);
    if (!n) continue;
    double value = *n;
    std::size_t j = i + 1;
    auto word_at = [&](std::size_t k) {
      return k < toks.size() ? std::string_view(low).substr(toks[k].begin, toks[k].end - toks[k].begin) : std::string_view();
    };
    // Joins tens and ones, also across a hyphen, since that splits the words: "forty-five" gives
    // 40 + 5 = 45. A hundred is left out by the upper bound.
    if (*n >= 20 && *n < 100 && j < toks.size()) {
      if (auto u = small_number(word_at(j)); u && *u < 10) {
        value += *u;
        ++j;
      }
    }
    // j ends up on the word after the number. In "one and a half minutes" it moves from 1 to 4,
    // the value becomes 1.5, and the unit test then sees "minutes".
    if (word_at(j) == "and" && word_at(j + 1) == "a" && word_at(j + 2) == "half") {
      value += 0.5;
      j += 3;
    } else if (word_at(j) == "point") {
      // Takes one digit after "point": "two point five" gives 2 + 5 / 10 = 2.5. With no digit
      // there j stays on "point", the unit test fails and the words are kept.
      if (auto d = small_number(word_at(j + 1)); d && *d < 10) {
        value += *d / 10.0;
        j += 2;
      }
    }
    // Leaving here without moving last means the words are copied as they stand with the next
    // piece of text.
    if (!unit_word(word_at(j))) continue;
    out.append(low, last, toks[i].begin - last);
    std::string digits = number_text(value);
    out += digits;
    // Moves past the last word of the number but not past the unit, which is copied with the text
    // that follows.
    last = toks[j - 1].end;
    i = j - 1;
  }
  out.append(low, last);
  // A list of times with one unit ("at 2, 4 and 6 seconds", "between 2 and 5 s"): each number
  // takes the unit, so every time is read as one.
  static const Pattern listed("time list regex",
                              R"((?<![\w.:])(\d+(?:\.\d+)?)(?=\s*(?:,|and|&|or|to|until|till|through|-)\s*(?:\d+(?:\.\d+)?\s*(?:,|and|&|or)\s*)*\d+(?:\.\d+)?\s*(seconds?|secs?|s|minutes?|mins?)\b))");
  // The matched text is just the number, because the rest of the list sits in a lookahead and
  // stays free for the next match. The unit comes from the end of the list: "2, 4 and 6 seconds"
  // becomes "2 seconds, 4 seconds and 6 seconds".
  return rewritten(listed, out, [](const Match& m) { return std::string(m.text()) + " " + std::string(*m.group(2)); });
}

// Puts the lexicon's reading in place of each word and copies what lies between, so spaces,
// decimal points and signs survive.
std::string read_words(const Lexicon& lex, std::string_view low) {
  std::string out;
  std::size_t last = 0;
  for (const Token& t : tokens_of(low)) {
    const std::string_view w = low.substr(t.begin, t.end - t.begin);
    out.append(low, last, t.begin - last);
    out += read_word(lex, w);
    last = t.end;
  }
  out.append(low, last);
  return out;
}

// Collects times first and then the other units, notes for each whether "by", "to" or "at" stands
// before it, and returns them in text order. "turn it down by 30%" gives the value 0.3 with the
// unit "%" and by set. The offsets point into the text passed in.
std::vector<Amount> read_amounts(std::string_view low) {
  std::vector<Amount> out;
  auto mark = [&](Amount a) {
    // Steps back over spaces and then over a to z. Any other character right before the number,
    // such as a comma or a bracket, leaves this empty, and neither flag is set.
    const std::string before = [&] {
      std::size_t e = a.begin;
      while (e > 0 && low[e - 1] == ' ') --e;
      std::size_t b = e;
      while (b > 0 && low[b - 1] >= 'a' && low[b - 1] <= 'z') --b;
      return std::string(low.substr(b, e - b));
    }();
    a.by = before == "by";
    a.to = before == "to" || before == "at";
    out.push_back(std::move(a));
  };
  for (const TimeWord& t : read_times(low)) mark({t.seconds, "s", false, false, t.begin, t.end});
  // The lookbehind stops a match from starting inside a number, so "1.5x" is not read as "5x". The
  // second alternative takes the sign in front, as in "x2", and fills group 3 instead of groups 1
  // and 2.
  static const Pattern other(
      "amount regex",
      R"((?<![\w.])([+-]?\d+(?:[.,]\d+)?)\s*(%|percent\b|per cent\b|db\b|decibels?\b|x\b|×|times\b|degrees?\b|deg\b|°|(?:equal\s+|even\s+)?(?:parts|pieces|sections|segments|bits)\b)|(?<![\w.])[x×]\s*(\d+(?:[.,]\d+)?)\b)");
  for (const Match& m : other.all_matches(low)) {
    Amount a;
    a.begin = m.begin;
    a.end = m.end;
    if (m.group(3)) {
      a.value = to_number(*m.group(3));
      a.unit = "x";
    } else {
      a.value = to_number(*m.group(1));
      const std::string_view u = *m.group(2);
      // Covers "%", "percent" and "per cent", and stores a fraction: "50 percent" gives 0.5.
      if (u == "%" || u.starts_with("per")) {
        a.value /= 100;
        // Decibels and degrees both begin with "d", so the degree forms are shut out here and
        // caught further down.
        a.unit = "%";
      } else if (u.starts_with("d") && u != "deg" && !u.starts_with("degree")) {
        a.unit = "db";
      } else if (u == "x" || u == "\u00d7") {
        a.unit = "x";
      } else if (u == "times") {
        a.unit = "times";
      } else if (u.starts_with("deg") || u == "\u00b0") {
        a.unit = "deg";
      } else {
        a.unit = "parts";
      }
    }
    mark(std::move(a));
  }
  // The times were added ahead of the rest, so the list is not yet in the order of the text.
  std::sort(out.begin(), out.end(), [](const Amount& a, const Amount& b) { return a.begin < b.begin; });
  return out;
}

// Finds what each time means from the word before it: "the first 3 seconds" gives First with 3. A
// time with no such word before it adds no span. Part counts are added last, after the spans of
// time.
std::vector<Span> read_spans(std::string_view low) {
  std::vector<Span> out;
  const auto times = read_times(low);
  auto before = [&](std::size_t at) {
    std::size_t e = at;
    while (e > 0 && low[e - 1] == ' ') --e;
    std::size_t b = e;
    while (b > 0 && low[b - 1] >= 'a' && low[b - 1] <= 'z') --b;
    std::string w(low.substr(b, e - b));
    // Looks one word further back past an article, so "after the 10 second mark" is read by its
    // "after".
    if (w == "the") {
      std::size_t e2 = b;
      while (e2 > 0 && low[e2 - 1] == ' ') --e2;
      std::size_t b2 = e2;
      while (b2 > 0 && low[b2 - 1] >= 'a' && low[b2 - 1] <= 'z') --b2;
      return std::string(low.substr(b2, e2 - b2));
    }
    return w;
  };
  for (std::size_t i = 0; i < times.size(); ++i) {
    const std::string w = before(times[i].begin);
    const double t = times[i].seconds;
    // Both ends must carry a unit to be seen here. "from 2 seconds to 5 seconds" gives Between 2
    // and 5, and the extra step of i keeps the second time from making a span of its own.
    if ((w == "between" || w == "from") && i + 1 < times.size()) {
      const std::string w1 = before(times[i + 1].begin);
      if (w1 == "and" || w1 == "to" || w1 == "until" || w1 == "till" || w1 == "through") {
        out.push_back({Span::Kind::Between, t, times[i + 1].seconds});
        ++i;
        continue;
      }
    }
    if (w == "first" || w == "opening" || w == "initial") out.push_back({Span::Kind::First, t, 0});
    else if (w == "last" || w == "final" || w == "closing") out.push_back({Span::Kind::Last, t, 0});
    else if (w == "before" || w == "until" || w == "till" || w == "up") out.push_back({Span::Kind::Before, t, 0});
    else if (w == "after" || w == "past" || w == "beyond") out.push_back({Span::Kind::After, t, 0});
    else if (w == "for" || w == "over" || w == "lasting") out.push_back({Span::Kind::For, t, 0});
  }
  // "between 2 and 5 seconds": the unit said once for both.
  if (out.empty() || out.front().kind != Span::Kind::Between) {
    static const Pattern pair("time pair regex",
                              R"(\b(?:between|from)\s+(\d+(?:[.,]\d+)?)\s*(?:and|to|until|till|-)\s*(\d+(?:[.,]\d+)?)\s*(?:s|secs?|seconds?)\b)");
    // Both numbers are taken as seconds, the unit this pattern asks for. Spans of After and Before
    // are dropped first, because the second half of the pair may have been read alone: "from 2
    // until 5 seconds" can leave a Before 5 that contradicts the pair.
    if (auto m = pair.first_match(low)) {
      std::erase_if(out, [](const Span& sp) { return sp.kind == Span::Kind::After || sp.kind == Span::Kind::Before; });
      out.insert(out.begin(), Span{Span::Kind::Between, to_number(*m->group(1)), to_number(*m->group(2))});
    }
  }
  static const Pattern parts("equal parts regex",
                             R"(\b(?:in|into)\s+(\d{1,3})\s+(?:equal\s+|even\s+|same[- ]length\s+)?(?:parts|pieces|sections|segments|bits|clips)\b|\b(?:in|into)\s+(?:2\s+|two\s+|equal\s+)?(half|halves|thirds|quarters|two|three|four|five)\b)");
  // The count of parts goes where other spans hold their seconds, so check the kind before using
  // it. Digits allow 0 to 999; among the words, "half", "halves" and "two" fall to the last branch
  // and give 2.
  for (const Match& m : parts.all_matches(low)) {
    double n = 0;
    if (m.group(1)) n = to_number(*m.group(1));
    else if (*m.group(2) == "thirds") n = 3;
    else if (*m.group(2) == "quarters" || *m.group(2) == "four") n = 4;
    else if (*m.group(2) == "three") n = 3;
    else if (*m.group(2) == "five") n = 5;
    else n = 2;
    out.push_back({Span::Kind::EqualParts, n, 0});
  }
  return out;
}

namespace {

// Verbs that open an edit without telling which one. joints cuts before them, and read_request
// does not let a clause that begins with one take over the action of the clause before.
bool general_verb(std::string_view w) {
  static constexpr std::string_view kVerbs[] = {"make", "add", "apply", "give", "turn", "change", "set", "put", "insert",
                                                "create", "bring", "use", "can", "please", "now", "also"};
  for (auto v : kVerbs) {
    if (w == v) return true;
  }
  return false;
}

// Accepts null, which is what the callers hold when the lexicon sets no entry for a word.
bool acts(const VocabEntry* e) {
  return e && (e->kind == EntryKind::Action || e->kind == EntryKind::Property || e->kind == EntryKind::Unoffered);
}

// The spans of the text that stand inside quotes: no clause is cut there.
std::vector<std::pair<std::size_t, std::size_t>> quoted_spans(std::string_view s) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  // A single quote mark counts when no ASCII letter touches it from outside, so the apostrophe in
  // "don't" opens nothing.
  static const Pattern q("quoted regex", R"(["“”„«»][^"“”„«»]*["“”„«»]|(?<![A-Za-z])'[^']+'(?![A-Za-z]))");
  for (const Match& m : q.all_matches(s)) out.emplace_back(m.begin, m.end);
  return out;
}

// Where the clauses of a request meet: [begin, end) of each joint in the text.
std::vector<std::pair<std::size_t, std::size_t>> joints(std::string_view text, const Lexicon& lex) {
  // Offsets found in the lowered copy are used to slice the original message, so this lowering
  // must keep every byte in its place; one that changes the length of a character would shift the
  // cuts.
  const std::string low = ascii_lower(text);
  const auto quotes = quoted_spans(text);
  auto in_quotes = [&](std::size_t at) {
    for (auto [b, e] : quotes) {
      if (at >= b && at < e) return true;
    }
    return false;
  };
  const auto toks = tokens_of(low);
  auto word = [&](std::size_t k) {
    return k < toks.size() ? std::string_view(low).substr(toks[k].begin, toks[k].end - toks[k].begin) : std::string_view();
  };
  // A Property word does not open a clause here, though it does count toward clause_acts below.
  // "cut", "fade" and "mute" are named so that they open one whatever kind the lexicon gives them.
  // Past the last word the answer is false, so callers may look ahead freely.
  auto starts_edit = [&](std::size_t k) {
    const std::string_view w = word(k);
    if (w.empty()) return false;
    const VocabEntry* e = nullptr;
    read_word(lex, w, &e);
    return general_verb(w) || (acts(e) && e->kind != EntryKind::Property) || w == "cut" || w == "fade" || w == "mute";
  };
  std::vector<std::pair<std::size_t, std::size_t>> out;
  bool pending_pair = false;  // "between ... and", "from ... to": the "and" joins the pair
  // Tells whether the clause so far has said what to do; without that, "and the ..." does not
  // start a new target.
  bool clause_acts = false;
  // Index of the first word of the current clause. A joint needs k beyond it, so a request that
  // opens with "then" or "also" is not cut at its first word.
  std::size_t clause_start = 0;
  for (std::size_t k = 0; k < toks.size(); ++k) {
    const std::string_view w = word(k);
    const std::size_t b = toks[k].begin;
    if (in_quotes(b)) continue;
    // A ";" or a comma before this word.
    const std::string_view gap = std::string_view(low).substr(k ? toks[k - 1].end : 0, b - (k ? toks[k - 1].end : 0));
    // b - 1 cannot wrap: a gap that holds a ";" or "," means at least one byte stands before this
    // word.
    const bool semicolon = gap.find(';') != std::string_view::npos && !in_quotes(b - 1);
    // A comma between two digits is a decimal mark or part of a list: "1,5 seconds" and "at 2, 4
    // and 6 seconds" stay whole.
    const bool comma = gap.find(',') != std::string_view::npos && !in_quotes(b - 1) &&
                       !(k && std::isdigit(static_cast<unsigned char>(low[toks[k - 1].end - 1])) &&
                         std::isdigit(static_cast<unsigned char>(low[b])));
    bool cut = false;
    std::size_t cut_end = b;
    // A semicolon cuts before whatever word follows, a comma only before an edit or a joining
    // word. In "trim the clip, mute the music" the cut ends where "mute" begins, so the verb stays
    // with its clause, while joining words are swallowed.
    if (k > clause_start && (semicolon || (comma && (starts_edit(k) || w == "and" || w == "then" || w == "also")))) {
      cut = true;
      if (w == "and" || w == "then" || w == "also") cut_end = toks[k].end;
      if (w == "and" && (word(k + 1) == "then" || word(k + 1) == "also")) cut_end = toks[++k].end;
    }
    // "then" and "also" cut anywhere, but "afterwards" and "next" need a comma, so "delete the
    // next clip" stays one clause.
    if (k > clause_start && (w == "then" || w == "also" || w == "afterwards" || w == "next")) {
      if (w == "then" || w == "also" || ((w == "afterwards" || w == "next") && comma)) {
        cut = true;
        cut_end = toks[k].end;
      }
    }
    // "between A and B" keeps its "and", unless an edit follows it ("between the clips and fade ...").
    if (k > clause_start && w == "and" && (!pending_pair || starts_edit(k + 1)) && !(word(k + 1) == "a" && word(k + 2) == "half")) {
      const std::string_view n = word(k + 1);
      const bool then = n == "then" || n == "also";
      // After an action, "and the ..." starts a clause that names a further target, to which
      // read_request then gives the earlier action. The places are excepted: "fade at the start
      // and the end" asks for one edit at two places.
      const bool target = clause_acts && (n == "the" || n == "its" || n == "both" || n == "all" || n == "it" || n == "a") &&
                          !(word(k + 2) == "end" || word(k + 2) == "beginning" || word(k + 2) == "start");
      if (then || starts_edit(k + 1) || target) {
        cut = true;
        cut_end = then ? toks[k + 1].end : toks[k].end;
        if (then) ++k;
      }
    }
    if (cut) {
      std::size_t from = k && (word(k) == "and" || word(k) == "then") ? toks[k].begin : b;
      // An "and" held back by an open pair is still in the text when "then" cuts, as in "swap the
      // clips and then ...". Starting the joint at that "and" keeps it off the end of the clause
      // before.
      if (k && word(k) == "then" && word(k - 1) == "and" && k - 1 > clause_start) from = toks[k - 1].begin;
      out.emplace_back(std::min(from, b), cut_end);
      clause_start = k + 1;
      clause_acts = false;
      pending_pair = false;
      // With nothing swallowed, this word belongs to the next clause. Its action is looked up here
      // because the continue below skips the lookup at the end of the loop.
      if (cut_end == b) clause_start = k;
      if (cut_end == b) {
        // The word itself starts the next clause.
        const VocabEntry* e = nullptr;
        read_word(lex, w, &e);
        clause_acts = acts(e) || general_verb(w);
      }
      continue;
    }
    // "between A and B", "from A to B", "swap A and B", "sync A and B": the "and" joins the pair.
    if (w == "between" || w == "from" || w == "swap" || w == "switch" || w == "exchange" || w == "interchange" ||
        w == "sync" || w == "synchronise" || w == "synchronize")
      pending_pair = true;
    // The second half of "from A to B" has begun, so a later "and" may cut again.
    if (pending_pair && (w == "to" || w == "until")) pending_pair = false;
    const VocabEntry* e = nullptr;
    read_word(lex, w, &e);
    if (acts(e) || general_verb(w)) clause_acts = true;
  }
  return out;
}

// A phrase of several words said with a word or two between them: "generate some background
// music" says "generate some music", "track his moving face" "track his face".
bool loosely_said(std::string_view low, std::string_view phrase) {
  const auto want = tokens_of(phrase);
  // One-word phrases are left to has_word, which the caller tries first.
  if (want.size() < 2) return false;
  const auto have = tokens_of(low);
  auto word_of = [](std::string_view s, const Token& t) { return s.substr(t.begin, t.end - t.begin); };
  for (std::size_t start = 0; start < have.size(); ++start) {
    if (word_of(low, have[start]) != word_of(phrase, want[0])) continue;
    std::size_t k = start, matched = 1;
    for (; matched < want.size(); ++matched) {
      std::size_t gap = 0;
      ++k;
      // A word that points at something there ("make the music quieter") is no word between.
      auto pointing = [](std::string_view w) {
        return w == "the" || w == "this" || w == "that" || w == "these" || w == "those" || w == "my" || w == "our" ||
               w == "its" || w == "their" || w == "it";
      };
      // Skips at most two words before each wanted one, and stops at a word that points at
      // something. The wanted word is compared first, so a phrase may itself contain "the" or
      // "it".
      while (k < have.size() && gap < 2 && word_of(low, have[k]) != word_of(phrase, want[matched]) &&
             !pointing(word_of(low, have[k]))) {
        ++k;
        ++gap;
      }
      if (k >= have.size() || word_of(low, have[k]) != word_of(phrase, want[matched])) break;
    }
    if (matched == want.size()) return true;
  }
  return false;
}

// The words of a clause before what it names: "fade in" of "fade in the music".
std::string action_prefix(std::string_view low) {
  // The result is empty both when no such word is found and when the clause begins with one;
  // read_request then passes no action on.
  for (const Token& t : tokens_of(low)) {
    const std::string_view w = low.substr(t.begin, t.end - t.begin);
    if (w == "the" || w == "a" || w == "an" || w == "both" || w == "all" || w == "it" || w == "its" || w == "this" ||
        w == "every" || w == "each")
      return std::string(base::trim_white_space(low.substr(0, t.begin)));
  }
  return {};
}

}  // namespace

// Rewrites a wish or a complaint as the edit that answers it and returns other text as it came. "i
// don't want the music anymore" becomes "delete the music", and "the music is too loud" becomes
// "make the music quieter". Only the second form sets complaint, which may be null.
std::string said_plainly(std::string low, bool* complaint) {
  static const Pattern unwanted("unwanted regex",
                                R"(^\s*(?:i|we)\s+(?:really\s+)?(?:don't|dont|do not|no longer|don’t)\s+(?:want|need|like)\s+(.+?)(?:\s+(?:any\s?more|there|in (?:it|the video|here)))*\s*[.!]?\s*$)");
  if (auto m = unwanted.first_match(low)) return "delete " + std::string(*m->group(1));
  static const Pattern too("too regex",
                           R"(^\s*(.+?)\s+(?:is|are|'s|seems|looks|sounds|feels|runs|plays|goes)\s+(?:a (?:bit|little)\s+|way\s+|much\s+|far\s+|slightly\s+|kind of\s+)?too\s+(long|loud|quiet|soft|dark|bright|fast|quick|slow|big|large|small)\b\s*[.!]?\s*$)");
  if (auto m = too.first_match(low)) {
    // The edit that mends it: the words before what it names and after it.
    struct Opposite {
      std::string_view adjective, before, after;
    };
    static constexpr Opposite kOpposite[] = {
        {"long", "shorten ", ""},          {"loud", "make ", " quieter"},   {"quiet", "make ", " louder"},
        {"soft", "make ", " louder"},      {"dark", "make ", " brighter"},  {"bright", "make ", " darker"},
        {"fast", "slow down ", ""},        {"quick", "slow down ", ""},     {"slow", "speed up ", ""},
        {"big", "make ", " smaller"},      {"large", "make ", " smaller"},  {"small", "make ", " bigger"}};
    // Each adjective in the regex above needs its row in the table; one without a row would match
    // and still return the text unchanged.
    for (const Opposite& o : kOpposite) {
      if (*m->group(2) != o.adjective) continue;
      if (complaint) *complaint = true;
      return std::string(o.before) + std::string(*m->group(1)) + std::string(o.after);
    }
  }
  return low;
}

// Cuts the raw message at its joints, then reads each piece through the same chain into a Clause:
// first the text is brought to plain wording, then its action, places, amounts, spans, targets and
// quotes are taken from it. Clauses are built in order, since one may borrow from the clause
// before. An empty message gives a record with no clauses.
RequestRecord read_request(std::string_view message, const Lexicon& lex) {
  RequestRecord rec;
  // Pieces of the text between the joints.
  std::vector<std::string_view> pieces;
  std::size_t at = 0;
  for (auto [b, e] : joints(message, lex)) {
    pieces.push_back(message.substr(at, b - at));
    // Skips the joint itself, so "and then" ends up in neither clause.
    at = e;
  }
  pieces.push_back(message.substr(at));
  for (std::string_view piece : pieces) {
    piece = base::trim_white_space(piece);
    while (!piece.empty() && (piece.front() == ',' || piece.front() == ';')) piece = base::trim_white_space(piece.substr(1));
    while (!piece.empty() && (piece.back() == ',' || piece.back() == ';')) piece = base::trim_white_space(piece.substr(0, piece.size() - 1));
    if (piece.empty()) continue;
    Clause c;
    c.text = std::string(piece);
    // The order matters: slips are mended before numbers are spelled, because a number word needs
    // a known unit after it. "two secons" becomes "two seconds" and then "2 seconds". The offsets
    // in amounts refer to this final text.
    c.low = said_plainly(read_words(lex, spell_numbers(mend_slips(lower(piece)))), &c.complaint);
    for (const Token& t : tokens_of(c.low)) {
      const std::string_view w = std::string_view(c.low).substr(t.begin, t.end - t.begin);
      const VocabEntry* e = nullptr;
      read_word(lex, w, &e);
      // The first word that acts decides the clause; later ones do not replace it. Unoffered
      // entries are left to the loop over the vocabulary below, which matches whole phrases.
      if (!c.action && acts(e) && e->kind != EntryKind::Unoffered) {
        c.action = e;
        c.action_word = std::string(w);
      }
      if (e && e->id == "place") c.places.emplace_back(w);
      if (w == "start" || w == "beginning" || w == "end" || w == "ending") c.places.emplace_back(w);
    }
    for (const VocabEntry& e : vocabulary()) {
      // The first entry in vocabulary order wins. The clause keeps a pointer to it, so the
      // vocabulary must outlive the record.
      if (e.kind != EntryKind::Unoffered || c.unoffered) continue;
      for (auto p : e.phrases) {
        if (has_word(c.low, p) || loosely_said(c.low, p)) c.unoffered = &e;
      }
    }
    c.amounts = read_amounts(c.low);
    c.spans = read_spans(c.low);
    static const Pattern target("target regex",
                                R"(\b(?:(?:the|both|all(?: the)?|these|those|this|that|my|our)\s+)(?:(?:first|second|third|fourth|fifth|last|final|\d+(?:st|nd|rd|th)|two|new|end|other)\s+)?(?:\w+\s+)?(?:clips?|videos?|titles?|text|pictures?|images?|photos?|logo|music|song|audio|sound|voice|track|piece|part|half|one)\b|\bit\b)");
    // Keeps the words as said, without looking them up in a scene. A bare "it" counts as well, and
    // agent_plan_request takes any target as a sign that an edit is asked for.
    for (const Match& m : target.all_matches(c.low)) c.targets.emplace_back(m.text());
    static const Pattern quote("clause quote regex", R"(["“”„«»]([^"“”„«»]+)["“”„«»])");
    // Read from the text as typed, not from the lowered and mended copy, so a title keeps its
    // capitals and spelling.
    for (const Match& m : quote.all_matches(c.text)) c.quoted.emplace_back(*m.group(1));
    // A clause that names only what to act on takes the action of the clause before it.
    const auto first = tokens_of(c.low);
    const bool own_verb = !first.empty() && general_verb(std::string_view(c.low).substr(first[0].begin, first[0].end - first[0].begin));
    // "mute the first clip and the second clip" leaves "the second clip" without an action. The
    // head of the clause before, "mute", is put in front to give "mute the second clip". As the
    // result carries the action too, a third target can take it from the second.
    if (!c.action && !c.unoffered && !own_verb && !rec.clauses.empty() && rec.clauses.back().action) {
      const Clause& prev = rec.clauses.back();
      const std::string head = action_prefix(prev.low);
      if (!head.empty()) {
        c.low = head + " " + c.low;
        c.text = head + " " + c.text;
        c.action = prev.action;
        c.action_word = prev.action_word;
        c.inherited = true;
        // The words put in front shift the text, so the earlier offsets no longer fit and both
        // lists are read again.
        c.amounts = read_amounts(c.low);
        c.spans = read_spans(c.low);
      }
    }
    rec.clauses.push_back(std::move(c));
  }
  // Joins the final wording of the clauses, borrowed heads included, so this differs from the
  // message as typed.
  for (const Clause& c : rec.clauses) rec.low += (rec.low.empty() ? "" : " ; ") + c.low;
  return rec;
}

}  // namespace agent_planner
