// The vocabulary of the editor's own actions, and the lexicon read from it and from WordNet.
//
// WordNet's senses are ordered by how often each is meant, so only a seed's first senses give
// synonyms: later ones stray ("cut" as a snub). A synonym that two rows would claim means neither
// and is dropped; a word a row reads as it is never becomes another row's synonym.

#include "agent-planner/vocabulary.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace agent_planner {

// The table is built on the first call and lives until the program ends. Lexicons keep pointers to
// its rows rather than copies, so the rows must stay where they are once built.
const std::vector<VocabEntry>& vocabulary() {
  using K = EntryKind;
  // The first list of a row holds words kept as the user wrote them, the second holds synonyms
  // that are replaced by the row's canonical word, and the third holds seeds looked up in WordNet.
  // Row order matters: a word listed in two rows belongs to the earlier one, so "clip" is read by
  // the trim row and not by the nouns row.
  static const std::vector<VocabEntry> table = {
      // History and the playhead.
      {"undo", K::Action, "undo", "undo", {"undo", "revert"}, {}, {}, {}, {}},
      {"redo", K::Action, "redo", "redo", {"redo"}, {}, {}, {}, {}},
      {"seek", K::Action, "seek_to", "jump", {"jump", "seek", "skip", "playhead", "scrub", "rewind"}, {"hop"}, {}, {}, {}},
      // Cutting.
      {"split", K::Action, "split_clip", "split", {"split", "slice", "divide", "halve"}, {"bisect", "splice"}, {"verb:split"}, {}, {}},
      {"trim", K::Action, "trim_clip", "trim",
       {"trim", "cut", "shorten", "chop", "shave", "lop", "clip", "keep", "snip"},
       {"prune", "truncate", "pare", "dock", "crop-out"},
       {"verb:trim", "verb:shorten"}, {}, {}},
      {"delete", K::Action, "delete_element", "delete",
       {"delete", "remove", "erase", "drop", "rid", "lose", "ditch", "trash", "scrap", "kill"},
       {"eliminate", "discard", "axe", "nuke", "purge", "expunge", "omit", "toss", "bin", "junk", "dump"},
       {"verb:delete", "verb:remove", "verb:discard"}, {}, {}},
      {"move", K::Action, "move_element", "move",
       {"move", "put", "place", "shift", "drag", "push", "slide", "position", "stick", "align"},
       {"nudge", "shove", "budge", "reposition", "relocate", "bump", "scoot", "transfer"},
       {"verb:move", "verb:relocate"}, {}, {}},
      {"duplicate", K::Action, "duplicate_element", "duplicate", {"duplicate", "copy", "clone"}, {"replicate"},
       {"verb:duplicate"}, {}, {}},
      {"reorder", K::Action, "move_element", "swap", {"swap", "switch", "exchange", "interchange", "reorder", "rearrange"},
       {"transpose"}, {}, {}, {}},
      {"showing", K::Action, "move_element", "show", {"show", "hide", "appear", "disappear", "visible", "invisible", "display"},
       {"reveal", "conceal"}, {}, {}, {}},
      {"sync", K::Action, "sync_by_audio", "sync", {"sync", "synchronise", "synchronize", "synch"}, {"synchronization", "synchronisation"},
       {}, {}, {}},
      {"gap", K::Action, "close_gap", "gap", {"gap", "gaps", "holes"}, {"hole"}, {}, {}, {}},
      {"detach", K::Action, "detach_audio", "detach", {"detach", "separate", "unlink", "extract"}, {"disconnect", "decouple"},
       {"verb:detach"}, {}, {}},
      // Time.
      // A word that says which way ("decelerate", "colder", "tinier") is kept as it is: read as the
      // row's canonical word it would lose its direction.
      {"speed", K::Property, "change_speed", "speed", {"speed", "faster", "slower", "slow", "timelapse", "decelerate"},
       {"accelerate", "hasten", "quicken", "quicker", "speedier", "pace"}, {"verb:accelerate"}, {}, {}},
      {"reverse", K::Action, "reverse_clip", "reverse", {"reverse", "reversed", "backwards", "backward"},
       {"reversal", "rearward", "rearwards", "inverse"}, {}, {}, {}},
      {"freeze", K::Action, "freeze_frame", "freeze", {"freeze", "still"}, {}, {}, {}, {}},
      {"loop", K::Action, "loop_clip", "loop", {"loop", "loops", "repeat", "looping"}, {"cycle", "replay"}, {}, {}, {}},
      // Sound.
      {"mute", K::Action, "set_volume", "mute", {"mute", "unmute", "silence", "silent"}, {"muffle", "hush"}, {}, {}, {}},
      {"louder", K::Property, "set_volume", "louder", {"louder", "boost", "crank"}, {"amplify", "loudly", "noisier"},
       {"verb:amplify"}, {}, {}},
      {"quieter", K::Property, "set_volume", "quieter", {"quieter", "softer", "lower", "reduce", "decrease"}, {"fainter", "gentler"}, {}, {}, {}},
      {"volume", K::Property, "set_volume", "volume", {"volume", "gain", "loud", "db", "decibels"}, {"loudness", "decibel", "level"},
       {"noun:volume"}, {}, {}},
      {"pan", K::Property, "set_pan", "pan", {"pan", "speaker", "channel", "stereo"}, {"panning"}, {}, {}, {}},
      {"sound_effect", K::Action, "apply_audio_effect", "reverb",
       {"reverb", "echo", "noise", "denoise", "normalize", "normalise", "hiss", "hum", "chorus", "flanger", "phaser",
        "tremolo", "distortion"},
       {}, {}, {}, {}},
      {"silence", K::Action, "remove_silence", "silences", {"silences", "pauses", "filler"}, {}, {}, {}, {}},
      // Fades and transitions.
      {"fade", K::Action, "fade_in", "fade", {"fade", "fades", "fading", "faded"}, {}, {}, {}, {}},
      {"transition", K::Action, "apply_transition", "transition",
       {"transition", "transitions", "crossfade", "dissolve", "wipe", "dip"}, {"segue", "crossfades", "dissolves"}, {}, {}, {}},
      // The picture.
      {"brighter", K::Property, "adjust_brightness", "brighter", {"brighter", "brighten", "lighter", "lighten", "brightness",
       "exposure"}, {"illuminate", "lit", "bright"}, {"verb:brighten"}, {}, {}},
      {"darker", K::Property, "adjust_brightness", "darker", {"darker", "darken", "dimmer"}, {"dim", "dimmed", "gloomier",
       "dark"}, {"verb:darken"}, {}, {}},
      {"contrast", K::Property, "adjust_contrast", "contrast", {"contrast", "contrasty"}, {}, {}, {}, {}},
      {"saturation", K::Property, "adjust_saturation", "saturation",
       {"saturation", "saturate", "saturated", "desaturate", "vibrant", "vivid", "colorful", "colourful", "punchier"},
       {"colourfulness", "colorfulness", "saturations"}, {"noun:saturation"}, {}, {}},
      {"look", K::Action, "apply_filter", "vintage",
       {"sepia", "vignette", "sharpen", "sharper", "invert", "negative", "blur", "blurry", "vintage", "retro", "noir",
        "cinematic", "grayscale", "greyscale", "monochrome"},
       {"blurred", "fuzzy", "unfocused", "sharpened", "crisper"}, {}, {}, {}},
      {"warmth", K::Property, "apply_filter", "warm", {"warm", "warmer", "warmth", "cool", "cooler", "temperature", "colder",
       "chillier", "cold"},
       {"hotter", "toastier"}, {}, {}, {}},
      {"scale", K::Property, "set_scale", "scale",
       {"bigger", "larger", "enlarge", "smaller", "shrink", "scale", "size", "zoom", "tiny", "huge", "magnify", "tinier",
        "littler", "miniaturize"},
       {"greater", "resize", "rescale"}, {"verb:enlarge", "verb:shrink"},
       {}, {}},
      {"rotate", K::Property, "set_rotation", "rotate", {"rotate", "rotation", "tilt", "spin", "degrees", "clockwise"},
       {"revolve", "twist", "swivel", "pivot"}, {"verb:rotate"}, {}, {}},
      {"flip", K::Action, "set_flip_horizontal", "flip", {"flip", "flipped", "mirror", "mirrored"}, {"flop"}, {}, {}, {}},
      {"opacity", K::Property, "set_opacity", "opacity", {"opacity", "transparent", "translucent", "opaque", "transparency"},
       {"seethrough"}, {"noun:opacity"}, {}, {}},
      {"place", K::Property, "set_position", "corner",
       {"top", "bottom", "left", "right", "centre", "center", "middle", "corner", "upper", "up", "down"}, {"centred", "centered"},
       {}, {}, {}},
      // Titles.
      {"title", K::Noun, "add_text", "title", {"title", "titles", "text", "caption", "heading", "words", "font", "bold", "say",
       "says", "saying", "read", "reads"}, {"headline", "label", "typeface", "caption"}, {"noun:title"}, {}, {}},
      {"captions", K::Action, "auto_caption", "captions", {"captions", "subtitles", "transcribe", "subtitle"}, {}, {}, {}, {}},
      // Delivering.
      {"export", K::Action, "export_video", "export", {"export", "render", "save", "download", "output", "encode"},
       {"deliver", "publish"}, {"verb:export"}, {}, {}},
      {"aspect", K::Property, "set_aspect_ratio", "aspect", {"aspect", "ratio", "vertical", "portrait", "square", "widescreen",
       "landscape"}, {}, {}, {}, {}},
      {"marker", K::Action, "add_marker", "marker", {"marker", "markers", "bookmark", "chapter"}, {}, {}, {}, {}},
      // What the edits act on, and the units of their amounts.
      {"nouns", K::Noun, "", "",
       {"clip", "clips", "video", "videos", "shot", "shots", "picture", "image", "photo", "logo", "music", "song", "audio",
        "sound", "voice", "track", "piece", "part", "half", "everything", "timeline", "project", "watermark", "soundtrack",
        "narration", "voiceover", "seconds", "second", "minutes", "percent", "times", "start", "beginning", "end",
        "between", "first", "last", "third", "equal", "parts", "pieces", "after", "before", "every", "both", "whole",
        "make", "add", "apply", "give", "turn", "change", "set", "double", "triple", "twice", "quadruple",
        // Colours the looks and titles are said in, so a slip in one ("whte") is read as it.
        "black", "white", "red", "green", "blue", "yellow", "orange", "purple", "pink", "colour", "color"},
       {"film", "footage", "movie", "tune", "vid", "pic"}, {}, {}, {}},
      // What people ask for that the editor does not do: one sentence each, with what it does offer near.
      {"ducking", K::Unoffered, "", "", {"duck", "ducking", "autoduck", "sidechain"}, {}, {},
       {"duck", "ducking", "auto-duck", "autoduck", "sidechain"},
       "The editor has no automatic ducking; it can set the music's volume (\u201cturn the music down by 50%\u201d) or fade "
       "it in and out."},
      {"subtitle_file", K::Unoffered, "", "", {"srt", "vtt"}, {}, {},
       {"srt", "vtt", "subtitle file", "subtitles file", "export subtitles", "export the subtitles", "export captions",
        "export the captions", "save the subtitles", "save subtitles"},
       "The editor cannot write a subtitle file; it can caption the speech as titles on the timeline (\u201cadd captions\u201d)."},
      {"face_tracking", K::Unoffered, "", "", {}, {}, {},
       {"track the face", "track her face", "track his face", "face tracking", "track faces", "follow the face",
        "follow his face", "follow her face", "track the person", "follow the person", "motion track", "motion tracking"},
       "The editor has no face or motion tracking; it can place, scale or blur a clip as a whole."},
      {"upscale", K::Unoffered, "", "", {"upscale", "upscaling", "upres"}, {}, {},
       {"upscale", "upscaling", "upres", "super resolution", "higher resolution", "enhance the resolution"},
       "Upscaling a clip needs its on-device model, which the assistant cannot run from here; once the model is installed "
       "(Models\u2026) the media panel's Upscale does it."},
      {"script_writing", K::Unoffered, "", "", {}, {}, {},
       {"write a script", "write me a script", "write the script", "write a voiceover script", "write a narration",
        "draft a script", "script for a", "write a story"},
       "Writing a script needs the on-device text model, which is not installed (Models\u2026)."},
      {"music_generation", K::Unoffered, "", "", {}, {}, {},
       {"generate music", "generate some music", "generate a song", "compose music", "compose a song", "compose some music",
        "make some music", "make music", "create music", "create a song", "write a song", "generate a soundtrack",
        "make a soundtrack", "create a soundtrack", "compose a soundtrack"},
       "Making music needs the on-device music model, which is not installed (Models\u2026); the editor can place a music "
       "file you have on the audio track."},
      {"sound_effects", K::Unoffered, "", "", {"sfx"}, {}, {},
       {"sound effect", "sound effects", "sfx", "whoosh", "explosion sound", "laugh track", "applause sound"},
       "This editor has no sound-effects library; import a sound file and place it on an audio track instead."},
      {"crop", K::Unoffered, "", "", {"crop", "cropped", "cropping"}, {}, {}, {"crop", "cropped", "cropping"},
       "The renderer has no crop for a clip; scale and position can fill the picture with it, or a mask can frame it."},
  };
  return table;
}

namespace {

// The words of WordNet's first senses of a seed ("verb:trim"): the synonyms it gives.
constexpr int kSensesRead = 2;

// Any part of speech other than these three is taken as a noun, a misspelt one included, so a typo
// in a seed shows up as missing synonyms and not as an error.
std::string file_of(std::string_view pos) {
  if (pos == "verb") return "verb";
  if (pos == "adj") return "adj";
  if (pos == "adv") return "adv";
  return "noun";
}

// The line of an index file that starts with lemma (the files are sorted by lemma, the licence
// lines before them starting with blanks).
std::string index_line(std::ifstream& in, std::string_view lemma) {
  // An earlier read may have left the stream at its end or in a failed state, and a seek on a
  // failed stream does nothing.
  in.clear();
  in.seekg(0, std::ios::end);
  std::streamoff lo = 0, hi = in.tellg();
  std::string line;
  // Binary search on byte offsets: each probe reads the first whole line after it.
  while (hi - lo > 1) {
    // Throughout the search, the first whole line after lo sorts before the lemma (or lo is still
    // 0), and the first whole line after hi sorts at or after it, or does not exist.
    const std::streamoff mid = lo + (hi - lo) / 2;
    in.clear();
    in.seekg(mid);
    // The probe usually lands inside a line, so the rest of that line is thrown away and the next
    // one is compared.
    std::getline(in, line);
    // No whole line follows the probe, so there is nothing to compare and the search goes on in
    // the earlier bytes.
    if (!std::getline(in, line)) {
      hi = mid;
      continue;
    }
    // Licence lines come before every lemma, so they count as smaller and push the search forward.
    if (line.empty() || line[0] == ' ') {
      lo = mid;
      continue;
    }
    // Only the first field is compared. Comparing the whole line would let the text after the
    // lemma affect the order.
    const std::string_view head = std::string_view(line).substr(0, line.find(' '));
    if (head < lemma) lo = mid;
    else hi = mid;
  }
  in.clear();
  in.seekg(lo);
  // At offset 0 the line is whole and may be the one wanted, so nothing is skipped there. Anywhere
  // else the rest of a cut line goes first.
  if (lo > 0) std::getline(in, line);
  // The first line read here can still be the one just below the lemma, with the match right
  // behind it, so a few lines are tried. The blank added to the lemma keeps "cut" from matching
  // "cutaway".
  for (int i = 0; i < 4 && std::getline(in, line); ++i) {
    if (line.rfind(std::string(lemma) + " ", 0) == 0) return line;
  }
  return {};
}

// Looks the lemma up in the index file, follows its first sense offsets into the data file and
// collects the words found there. A seed without a colon, a file that does not open or an unknown
// lemma gives an empty list, so the caller needs no error handling. The list may hold a word twice
// when two senses share it.
std::vector<std::string> synonyms_of(const std::filesystem::path& dir, std::string_view seed) {
  const std::size_t colon = seed.find(':');
  if (colon == std::string_view::npos) return {};
  const std::string pos = file_of(seed.substr(0, colon));
  const std::string lemma(seed.substr(colon + 1));
  // Both files are opened as binary because the searches and the stored offsets count raw bytes,
  // which newline translation would shift.
  std::ifstream index(dir / ("index." + pos), std::ios::binary);
  std::ifstream data(dir / ("data." + pos), std::ios::binary);
  if (!index || !data) return {};
  const std::string line = index_line(index, lemma);
  if (line.empty()) return {};
  // lemma pos synset_cnt p_cnt [ptr...] sense_cnt tagsense_cnt offsets...
  std::istringstream fields(line);
  std::string w, p;
  int synsets = 0, pointers = 0;
  fields >> w >> p >> synsets >> pointers;
  // The number of pointer symbols varies from line to line, so they are read past one by one. With
  // 3 pointers, three fields go here and the two counts after them go next, which leaves the
  // stream at the first offset.
  for (int i = 0; i < pointers; ++i) fields >> w;
  fields >> w >> w;
  std::vector<std::string> out;
  for (int i = 0; i < synsets && i < kSensesRead; ++i) {
    long offset = 0;
    // A line with fewer offsets than it announces ends the loop, and the words gathered so far are
    // kept.
    if (!(fields >> offset)) break;
    data.clear();
    data.seekg(offset);
    std::string entry;
    std::getline(data, entry);
    // offset lex_filenum ss_type w_cnt(hex) word lex_id ...
    std::istringstream e(entry);
    std::string off, lex, type, count;
    e >> off >> lex >> type >> count;
    // The count is hexadecimal: "0a" means ten words, where a decimal reading would give 0. An
    // entry that could not be read leaves count empty, which gives 0 and skips the loop.
    const long n = std::strtol(count.c_str(), nullptr, 16);
    for (long k = 0; k < n; ++k) {
      std::string word, id;
      // Each word is followed by its id. Both have to be read even though the id is not used, or
      // the next turn would take the id for a word.
      e >> word >> id;
      // Adjectives can carry a position marker in parentheses, as in "alive(p)", which is not part
      // of the word.
      if (const std::size_t paren = word.find('('); paren != std::string::npos) word.resize(paren);
      if (word.find('_') != std::string::npos || word.find('-') != std::string::npos) continue;  // phrases are read whole elsewhere
      // The cast to unsigned char is needed because std::tolower is undefined for negative values,
      // which bytes above 127 can be where char is signed.
      std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (word != lemma) out.push_back(word);
    }
  }
  return out;
}

// Every lemma of the database's index files: the English words a slip is never taken for.
void read_english(const std::filesystem::path& dir, std::unordered_set<std::string>& out) {
  for (const char* pos : {"noun", "verb", "adj", "adv"}) {
    std::ifstream in(dir / (std::string("index.") + pos), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == ' ') continue;
      const std::size_t sp = line.find(' ');
      const std::string_view lemma = std::string_view(line).substr(0, sp);
      // Phrases are written with underscores in the index. They are left out because the set is
      // asked about single words.
      if (lemma.find('_') == std::string_view::npos) out.emplace(lemma);
    }
  }
  // The irregular forms ("went go") are English words too.
  for (const char* pos : {"noun", "verb", "adj", "adv"}) {
    // The inflected form comes first on each line and its base after it, so the text before the
    // first blank is what is added. A missing file adds nothing.
    std::ifstream in(dir / (std::string(pos) + ".exc"), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) out.emplace(line.substr(0, line.find(' ')));
  }
}

// Whether an inflected word stands on an English base: "clips", "trimmed", "quieter" (of an
// adjective), "slowly".
bool english_form(const Lexicon& lex, std::string_view w) {
  // Without WordNet the set is empty and no word counts as English, so in read_word_once only the
  // length, the function words, the letters and the distance then hold back a slip reading.
  if (lex.english.contains(std::string(w))) return true;
  auto base = [&](std::string_view stem) { return stem.size() >= 2 && lex.english.contains(std::string(stem)); };
  // At least two letters must remain before the suffix, so short words such as "is" are not taken
  // apart.
  auto ends = [&](std::string_view s) { return w.size() > s.size() + 1 && w.ends_with(s); };
  auto cut = [&](std::size_t n) { return w.substr(0, w.size() - n); };
  // Undoes the doubling of a final consonant: "trimmed" loses "ed" to give "trimm", whose last two
  // letters are equal, and "trim" is then looked up.
  auto doubled = [&](std::string_view stem) {
    return stem.size() >= 3 && stem[stem.size() - 1] == stem[stem.size() - 2] && base(stem.substr(0, stem.size() - 1));
  };
  if (ends("s") && base(cut(1))) return true;
  if (ends("es") && base(cut(2))) return true;
  // The "y" that the plural replaced is put back: "copies" gives "cop" and then "copy".
  if (ends("ies") && base(std::string(cut(3)) + "y")) return true;
  // For "ed" and "ing" the stem is tried as it is, with a final "e" ("sliced" gives "slic", then
  // "slice") and with its doubled letter removed. A word in "er" or "est" that is not itself in
  // the set is refused at once, which leaves "quiter" free to be read as a slip of "quieter".
  for (std::string_view suffix : {"ed", "ing", "er", "est"}) {
    if (!ends(suffix)) continue;
    const std::string_view stem = cut(suffix.size());
    // The comparatives stand on adjectives only: "quiter" is no form of "quit".
    if (suffix == "er" || suffix == "est") return false;
    if (base(stem) || base(std::string(stem) + "e") || doubled(stem)) return true;
  }
  if (ends("ly") && base(cut(2))) return true;
  return false;
}

// The words of the language that carry no edit: never slips, never synonyms.
bool function_word(std::string_view w) {
  // A few of these, such as "up", "down" and "db", are also vocabulary words. They still reach
  // their rows, because read_word_once looks in the kept words before it asks this function.
  static const std::unordered_set<std::string_view> kWords = {
      "the", "a", "an", "it", "its", "this", "that", "these", "those", "to", "of", "in", "on", "at", "by", "for", "from",
      "with", "and", "or", "but", "then", "also", "so", "as", "is", "be", "are", "was", "me", "my", "i", "you", "your", "we",
      "our", "can", "could", "would", "should", "will", "please", "pls", "plz", "just", "bit", "lot", "more", "less",
      "some", "all", "any", "each", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "into",
      "out", "off", "over", "under", "up", "down", "than", "too", "very", "really", "now", "here", "there", "what", "how",
      "when", "where", "which", "who", "why", "do", "does", "did", "not", "no", "yes", "ok", "okay", "hey", "hi", "thanks",
      "them", "they", "him", "her", "his", "she", "he", "about", "around", "like", "only", "both", "other", "another",
      "x", "s", "ms", "sec", "secs", "min", "mins", "db"};
  return kWords.contains(w);
}

}  // namespace

// Counts the insertions, deletions, replacements and swaps of neighbouring letters that turn a
// into b, by filling a table in which d[i][j] is the distance between the first i bytes of a and
// the first j bytes of b. Anything above most is reported as most + 1, so a caller can tell "too
// far" but not how far. It compares bytes, so a letter of several bytes can count more than once.
int edit_distance(std::string_view a, std::string_view b, int most) {
  const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
  // Each change alters the length by at most one, so the difference in length is a lower bound and
  // the table need not be built.
  if (std::abs(n - m) > most) return most + 1;
  std::vector<std::vector<int>> d(static_cast<std::size_t>(n + 1), std::vector<int>(static_cast<std::size_t>(m + 1)));
  for (int i = 0; i <= n; ++i) d[static_cast<std::size_t>(i)][0] = i;
  for (int j = 0; j <= m; ++j) d[0][static_cast<std::size_t>(j)] = j;
  for (int i = 1; i <= n; ++i) {
    int row_best = most + 1;
    for (int j = 1; j <= m; ++j) {
      const auto I = static_cast<std::size_t>(i), J = static_cast<std::size_t>(j);
      const int cost = a[I - 1] == b[J - 1] ? 0 : 1;
      // In order: drop a letter of a, add a letter of b, or replace one by the other, which is
      // free when they are equal.
      int v = std::min({d[I - 1][J] + 1, d[I][J - 1] + 1, d[I - 1][J - 1] + cost});
      // Two neighbouring letters in the wrong order cost 1 and not 2, so "tirm" is one slip from
      // "trim". The value comes from two rows and two columns back, which is why i and j must both
      // be above 1.
      if (i > 1 && j > 1 && a[I - 1] == b[J - 2] && a[I - 2] == b[J - 1]) v = std::min(v, d[I - 2][J - 2] + 1);
      d[I][J] = v;
      row_best = std::min(row_best, v);
    }
    if (row_best > most) return most + 1;
  }
  return std::min(d[static_cast<std::size_t>(n)][static_cast<std::size_t>(m)], most + 1);
}

// Fills the lexicon in order of precedence: words kept as written, then the table's own synonyms,
// then those of WordNet. Each step leaves out what an earlier one holds, so the order of the loops
// decides how a word is read. Without the database the lexicon still has the first two.
Lexicon build_lexicon(const std::filesystem::path& wordnet_dir) {
  Lexicon lex;
  std::error_code ec;
  // The error code overload returns false for a folder that cannot be examined, where the plain
  // one would throw.
  lex.wordnet = std::filesystem::exists(wordnet_dir / "index.verb", ec);
  if (lex.wordnet) read_english(wordnet_dir, lex.english);
  for (const VocabEntry& e : vocabulary()) {
    // emplace does not replace an entry, so the first row to name a word keeps it. Rows with no
    // canonical word, such as the nouns, add only their words.
    if (!e.canonical.empty()) lex.kept.emplace(e.canonical, &e);
    for (auto w : e.words) lex.kept.emplace(w, &e);
  }
  // This is a second pass because the words of all rows must be in place before any synonym is
  // tested against them. "caption", listed both ways in the title row, therefore stays a kept
  // word.
  for (const VocabEntry& e : vocabulary()) {
    for (auto w : e.synonyms) {
      if (!lex.kept.contains(std::string(w))) lex.synonyms.emplace(w, &e);
    }
  }
  // The database's synonyms: those two rows claim are dropped.
  if (lex.wordnet) {
    std::unordered_map<std::string, const VocabEntry*> found;
    std::unordered_set<std::string> contested;
    for (const VocabEntry& e : vocabulary()) {
      for (auto seed : e.seeds) {
        for (std::string& w : synonyms_of(wordnet_dir, seed)) {
          if (w.size() < 3 || function_word(w) || lex.kept.contains(w) || lex.synonyms.contains(w)) continue;
          // The first row to claim a word is remembered. A second claim from the same row, through
          // another seed or sense, is harmless; one from a different row marks the word as
          // contested.
          auto [it, fresh] = found.emplace(w, &e);
          if (!fresh && it->second != &e) contested.insert(w);
        }
      }
    }
    // Nothing is added until every row has been read, since a later row can still contest a word
    // that an earlier one found.
    for (auto& [w, e] : found) {
      if (contested.contains(w)) continue;
      lex.synonyms.emplace(w, e);
      ++lex.wordnet_synonyms;
    }
  }
  // A synonym is added only when it is not a kept word, so each spelling is listed once. A
  // repeated spelling would tie with itself in read_word_once, and slips of it would no longer be
  // read.
  for (const auto& [w, e] : lex.kept) lex.spellings.push_back(w);
  for (const auto& [w, e] : lex.synonyms) lex.spellings.push_back(w);
  std::sort(lex.spellings.begin(), lex.spellings.end());
  return lex;
}

const Lexicon& lexicon() {
  // The lexicon is built on the first call, and the language makes other threads wait until that
  // is done. The environment variable is read at that moment only, so setting it later has no
  // effect.
  static const Lexicon lex = [] {
    const char* dir = std::getenv("VORNELO_WORDNET_DIR");
    // A variable that is set but empty counts as unset.
    return build_lexicon(dir && *dir ? dir : "/usr/share/wordnet");
  }();
  return lex;
}

namespace {
// Declared ahead because read_word calls it, while its definition follows further down.
std::string read_word_once(const Lexicon& lex, std::string_view word, const VocabEntry** entry);
}  // namespace

// A long message says the same words many times: each is read once per thread (the memo is
// bounded, and kept per lexicon).
std::string read_word(const Lexicon& lex, std::string_view word, const VocabEntry** entry) {
  // Holds both results of a reading, the word and its row, so a hit can serve callers that ask for
  // the entry and those that pass null.
  struct Memo {
    const Lexicon* lex = nullptr;
    std::unordered_map<std::string, std::pair<std::string, const VocabEntry*>> words;
  };
  thread_local Memo memo;
  // The memo serves one lexicon at a time, told apart by address, so a caller that alternates
  // between two clears it on each switch. Clearing costs only the repeated work, and being per
  // thread it needs no lock.
  if (memo.lex != &lex || memo.words.size() > 20000) {
    memo.lex = &lex;
    memo.words.clear();
  }
  std::string key(word);
  if (auto it = memo.words.find(key); it != memo.words.end()) {
    if (entry) *entry = it->second.second;
    return it->second.first;
  }
  // The row is fetched even when the caller passed null, because the memo may later serve a caller
  // that wants it.
  const VocabEntry* e = nullptr;
  std::string out = read_word_once(lex, word, &e);
  memo.words.emplace(std::move(key), std::make_pair(out, e));
  if (entry) *entry = e;
  return out;
}

namespace {
// Tries the kept words, then the synonyms, then a slip of either. Whenever nothing fits it returns
// the word unchanged with a null entry, so the caller can tell an unknown word from a known one by
// the entry alone.
std::string read_word_once(const Lexicon& lex, std::string_view word, const VocabEntry** entry) {
  if (entry) *entry = nullptr;
  const std::string w(word);
  // The word comes back as written and not as the canonical one, so "colder" keeps its direction
  // while the entry still names its row.
  if (auto it = lex.kept.find(w); it != lex.kept.end()) {
    if (entry) *entry = it->second;
    return w;
  }
  if (auto it = lex.synonyms.find(w); it != lex.synonyms.end()) {
    if (entry) *entry = it->second;
    // "bisect" becomes "split", but a row without a canonical word has nothing to put in its
    // place, so "footage" stays "footage".
    return std::string(it->second->canonical.empty() ? word : it->second->canonical);
  }
  // A slip: only a word that is no English word, long enough to tell, with one nearest
  // vocabulary word (two slips from words of seven letters or more).
  if (w.size() < 4 || function_word(w) || english_form(lex, w)) return w;
  // Digits, capitals, apostrophes and bytes outside ASCII all rule out a slip reading, so the slip
  // search expects words already in lower case.
  for (char c : w) {
    if (!(c >= 'a' && c <= 'z')) return w;
  }
  const int most = w.size() >= 7 ? 2 : 1;
  // Starts just above the limit, which is also what edit_distance returns for everything too far,
  // so such a spelling is never picked.
  int best = most + 1;
  const std::string* pick = nullptr;
  bool tie = false;
  for (const std::string& s : lex.spellings) {
    // In a spelling of three letters or fewer a single change alters too much of the word to tell
    // a slip from another word.
    if (s.size() < 4) continue;
    const int d = edit_distance(w, s, most);
    // A closer spelling also cancels an earlier tie, since only ties at the best distance matter.
    if (d < best) {
      best = d;
      pick = &s;
      tie = false;
    } else if (d == best && pick) {
      tie = true;
    }
  }
  // With two spellings equally near there is no telling which was meant: "clipp" is one change
  // from both "clip" and "clips", so it is left as it is.
  if (!pick || best > most || tie) return w;
  // The pick is a kept word or a synonym, so this call ends in one of the two lookups above and
  // goes no deeper. It also gives a misspelt synonym its canonical word: "bisct" leads to "bisect"
  // and so to "split".
  return read_word_once(lex, *pick, entry);
}
}  // namespace

}  // namespace agent_planner
