// The everyday edits in plain words, planned against the open scene. Each rule reads what the
// words ask for and on what, and answers steps of the editor's own tools with explicit element
// ids (only ids of the scene) and the numbers as said; a rule that knows the request but cannot
// plan it as said answers a sentence instead. The first rule that knows the request decides.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>

#include "agent-planner/amounts.h"
#include "agent-planner/helpers.h"
#include "agent-planner/pattern.h"
#include "agent-planner/request.h"
#include "agent-planner/scene_plan.h"
#include "agent-planner/unicode.h"
#include "base/text.h"

namespace agent_planner {
namespace {

using Json = json::Value;

constexpr double kMinSpeed = 0.1, kMaxSpeed = 3.0;  // what changeSpeed accepts
constexpr double kMostVolume = 4.0;                 // a clip's gain the mixer takes
constexpr int kMostLoops = 1000;                    // what loop_clip takes as "times"

double secs(SceneTicks t) { return static_cast<double>(t) / 1e6; }

struct Part {
  std::vector<WorkflowStep> steps;
  std::string reply;
  bool understood = false;
};

Part says(std::string reply) { return Part{{}, std::move(reply), true}; }
Part none() { return Part{}; }

bool begins_a_word(std::string_view low, std::string_view phrase) {
  if (phrase.empty()) return false;
  auto inside_word = [](unsigned char c) { return std::isalnum(c) || c >= 0x80; };
  for (std::size_t at = low.find(phrase); at != std::string_view::npos; at = low.find(phrase, at + 1)) {
    if (at == 0 || !inside_word(static_cast<unsigned char>(low[at - 1])) || !inside_word(static_cast<unsigned char>(phrase[0])))
      return true;
  }
  return false;
}

std::string sentence(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  if (!s.empty() && s.back() != '.') s += '.';
  return s;
}

struct Rules {
  std::string_view text;  // as written
  std::string low;
  const SceneView& view;
  const Clause* clause = nullptr;
  // What the clauses before this one acted on: "it", "the second half" and words that name
  // nothing are those, never the selection.
  std::vector<const SceneElement*> earlier = {};

  // A phrase counts where it begins a word: "each" is not in "beach", "bright" is in "brighter".
  bool any(std::initializer_list<std::string_view> words) const {
    for (std::string_view w : words) {
      if (begins_a_word(low, w)) return true;
    }
    return false;
  }
  bool word(std::string_view w) const { return has_word(low, w); }
  bool words(std::initializer_list<std::string_view> ws) const {
    for (auto w : ws) {
      if (has_word(low, w)) return true;
    }
    return false;
  }

  static std::string name_of(const SceneElement& e) {
    if (!e.label.empty()) return e.label;
    switch (e.kind) {
      case ElementKind::Text: return "the title";
      case ElementKind::Audio: return "the sound";
      case ElementKind::Image: return "the picture";
      default: return "the clip";
    }
  }

  WorkflowStep step(std::string type, std::string label, StepParams params) const {
    return make_step("step-1", std::move(type), std::move(label), std::move(params));
  }

  static StepParams on(const SceneElement& e) {
    StepParams p;
    p["elementId"] = e.id;
    if (!e.track_id.empty()) p["trackId"] = e.track_id;
    return p;
  }

  // The targets of an action, or the sentence saying what is missing.
  std::optional<std::vector<const SceneElement*>> targets(Want want, std::string& reply) const {
    // With nothing named or selected, a time said names what plays then ("freeze the frame at 5 s").
    std::optional<SceneTicks> when;
    if (auto t = time_at()) when = static_cast<SceneTicks>(std::llround(*t * 1e6));
    Resolved r = resolve_targets(low, view, want, when);
    if (!r.named && !earlier.empty()) {
      r.targets = earlier;
      r.missing.clear();
    }
    if (!r.missing.empty()) {
      reply = r.missing == "which clip it is"
                  ? "I could not tell which clip you mean: select it, or name it, such as \u201cthe second clip\u201d or "
                    "\u201c" + name_of(*view.clips().front()) + "\u201d."
                  : sentence(r.missing);
      return std::nullopt;
    }
    // Targets the action cannot work on ("mute the title") are said so.
    std::vector<const SceneElement*> fit;
    for (auto* e : r.targets) {
      const bool ok = want == Want::Any || (want == Want::Clip && (e->visual() || e->kind == ElementKind::Text)) || (want == Want::Sound && e->sound) ||
                      (want == Want::Text && e->kind == ElementKind::Text);
      if (ok) fit.push_back(e);
    }
    if (fit.empty()) {
      const SceneElement& e = *r.targets.front();
      reply = sentence(name_of(e) + (want == Want::Sound  ? " has no sound"
                                     : want == Want::Text ? " is not a title"
                                                          : " is not drawn in the picture"));
      return std::nullopt;
    }
    return fit;
  }

  // One step per target; the step's label names the target.
  Part each(Want want, const std::function<std::optional<WorkflowStep>(const SceneElement&, std::string&)>& make) const {
    std::string reply;
    auto list = targets(want, reply);
    if (!list) return says(reply);
    Part out;
    out.understood = true;
    for (auto* e : *list) {
      auto s = make(*e, reply);
      if (!s) return says(reply);
      out.steps.push_back(std::move(*s));
    }
    return out;
  }

  std::optional<double> first_time() const {
    auto t = read_times(low);
    if (t.empty()) return std::nullopt;
    return t.front().seconds;
  }
  // A time that is not a duration: the one after "at", "to", "from" or standing alone.
  std::optional<double> time_at() const {
    for (const auto& t : read_times_with_words(low)) {
      if (t.before != "for" && t.before != "by" && t.before != "over") return t.seconds;
    }
    return std::nullopt;
  }
  // A duration: the time after "for", "over" or "of", else the only time.
  std::optional<double> duration_said() const {
    auto all = read_times_with_words(low);
    for (const auto& t : all) {
      if (t.before == "for" || t.before == "over" || t.before == "of" || t.before == "lasting") return t.seconds;
    }
    if (all.size() == 1 && all[0].before != "at") return all[0].seconds;
    return std::nullopt;
  }

  // "a bit", "a lot": how much of a default amount.
  double degree(double base) const {
    if (any({"a bit", "a little", "slightly", "a touch", "a tad", "bit more", "little more"})) return base * 0.5;
    if (any({"a lot", "much more", "way more", "really", "very", "super", "heavily", "strong", "extremely"})) return base * 2;
    return base;
  }

  // A clip-local second the words give for a timeline element: a time inside the element's span
  // on the timeline is taken as it is; one shorter than the clip when it lies outside is counted
  // from the clip's start ("split the second clip at 1 second").
  static double timeline_time(const SceneElement& e, double t) {
    const double s = secs(e.start), end = secs(e.end);
    if (t > s && t < end) return t;
    if (t > 0 && t < end - s) return s + t;
    return t;
  }

  // The words that ask to shorten or bound something ("trim", "cut", "make ... long").
  bool trim_words() const {
    return words({"trim", "cut", "shorten", "remove", "delete", "chop", "crop", "shave", "drop", "lose", "keep", "make",
                  "clip", "take", "get", "lop", "snip"});
  }

  Part plan() const;
  Part unoffered() const;
  Part history() const;
  Part playhead() const;
  Part markers() const;
  Part exports() const;
  Part stock() const;
  Part aspect() const;
  Part silence() const;
  Part sound() const;
  Part transition() const;
  Part fades() const;
  Part length() const;
  Part timing() const;
  Part cutting() const;
  Part part_cut(const Span& part) const;
  std::vector<WorkflowStep> keep_back_to_back(const std::vector<const SceneElement*>& sped, double factor, bool whole) const;
  Part arrangement() const;
  Part colour() const;
  Part looks() const;
  Part transform() const;
  Part titles() const;
  Part showing() const;
  Part reorder() const;
  Part sync() const;
  SceneTicks video_end() const;
  std::vector<WorkflowStep> place_in_time(const SceneElement& e, double a, double b) const;
};

// ---------------------------------------------------------------------------------------------

// What the editor does not do: said so, with what it does offer near.
Part Rules::unoffered() const {
  if (clause && clause->unoffered) return says(std::string(clause->unoffered->answer));
  return none();
}

Part Rules::history() const {
  if (words({"undo", "undo that", "undo it"}) || any({"take that back", "revert that", "go back a step", "undo the last"}))
    return Part{{step("undo", "Undo the last edit", {})}, "", true};
  if (word("redo")) return Part{{step("redo", "Redo the edit", {})}, "", true};
  return none();
}

Part Rules::playhead() const {
  const bool seek = words({"jump to", "go to", "seek to", "skip to", "move the playhead", "playhead to", "set the playhead",
                           "put the playhead", "take me to", "scrub to", "rewind to", "jump ahead to", "go back to"});
  if (!seek) return none();
  if (auto t = first_time()) return Part{{step("seek_to", "Move the playhead to " + seconds_text(*t), {{"time", *t}})}, "", true};
  if (words({"start", "beginning"})) return Part{{step("jump_to_start", "Move the playhead to the start", {})}, "", true};
  if (words({"end"})) return Part{{step("jump_to_end", "Move the playhead to the end", {})}, "", true};
  return none();
}

Part Rules::markers() const {
  if (!words({"marker", "markers", "bookmark", "chapter"})) return none();
  // Quoted words for a text are a title's, whatever word names where they go ("add text "Chapter 2"").
  if (clause && !clause->quoted.empty() && words({"text", "title", "caption", "words"})) return none();
  const bool leading = low.starts_with("bookmark") || low.starts_with("marker") || low.starts_with("mark ");
  if (!leading && !words({"add", "put", "place", "drop", "insert", "set", "make", "create", "mark", "flag", "leave"})) return none();
  const double t = first_time().value_or(secs(view.playhead));
  StepParams p{{"time", t}};
  static const Pattern called("marker name regex", R"((?i)(?:called|named|labell?ed|saying|titled)\s+["“']?([^"”']+?)["”']?\s*$)");
  if (auto m = called.first_match(text)) {
    std::string name = trimmed(*m->group(1));
    static const Pattern trailing_time("marker time regex", R"((?i)\s+(?:at|@)\s+[\d:.]+\s*(?:s|secs?|seconds?)?$)");
    if (auto t = trailing_time.first_match(name)) name = trimmed(std::string_view(name).substr(0, t->begin));
    p["label"] = name;
  }
  return Part{{step("add_marker", "Add a marker at " + seconds_text(t), std::move(p))}, "", true};
}

// A search of the stock library ("find some stock footage of mountains"): the search alone, not a
// whole video made of stock clips.
Part Rules::stock() const {
  if (!words({"find", "search", "look", "browse", "show", "get", "fetch"}) || !any({"stock", "b-roll", "broll"})) return none();
  if (any({"video about", "a video on", "make a video", "create a video"})) return none();
  // What it shows: the words after the last "of", "showing" or "about" ("stock photos of dogs").
  std::string query;
  static const Pattern of("stock query regex", R"(^.*\b(?:of|showing|about|with)\s+(?:some\s+|a\s+|an\s+|the\s+)?(.+?)\s*[.!?]?\s*$)");
  if (auto m = of.first_match(low)) query = trimmed(*m->group(1));
  if (query.empty()) query = extract_stock_topic(text);
  if (query.empty()) return says("I could not tell what to search the stock library for: say it, such as \u201cfind stock footage of mountains\u201d.");
  const bool photo = any({"photo", "picture", "image", "still"});
  const bool music = any({"stock music", "stock audio", "stock sound"});
  const std::string tool = music ? "search_stock_audio" : photo ? "search_stock_photo" : "search_stock_video";
  return Part{{step(tool, "Search the stock library for \u201c" + query + "\u201d", {{"query", query}})}, "", true};
}

Part Rules::exports() const {
  const bool ask = words({"export", "render", "save", "download", "output", "encode"});
  const auto format = read_format(low);
  if (!ask && !(format && any({"as a", "as an", "into a", "turn it into", "make it a"}))) return none();
  if (word("project") && word("save")) return none();
  // The sound alone: "export just the audio", "save it as an mp3", "audio only".
  const bool sound_only = any({"just the audio", "only the audio", "audio only", "audio-only", "just the sound", "only the sound",
                               "sound only", "just audio", "only audio", "the soundtrack", "as audio", "as an audio"}) ||
                          words({"mp3", "wav", "m4a", "aac", "flac"});
  if (sound_only) {
    StepParams p;
    std::string label = "Export the sound only";
    for (const char* codec : {"mp3", "wav", "aac", "flac"}) {
      if (word(codec)) {
        p["codec"] = codec;
        label += std::string(" as ") + codec;
      }
    }
    return Part{{step("export_audio_only", label, std::move(p))}, "", true};
  }
  Part out;
  out.understood = true;
  if (auto ratio = read_aspect(low)) {
    out.steps.push_back(step("set_aspect_ratio", "Set the aspect ratio to " + *ratio, {{"aspectRatio", *ratio}}));
  }
  const auto size = read_resolution(low);
  if (format == "gif") {
    out.steps.push_back(step("export_gif", "Export as GIF", {}));
    return out;
  }
  StepParams p;
  std::string label = "Export";
  if (format) {
    p["format"] = *format;
    label += " as " + ascii_lower(*format);
  }
  if (size) {
    p["resolution"] = *size;
    label += " at " + *size;
  }
  out.steps.push_back(step("export_video", label, std::move(p)));
  return out;
}

Part Rules::aspect() const {
  auto ratio = read_aspect(low);
  if (!ratio) return none();
  if (!words({"make", "set", "change", "switch", "convert", "turn", "format", "aspect", "ratio", "resize", "crop", "for",
              "reformat", "version", "give"}))
    return none();
  return Part{{step("set_aspect_ratio", "Set the aspect ratio to " + *ratio, {{"aspectRatio", *ratio}})}, "", true};
}

Part Rules::silence() const {
  const bool silent = any({"silen", "quiet parts", "quiet bits", "dead air", "pauses", "dead space"});
  const bool remove = words({"remove", "cut", "delete", "trim", "drop", "strip", "skip", "rid", "take", "lose", "clean",
                             "edit", "chop", "kill"});
  if (silent && words({"find", "detect", "show", "mark", "where", "locate", "spot", "list", "highlight"}) && !remove)
    return each(Want::Sound, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
      return step("detect_silence_sections", "Find the silent parts of " + name_of(e), on(e));
    });
  if (!(silent && remove)) return none();
  // The phrasings the analysis rules plan themselves (the chips among them) stay theirs.
  if (any({"remove silence", "strip silence", "silence removal", "dead air", "autocut", "auto cut", "smart cut",
           "jump cut", "remove pauses", "remove boring", "dead moments", "cut dead"}))
    return none();
  const bool smart = any({"pauses", "filler", "ums"});
  return each(Want::Sound, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
    if (smart) return step("smart_autocut", "Cut the pauses out of " + name_of(e), on(e));
    return step("remove_silence", "Remove the silences of " + name_of(e), on(e));
  });
}

Part Rules::sound() const {
  // Detaching the sound from a picture.
  if (words({"detach", "separate", "unlink", "extract", "split off", "pull"}) && words({"audio", "sound"}))
    return each(Want::Clip, [&](const SceneElement& e, std::string& reply) -> std::optional<WorkflowStep> {
      if (e.kind != ElementKind::Video) {
        reply = sentence(name_of(e) + " has no sound to detach");
        return std::nullopt;
      }
      return step("detach_audio", "Detach the sound of " + name_of(e), on(e));
    });
  if (word("unmute"))
    return each(Want::Sound, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
      return step("unmute_clip", "Unmute " + name_of(e), on(e));
    });
  const bool takes_sound = words({"kill", "remove", "cut", "drop", "lose", "strip", "delete", "ditch", "off", "get", "take"}) &&
                           words({"sound", "audio"}) && !any({"audio track", "the audio file", "music"});
  bool of_video = false;
  if (takes_sound) {
    const Resolved r = resolve_targets(low, view, Want::Sound);
    of_video = !r.targets.empty() && std::all_of(r.targets.begin(), r.targets.end(), [](auto* e) { return e->kind == ElementKind::Video; });
  }
  if (words({"mute", "silence"}) || (takes_sound && of_video) ||
      any({"no sound", "without sound", "turn off the sound", "kill the sound", "remove the sound", "remove the audio",
           "remove sound", "take the sound out", "cut the sound", "get rid of the sound"}))
    return each(Want::Sound, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
      StepParams p = on(e);
      p["volume"] = 0.0;
      return step("set_volume", "Mute " + name_of(e), std::move(p));
    });
  if (auto effect = read_sound_effect(low);
      effect && (words({"add", "apply", "reduce", "remove", "clean", "fix", "get", "put", "use", "give", "denoise",
                        "normalize", "normalise", "cut", "less", "lower", "too"}) ||
                 any({"noise", "reverb", "echo"}))) {
    const double intensity = read_percent(low).value_or(degree(0.5));
    return each(Want::Sound, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
      std::string what = *effect == "noise-reduction" ? "Reduce the noise of " : "Add " + *effect + " to ";
      StepParams p = on(e);
      p["effect"] = *effect;
      p["intensity"] = std::clamp(intensity, 0.0, 1.0);
      return step("apply_audio_effect", what + name_of(e), std::move(p));
    });
  }
  // Pan.
  // "center the audio of the music", "put the song on the left": a place said of a sound alone is its pan.
  bool placed_sound = false;
  if (words({"left", "right", "center", "centre", "middle"}) && !words({"corner", "top", "bottom"})) {
    const Resolved r = resolve_targets(low, view, Want::Sound);
    placed_sound = r.named && !r.targets.empty() &&
                   std::all_of(r.targets.begin(), r.targets.end(), [](auto* e) { return e->kind == ElementKind::Audio; });
  }
  if (word("pan") || placed_sound || any({"left speaker", "right speaker", "left channel", "right channel"})) {
    double pan = 0;
    const double amount = read_percent(low).value_or(1.0);
    if (word("left")) pan = -amount;
    else if (word("right")) pan = amount;
    pan = std::clamp(pan, -1.0, 1.0);
    return each(Want::Sound, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
      StepParams p = on(e);
      p["pan"] = pan;
      const std::string where = pan < 0 ? number_text(-pan * 100) + " % left" : pan > 0 ? number_text(pan * 100) + " % right" : "the centre";
      return step("set_pan", "Pan " + name_of(e) + " to " + where, std::move(p));
    });
  }
  // The master volume: the whole mix.
  if (any({"master volume", "overall volume", "master level", "whole mix", "master gain"})) {
    std::optional<double> v = read_percent(low);
    if (!v) {
      if (auto n = read_number_after(low, "to")) v = *n > 4 && *n <= 400 ? *n / 100 : *n;
    }
    if (!v) return says("I could not tell what the master volume should be: say it in percent, such as \u201cset the master volume to 80%\u201d.");
    if (!(*v >= 0 && *v <= kMostVolume))
      return says("The master volume can be from 0 % to " + number_text(kMostVolume * 100) + " %; " + number_text(*v * 100) +
                  " % is outside that.");
    return Part{{step("set_master_volume", "Set the master volume to " + number_text(*v * 100) + " %", {{"volume", *v}})}, "", true};
  }
  // Volume.
  // "boost the saturation" is the picture's: only a word of the picture's own keeps it there.
  const bool picture_word = any({"saturat", "bright", "contrast", "colour", "color", "warm", "sharp", "exposure", "vibran"});
  bool up = any({"louder", "turn up", "turn it up", "volume up", "increase the volume", "raise the volume", "more volume",
                 "up the volume", "crank"}) ||
            (any({"boost"}) && !picture_word);
  bool down = any({"quieter", "softer", "turn down", "turn it down", "volume down", "lower the volume",
                         "decrease the volume", "reduce the volume", "less loud", "lower volume", "too loud", "duck"});
  static const Pattern turned("turn up or down regex", R"(\b(?:turn|bring|crank|dial|knock)\b(?:\s+\S+){0,7}?\s+\b(up|down)\b)");
  if (auto m = turned.first_match(low); m && !picture_word && !any({"upside down", "upside-down"})) {
    if (*m->group(1) == "up") up = true;
    else down = true;
  }
  // "raise the music by 4 dB": decibels are always the sound's, the verb says which way.
  const bool decibels = clause && std::any_of(clause->amounts.begin(), clause->amounts.end(), [](const Amount& a) { return a.unit == "db"; });
  if (decibels && !up && !down) {
    if (words({"raise", "increase", "lift", "up", "boost", "add", "plus"})) up = true;
    else if (words({"lower", "reduce", "decrease", "drop", "cut", "minus", "down"})) down = true;
  }
  if (!(up || down || decibels || word("volume") || word("gain"))) return none();
  auto percent = read_percent(low);
  // "half volume", "lower it by half", "halve the volume": a half said in words.
  if (!percent && (any({"half volume", "half the volume", "halve", "by half", "in half", "half as loud"}))) percent = 0.5;
  if (any({"halve"})) down = true;
  // Decibels are a gain: +6 dB doubles the amplitude's square root of four, 10^(dB/20).
  std::optional<double> db;
  bool db_to = false;
  if (clause) {
    for (const Amount& a : clause->amounts) {
      if (a.unit == "db" && !db) {
        db = a.value;
        db_to = a.to && !a.by;
      }
    }
  }
  if (db) {
    const double said = down && *db > 0 ? -*db : *db;
    return each(Want::Sound, [&](const SceneElement& e, std::string& reply) -> std::optional<WorkflowStep> {
      const double v = db_to ? std::pow(10.0, said / 20) : e.volume * std::pow(10.0, said / 20);
      if (!(v >= 0) || v > kMostVolume) {
        reply = "A clip's volume can be from 0 % to " + number_text(kMostVolume * 100) + " % (+12 dB); " +
                number_text(std::round(v * 100)) + " % is outside that.";
        return std::nullopt;
      }
      StepParams p = on(e);
      p["volume"] = v;
      return step("set_volume", std::string(db_to ? "Set the volume of " : "Change the volume of ") + name_of(e) +
                                    (db_to ? " to " : " by ") + (said > 0 && !db_to ? "+" : "") + number_text(said) + " dB (" +
                                    number_text(std::round(v * 1000) / 10) + " %)",
                  std::move(p));
    });
  }
  const bool to = (any({"volume to", "to " , "at "}) || any({"half volume", "half the volume", "half as loud"})) && percent &&
                  !any({" by "});
  return each(Want::Sound, [&](const SceneElement& e, std::string& reply) -> std::optional<WorkflowStep> {
    double v = e.volume;
    if (percent && to) v = *percent;
    else if (percent) v = e.volume * (down ? 1 - *percent : 1 + *percent);
    else if (up) v = e.volume * (1 + degree(0.5));
    else if (down) v = e.volume * (1 - degree(0.4));
    else if (auto n = read_number_after(low, "volume")) v = *n > 4 ? *n / 100 : *n;
    else return std::nullopt;
    if (!(v >= 0) || v > kMostVolume) {
      reply = "A clip's volume can be from 0 % to " + number_text(kMostVolume * 100) + " %; " + number_text(v * 100) +
              " % is outside that.";
      return std::nullopt;
    }
    StepParams p = on(e);
    p["volume"] = v;
    return step("set_volume", "Set the volume of " + name_of(e) + " to " + number_text(v * 100) + " %", std::move(p));
  });
}

Part Rules::transition() const {
  const bool asked = any({"transition", "crossfade", "cross fade", "cross-fade", "dissolve", "wipe", "dip to black",
                          "dip to white", "fade through black", "fade-through-black"}) ||
                     (word("between") && word("fade"));
  if (!asked) return none();
  if (words({"remove", "delete", "undo", "drop", "rid"}) || any({"take off", "take away", "take out", "no transition"}))
    return says("I cannot take a transition off a cut; Undo (Ctrl+Z) takes back one just added.");
  std::string type = read_transition(low).value_or("cross-dissolve");
  double duration = duration_said().value_or(degree(0.5) == 0.5 ? 1.0 : degree(1.0));
  Resolved r = resolve_targets(low, view, Want::Clip);
  if (!r.missing.empty()) return says(sentence(r.missing));
  const auto clips = view.clips();
  // The cut the words name: between two named clips, the later one's start; one clip named or
  // selected, the cut at its start when a clip ends there, else at its end.
  const SceneElement* into = nullptr;
  // A transition goes between files: the pieces of one split file have no cut between them
  // that the person meant.
  std::vector<const SceneElement*> named;
  for (auto* e : r.targets) {
    const SceneElement* head = view.pieces(*e).front();
    if (e->visual() && std::find(named.begin(), named.end(), head) == named.end()) named.push_back(head);
  }
  const auto files = view.files();
  if (named.size() >= 2) {
    into = named[1];
  } else if (files.size() == 2 && !r.named) {
    into = files[1];
  } else if (!named.empty()) {
    const SceneElement* e = named.front();
    const SceneElement* before = nullptr;
    const SceneElement* after = nullptr;
    for (auto* c : clips) {
      if (c != e && c->track_id == e->track_id && c->end == e->start) before = c;
      if (c != e && c->track_id == e->track_id && c->start == e->end) after = c;
    }
    into = (before && !any({"after", "end", "next"})) ? e : after ? after : e;
  }
  if (!into) return says("I could not tell which cut you mean: name the clips, such as \u201cbetween the first and second clip\u201d.");
  const SceneElement* from = nullptr;
  for (auto* c : clips) {
    if (c != into && c->track_id == into->track_id && c->end == into->start) from = c;
  }
  if (!from) {
    return says(sentence(name_of(*into) + " has no clip right before it on its track, so there is no cut to put a transition on"));
  }
  StepParams p = on(*into);
  p["type"] = type;
  p["duration"] = duration;
  std::string shown = type == "cross-dissolve" ? "Crossfade" : "Transition " + type;
  return Part{{step("apply_transition", shown + " between " + name_of(*from) + " and " + name_of(*into) + ", " +
                                            seconds_text(duration),
                    std::move(p))},
              "",
              true};
}

Part Rules::fades() const {
  if (!word("fade") && !any({"fade-in", "fade-out", "fadein", "fadeout", "fades"})) return none();
  const bool in = any({"fade in", "fade-in", "fadein", "fade up", "from black", "fades in"}) ||
                  (word("in") && !word("out") && !any({"in the end", "in and out"})) ||
                  (any({"start", "beginning", "intro"}) && !any({"fade out", "fade-out", "end"}));
  const bool out = any({"fade out", "fade-out", "fadeout", "fade away", "to black", "fades out", "end", "outro"});
  const double duration = duration_said().value_or(1.0);
  const bool both = any({" in and out", "in and fade out", "in and then out", "in and fade it out"}) ||
                    any({"fade in and out", "fade it in and out", "fades in and out"});
  // "at the end of the video", "fade to black at the end": the last clip of the main track (the
  // first for the start), not whatever lies under the playhead.
  const Resolved named = resolve_targets(low, view, Want::Any);
  const bool whole_video = any({"of the video", "of the film", "of the movie", "of the project", "of everything"}) ||
                           (!named.named && earlier.empty() && !view.selected() && any({"at the end", "at the start", "at the beginning"}));
  std::vector<const SceneElement*> main_clips;
  for (const SceneElement* c : view.clips()) {
    if (c->track_kind == "main") main_clips.push_back(c);
  }
  auto fade_step = [&](const SceneElement& e, bool inward) {
    StepParams p = on(e);
    p["duration"] = duration;
    return inward ? step("fade_in", "Fade in " + name_of(e) + " over " + seconds_text(duration), std::move(p))
                  : step("fade_out", "Fade out " + name_of(e) + " over " + seconds_text(duration), std::move(p));
  };
  auto fade = [&](bool inward) {
    if (whole_video && !main_clips.empty() && (!named.named || word("video") || word("film") || word("movie")))
      return Part{{fade_step(inward ? *main_clips.front() : *main_clips.back(), inward)}, "", true};
    // "fade everything out at the end": what plays at the end fades, not each clip at its own end.
    if (named.named && any({"everything", "all of it", "the whole", "all the clips", "all clips"}) &&
        any({inward ? "at the start" : "at the end", inward ? "at the beginning" : "at the very end"})) {
      SceneTicks edge = inward ? named.targets.front()->start : 0;
      for (auto* e : named.targets) edge = inward ? std::min(edge, e->start) : std::max(edge, e->end);
      Part out;
      out.understood = true;
      for (auto* e : named.targets) {
        if ((inward ? e->start : e->end) == edge) out.steps.push_back(fade_step(*e, inward));
      }
      return out;
    }
    return each(Want::Any, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> { return fade_step(e, inward); });
  };
  if (!both) return fade(in && !out);
  Part a = fade(true);
  if (!a.reply.empty()) return a;
  Part b = fade(false);
  for (auto& s : b.steps) a.steps.push_back(std::move(s));
  return a;
}

Part Rules::timing() const {
  // "loop it so it plays 3 times": the 3 is a count of plays, not a speed.
  const bool loop = words({"loop", "loops", "repeat", "looping"});
  // Speed.
  // "play the city clip at 150%": a percentage said of how it plays is a speed, unless the words
  // say what else it is of.
  const bool percent_speed = words({"play", "playing", "run", "running", "speed"}) && read_percent(low) &&
                             !any({"volume", "loud", "opacity", "transparen", "scale", "size", "bright", "contrast", "saturat"});
  const bool speed = any({"speed", "faster", "slower", "slow down", "slow it down", "slow mo", "slowmo", "slow-mo",
                          "slow motion", "slo mo", "fast forward", "fast motion", "timelapse", "time lapse", "half speed",
                          "double speed"}) || words({"slow", "decelerate"}) || percent_speed ||
                     (read_factor(low) && (any({"play", "run", "make it", "as fast", "as quick", "as slow", "times faster",
                                                 "times slower", "times quicker"}) || word("go")) && !loop);
  if (speed) {
    std::optional<double> f = read_factor(low);
    const bool slowing = any({"slow", "slower", "decelerat"}) && !any({"speed up", "faster"});
    // "at 0.75 speed", "a speed of 1.25": the number is the speed itself.
    static const Pattern plain_speed("plain speed regex",
                                     R"((?<![\d.])(\d+(?:\.\d+)?)\s*(?:x\s*)?(?:speed|times speed)\b|\bspeed\s+(?:of|to|at)\s+(\d+(?:\.\d+)?)\b(?!\s*(?:%|percent|per cent)))");
    if (!f) {
      if (auto m = plain_speed.first_match(low)) f = std::strtod(std::string(m->group(1) ? *m->group(1) : *m->group(2)).c_str(), nullptr);
    }
    // "at 150%" is the speed; "up by 50%" a change of it.
    if (!f && percent_speed) {
      const double p = *read_percent(low);
      f = any({" by "}) ? (slowing ? 1 - p : 1 + p) : p;
    }
    if (!f) {
      // "slow it down a bit" is less than half speed's step; "a lot" more.
      if (any({"slow", "slower", "decelerat"})) f = 1 / (1 + degree(1.0));
      else f = 1 + degree(0.5);
    }
    // "slow it down by 2x" halves the speed.
    if (slowing && *f > 1) f = 1 / *f;
    const double factor = *f;
    if (!(factor >= kMinSpeed && factor <= kMaxSpeed)) {
      return says("The speed can be from " + number_text(kMinSpeed) + "\u00d7 to " + number_text(kMaxSpeed) + "\u00d7; " +
                  number_text(factor) + "\u00d7 is outside that.");
    }
    const bool whole = any({"everything", "whole video", "entire video", "whole thing", "the whole", "whole project",
                            "entire project", "the timeline", "all of it", "the project"});
    Part sped;
    if (whole) {
      sped.understood = true;
      for (const auto& e : view.elements) {
        if (e.kind != ElementKind::Video && e.kind != ElementKind::Audio) continue;
        StepParams p = on(e);
        p["speed"] = factor;
        sped.steps.push_back(step("change_speed", "Play " + name_of(e) + " at " + number_text(factor) + "\u00d7", std::move(p)));
      }
    } else {
      // A sound plays faster as a clip does ("speed the music up"); a still sped up lasts shorter.
      sped = each(Want::Any, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
        StepParams p = on(e);
        p["speed"] = factor;
        return step("change_speed", "Play " + name_of(e) + " at " + number_text(factor) + "\u00d7", std::move(p));
      });
    }
    if (!sped.reply.empty() || sped.steps.empty()) return sped;
    std::vector<const SceneElement*> list;
    for (const auto& st : sped.steps) list.push_back(view.find(st.parameters.at("elementId").get<std::string>()));
    auto moves = keep_back_to_back(list, factor, whole);
    if (factor >= 1) {
      for (auto& m : moves) sped.steps.push_back(std::move(m));
    } else {
      for (auto& st : sped.steps) moves.push_back(std::move(st));
      sped.steps = std::move(moves);
    }
    return sped;
  }
  if (words({"reverse", "reversed", "backwards", "backward", "rewind"}) && !any({"rewind to"}))
    return each(Want::Clip, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
      return step("reverse_clip", "Play " + name_of(e) + " backwards", on(e));
    });
  if (any({"freeze", "hold the frame", "still frame", "pause the frame", "freeze-frame"})) {
    const auto at = time_at();
    const double hold = [&] {
      for (const auto& t : read_times_with_words(low)) {
        if (t.before == "for") return t.seconds;
      }
      return 2.0;
    }();
    return each(Want::Clip, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
      const double t = at ? timeline_time(e, *at) : std::clamp(secs(view.playhead), secs(e.start), secs(e.end));
      StepParams p = on(e);
      p["time"] = t;
      p["duration"] = hold;
      return step("freeze_frame", "Hold the frame of " + name_of(e) + " at " + seconds_text(t) + " for " + seconds_text(hold),
                  std::move(p));
    });
  }
  if (loop) {
    // "3 times" is how often it plays in all; without a count the clip keeps its length.
    const std::optional<int> times = read_count(low);
    if (times && !(*times >= 1 && *times <= kMostLoops))
      return says("A clip can play from 1 to " + std::to_string(kMostLoops) + " times; " + std::to_string(*times) +
                  " is outside that.");
    return each(Want::Any, [&](const SceneElement& e, std::string& reply) -> std::optional<WorkflowStep> {
      if (!times) return step("loop_clip", "Loop " + name_of(e), on(e));
      if (e.kind == ElementKind::Image || e.kind == ElementKind::Text) {
        reply = sentence(name_of(e) + " is a still " + (e.kind == ElementKind::Text ? "title" : "picture") +
                         ", with nothing to play again; set how long it lasts instead");
        return std::nullopt;
      }
      StepParams p = on(e);
      p["times"] = *times;
      return step("loop_clip", "Loop " + name_of(e) + " to play " + std::to_string(*times) + (*times == 1 ? " time" : " times"),
                  std::move(p));
    });
  }
  return none();
}

Part Rules::cutting() const {
  // Split at a time.
  // "where the second clip starts", "when the music ends": the time is another element's edge,
  // and what is split is named before it.
  std::optional<double> edge;
  std::string subject = low;
  if (words({"split", "slice", "divide", "cut", "chop", "break", "snip"})) {
    static const Pattern at_edge("edge regex",
                                 R"(\b(?:where|when|as|at the (start|beginning|end) of)\s+(.+?)(?:\s+(starts|begins|ends|finishes|stops|comes in|kicks in))?\s*$)");
    if (auto m = at_edge.first_match(low)) {
      const Resolved ref = resolve_targets(*m->group(2), view, Want::Any);
      if (ref.named && !ref.targets.empty()) {
        const bool end = (m->group(1) && *m->group(1) == "end") ||
                         (m->group(3) && (*m->group(3) == "ends" || *m->group(3) == "finishes" || *m->group(3) == "stops"));
        edge = secs(end ? ref.targets.back()->end : ref.targets.front()->start);
        subject = low.substr(0, m->begin);
      }
    }
  }
  const bool equal_parts = clause && std::any_of(clause->spans.begin(), clause->spans.end(),
                                                  [](const Span& sp) { return sp.kind == Span::Kind::EqualParts; });
  // "every 2 seconds": cuts at a regular step through the clip.
  static const Pattern every_step("every step regex", R"(\b(?:every|each)\s+(\d+(?:\.\d+)?)\s*(?:s|secs?|seconds?)\b)");
  std::optional<double> step_every;
  if (auto m = every_step.first_match(low)) step_every = std::strtod(std::string(*m->group(1)).c_str(), nullptr);
  const bool split = words({"split", "slice", "divide"}) || (step_every && words({"cut", "cuts", "chop", "slice", "split", "splits"})) ||
                     (words({"cut", "chop", "break", "snip"}) && (equal_parts || edge || any({"cut at", "cut it at", "chop at", "cut here", "in two", "in half"}) ||
                                                          (word("at") && !read_span(low))));
  if (split && !step_every && any({"scene", "every", "each", "shot change", "beat"})) return none();
  if (split) {
    std::string reply;
    std::optional<std::vector<const SceneElement*>> list;
    if (edge) {
      const Resolved r = resolve_targets(subject, view, Want::Any, static_cast<SceneTicks>(std::llround(*edge * 1e6)));
      if (r.targets.empty()) return says(sentence(r.missing.empty() ? "which clip it is" : r.missing));
      list = r.targets;
    } else {
      list = targets(Want::Any, reply);
    }
    if (!list) return says(reply);
    int parts = 0;
    if (clause) {
      for (const Span& sp : clause->spans) {
        if (sp.kind == Span::Kind::EqualParts) parts = static_cast<int>(sp.a);
      }
    }
    // "into two at the 2 second mark": the time says where; two equal halves only when no time is said.
    if (parts == 2 && !edge && time_at() && !any({"equal", "evenly", "halves", "in half", "same length"})) parts = 0;
    if (parts == 1 || parts > static_cast<int>(kMostWorkflowSteps))
      return says("A clip can be split into 2 to " + std::to_string(kMostWorkflowSteps) + " parts.");
    const auto at = edge ? edge : time_at();
    Part out;
    out.understood = true;
    std::vector<const SceneElement*> done;
    for (const SceneElement* e : *list) {
      // A split file is split as the file: a time counts from its first piece.
      auto ps = view.pieces(*e);
      if (std::count_if(list->begin(), list->end(), [&](auto* x) { return std::find(ps.begin(), ps.end(), x) != ps.end(); }) == 1)
        ps = {e};
      if (std::find(done.begin(), done.end(), ps.front()) != done.end()) continue;
      done.push_back(ps.front());
      const double fs = secs(ps.front()->start), fe = secs(ps.back()->end);
      std::vector<double> times;
      // Equal parts from the last cut back, so each split finds the rest of the clip where it was.
      if (step_every) {
        if (!(*step_every > 0) || (fe - fs) / *step_every > static_cast<double>(kMostWorkflowSteps))
          return says("Cuts every " + seconds_text(*step_every) + " through " + name_of(*ps.front()) + " are more than " +
                      std::to_string(kMostWorkflowSteps) + " steps; say a longer step.");
        for (double t = fs + *step_every * std::floor((fe - fs - 1e-6) / *step_every); t > fs + 1e-6; t -= *step_every) times.push_back(t);
      } else if (parts >= 2) {
        for (int k = parts - 1; k >= 1; --k) times.push_back(fs + (fe - fs) * k / parts);
      } else if (!at) {
        times.push_back(any({"in half", "in two", "middle"}) ? (fs + fe) / 2 : secs(view.playhead));
      } else {
        // Every time said, from the last back, so each split finds the rest of the clip where it was.
        std::vector<double> said;
        for (const auto& tw : edge ? std::vector<TimeSaid>{} : read_times_with_words(low)) {
          if (tw.before != "for" && tw.before != "by" && tw.before != "over" && tw.before != "of") said.push_back(tw.seconds);
        }
        if (said.empty()) said.push_back(*at);
        for (double& t : said) t = t > fs && t < fe ? t : t > 0 && t < fe - fs ? fs + t : t;
        std::sort(said.begin(), said.end(), std::greater<>());
        said.erase(std::unique(said.begin(), said.end()), said.end());
        times = std::move(said);
      }
      const std::string name = name_of(*ps.front());
      for (double t : times) {
        if (!(t > fs && t < fe)) {
          return says(sentence(seconds_text(t) + " is not inside " + name + " (" + seconds_text(fs) + " to " + seconds_text(fe) + ")"));
        }
        const SceneElement* piece = ps.front();
        for (auto* x : ps) {
          if (t > secs(x->start) && t < secs(x->end)) piece = x;
        }
        StepParams p = on(*piece);
        p["time"] = t;
        out.steps.push_back(step("split_clip", "Split " + name + " at " + seconds_text(t), std::move(p)));
      }
    }
    return out;
  }
  // A part of an element, or of the whole video, before or after a time: trimmed off, and only
  // what lies wholly in that part deleted ("remove everything before 0:02 in the first clip").
  if (clause && trim_words()) {
    std::optional<Span> part;
    for (const Span& sp : clause->spans) {
      if (sp.kind == Span::Kind::Before || sp.kind == Span::Kind::After) part = sp;
    }
    if (part) return part_cut(*part);
  }
  // Trims: a span of the clip to cut or keep.
  // "trim the beach clip so it starts at 1.5 s", "... so that it ends at 7 s": the clip's own time
  // where it is to start or end.
  static const Pattern edge_at("trim edge regex",
                               R"(\b(?:so\s+(?:that\s+)?it\s+|to\s+)?(start|starts|begin|begins|end|ends|finish|finishes|stop|stops)\s+(?:at|from)\s+)");
  if (trim_words() && !words({"split", "slice", "divide"})) {
    if (auto m = edge_at.first_match(low)) {
      const auto t = read_times(low.substr(m->end));
      if (!t.empty()) {
        const bool from_start = m->group(1)->starts_with("start") || m->group(1)->starts_with("begin");
        const double at = t.front().seconds;
        return each(Want::Any, [&](const SceneElement& e, std::string& reply) -> std::optional<WorkflowStep> {
          const double d = secs(e.duration());
          // A time inside the clip's span on the timeline is taken as the timeline's.
          const double local = at > secs(e.start) && at < secs(e.end) && at >= d ? at - secs(e.start) : at;
          if (!(local > 0 && local < d)) {
            reply = sentence(name_of(e) + " is " + seconds_text(d) + " long, so it cannot " + (from_start ? "start" : "end") +
                             " at " + seconds_text(at));
            return std::nullopt;
          }
          StepParams p = on(e);
          p["inPoint"] = from_start ? local : 0.0;
          p["outPoint"] = from_start ? d : local;
          return step("trim_clip", "Trim " + name_of(e) + (from_start ? " to start at " : " to end at ") + seconds_text(local) +
                                       " of it",
                      std::move(p));
        });
      }
    }
  }
  const auto span = read_span(low);
  if (!(trim_words() && span)) return none();
  // "keep only the first 6 seconds": the span said is what stays.
  const bool keeping = any({"keep only", "only keep", "keep just", "just keep", "keep the first", "keep the last", "leave only",
                            "only the first", "only the last", "just the first", "just the last"});
  return each(Want::Any, [&](const SceneElement& e, std::string& reply) -> std::optional<WorkflowStep> {
    const double d = secs(e.duration());
    double in = 0, out = d;
    std::string what;
    switch (span->kind) {
      case SpanSaid::Kind::First:
        if (keeping) {
          out = span->a;
          what = "keep the first " + seconds_text(span->a);
          break;
        }
        in = span->a;
        what = "cut the first " + seconds_text(span->a);
        break;
      case SpanSaid::Kind::Last:
        if (keeping) {
          in = d - span->a;
          what = "keep the last " + seconds_text(span->a);
          break;
        }
        [[fallthrough]];
      case SpanSaid::Kind::By:
      case SpanSaid::Kind::ByEnd:
        out = d - span->a;
        what = (span->kind == SpanSaid::Kind::Last ? "cut the last " : "shorten by ") + seconds_text(span->a);
        break;
      case SpanSaid::Kind::ByStart:
        in = span->a;
        what = "cut " + seconds_text(span->a) + " off the start";
        break;
      case SpanSaid::Kind::To:
        out = span->a;
        what = "keep " + seconds_text(span->a);
        break;
      case SpanSaid::Kind::Between: {
        // "keep from 1s to 3s" keeps that part; "cut from 1s to 3s" is a cut out of the middle,
        // which takes two splits and a delete: said, not guessed.
        double a = span->a, b = span->b;
        if (a > secs(e.start) && b <= secs(e.end) && (a >= d || b > d)) {
          a -= secs(e.start);
          b -= secs(e.start);
        }
        if (!any({"keep", "trim", "only", "play from", "plays from", "run from", "runs from", "use from"})) {
          reply = "Cutting out the middle of a clip is two splits and a delete: say \u201csplit at " + seconds_text(span->a) +
                  "\u201d, \u201csplit at " + seconds_text(span->b) + "\u201d, then select the middle piece and say "
                  "\u201cdelete it\u201d.";
          return std::nullopt;
        }
        in = a;
        out = b;
        what = "keep " + seconds_text(a) + " to " + seconds_text(b);
        break;
      }
    }
    if (!(in >= 0) || !(out > in) || out > d + 1e-9 || span->a <= 0) {
      reply = sentence(name_of(e) + " is " + seconds_text(d) + " long, so I cannot " + what);
      return std::nullopt;
    }
    StepParams p = on(e);
    p["inPoint"] = in;
    p["outPoint"] = out;
    return step("trim_clip", "Trim " + name_of(e) + ": " + what + " (keeps " + seconds_text(in) + " to " + seconds_text(out) + ")",
                std::move(p));
  });
}

Part Rules::part_cut(const Span& part) const {
  const bool before = part.kind == Span::Kind::Before;
  // "everything before 0:02 in the first clip" names the clip; "everything after 8 s" alone
  // names the whole video.
  std::string named_words = low;
  for (std::size_t at = find_word(named_words, "everything"); at != std::string::npos; at = find_word(named_words, "everything"))
    named_words.replace(at, 10, "");
  const Resolved r = resolve_targets(named_words, view, Want::Any);
  std::vector<const SceneElement*> scope;
  double t = part.a;
  const bool whole = any({"whole video", "entire video", "whole thing", "the whole", "whole project", "the timeline",
                          "all of it", "the project"});
  if (r.named && !whole) {
    // The time counts from the named file's start when it is no time inside it on the timeline.
    std::vector<const SceneElement*> ps;
    for (auto* e : r.targets) {
      for (auto* x : view.pieces(*e)) {
        if (std::find(ps.begin(), ps.end(), x) == ps.end()) ps.push_back(x);
      }
    }
    std::stable_sort(ps.begin(), ps.end(), [](auto* a, auto* b) { return a->start < b->start; });
    const double fs = secs(ps.front()->start), fe = secs(ps.back()->end);
    if (r.targets.size() == view.pieces(*r.targets.front()).size() || ps.size() == r.targets.size()) {
      if (!(t > fs && t < fe)) t = fs + t;
      if (!(t > fs && t < fe))
        return says(sentence(name_of(*ps.front()) + " is " + seconds_text(fe - fs) + " long, so there is nothing " +
                             (before ? "before " : "after ") + seconds_text(part.a) + " in it to remove"));
    }
    scope = ps;
  } else {
    for (const auto& e : view.elements) scope.push_back(&e);
  }
  const SceneTicks cut = static_cast<SceneTicks>(std::llround(t * 1e6));
  Part out;
  out.understood = true;
  const std::string at = seconds_text(t);
  for (const SceneElement* e : scope) {
    const bool wholly = before ? e->end <= cut : e->start >= cut;
    const bool crosses = e->start < cut && e->end > cut;
    if (wholly) {
      out.steps.push_back(step("delete_element", "Delete " + name_of(*e) + ": it lies wholly " + (before ? "before " : "after ") + at, on(*e)));
    } else if (crosses) {
      StepParams p = on(*e);
      p["inPoint"] = before ? secs(cut - e->start) : 0.0;
      p["outPoint"] = before ? secs(e->duration()) : secs(cut - e->start);
      out.steps.push_back(step("trim_clip", "Trim " + name_of(*e) + (before ? " to start at " : " to end at ") + at, std::move(p)));
    }
  }
  if (out.steps.empty()) return says("Nothing lies " + std::string(before ? "before " : "after ") + at + ", so there is nothing to remove.");
  return out;
}

// A speed change makes a clip shorter or longer; the elements after it on its track move so
// those that were back to back still are. Over the whole video every track's elements move with
// the new clock.
std::vector<WorkflowStep> Rules::keep_back_to_back(const std::vector<const SceneElement*>& sped, double factor, bool whole) const {
  std::vector<std::pair<const SceneElement*, double>> moves;
  std::vector<std::string> tracks;
  for (auto* e : sped) {
    if (std::find(tracks.begin(), tracks.end(), e->track_id) == tracks.end()) tracks.push_back(e->track_id);
  }
  for (const auto& e : view.elements) {
    if (whole && std::find(tracks.begin(), tracks.end(), e.track_id) == tracks.end()) tracks.push_back(e.track_id);
  }
  for (const std::string& track : tracks) {
    std::vector<const SceneElement*> on_track;
    for (const auto& e : view.elements) {
      if (e.track_id == track) on_track.push_back(&e);
    }
    std::stable_sort(on_track.begin(), on_track.end(), [](auto* a, auto* b) { return a->start < b->start; });
    double prev_old_end = 0, prev_new_end = 0;
    bool first = true;
    for (auto* e : on_track) {
      const bool is_sped = std::find(sped.begin(), sped.end(), e) != sped.end();
      const double d = secs(e->duration()), s0 = secs(e->start);
      double s1 = whole ? s0 / factor : first ? s0 : prev_new_end + (s0 - prev_old_end);
      if (!whole && first) s1 = s0;
      const double d1 = is_sped ? d / factor : d;
      if (std::fabs(s1 - s0) > 1e-6) moves.emplace_back(e, s1);
      prev_old_end = s0 + d;
      prev_new_end = s1 + d1;
      first = false;
    }
  }
  // Left moves in timeline order, right moves from the last, so no two elements meet on the way.
  std::stable_sort(moves.begin(), moves.end(), [&](auto& a, auto& b) {
    return factor >= 1 ? a.first->start < b.first->start : a.first->start > b.first->start;
  });
  std::vector<WorkflowStep> out;
  for (auto& [e, at] : moves) {
    StepParams p = on(*e);
    p["position"] = at;
    out.push_back(step("move_element", "Move " + name_of(*e) + " to " + seconds_text(at) + " to keep the clips back to back",
                       std::move(p)));
  }
  return out;
}

// The length of the whole video: the timeline ends with its last element, so a new length is
// every element that runs past the new end trimmed to it, and those that start at or after it
// deleted. "the whole thing", "the project" name the whole; "it", "the video" or no name at all
// do when the element they would otherwise stand for is not longer than the length said.
Part Rules::length() const {
  auto span = read_span(low);
  // "a 15 second version of the video", "a 30s cut": the whole video at that length.
  static const Pattern version("version length regex",
                               R"((\d+(?:\.\d+)?)\s*-?\s*(?:s|secs?|seconds?)\s*-?\s*(?:long\s+)?(?:version|cut|edit|teaser|trailer|short)\b)");
  bool as_version = false;
  if (auto m = version.first_match(low)) {
    span = SpanSaid{SpanSaid::Kind::To, std::strtod(std::string(*m->group(1)).c_str(), nullptr), 0};
    as_version = true;
  }
  if (!span || (!trim_words() && !as_version)) return none();
  const bool whole = as_version || any({"whole thing", "whole video", "entire video", "the whole", "everything", "whole project",
                          "entire project", "the project", "the timeline", "entire thing", "all of it", "in total",
                          "total length", "overall", "the movie", "the film"});
  SceneTicks end = 0;
  for (const auto& e : view.elements) end = std::max(end, e.end);
  double seconds = 0;
  switch (span->kind) {
    case SpanSaid::Kind::To: seconds = span->a; break;
    case SpanSaid::Kind::By:
    case SpanSaid::Kind::ByEnd:
    case SpanSaid::Kind::Last:
      if (!whole) return none();
      seconds = secs(end) - span->a;
      break;
    default: return none();
  }
  if (!whole) {
    const Resolved r = resolve_targets(low, view, Want::Any);
    if (r.named || (!r.missing.empty() && r.missing != "which clip it is")) return none();
    // An element longer than the length can be trimmed as said, and is meant; but "the video"
    // with nothing selected is not the clip that happens to be under the playhead.
    const bool video = word("video");
    for (auto* e : r.targets) {
      if (secs(e->duration()) > span->a && !(video && e != view.selected())) return none();
    }
  }
  if (!(span->a > 0)) return none();
  if (!(seconds > 0))
    return says("The video is " + seconds_text(secs(end)) + " long, so it cannot be shortened by " + seconds_text(span->a) + ".");
  const SceneTicks cut = static_cast<SceneTicks>(std::llround(seconds * 1e6));
  if (cut >= end) {
    return says(cut == end ? "The video is already " + seconds_text(secs(end)) + " long."
                           : "The video is " + seconds_text(secs(end)) + " long, so trimming cannot make it " +
                                 seconds_text(seconds) + " long: add clips or lengthen one first.");
  }
  Part out;
  out.understood = true;
  const std::string at = seconds_text(secs(cut));
  for (const auto& e : view.elements) {
    if (e.end <= cut) continue;
    if (e.start >= cut) {
      out.steps.push_back(step("delete_element", "Delete " + name_of(e) + ": it starts at or after the new end at " + at, on(e)));
      continue;
    }
    StepParams p = on(e);
    p["inPoint"] = 0.0;
    p["outPoint"] = secs(cut - e.start);
    out.steps.push_back(step("trim_clip", "Trim " + name_of(e) + " to end at " + at, std::move(p)));
  }
  return out;
}

Part Rules::arrangement() const {
  // Closing gaps.
  if (words({"gap", "gaps", "space", "spaces", "holes"}) &&
      words({"close", "remove", "delete", "fill", "rid", "no", "without", "get", "kill", "tighten"})) {
    auto track = view.main_track();
    if (!track) return says("There is no clip on the main track, so there is no gap to close.");
    return Part{{step("close_gap", "Close the gaps on the main track", {{"trackId", *track}})}, "", true};
  }
  if (words({"duplicate", "copy", "clone"}) || any({"make a copy"})) {
    return each(Want::Any, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
      return step("duplicate_element", "Duplicate " + name_of(e), on(e));
    });
  }
  const bool move = words({"move", "put", "place", "shift", "drag", "push", "slide"});
  if (move && (any({"to the start", "to the beginning", "to the front", "to the end", " after ", " before "}) ||
               (first_time() && !any({"corner", "top", "bottom", "left", "right", "centre", "center", "middle"})))) {
    Resolved r = resolve_targets(low, view, Want::Any);
    if (!r.missing.empty()) return says(sentence(r.missing));
    const SceneElement& e = *r.targets.front();
    double at = 0;
    std::string where;
    if (any({" after ", " before "}) && r.targets.size() >= 2) {
      // "move clip3 before clip1": the first named is moved, the other is where.
      const SceneElement* other = r.targets[1] == &e ? r.targets[0] : r.targets[1];
      const bool after = contains(low, " after ");
      const SceneElement* moved = &e;
      // The words name the moved one first.
      const std::size_t a = low.find(r.targets[0]->label_lower), b = low.find(r.targets[1]->label_lower);
      if (a != std::string::npos && b != std::string::npos && b < a) {
        moved = r.targets[1];
        other = r.targets[0];
      }
      at = after ? secs(other->end) : std::max(0.0, secs(other->start) - secs(moved->duration()));
      where = (after ? "after " : "before ") + name_of(*other);
      StepParams p = on(*moved);
      p["position"] = at;
      return Part{{step("move_element", "Move " + name_of(*moved) + " " + where + " (to " + seconds_text(at) + ")", std::move(p))},
                  "", true};
    }
    if (any({"to the start", "to the beginning", "to the front"})) {
      at = 0;
      where = "the start";
    } else if (any({"to the end"})) {
      SceneTicks end = 0;
      for (const auto& x : view.elements) {
        if (x.track_id == e.track_id && &x != &e) end = std::max(end, x.end);
      }
      at = secs(end);
      where = "the end";
    } else {
      at = *first_time();
      where = seconds_text(at);
    }
    StepParams p = on(e);
    p["position"] = at;
    return Part{{step("move_element", "Move " + name_of(e) + " to " + where, std::move(p))}, "", true};
  }
  // Deleting.
  if (words({"delete", "remove", "erase", "drop", "rid", "lose", "ditch", "trash", "scrap", "kill"}) ||
      any({"take out", "take away", "throw away", "throw out", "bin it", "get rid"})) {
    return each(Want::Any, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
      return step("delete_element", "Delete " + name_of(e), on(e));
    });
  }
  return none();
}

Part Rules::colour() const {
  struct Control {
    const char* tool;
    const char* name;
    int sign;
  };
  std::optional<Control> c;
  if (any({"brighter", "brighten", "lighter", "lighten", "more light", "brightness", "too dark", "exposure"}))
    c = Control{"adjust_brightness", "brightness", any({"less bright", "lower the brightness", "reduce the brightness",
                                                        "decrease the brightness", "brightness down"})
                                                       ? -1
                                                       : 1};
  else if (any({"darker", "darken", "dimmer", "too bright", "dim it"}))
    c = Control{"adjust_brightness", "brightness", -1};
  else if (any({"contrast"}))
    c = Control{"adjust_contrast", "contrast", any({"less contrast", "lower the contrast", "reduce the contrast", "decrease the contrast",
                                                    "contrast down", "flatter"})
                                                   ? -1
                                                   : 1};
  else if (any({"saturat", "desaturat", "oversaturat", "pop", "vibrant", "vivid", "colorful", "colourful", "more color", "more colour",
                "punchier", "washed out"}))
    c = Control{"adjust_saturation", "saturation",
                any({"desaturat", "less saturat", "lower the saturation", "reduce the saturation", "muted col", "less color",
                     "less colour"})
                    ? -1
                    : 1};
  else if (any({"warmer", "warm", "warmth", "cooler", "cool", "colder", "cold", "chillier", "temperature"}))
    c = Control{"adjust_temperature", "temperature", any({"cooler", "cool", "colder", "cold", "chillier", "less warm"}) ? -1 : 1};
  if (!c) return none();
  // "lower the brightness", "reduce the contrast a bit", "less warm": the verb says which way.
  if (words({"lower", "reduce", "decrease", "less", "down", "drop", "minus", "soften", "dial", "tone"}) &&
      !words({"raise", "increase", "more", "boost", "up", "add", "higher"}))
    c->sign = -1;
  if (words({"remove", "delete", "undo", "reset"}) || any({"take off", "get rid", "no more"}))
    return says("I cannot take a colour change off a clip from here: select the clip and remove the effect in the inspector.");
  double amount = read_percent(low).value_or(degree(c->name == std::string("saturation") ? 0.3 : 0.2));
  amount = std::fabs(amount) * c->sign;
  if (amount < -1 || amount > 1) return says("The " + std::string(c->name) + " can change by at most 100 % either way.");
  return each(Want::Clip, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
    StepParams p = on(e);
    p["value"] = amount;
    return step(c->tool, std::string(amount >= 0 ? "Raise" : "Lower") + " the " + c->name + " of " + name_of(e) + " by " +
                             number_text(std::fabs(amount) * 100) + " %",
                std::move(p));
  });
}

Part Rules::looks() const {
  auto look = read_look(low);
  if (!look) return none();
  // "blur transition" and "blur the background" are other requests.
  // "blur the background clip" names a clip; "blur the background" alone asks to keep a subject sharp.
  if (look->name == "blur" && (any({"transition", "face"}) ||
                               (word("background") && !any({"background clip", "background video", "background footage"}))))
    return none();
  if (words({"remove", "delete", "undo", "reset", "without", "unblur"}) || any({"take off", "take the", "get rid", "no more", "turn off"}))
    return says("I cannot take an effect off a clip from here: select the clip and remove the " + look->name +
                " in the inspector\u2019s effects.");
  return each(Want::Clip, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
    StepParams p = on(e);
    if (look->tool == "apply_filter") {
      p["filter"] = look->name;
      p["intensity"] = read_percent(low).value_or(0.8);
    }
    return step(look->tool, "Make " + name_of(e) + " " + look->name, std::move(p));
  });
}

Part Rules::transform() const {
  if (words({"flip", "mirror", "flipped", "mirrored"})) {
    const bool vertical = any({"vertical", "upside"});
    return each(Want::Clip, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
      return step(vertical ? "set_flip_vertical" : "set_flip_horizontal",
                  std::string(vertical ? "Flip " : "Mirror ") + name_of(e) + (vertical ? " vertically" : " horizontally"), on(e));
    });
  }
  if (words({"rotate", "rotation", "turn", "tilt", "spin"}) && (any({"degree", "°", "sideways", "upside", "clockwise", "rotate"}))) {
    double deg = read_number_after(low, "rotate").value_or(read_number_after(low, "by").value_or(90));
    static const Pattern degrees("degrees regex", R"((-?\d+(?:\.\d+)?)\s*(?:degrees?|deg|°))");
    if (auto m = degrees.first_match(low)) deg = std::strtod(std::string(*m->group(1)).c_str(), nullptr);
    if (any({"upside down"})) deg = 180;
    if (any({"counter", "anti", "left"})) deg = -std::fabs(deg);
    if (!(std::fabs(deg) <= 360)) return says("A rotation can be from -360\u00b0 to 360\u00b0.");
    return each(Want::Clip, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
      StepParams p = on(e);
      p["degrees"] = deg;
      return step("set_rotation", "Rotate " + name_of(e) + " by " + number_text(deg) + "\u00b0", std::move(p));
    });
  }
  if (any({"opacity", "transparent", "see-through", "see through", "translucent", "faded out look"})) {
    double o = read_percent(low).value_or(any({"fully transparent", "completely transparent", "totally transparent", "100% transparent"}) ? 0.0 : 0.5);
    if (auto n = read_number_after(low, "opacity"); n && !read_percent(low)) o = *n > 1 ? *n / 100 : *n;
    if (!(o >= 0 && o <= 1)) return says("The opacity can be from 0 % to 100 %.");
    return each(Want::Clip, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
      StepParams p = on(e);
      p["opacity"] = o;
      return step("set_opacity", "Set the opacity of " + name_of(e) + " to " + number_text(o * 100) + " %", std::move(p));
    });
  }
  // Position on the canvas: corners and sides.
  const bool top = word("top") || any({"upper"}), bottom = word("bottom") || any({"lower"});
  const bool left = word("left"), right = word("right");
  const bool centre = words({"centre", "center", "middle", "centered", "centred"});
  const bool place = words({"put", "move", "place", "position", "stick", "align", "center", "centre", "corner"});
  if (place && (top || bottom || left || right || centre)) {
    std::string where = std::string(top ? "top" : bottom ? "bottom" : "") + (left || right ? (top || bottom ? " " : "") : "") +
                        (left ? "left" : right ? "right" : "");
    if (where.empty()) where = "centre";
    // The place as words: carrying the step out knows the canvas and the element's size, and
    // sets its box against those sides in the canvas pixels the renderer reads.
    return each(Want::Clip, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
      StepParams p = on(e);
      p["position"] = where;
      return step("set_position", "Put " + name_of(e) + " at the " + where + " of the picture", std::move(p));
    });
  }
  // Scale.
  const bool bigger = any({"zoom in", "bigger", "larger", "enlarge", "scale up", "blow up", "zoom", "as big", "as large", "magnif", "huge"});
  const bool smaller = any({"zoom out", "smaller", "shrink", "scale down", "tiny", "tinier", "littler", "miniaturi"});
  if (bigger || smaller || words({"scale", "size"})) {
    double k = 1;
    // "twice as big", "double the size", "half the size": the factor in words.
    const std::optional<double> said = any({"twice as big", "twice as large", "double the size", "double its size", "twice the size"}) ? 2.0
                                       : any({"half as big", "half the size", "half its size", "half as large"})            ? 0.5
                                       : any({"three times as big", "3 times as big", "triple the size"})                  ? 3.0
                                                                                                                            : std::optional<double>{};
    if (said) k = *said;
    else if (auto pct = read_percent(low)) k = (bigger || smaller) && !any({"to ", "at "}) ? (smaller ? 1 - *pct : 1 + *pct) : *pct;
    else if (auto f = read_factor(low)) k = *f;
    else if (auto n = read_number_after(low, "scale")) k = *n > 10 ? *n / 100 : *n;
    else if (smaller) k = 1 - degree(0.2);
    else if (bigger) k = 1 + degree(0.25);
    else return none();
    if (!(k > 0 && k <= 10)) return says("The scale can be above 0 % and at most 1000 %.");
    // "zoom in slowly": the scale moves from as it is to the new one over the clip, in keyframes.
    if ((bigger || smaller) && any({"slowly", "gradually", "over time", "ken burns", "slow zoom", "steadily", "throughout",
                                    "over the clip", "over its length", "little by little"})) {
      Part out;
      out.understood = true;
      std::string reply;
      auto list = targets(Want::Clip, reply);
      if (!list) return says(reply);
      for (const SceneElement* e : *list) {
        // The last key a frame before the end, so it lies inside the clip.
        const double a = secs(e->start), b = std::max(a, secs(e->end) - 1.0 / 30);
        for (const auto& [t, v] : {std::pair{a, 1.0}, std::pair{b, k}}) {
          for (std::string_view axis : {"transform.scaleX", "transform.scaleY"}) {
            StepParams p = on(*e);
            p["propertyPath"] = std::string(axis);
            p["time"] = t;
            p["value"] = v;
            const std::string what = axis.back() == 'X' ? "" : " (height)";
            out.steps.push_back(step("apply_keyframe", "Key " + name_of(*e) + "\u2019s scale" + what + " at " + number_text(v * 100) +
                                                           " % at " + seconds_text(t),
                                     std::move(p)));
          }
        }
      }
      return out;
    }
    return each(Want::Clip, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
      StepParams p = on(e);
      p["scale"] = k;
      return step("set_scale", "Scale " + name_of(e) + " to " + number_text(k * 100) + " %", std::move(p));
    });
  }
  return none();
}

// The words a title should say: a quoted text, or what follows "saying", "that says", "with the
// text", "reading" or a colon.
std::optional<std::string> title_words(std::string_view text) {
  static const Pattern quoted("title quote regex", R"(["“”„«»]([^"“”„«»]+)["“”„«»]|(?<![A-Za-z])'([^']+)'(?![A-Za-z]))");
  if (auto m = quoted.first_match(text)) {
    std::string s = trimmed(m->group(1) ? *m->group(1) : *m->group(2));
    if (!s.empty()) return s;
  }
  static const Pattern saying("title words regex",
                              R"((?i)(?:\b(?:saying|that says|which says|says|say|with the (?:text|words)|reading|reads|read|to say|to read)|:)\s+(.+?)(?:\s+(?:at|on|in)\s+the\s+(?:top|bottom|middle|centre|center|start|end|beginning)\b.*|\s+(?:for|at|from|starting at|until|till)\s+\d+(?:[.:]\d+)*\s*(?:s|secs?|seconds?|ms|minutes?|mins?)?\b.*)?\s*[.!]?\s*$)");
  if (auto m = saying.first_match(text)) {
    std::string s = trimmed(*m->group(1));
    if (!s.empty()) return s;
  }
  // "replace the title text with Welcome Home": what it is replaced with is the new words.
  static const Pattern replaced("title replaced regex",
                                R"((?i)\b(?:replace|swap|substitute)\s+(?:the\s+)?(?:title|text|caption|heading|words?)(?:'s)?(?:\s+(?:text|words))?\s+(?:with|for|by)\s+(.+?)\s*[.!]?\s*$)");
  if (auto m = replaced.first_match(text)) {
    std::string s = trimmed(*m->group(1));
    if (!s.empty()) return s;
  }
  return std::nullopt;
}

Part Rules::titles() const {
  const bool title_word = words({"title", "titles", "text", "caption", "heading", "words", "lower third", "overlay", "subtitle"});
  // Captions and subtitles from speech are the transcription's, not a typed title.
  if (any({"captions", "subtitles", "caption the", "subtitle the", "auto caption", "transcri"}) && !title_words(text)) {
    if (!words({"add", "put", "create", "generate", "make", "auto", "transcribe", "caption", "subtitle"})) return none();
    const std::string language = words({"english"}) ? "en" : "auto";
    return each(Want::Sound, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
      StepParams p = on(e);
      p["language"] = language;
      return step("auto_caption", "Caption the speech of " + name_of(e), std::move(p));
    });
  }
  const auto words_said = title_words(text);
  // Quoted words put somewhere are a new title even when the words say no "title".
  const bool quoted_text = words_said && !title_word && words({"add", "put", "write", "type", "insert", "place"}) &&
                           (clause ? !clause->quoted.empty() : false);
  if (!title_word && !quoted_text) return none();
  const bool add = words({"add", "put", "insert", "create", "place", "write", "type", "show", "new", "overlay"});
  const auto colour = read_colour(low);
  // The font by its name: "font to DejaVu Serif", "in Liberation Sans", "use the Noto Sans font".
  std::optional<std::string> family;
  {
    static const Pattern named_font("font name regex",
                                    R"((?i)\bfont(?:\s+family)?(?:\s+of\s+(?:the\s+|its\s+)?\w+)?\s*(?:to|as|:|=|into)?\s+(?!size\b|colou?r\b|bigger\b|smaller\b|larger\b|of\b)([A-Za-z][\w\- ]{1,40}?)\s*[.!]?$|(?i)\b(?:in|use|with)\s+(?:the\s+)?([A-Z][\w\-]*(?:\s+[A-Z][\w\-]*){0,3})\s+font\b)");
    if (auto m = named_font.first_match(text)) family = trimmed(m->group(1) ? *m->group(1) : *m->group(2));
  }
  // A size in points: "font size 72", "size 40", "to 48 px", "48pt".
  std::optional<double> points;
  {
    static const Pattern sized("font size regex", R"((?i)\bsize\s*(?:of\s+(?:the\s+|its\s+)?\w+\s+)?(?:of|to|at|=|:)?\s*(\d{1,4}(?:\.\d+)?)|(\d{1,4}(?:\.\d+)?)\s*(?:px|pt|points?)\b|(\d{1,4})\s+(?:font\s+)?size\b)");
    if (auto m = sized.first_match(text)) points = std::strtod(std::string(m->group(1) ? *m->group(1) : m->group(2) ? *m->group(2) : *m->group(3)).c_str(), nullptr);
  }
  const bool style = colour || family || points || words({"bigger", "smaller", "font", "size", "bold", "larger"});
  // "move the title to the bottom", "center the title": where it stands is the position rule's.
  const bool placing = !words_said && !style && words({"move", "center", "centre", "position", "place", "put", "align", "stick"}) &&
                       (word("top") || word("bottom") || word("left") || word("right") || words({"center", "centre", "middle", "corner"}));
  if (placing) return none();
  const bool change_words = !family && !(colour && !words_said) && !(points && !words_said) && (any({"change the title to", "change the text to", "make the title say", "make the text say",
                                 "rename the title", "edit the title", "change the title", "change the text",
                                 "title should say", "text should say", "title to say", "text to say", "should read",
                                 "should say", "replace the title", "replace the text", "retitle"}) ||
                            (words_said && words({"rename", "replace", "say", "read", "reads", "change", "edit", "update", "set"})));
  const std::string where = any({"bottom", "lower third"}) ? "bottom" : any({"middle", "centre", "center"}) ? "center" : "top";
  if ((add || quoted_text) && !change_words && !(style && !words_said)) {
    if (!words_said) {
      return says("I could not tell what the title should say: put the words in quotes, such as \u201cadd a title saying "
                  "\"Hello\" at the top\u201d.");
    }
    std::optional<double> for_said;
    for (const auto& t : read_times_with_words(low)) {
      if (t.before == "for" && !for_said) for_said = t.seconds;
    }
    double duration = for_said.value_or(5.0);
    // When it shows: a time said; else over the clip the words name ("over the city clip"), or at
    // the end or the start of the video; else at the playhead. The title's own words are no place.
    std::string unquoted = low;
    for (const std::string& q : clause ? clause->quoted : std::vector<std::string>{}) {
      if (auto at = unquoted.find(lower(q)); at != std::string::npos) unquoted.replace(at, q.size(), std::string(q.size(), ' '));
    }
    double at = secs(view.playhead);
    if (auto t = time_at()) {
      at = *t;
    } else if (const Resolved over = resolve_targets(unquoted, view, Want::Clip);
               over.named && !over.targets.empty() && over.targets.front()->kind != ElementKind::Text) {
      at = secs(over.targets.front()->start);
      if (!for_said) duration = secs(over.targets.back()->end) - at;
    } else if (contains_any(unquoted, {"at the end", "the end of the video", "at the very end", "end of it", "to the end"})) {
      at = std::max(0.0, secs(video_end()) - duration);
    } else if (contains_any(unquoted, {"at the start", "at the beginning", "at the very start", "start of the video",
                                       "beginning of the video"})) {
      at = 0;
    }
    StepParams p{{"content", *words_said}, {"position", where}, {"duration", duration}, {"time", at}};
    // Onto the titles' track when there is one; the selected clip's track takes no title.
    for (const auto& e : view.elements) {
      if (e.kind == ElementKind::Text && !p.contains("trackId")) p["trackId"] = e.track_id;
    }
    if (colour) p["color"] = *colour;
    return Part{{step("add_text", "Add the title \u201c" + *words_said + "\u201d at the " + where + " from " + seconds_text(at),
                      std::move(p))},
                "",
                true};
  }
  if (change_words || style || words({"delete", "remove"})) {
    if (words({"delete", "remove"}) && !style && !change_words) return none();  // the delete rule takes it
    return each(Want::Text, [&](const SceneElement& e, std::string& reply) -> std::optional<WorkflowStep> {
      StepParams p = on(e);
      std::string label = "Restyle " + name_of(e) + ":";
      if (change_words) {
        if (!words_said) {
          reply = "I could not tell what the title should say: put the words in quotes, such as \u201cchange the title to "
                  "\"Welcome\"\u201d.";
          return std::nullopt;
        }
        p["content"] = *words_said;
        label = "Change " + name_of(e) + " to \u201c" + *words_said + "\u201d";
      }
      if (colour) {
        p["color"] = *colour;
        label += " colour " + *colour;
      }
      if (family) {
        p["fontFamily"] = *family;
        label += " font " + *family;
      }
      if (points) {
        p["fontSize"] = *points;
        label += " size " + number_text(*points);
      } else if (any({"twice as big", "twice the size", "double the size", "twice as large"})) {
        p["fontScale"] = 2.0;
        label += " twice the size";
      } else if (any({"half the size", "half as big", "half its size"})) {
        p["fontScale"] = 0.5;
        label += " half the size";
      } else if (any({"bigger", "larger"})) {
        p["fontScale"] = 1.5;
        label += " bigger";
      } else if (words({"smaller"})) {
        p["fontScale"] = 0.75;
        label += " smaller";
      }
      // Titles are drawn in their font's one weight: "bold" is said so rather than planned to fail.
      if (words({"bold"}) && p.size() <= 2) {
        reply = "Titles here are drawn in their font\u2019s regular weight, so I cannot make one bold; another font can be "
                "named instead, such as \u201cset the title font to DejaVu Serif\u201d.";
        return std::nullopt;
      }
      if (words({"bold"})) label += " (bold is not drawn here)";
      // A restyle that sets nothing would fail when run: what it needs is said instead.
      if (p.size() <= 2) {
        reply = "I could not tell how to change " + name_of(e) + ": say its words, size (\u201cfont size 60\u201d), colour or font.";
        return std::nullopt;
      }
      return step("set_text_style", label, std::move(p));
    });
  }
  return none();
}

// Where the video ends: the main track's last clip, or the last element when it has none.
SceneTicks Rules::video_end() const {
  SceneTicks end = 0, main_end = 0;
  for (const auto& e : view.elements) {
    end = std::max(end, e.end);
    if (e.track_kind == "main") main_end = std::max(main_end, e.end);
  }
  return main_end > 0 ? main_end : end;
}

// The steps that make e play from a to b (seconds): a move to a, then its end brought to b.
std::vector<WorkflowStep> Rules::place_in_time(const SceneElement& e, double a, double b) const {
  std::vector<WorkflowStep> out;
  const double d = secs(e.duration());
  if (std::fabs(a - secs(e.start)) > 1e-6) {
    StepParams p = on(e);
    p["position"] = a;
    out.push_back(step("move_element", "Move " + name_of(e) + " to start at " + seconds_text(a), std::move(p)));
  }
  const double len = b - a;
  if (len < d - 1e-6) {
    StepParams p = on(e);
    p["inPoint"] = 0.0;
    p["outPoint"] = len;
    out.push_back(step("trim_clip", "Trim " + name_of(e) + " to end at " + seconds_text(b), std::move(p)));
  } else if (len > d + 1e-6) {
    StepParams p = on(e);
    p["time"] = b;
    out.push_back(step("extend_to_playhead", "Lengthen " + name_of(e) + " to end at " + seconds_text(b), std::move(p)));
  }
  return out;
}

// When something over the video shows: "only show the logo for the first 5 seconds", "the title
// should end at 6 seconds", "hide the logo during the second clip", "make the title stay for 8 s".
// The clips of the main track are the video itself; their lengths are the trims' and cuts'.
Part Rules::showing() const {
  const bool hide = words({"hide", "hidden", "invisible", "disappear", "disappears"});
  const bool show = hide || words({"show", "shows", "shown", "display", "displayed", "appear", "appears", "visible", "stay",
                                   "stays", "remain", "remains", "last", "lasts", "end", "ends", "finish", "finishes", "start",
                                   "starts", "begin", "begins", "play", "plays", "only", "until", "till", "during", "while",
                                   "screen", "long", "come", "comes"});
  if (title_words(text) && words({"add", "put", "insert", "create", "new", "write", "type"})) return none();
  const bool extend = words({"extend", "lengthen", "stretch", "longer", "prolong"});
  if (!show && !extend) return none();
  if (words({"fade", "speed", "split", "cut", "trim", "chop", "shave", "lop", "snip", "remove", "delete", "drop", "lose", "shorten",
             "crop", "off", "loop", "mute", "volume", "louder", "quieter", "transition"}))
    return none();
  // "during the second clip": what shows before the joining word, the span it follows after it.
  std::string subject = low, reference;
  for (std::string_view w : {" during ", " while ", " over ", " along with ", " together with ", " when ", " under ", " with "}) {
    const std::size_t at = low.find(w);
    if (at != std::string::npos) {
      subject = low.substr(0, at);
      reference = low.substr(at + w.size());
      break;
    }
  }
  const Resolved r = resolve_targets(subject, view, Want::Any);
  std::vector<const SceneElement*> list;
  if (r.named) list = r.targets;
  else if (!earlier.empty()) list = earlier;
  else if (const SceneElement* sel = view.selected()) list = {sel};
  if (list.empty()) return none();
  // A clip of the main track is the video itself: only its end can be said ("make the beach clip
  // end at 7 s"), a trim; where it starts is the order of the clips.
  const bool main_track = std::any_of(list.begin(), list.end(), [](auto* e) { return e->track_kind == "main"; });
  const double V = secs(video_end());
  static const Pattern the_last("the last regex", R"(\b(?:the|its)\s+(?:last|final|closing)\s+\d)");
  const bool timeline_last = the_last.first_match(low).has_value();
  // The two words before a time: "end at 6 s", "start at 3 s", "from 2 s".
  auto words_before = [&](std::size_t at) {
    std::string w1, w2;
    std::size_t e = at;
    for (std::string* w : {&w1, &w2}) {
      while (e > 0 && low[e - 1] == ' ') --e;
      std::size_t b = e;
      while (b > 0 && std::isalpha(static_cast<unsigned char>(low[b - 1]))) --b;
      *w = low.substr(b, e - b);
      e = b;
    }
    return std::pair{w1, w2};
  };
  Part out;
  out.understood = true;
  for (const SceneElement* e : list) {
    const double S = secs(e->start), E = secs(e->end);
    double a = S, b = E;
    bool changed = false;
    if (!reference.empty()) {
      const Resolved ref = resolve_targets(reference, view, Want::Any);
      if (ref.named && std::find(ref.targets.begin(), ref.targets.end(), e) == ref.targets.end()) {
        double ra = 1e18, rb = 0;
        for (auto* x : ref.targets) {
          ra = std::min(ra, secs(x->start));
          rb = std::max(rb, secs(x->end));
        }
        if (hide) {
          if (ra <= S && rb < E) a = rb;
          else if (rb >= E && ra > S) b = ra;
          else
            return says("Hiding " + name_of(*e) + " in the middle of its time takes a split: say \u201csplit " + name_of(*e) +
                        " at " + seconds_text(ra) + " and " + seconds_text(rb) + "\u201d, then delete the middle piece.");
        } else {
          a = ra;
          b = rb;
        }
        changed = true;
      }
    }
    if (clause && !changed) {
      for (const Span& sp : clause->spans) {
        switch (sp.kind) {
          case Span::Kind::First:
            if (hide) a = std::max(S, sp.a);
            else a = 0, b = sp.a;
            changed = true;
            break;
          case Span::Kind::Last:
            if (!timeline_last) b = a + sp.a;
            else if (hide) b = std::min(E, V - sp.a);
            else a = V - sp.a, b = V;
            changed = true;
            break;
          case Span::Kind::Between:
            a = sp.a, b = sp.b;
            changed = true;
            break;
          case Span::Kind::Before:
            if (hide) a = sp.a;
            else b = sp.a;
            changed = true;
            break;
          case Span::Kind::After:
            if (hide) b = sp.a;
            else a = sp.a;
            changed = true;
            break;
          case Span::Kind::For:
            if (!hide) {
              b = a + sp.a;
              changed = true;
            }
            break;
          case Span::Kind::EqualParts: break;
        }
      }
    }
    if (!changed) {
      bool start_said = false, end_said = false;
      double start_at = a, end_at = b;
      for (const TimeWord& t : read_times(low)) {
        const auto [w1, w2] = words_before(t.begin);
        const std::string& verb = (w1 == "at" || w1 == "by" || w1 == "on") ? w2 : w1;
        if (verb == "end" || verb == "ends" || verb == "ending" || verb == "finish" || verb == "finishes" || verb == "stop" ||
            verb == "stops" || verb == "disappear" || verb == "disappears" || verb == "go" || verb == "out" ||
            (extend && (w1 == "to" || w1 == "until" || w1 == "till"))) {
          end_at = t.seconds;
          end_said = true;
        } else if (extend && w1 == "by") {
          end_at = b + t.seconds;
          end_said = true;
        } else if (verb == "start" || verb == "starts" || verb == "begin" || verb == "begins" || verb == "appear" ||
                   verb == "appears" || verb == "in" || verb == "from" || verb == "show" || verb == "shows") {
          start_at = t.seconds;
          start_said = true;
        } else if ((e->kind == ElementKind::Text || e->kind == ElementKind::Image) && word("long") && !hide) {
          end_at = a + t.seconds;
          end_said = true;
        }
      }
      // "start the music at 2 s": the verb leads the request.
      if (!start_said && !end_said && (low.starts_with("start") || low.starts_with("begin"))) {
        if (auto t = time_at()) {
          start_at = *t;
          start_said = true;
        }
      }
      if (start_said && !end_said) end_at = start_at + (b - a);
      if (start_said || end_said) {
        a = start_at;
        b = end_at;
        changed = true;
      }
    }
    if (!changed) return none();
    if (main_track) {
      if (std::fabs(a - S) > 1e-6 || b >= E - 1e-6 || !(b > S)) return none();
      StepParams p = on(*e);
      p["inPoint"] = 0.0;
      p["outPoint"] = b - S;
      out.steps.push_back(step("trim_clip", "Trim " + name_of(*e) + " to end at " + seconds_text(b), std::move(p)));
      continue;
    }
    if (!(a >= 0) || !(b > a + 1e-6))
      return says(sentence(name_of(*e) + " cannot play from " + seconds_text(std::max(0.0, a)) + " to " + seconds_text(std::max(0.0, b))));
    auto steps = place_in_time(*e, a, b);
    if (steps.empty()) return says(sentence(name_of(*e) + " already plays from " + seconds_text(a) + " to " + seconds_text(b)));
    for (auto& st : steps) out.steps.push_back(std::move(st));
  }
  return out;
}

// The order of the clips on the main track: "swap the two clips", "move the city clip to the
// start", "put the beach clip after the city clip", "reverse the order of the clips". The files
// are laid back to back in the new order, each split file's pieces together; every clip that
// moves is first parked past the track's end, so no two meet on the way.
Part Rules::reorder() const {
  const bool swap = words({"swap", "switch", "exchange", "interchange", "trade"}) ||
                    any({"change the order", "reverse the order", "other way round", "other way around", "rearrange", "reorder"});
  const bool move = words({"move", "put", "place", "bring", "drag", "shift", "take", "make"}) &&
                    (any({"to the start", "to the beginning", "to the front", "to the end", " after ", " before ", "first",
                          "come first", "go first", "last"}));
  if (!swap && !move) return none();
  auto track = view.main_track();
  if (!track) return none();
  std::vector<const SceneElement*> files;
  for (const SceneElement* f : view.files()) {
    if (f->track_id == *track) files.push_back(f);
  }
  std::stable_sort(files.begin(), files.end(), [](auto* a, auto* b) { return a->start < b->start; });
  if (files.size() < 2) return none();
  const Resolved r = resolve_targets(low, view, Want::Any);
  auto file_of = [&](const SceneElement* e) -> int {
    for (std::size_t i = 0; i < files.size(); ++i) {
      auto ps = view.pieces(*files[i]);
      if (std::find(ps.begin(), ps.end(), e) != ps.end()) return static_cast<int>(i);
    }
    return -1;
  };
  std::vector<int> named;
  if (r.named) {
    for (auto* e : r.targets) {
      const int i = file_of(e);
      if (i < 0) return none();  // not a clip of the main track: the other rules'
      if (std::find(named.begin(), named.end(), i) == named.end()) named.push_back(i);
    }
  }
  std::vector<int> order(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) order[i] = static_cast<int>(i);
  std::string what;
  if (any({"reverse the order", "order reversed", "backwards order"})) {
    std::reverse(order.begin(), order.end());
    what = "Reverse the order of the clips";
  } else if (swap) {
    if (named.size() < 2 && files.size() == 2) named = {0, 1};
    if (named.size() != 2) return says("I could not tell which two clips to swap: name them, such as \u201cswap the first and second clip\u201d.");
    std::swap(order[static_cast<std::size_t>(named[0])], order[static_cast<std::size_t>(named[1])]);
    what = "Swap " + name_of(*files[static_cast<std::size_t>(named[0])]) + " and " + name_of(*files[static_cast<std::size_t>(named[1])]);
  } else {
    if (named.empty()) return none();
    // The words name the moved clip first: "put the beach clip after the city clip".
    int moved = named[0], other = named.size() > 1 ? named[1] : -1;
    if (other >= 0) {
      const std::size_t pa = low.find(stem_of(files[static_cast<std::size_t>(moved)]->label_lower)),
                        pb = low.find(stem_of(files[static_cast<std::size_t>(other)]->label_lower));
      if (pa != std::string::npos && pb != std::string::npos && pb < pa) std::swap(moved, other);
    }
    order.erase(std::find(order.begin(), order.end(), moved));
    std::size_t at = 0;
    if ((contains(low, " after ") || contains(low, " before ")) && other >= 0) {
      const std::size_t o = static_cast<std::size_t>(std::find(order.begin(), order.end(), other) - order.begin());
      at = contains(low, " after ") ? o + 1 : o;
      what = "Move " + name_of(*files[static_cast<std::size_t>(moved)]) + (contains(low, " after ") ? " after " : " before ") +
             name_of(*files[static_cast<std::size_t>(other)]);
    } else if (any({"to the end", "last"})) {
      at = order.size();
      what = "Move " + name_of(*files[static_cast<std::size_t>(moved)]) + " to the end";
    } else {
      what = "Move " + name_of(*files[static_cast<std::size_t>(moved)]) + " to the start";
    }
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), moved);
  }
  // The new start of each piece.
  SceneTicks cursor = files.front()->start, track_end = 0;
  for (const auto& e : view.elements) {
    if (e.track_id == *track) track_end = std::max(track_end, e.end);
  }
  std::vector<std::pair<const SceneElement*, SceneTicks>> moves;
  for (int i : order) {
    const auto ps = view.pieces(*files[static_cast<std::size_t>(i)]);
    const SceneTicks first = ps.front()->start;
    for (auto* p : ps) {
      const SceneTicks to = cursor + (p->start - first);
      if (to != p->start) moves.emplace_back(p, to);
    }
    cursor += ps.back()->end - first;
  }
  if (moves.empty()) return says("The clips are in that order already.");
  Part out;
  out.understood = true;
  const SceneTicks park = track_end;
  for (auto& [e, to] : moves) {
    StepParams p = on(*e);
    p["position"] = secs(park + to);
    out.steps.push_back(step("move_element", what + ": set " + name_of(*e) + " aside", std::move(p)));
  }
  for (auto& [e, to] : moves) {
    StepParams p = on(*e);
    p["position"] = secs(to);
    out.steps.push_back(step("move_element", what + ": " + name_of(*e) + " to " + seconds_text(secs(to)), std::move(p)));
  }
  return out;
}

// Clips lined up by their sound.
Part Rules::sync() const {
  if (!words({"sync", "synchronise", "synchronize", "synch", "align"}) && !(word("line") && word("up"))) return none();
  if (!words({"audio", "sound", "waveform", "waveforms", "sounds", "clap"})) return none();
  const Resolved r = resolve_targets(low, view, Want::Sound);
  Json ids = Json::array();
  if (r.named && r.targets.size() >= 2) {
    for (auto* e : r.targets) ids.push_back(e->id);
  }
  StepParams p;
  if (!ids.empty()) p["elementIds"] = ids;
  return Part{{step("sync_by_audio", "Line the clips up by their sound", std::move(p))}, "", true};
}

Part Rules::plan() const {
  using Rule = Part (Rules::*)() const;
  // Titles before colours and positions ("make the title red", "title at the top"); the sound's
  // rules before the fades and cuts that share their words ("remove the silences", "mute").
  static constexpr Rule kRules[] = {&Rules::unoffered, &Rules::history, &Rules::playhead, &Rules::markers, &Rules::stock, &Rules::exports,
                                    &Rules::silence, &Rules::sync,     &Rules::showing, &Rules::titles,   &Rules::transition, &Rules::fades,
                                    &Rules::sound,   &Rules::length,   &Rules::timing,  &Rules::cutting, &Rules::looks,
                                    &Rules::colour,  &Rules::transform, &Rules::aspect,  &Rules::reorder, &Rules::arrangement};
  for (Rule r : kRules) {
    Part p = (this->*r)();
    if (p.understood) return p;
  }
  return none();
}

}  // namespace

ScenePlan plan_scene_request(std::string_view message, const SceneView& view) {
  ScenePlan out;
  if (view.elements.empty()) {
    // Only the requests that need no element are planned on an empty scene.
  }
  const RequestRecord record = read_request(message);
  std::vector<Part> parts;
  std::vector<std::string_view> pieces;
  std::vector<const SceneElement*> earlier;
  for (std::size_t ci = 0; ci < record.clauses.size(); ++ci) {
    const Clause& clause = record.clauses[ci];
    Rules rules{clause.text, clause.low, view, &clause, earlier};
    if (rules.low.find_first_not_of(" \t\r\n") == std::string::npos) continue;
    // "the second clip is too long, cut it down to 5 seconds": the complaint names what the next
    // clause acts on and is not an edit of its own.
    if (clause.complaint && ci + 1 < record.clauses.size()) {
      const Resolved named = resolve_targets(clause.low, view, Want::Any);
      if (named.named && !named.targets.empty()) {
        earlier = named.targets;
        continue;
      }
    }
    pieces.push_back(clause.low);
    parts.push_back(rules.plan());
    // The elements this clause acted on are what the next one's "it" names.
    std::vector<const SceneElement*> acted;
    for (const WorkflowStep& st : parts.back().steps) {
      auto id = st.parameters.find("elementId");
      if (id == st.parameters.end() || !id->second.is_string()) continue;
      if (const SceneElement* e = view.find(id->second.get<std::string>());
          e && std::find(acted.begin(), acted.end(), e) == acted.end())
        acted.push_back(e);
    }
    if (!acted.empty()) earlier = std::move(acted);
  }
  // Every piece must be understood; a piece that is not keeps the whole request for the
  // general rules.
  if (parts.empty()) return out;
  for (const Part& p : parts) {
    if (!p.understood) return out;
  }
  out.understood = true;
  // A clip split by an earlier piece of the request is two pieces for the later ones: "the
  // end", "the second half" name the right-hand piece, whose id the editor makes only when the
  // split is carried out. Such a step names the original and where on its track the piece
  // lies ("elementAt"), and the run takes the element it finds there.
  struct Cut {
    std::string id, track;
    SceneTicks at, end;
  };
  std::vector<Cut> cuts;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& p = parts[i];
    if (!p.reply.empty()) {
      out.reply = p.reply;
      out.steps.clear();
      return out;
    }
    const std::string low = lower(pieces[i]);
    const bool right_piece = contains_any(low, {"end", "second half", "second part", "second piece", "right piece", "right part",
                                                "last part", "last piece", "latter", "after the cut", "after it", "part after", "piece after", "bit after",
                                                "after the split", "after that", "rest", "new piece",
                                                "new part", "new clip", "other piece", "other part", "other half"});
    for (WorkflowStep s : p.steps) {
      auto id = s.parameters.find("elementId");
      if (id != s.parameters.end() && id->second.is_string()) {
        for (const Cut& c : cuts) {
          if (c.id != id->second.get<std::string>() || !right_piece) continue;
          s.parameters["elementAt"] = Json{{"trackId", c.track}, {"timeTicks", c.at + (c.end - c.at) / 2}};
          const SceneElement* e = view.find(c.id);
          const std::string name = e ? Rules::name_of(*e) : c.id;
          if (s.label && s.label->find(name) != std::string::npos)
            s.label->replace(s.label->find(name), name.size(), "the piece of " + name + " after " + seconds_text(secs(c.at)));
        }
      }
      if (s.type == "split_clip" && id != s.parameters.end() && id->second.is_string()) {
        if (const SceneElement* e = view.find(id->second.get<std::string>())) {
          const double t = s.parameters["time"].get<double>();
          cuts.push_back({e->id, e->track_id, static_cast<SceneTicks>(std::llround(t * 1e6)), e->end});
        }
      }
      // "remove the sound, mute it" says one thing twice: one step.
      if (!out.steps.empty() && out.steps.back().type == s.type && out.steps.back().parameters == s.parameters) continue;
      out.steps.push_back(std::move(s));
    }
  }
  if (out.steps.size() > kMostWorkflowSteps) {
    out.reply = "That is " + std::to_string(out.steps.size()) + " steps; a plan holds at most " +
                std::to_string(kMostWorkflowSteps) + ". Ask for fewer at a time.";
    out.steps.clear();
    return out;
  }
  for (std::size_t i = 0; i < out.steps.size(); ++i) {
    out.steps[i].id = "step-" + std::to_string(i + 1);
    if (i > 0) out.steps[i].dependsOn = std::vector<std::string>{out.steps[i - 1].id};
  }
  return out;
}

}  // namespace agent_planner
