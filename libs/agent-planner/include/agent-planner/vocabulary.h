#pragma once
// The editor's actions and properties with the words people use for them: one table, the one
// place a new action or word is added. Each row keeps the words the planning rules read as they
// are, the other words that mean the same (read as the row's canonical word), and seed words
// whose synonyms in the lexical database (WordNet, read once at start) are read as the row too.
// A word that is no English word and lies one or two typing slips from a vocabulary word is read
// as that word.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace agent_planner {

enum class EntryKind : unsigned char {
  Action,     // an edit: a command or a job of the editor
  Property,   // a property of an element the edits set (volume, opacity, font size, ...)
  Noun,       // what the edits act on and the units of their amounts
  Unoffered,  // something people ask for that the editor does not do
};

struct VocabEntry {
  std::string_view id;
  EntryKind kind = EntryKind::Action;
  std::string_view tool;       // the editor's tool it plans, where one tool does it
  std::string_view canonical;  // the word the rules read for it
  std::vector<std::string_view> words;     // read as they are
  std::vector<std::string_view> synonyms;  // read as the canonical word
  std::vector<std::string_view> seeds;     // WordNet: "verb:trim", "adj:quiet", "noun:clip"
  std::vector<std::string_view> phrases;   // Unoffered: the phrases that ask for it
  std::string_view answer;                 // Unoffered: the sentence, with what the editor offers near
};

const std::vector<VocabEntry>& vocabulary();

// The table read into lookups.
struct Lexicon {
  std::unordered_map<std::string, const VocabEntry*> kept;      // a row's words and canonical word
  std::unordered_map<std::string, const VocabEntry*> synonyms;  // its other words, WordNet's among them
  std::unordered_set<std::string> english;                      // the database's words, never taken for slips
  std::vector<std::string> spellings;  // what a slip is measured against: kept words and synonyms
  std::size_t wordnet_synonyms = 0;    // how many synonyms came from the database
  bool wordnet = false;                // whether the database was found
};

// The lexicon of the table, with WordNet read from the given folder (no synonyms or English
// words from it when the folder holds no database).
Lexicon build_lexicon(const std::filesystem::path& wordnet_dir);
// Built once, from /usr/share/wordnet (VORNELO_WORDNET_DIR when set).
const Lexicon& lexicon();

// A word as the rules read it: the canonical word of a synonym, the vocabulary word a slip is
// near, or the word itself. `entry` is set to the row the word belongs to, when any.
std::string read_word(const Lexicon& lex, std::string_view word, const VocabEntry** entry = nullptr);

// Optimal string alignment distance (an adjacent swap is one edit), or most + 1 past most.
int edit_distance(std::string_view a, std::string_view b, int most);

}  // namespace agent_planner
