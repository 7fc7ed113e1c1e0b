#pragma once
// One reading of a request: lower-cased once, the numbers said in words written as digits, the
// words read through the vocabulary (synonyms and slips as the words the rules know), cut into
// clauses, and for each clause what it asks (its action), on what, by or to how much, over which
// span, where, and the text it quotes. Every planning rule reads this record.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent-planner/vocabulary.h"

namespace agent_planner {

// A value with its unit: "s" (seconds, timecodes included), "%" (as a fraction: 0.2), "db",
// "x" (a factor), "deg", "times" (a count), "parts", or "" for a bare number.
struct Amount {
  double value = 0;
  std::string unit;
  bool by = false;  // "by 20%": a change
  bool to = false;  // "to 20%": the value
  std::size_t begin = 0, end = 0;  // where it stands in the clause's text
};

struct Span {
  enum class Kind { First, Last, Before, After, Between, For, EqualParts };
  Kind kind = Kind::First;
  double a = 0, b = 0;  // seconds (b only for Between); a is the count for EqualParts
};

struct Clause {
  std::string text;  // as written
  std::string low;   // as read: lower-case, numbers as digits, the vocabulary's words
  const VocabEntry* action = nullptr;  // the first action or property word's row
  std::string action_word;             // that word as read
  bool inherited = false;              // the action is the clause's before ("delete the logo and the title")
  std::vector<std::string> targets;    // what the words name ("the second clip", "the music")
  std::vector<Amount> amounts;
  std::vector<Span> spans;
  std::vector<std::string> places;  // direction and place words ("left", "top", "start", "end")
  std::vector<std::string> quoted;
  const VocabEntry* unoffered = nullptr;  // a thing the editor does not do, asked for
  // "the second clip is too long": says what is wrong and names the element; the clause after
  // it, when there is one, says what to do ("cut it down to 5 seconds").
  bool complaint = false;
};

struct RequestRecord {
  std::string low;  // the whole request as read
  std::vector<Clause> clauses;
};

// The lower-cased words with the numbers said in words as digits: "one and a half seconds"
// gives "1.5 seconds", "half a second" "0.5 seconds", "a couple of seconds" "2 seconds".
std::string spell_numbers(std::string low);
// Each word as the vocabulary reads it.
std::string read_words(const Lexicon& lex, std::string_view low);
// The amounts and spans of lower-case words as read.
std::vector<Amount> read_amounts(std::string_view low);
std::vector<Span> read_spans(std::string_view low);

// Ways of saying an edit without its verb, said again with it: "I don't want the logo anymore"
// is "delete the logo", "the music is too loud" "make the music quieter". Sets complaint for the
// second kind.
std::string said_plainly(std::string low, bool* complaint = nullptr);

RequestRecord read_request(std::string_view message, const Lexicon& lex = lexicon());

}  // namespace agent_planner
