// The words of a request against what the person sees. Names come first (a clip's label or file
// name), then ordinals ("the second clip", "the last title"), then groups ("both", "all the
// clips"), then kinds ("the music", "the logo"), then "this"/"it"/"the clip" for the selection;
// the selection also stands in when the words name nothing at all.

#include <algorithm>
#include <array>
#include <unordered_set>

#include "agent-planner/pattern.h"
#include "agent-planner/scene.h"

namespace agent_planner {
namespace {

bool word_byte(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c >= 0x80 || c == '_'; }

bool fits(const SceneElement& e, Want want) {
  switch (want) {
    case Want::Clip: return e.visual() || e.kind == ElementKind::Text;  // anything drawn
    case Want::Sound: return e.sound;
    case Want::Text: return e.kind == ElementKind::Text;
    case Want::Any: return true;
  }
  return false;
}


std::unordered_set<std::string_view> words_of(std::string_view lower) {
  std::unordered_set<std::string_view> out;
  std::size_t i = 0;
  while (i < lower.size()) {
    while (i < lower.size() && !word_byte(static_cast<unsigned char>(lower[i]))) ++i;
    const std::size_t b = i;
    while (i < lower.size() && word_byte(static_cast<unsigned char>(lower[i]))) ++i;
    if (i > b) out.insert(lower.substr(b, i - b));
  }
  return out;
}

std::string_view first_word(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && !word_byte(static_cast<unsigned char>(s[b]))) ++b;
  std::size_t e = b;
  while (e < s.size() && word_byte(static_cast<unsigned char>(s[e]))) ++e;
  return s.substr(b, e - b);
}

// Words that are too plain to be taken for a name when a label happens to be one of them.
bool plain_word(std::string_view w) {
  static constexpr std::array<std::string_view, 24> kPlain = {
      "the", "a", "it", "this", "that", "clip", "video", "audio", "title", "text", "image", "picture",
      "photo", "music", "sound", "track", "main", "one", "and", "to", "at", "of", "in", "on"};
  for (auto p : kPlain) {
    if (w == p) return true;
  }
  return false;
}

struct Ordinal {
  std::string_view word;
  int index;  // 0-based; -1 for last
};
constexpr Ordinal kOrdinals[] = {
    {"first", 0},  {"1st", 0},   {"second", 1}, {"2nd", 1},  {"third", 2},  {"3rd", 2},   {"fourth", 3},
    {"4th", 3},    {"fifth", 4}, {"5th", 4},    {"sixth", 5}, {"6th", 5},   {"last", -1}, {"final", -1},
    {"opening", 0}, {"closing", -1}};

enum class Pool { Clips, Titles, Pictures, Sounds, Videos };

struct Noun {
  std::string_view word;
  Pool pool;
  std::string_view said;  // how the answer names it
};
constexpr Noun kNouns[] = {
    {"clip", Pool::Clips, "clip"},        {"clips", Pool::Clips, "clip"},      {"shot", Pool::Clips, "clip"},
    {"shots", Pool::Clips, "clip"},       {"video", Pool::Videos, "video"},    {"videos", Pool::Videos, "video"},
    {"one", Pool::Clips, "clip"},         {"title", Pool::Titles, "title"},    {"titles", Pool::Titles, "title"},
    {"text", Pool::Titles, "title"},      {"caption", Pool::Titles, "title"},  {"picture", Pool::Pictures, "picture"},
    {"image", Pool::Pictures, "picture"}, {"photo", Pool::Pictures, "picture"}, {"pictures", Pool::Pictures, "picture"},
    {"audio", Pool::Sounds, "sound"},     {"song", Pool::Sounds, "song"},      {"track", Pool::Sounds, "sound"},
    {"sound", Pool::Sounds, "sound"},     {"music", Pool::Sounds, "music"},    {"element", Pool::Clips, "clip"},
};

// The pieces of a split file count as that file unless the words count pieces.
std::vector<const SceneElement*> heads(const SceneView& view, std::vector<const SceneElement*> list, bool by_file) {
  if (!by_file) return list;
  // Only an element that starts where another on its track ends can be a later piece: the
  // few that do are asked, so a long timeline is not walked once per element.
  std::unordered_set<std::string> ends;
  for (const auto& e : view.elements) ends.insert(e.track_id + "@" + std::to_string(e.end));
  std::erase_if(list, [&](const SceneElement* e) {
    return ends.contains(e->track_id + "@" + std::to_string(e->start)) && view.pieces(*e).front() != e;
  });
  return list;
}

std::vector<const SceneElement*> pool_of(const SceneView& view, Pool pool, bool by_file = true) {
  switch (pool) {
    case Pool::Clips: return heads(view, view.clips(), by_file);
    case Pool::Videos: return heads(view, view.of_kind(ElementKind::Video), by_file);
    case Pool::Titles: return view.of_kind(ElementKind::Text);
    case Pool::Pictures: return view.of_kind(ElementKind::Image);
    case Pool::Sounds: return heads(view, view.of_kind(ElementKind::Audio), by_file);
  }
  return {};
}

// Each file named stands for all its pieces.
void with_pieces(const SceneView& view, std::vector<const SceneElement*>& targets) {
  std::vector<const SceneElement*> out;
  for (const SceneElement* e : targets) {
    for (const SceneElement* p : view.pieces(*e)) {
      if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    }
  }
  targets = std::move(out);
}

std::string ordinal_text(int index) {
  static constexpr std::array<std::string_view, 6> kWords = {"first", "second", "third", "fourth", "fifth", "sixth"};
  return index >= 0 && index < 6 ? std::string(kWords[static_cast<std::size_t>(index)]) : std::to_string(index + 1) + "th";
}

// The word after offset at (skipping blanks), and where it ends.
std::string_view next_word(std::string_view lower, std::size_t at, std::size_t* end = nullptr) {
  while (at < lower.size() && !word_byte(static_cast<unsigned char>(lower[at]))) ++at;
  std::size_t e = at;
  while (e < lower.size() && word_byte(static_cast<unsigned char>(lower[e]))) ++e;
  if (end) *end = e;
  return lower.substr(at, e - at);
}

const Noun* noun_after(std::string_view lower, std::size_t at) {
  // "the second clip", "the second video clip", "the first and second clips": up to four words on.
  for (int i = 0; i < 4; ++i) {
    std::size_t e = 0;
    std::string_view w = next_word(lower, at, &e);
    if (w.empty()) return nullptr;
    for (const Noun& n : kNouns) {
      if (n.word == w) {
        // "video clip", "audio track": the second noun says the pool more exactly only for clips.
        std::size_t e2 = 0;
        std::string_view w2 = next_word(lower, e, &e2);
        if ((n.pool == Pool::Videos || n.pool == Pool::Pictures) && (w2 == "clip" || w2 == "clips")) return &n;
        if (n.pool == Pool::Sounds && (w2 == "clip" || w2 == "track" || w2 == "file")) return &n;
        return &n;
      }
    }
    bool joiner = w == "and" || w == "the" || w == "&" || w == "or";
    for (const Ordinal& o : kOrdinals) joiner = joiner || o.word == w;
    if (!joiner) return nullptr;
    at = e;
  }
  return nullptr;
}

// "the first piece", "the last part": which piece the words count to, when they do.
std::optional<int> piece_ordinal(std::string_view lower) {
  for (const Ordinal& o : kOrdinals) {
    for (std::size_t at = find_word(lower, o.word); at != std::string_view::npos; at = find_word(lower, o.word, at + o.word.size())) {
      const std::string_view w = next_word(lower, at + o.word.size());
      if (w == "piece" || w == "part" || w == "segment" || w == "section" || w == "half") return o.index;
    }
  }
  return std::nullopt;
}

void add_unique(std::vector<const SceneElement*>& out, const SceneElement* e) {
  for (auto* x : out) {
    if (x == e) return;
  }
  out.push_back(e);
}

}  // namespace

std::string_view stem_of(std::string_view label) {
  const std::size_t dot = label.rfind('.');
  if (dot != std::string_view::npos && dot > 0 && label.size() - dot <= 5) return label.substr(0, dot);
  return label;
}

std::size_t find_word(std::string_view lower, std::string_view word, std::size_t from) {
  if (word.empty()) return std::string_view::npos;
  for (std::size_t at = lower.find(word, from); at != std::string_view::npos; at = lower.find(word, at + 1)) {
    const bool left = at == 0 || !word_byte(static_cast<unsigned char>(lower[at - 1])) ||
                      !word_byte(static_cast<unsigned char>(word.front()));
    const std::size_t end = at + word.size();
    const bool right = end >= lower.size() || !word_byte(static_cast<unsigned char>(lower[end])) ||
                       !word_byte(static_cast<unsigned char>(word.back()));
    if (left && right) return at;
  }
  return std::string_view::npos;
}

bool has_word(std::string_view lower, std::string_view word) { return find_word(lower, word) != std::string_view::npos; }

namespace {
Resolved resolve_said(std::string_view lower, const SceneView& view, Want want, std::optional<SceneTicks> at);
}  // namespace

// "mute all the clips but keep the music", "everything except the title": what the words after
// "but", "except" or "apart from" name is left out of what the words before them name.
Resolved resolve_targets(std::string_view lower, const SceneView& view, Want want, std::optional<SceneTicks> at) {
  static const Pattern except("except regex",
                              R"(\s*,?\s*\b(?:but\s+(?:keep|leave|not|without|spare)|except(?:\s+for)?|apart\s+from|other\s+than|excluding|save\s+for)\b\s*(.*)$)");
  if (auto m = except.first_match(lower); m && m->begin > 0) {
    Resolved r = resolve_said(lower.substr(0, m->begin), view, want, at);
    const Resolved left_out = resolve_said(*m->group(1), view, Want::Any, at);
    if (left_out.named) {
      std::vector<const SceneElement*> kept;
      for (auto* e : r.targets) {
        const bool out = std::any_of(left_out.targets.begin(), left_out.targets.end(),
                                     [&](auto* x) { return view.pieces(*x).front() == view.pieces(*e).front(); });
        if (!out) kept.push_back(e);
      }
      r.targets = std::move(kept);
      if (r.targets.empty() && r.missing.empty()) r.missing = "nothing is left once what the words leave out is taken away";
    }
    return r;
  }
  return resolve_said(lower, view, want, at);
}

namespace {
Resolved resolve_said(std::string_view lower, const SceneView& view, Want want, std::optional<SceneTicks> at) {
  Resolved r;
  const auto words = words_of(lower);
  // "the first piece" counts pieces; "into 3 parts" says how to cut, not what.
  const bool by_file = !(words.contains("piece") || words.contains("part") || words.contains("segment") ||
                         words.contains("section"));

  // 1. Names: a label (or its file name without the extension) standing whole in the words.
  for (const auto& e : view.elements) {
    if (e.label_lower.empty()) continue;
    const std::string_view stem = stem_of(e.label_lower);
    const std::string_view head = first_word(stem);
    if (head.empty() || !words.contains(head)) continue;
    if (stem == head && plain_word(stem)) continue;
    if (has_word(lower, e.label_lower) || (stem.size() >= 2 && has_word(lower, stem))) add_unique(r.targets, &e);
  }
  // A label's first word alone ("beach" for "beach day.mp4", "moving" for "moving (stabilised)"),
  // when no whole label stands in the words.
  if (r.targets.empty()) {
    for (const auto& e : view.elements) {
      const std::string_view head = first_word(stem_of(e.label_lower));
      if (head.size() >= 3 && !plain_word(head) && words.contains(head)) add_unique(r.targets, &e);
    }
  }
  // "clip2" / "clip 2" / "clip #2" name the second clip when no label says so; a number with a
  // unit after it is an amount ("loop the clip 3 times", "make the video 6 seconds long").
  if (r.targets.empty()) {
    static const Pattern numbered(
        "numbered clip regex",
        R"(\b(clip|video|title|shot)\s*(?:#|no\.?\s*|number\s+)?(\d{1,4})\b(?!\s*(?:[.,]\d|%|(?:times|x|milliseconds?|ms|seconds?|secs?|s|minutes?|mins?|m|percent|per cent|degrees?|deg)\b)))");
    for (const Match& m : numbered.all_matches(lower)) {
      const std::string_view noun = *m.group(1);
      const int n = std::stoi(std::string(*m.group(2)));
      const Pool pool = noun == "title" ? Pool::Titles : Pool::Clips;
      const auto list = pool_of(view, pool, by_file);
      if (n >= 1 && static_cast<std::size_t>(n) <= list.size()) add_unique(r.targets, list[static_cast<std::size_t>(n) - 1]);
      else {
        r.missing = "there is no " + std::string(noun) + " " + std::to_string(n);
        return r;
      }
    }
  }
  // A name of an element the action cannot take ("make the title red" beside a clip called
  // red.png) is a word of the request, not the name of its target.
  std::erase_if(r.targets, [&](const SceneElement* e) { return !fits(*e, want); });
  if (!r.targets.empty()) {
    if (by_file) with_pieces(view, r.targets);
    // "the first piece of the beach clip": the pieces of the file named, counted.
    if (!by_file && r.targets.size() > 1) {
      if (auto i = piece_ordinal(lower)) {
        std::vector<const SceneElement*> ps = r.targets;
        std::stable_sort(ps.begin(), ps.end(), [](auto* a, auto* b) { return a->start < b->start; });
        const bool one_file = std::all_of(ps.begin(), ps.end(), [&](auto* e) { return view.pieces(*e).front() == view.pieces(*ps.front()).front(); });
        const int k = *i < 0 ? static_cast<int>(ps.size()) - 1 : *i;
        if (one_file && k >= 0 && static_cast<std::size_t>(k) < ps.size()) r.targets = {ps[static_cast<std::size_t>(k)]};
      }
    }
    r.named = true;
    return r;
  }

  // 2. Ordinals with the noun they count.
  for (const Ordinal& o : kOrdinals) {
    for (std::size_t at = find_word(lower, o.word); at != std::string_view::npos;
         at = find_word(lower, o.word, at + o.word.size())) {
      const Noun* noun = noun_after(lower, at + o.word.size());
      if (!noun) continue;
      Pool pool = noun->pool;
      if (noun->word == "one" && want == Want::Text) pool = Pool::Titles;
      if (noun->word == "one" && want == Want::Sound && view.clips().empty()) pool = Pool::Sounds;
      auto list = pool_of(view, pool, by_file);
      // "the last clip" is the last one of the main track when it has any.
      if (o.index < 0 && pool == Pool::Clips) {
        std::vector<const SceneElement*> main;
        for (auto* e : list) {
          if (e->track_kind == "main") main.push_back(e);
        }
        if (!main.empty()) list = std::move(main);
      }
      const int i = o.index < 0 ? static_cast<int>(list.size()) - 1 : o.index;
      if (i < 0 || static_cast<std::size_t>(i) >= list.size()) {
        r.missing = "there is no " + (o.index < 0 ? std::string("") : ordinal_text(o.index) + " ") + std::string(noun->said);
        if (o.index < 0) r.missing = "there is no " + std::string(noun->said);
        return r;
      }
      add_unique(r.targets, list[static_cast<std::size_t>(i)]);
    }
  }
  if (!r.targets.empty()) {
    // Timeline order, whatever order the words gave them in.
    std::stable_sort(r.targets.begin(), r.targets.end(), [](auto* a, auto* b) { return a->start < b->start; });
    if (by_file) with_pieces(view, r.targets);
    r.named = true;
    return r;
  }

  // 3. Groups: both, the two clips, all of them.
  static const Pattern every_clip("every clip regex",
                                  R"(\b(?:all|every|each)\s+(?:of\s+)?(?:the\s+|my\s+|our\s+)?(?:video\s+)?(?:clips?|videos?|shots?)\b)");
  const bool every_clip_said = every_clip.first_match(lower).has_value();
  const bool all = every_clip_said ||
                   contains_any(lower, {"all of them", "everything", "whole video", "entire video", "whole thing", "whole project",
                                        "entire project"});
  const bool both = has_word(lower, "both") || contains_any(lower, {"two clips", "the two", "these two", "those two"}) ||
                    has_word(lower, "them");
  if (all || both) {
    std::vector<const SceneElement*> list;
    if (want == Want::Sound) {
      // "mute all the clips" is the clips' sound, not the music's; "everything" is every sound.
      for (const auto& e : view.elements) {
        if (e.sound && (!every_clip_said || e.visual())) list.push_back(&e);
      }
    } else if (want == Want::Text) {
      list = view.of_kind(ElementKind::Text);
    } else {
      list = all ? view.clips() : heads(view, view.clips(), by_file);
    }
    if (both && !all) {
      // Two of the main track when it has two or more: the clips side by side.
      std::vector<const SceneElement*> main;
      for (auto* e : list) {
        if (e->track_kind == "main") main.push_back(e);
      }
      if (main.size() >= 2) list = std::move(main);
      if (list.size() < 2) {
        r.missing = list.empty() ? "there are no clips" : "there is only one clip";
        return r;
      }
      if (list.size() > 2) {
        // With more than two, "both" means the selected clip and the one after it.
        const SceneElement* s = view.selected();
        std::size_t i = 0;
        for (std::size_t k = 0; s && k < list.size(); ++k) {
          if (list[k] == s) i = k;
        }
        if (i + 1 >= list.size()) i = list.size() - 2;
        list = {list[i], list[i + 1]};
      }
    }
    if (!list.empty()) {
      r.targets = std::move(list);
      if (by_file) with_pieces(view, r.targets);
      r.named = true;
      return r;
    }
  }

  // 4. Kinds: the music, the title, the logo.
  struct KindWord {
    std::string_view word;
    Pool pool;
    std::string_view prefer;  // a label word that picks one of several
    std::string_view said;
  };
  static constexpr KindWord kKinds[] = {
      {"music", Pool::Sounds, "music", "music"},       {"song", Pool::Sounds, "song", "song"},
      {"soundtrack", Pool::Sounds, "music", "music"},  {"audio track", Pool::Sounds, "", "sound"},
      {"the audio", Pool::Sounds, "", "sound"},        {"voiceover", Pool::Sounds, "voice", "voice-over"},
      {"narration", Pool::Sounds, "voice", "narration"}, {"title", Pool::Titles, "", "title"},
      {"the text", Pool::Titles, "", "title"},         {"caption", Pool::Titles, "", "title"},
      {"heading", Pool::Titles, "", "title"},          {"logo", Pool::Pictures, "logo", "logo"},
      {"picture", Pool::Pictures, "", "picture"},      {"image", Pool::Pictures, "", "picture"},
      {"photo", Pool::Pictures, "", "picture"},        {"watermark", Pool::Pictures, "logo", "logo"},
  };
  for (const KindWord& k : kKinds) {
    // "the titles", "all the pictures": every one of the kind ("captions" are the speech's, asked of a sound).
    const bool plural = k.word.find(' ') == std::string_view::npos && k.word != "caption" &&
                        has_word(lower, std::string(k.word) + "s");
    if (!(k.word.find(' ') != std::string_view::npos ? contains(lower, k.word) : has_word(lower, k.word) || plural)) continue;
    const auto list = pool_of(view, k.pool);
    if (list.empty()) {
      r.missing = "there is no " + std::string(k.said);
      return r;
    }
    if (plural) {
      r.targets = list;
      r.named = true;
      return r;
    }
    const SceneElement* pick = nullptr;
    if (const SceneElement* s = view.selected()) {
      for (auto* e : list) {
        if (e == s) pick = e;
      }
    }
    if (!pick && !k.prefer.empty()) {
      for (auto* e : list) {
        if (!pick && contains(e->label_lower, k.prefer)) pick = e;
      }
    }
    if (!pick) pick = list.front();
    r.targets = {pick};
    r.named = true;
    return r;
  }

  // 5. The selection, for "this", "it", "the clip" and for words that name nothing.
  const SceneElement* s = view.selected();
  if (s && fits(*s, want)) {
    r.targets = {s};
    return r;
  }
  // Nothing selected that fits: the one element of the kind, or the clip under the playhead.
  std::vector<const SceneElement*> fitting;
  for (const auto& e : view.elements) {
    if (fits(e, want)) fitting.push_back(&e);
  }
  if (fitting.size() == 1) {
    r.targets = fitting;
    return r;
  }
  // What the picture is made of at that time: the main track's clip before what lies over it.
  const SceneTicks when = at.value_or(view.playhead);
  for (int main_first = 1; main_first >= 0; --main_first) {
    for (auto* e : fitting) {
      if ((e->visual() || (want == Want::Sound && e->sound)) && (main_first == 0 || e->track_kind == "main") &&
          when >= e->start && when < e->end) {
        r.targets = {e};
        return r;
      }
    }
  }
  if (fitting.empty()) {
    r.missing = want == Want::Text    ? "there is no title"
                : want == Want::Sound ? "nothing on the timeline plays sound"
                                      : "there is no clip on the timeline";
  } else {
    r.missing = "which clip it is";
  }
  return r;
}

}  // namespace

}  // namespace agent_planner
