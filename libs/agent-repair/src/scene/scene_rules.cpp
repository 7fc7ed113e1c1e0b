// The everyday edits in plain words, planned against the open scene. Each rule reads what the
// words ask for and on what, and answers steps of the editor's own tools with explicit element
// ids (only ids of the scene) and the numbers as said; a rule that knows the request but cannot
// plan it as said answers a sentence instead. The first rule that knows the request decides.

#include <algorithm>
#include <cmath>
#include <functional>

#include "agent-repair/amounts.h"
#include "agent-repair/pattern.h"
#include "agent-repair/request.h"
#include "agent-repair/scene_plan.h"
#include "agent-repair/unicode.h"
#include "base/text.h"

namespace agent_repair {
namespace {

using Json = jsonio::Value;

constexpr double kMinSpeed = 0.1, kMaxSpeed = 3.0;  // what changeSpeed accepts
constexpr double kMostVolume = 4.0;                 // a clip's gain the mixer takes
constexpr int kMostLoops = 1000;                    // what loop_clip takes as "times"

// Scene times are whole ticks, a million to the second; the rules and the step parameters work in
// seconds. Ticks are kept for exact comparisons, as when one clip ends where the next starts.
double secs(SceneTicks t) { return static_cast<double>(t) / 1e6; }

// What one rule answers, in one of three states. Not understood: the next rule is tried.
// Understood with a reply: the request was recognised but cannot be carried out, and the reply
// says why. Understood with steps: the plan for this clause.
struct Part {
  std::vector<WorkflowStep> steps;
  std::string reply;
  bool understood = false;
};

// A refusal still counts as understood, so no later rule gets to read the same words in another
// way.
Part says(std::string reply) { return Part{{}, std::move(reply), true}; }
Part none() { return Part{}; }

std::string sentence(std::string s) {
  // toupper needs a value in the range of unsigned char, and a byte of a UTF-8 label may be
  // negative as a plain char, hence the cast. Just the first byte is changed.
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  if (!s.empty() && s.back() != '.') s += '.';
  return s;
}

// One clause of the message together with the scene it is planned against. The rule methods are
// const and return their result as a Part, so a rule that gives up leaves nothing behind for the
// next. The view and the clause are borrowed and must outlive this object; the element pointers
// point into the view.
struct Rules {
  std::string_view text;  // as written
  std::string low;
  const SceneView& view;
  const Clause* clause = nullptr;
  // What the clauses before this one acted on: "it", "the second half" and words that name
  // nothing are those, never the selection.
  std::vector<const SceneElement*> earlier = {};

  // Takes fragments as well as phrases: callers pass stems such as "silen" or "saturat", and "
  // after " with its blanks to keep it apart from longer words. word() and words() are for whole
  // words and phrases.
  bool any(std::initializer_list<std::string_view> words) const { return contains_any(low, words); }
  bool word(std::string_view w) const { return has_word(low, w); }
  bool words(std::initializer_list<std::string_view> ws) const {
    for (auto w : ws) {
      if (has_word(low, w)) return true;
    }
    return false;
  }

  // The name used in labels and replies: the element's own label, or a noun for its kind when it
  // has none. Two unlabelled clips therefore read alike in a plan, and the element id is what
  // tells them apart.
  static std::string name_of(const SceneElement& e) {
    if (!e.label.empty()) return e.label;
    switch (e.kind) {
      case ElementKind::Text: return "the title";
      case ElementKind::Audio: return "the sound";
      case ElementKind::Image: return "the picture";
      default: return "the clip";
    }
  }

  // All steps leave here with the id "step-1". plan_scene_request numbers them and links their
  // dependencies once the steps of all clauses are in one list.
  WorkflowStep step(std::string type, std::string label, StepParams params) const {
    return make_step("step-1", std::move(type), std::move(label), std::move(params));
  }

  // The parameters that most steps start from. The track id is left out when the element has none,
  // rather than being sent as an empty text.
  static StepParams on(const SceneElement& e) {
    StepParams p;
    p["elementId"] = e.id;
    if (!e.track_id.empty()) p["trackId"] = e.track_id;
    return p;
  }

  // The targets of an action, or the sentence saying what is missing.
  std::optional<std::vector<const SceneElement*>> targets(Want want, std::string& reply) const {
    Resolved r = resolve_targets(low, view, want);
    // Names in this clause win over what earlier clauses acted on. In "trim the first clip to 3
    // seconds, mute it" the second clause names nothing, so it takes the first clip, and the
    // complaint about a missing target is dropped with it.
    if (!r.named && !earlier.empty()) {
      r.targets = earlier;
      r.missing.clear();
    }
    if (!r.missing.empty()) {
      // The example in this reply uses the label of a real clip, so it can be repeated as it
      // stands. Other missing-target messages are used as sentences of their own.
      reply = r.missing == "which clip it is"
                  ? "I could not tell which clip you mean: select it, or name it, such as \u201cthe second clip\u201d or "
                    "\u201c" + name_of(*view.clips().front()) + "\u201d."
                  : sentence(r.missing);
      return std::nullopt;
    }
    // Targets the action cannot work on ("mute the title") are said so.
    std::vector<const SceneElement*> fit;
    for (auto* e : r.targets) {
      // Want::Clip takes titles too, since they are drawn in the picture. Want::Sound asks whether
      // the element has sound and not what kind it is, so a video without sound is left out.
      const bool ok = want == Want::Any || (want == Want::Clip && (e->visual() || e->kind == ElementKind::Text)) || (want == Want::Sound && e->sound) ||
                      (want == Want::Text && e->kind == ElementKind::Text);
      if (ok) fit.push_back(e);
    }
    // Unfit targets are dropped quietly as long as one fits: muting a clip and a title mutes the
    // clip. When none fits, the reply speaks of the first target.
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
    // All or nothing. If make refuses one target, the steps already built for the others are
    // thrown away and its reply is returned, so a request is not half carried out. make gets the
    // same reply string to write its reason into.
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

  // The first time in the clause, whatever word stands before it. Rules where a duration could be
  // mistaken for a position use time_at() or duration_said() instead.
  std::optional<double> first_time() const {
    auto t = read_times(low);
    if (t.empty()) return std::nullopt;
    return t.front().seconds;
  }
  // A time that is not a duration: the one after "at", "to", "from" or standing alone.
  std::optional<double> time_at() const {
    // The first time not introduced as a length. In "freeze it for 2 seconds at 5 seconds", the 2
    // follows "for" and is passed over, and 5 is the answer.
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
    // A lone time counts as a duration unless "at" comes before it: "fade in 2 seconds" gives 2,
    // while "fade in at 2 seconds" gives nothing and the caller's default applies.
    if (all.size() == 1 && all[0].before != "at") return all[0].seconds;
    return std::nullopt;
  }

  // "a bit", "a lot": how much of a default amount.
  double degree(double base) const {
    // The softening words are tried first, so they win when both sorts occur. With a base of 0.5
    // the answers are 0.25 for "a bit", 1.0 for "a lot" and 0.5 otherwise.
    if (any({"a bit", "a little", "slightly", "a touch", "a tad", "bit more", "little more"})) return base * 0.5;
    if (any({"a lot", "much more", "way more", "really", "very", "super", "heavily", "strong", "extremely"})) return base * 2;
    return base;
  }

  // A clip-local second the words give for a timeline element: a time inside the element's span
  // on the timeline is taken as it is; one shorter than the clip when it lies outside is counted
  // from the clip's start ("split the second clip at 1 second").
  static double timeline_time(const SceneElement& e, double t) {
    // For a clip from 10 s to 16 s, 12 lies inside and stays 12; 1 lies outside but is less than
    // the 6 s length, so it becomes 11; 20 fits neither reading and comes back as it was.
    const double s = secs(e.start), end = secs(e.end);
    if (t > s && t < end) return t;
    if (t > 0 && t < end - s) return s + t;
    return t;
  }

  // The words that ask to shorten or bound something ("trim", "cut", "make ... long").
  bool trim_words() const {
    // A wide net, with everyday verbs such as "make", "get" and "take". Callers therefore also
    // require a time span in the clause before they treat it as a trim.
    return words({"trim", "cut", "shorten", "remove", "delete", "chop", "crop", "shave", "drop", "lose", "keep", "make",
                  "clip", "take", "get", "lop"});
  }

  // The rules share one contract: return none() when the words are not theirs, and an understood
  // Part otherwise. plan() tries them in the order of its table, and several rules rely on an
  // earlier one having taken its words already.
  Part plan() const;
  Part unoffered() const;
  Part history() const;
  Part playhead() const;
  Part markers() const;
  Part exports() const;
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
};

// ---------------------------------------------------------------------------------------------

// What the editor does not do: said so, with what it does offer near.
Part Rules::unoffered() const {
  // The decision was made when the message was read into clauses; this passes the prepared answer
  // on. It stands first in the table so that no other rule plans part of such a request.
  if (clause && clause->unoffered) return says(std::string(clause->unoffered->answer));
  return none();
}

Part Rules::history() const {
  // These steps carry no element id, so they do not change what "it" means in the next clause.
  if (words({"undo", "undo that", "undo it"}) || any({"take that back", "revert that", "go back a step", "undo the last"}))
    return Part{{step("undo", "Undo the last edit", {})}, "", true};
  if (word("redo")) return Part{{step("redo", "Redo the edit", {})}, "", true};
  return none();
}

Part Rules::playhead() const {
  const bool seek = words({"jump to", "go to", "seek to", "skip to", "move the playhead", "playhead to", "set the playhead",
                           "put the playhead", "take me to", "scrub to", "rewind to", "jump ahead to", "go back to"});
  if (!seek) return none();
  // A time beats the words "start" and "end": "go to 5 seconds from the start" seeks to 5. The
  // named places are looked at when no time was given.
  if (auto t = first_time()) return Part{{step("seek_to", "Move the playhead to " + seconds_text(*t), {{"time", *t}})}, "", true};
  if (words({"start", "beginning"})) return Part{{step("jump_to_start", "Move the playhead to the start", {})}, "", true};
  if (words({"end"})) return Part{{step("jump_to_end", "Move the playhead to the end", {})}, "", true};
  // A seeking phrase without a time or a known place is handed on, since its words may belong to
  // another rule.
  return none();
}

Part Rules::markers() const {
  if (!words({"marker", "markers", "bookmark", "chapter"})) return none();
  // The noun alone is not enough; a verb of adding is needed too, so that a clause merely
  // mentioning a marker or chapter does not create one.
  if (!words({"add", "put", "place", "drop", "insert", "set", "make", "create", "mark"})) return none();
  const double t = first_time().value_or(secs(view.playhead));
  StepParams p{{"time", t}};
  static const Pattern called("marker name regex", R"((?i)(?:called|named|labell?ed|saying|titled)\s+["“']?([^"”']+?)["”']?\s*$)");
  // Matched against the text as written, not the lower-cased copy, so the marker keeps its
  // capitals. The name runs to the end of the clause, with surrounding quotes left out.
  if (auto m = called.first_match(text)) p["label"] = trimmed(*m->group(1));
  return Part{{step("add_marker", "Add a marker at " + seconds_text(t), std::move(p))}, "", true};
}

Part Rules::exports() const {
  const bool ask = words({"export", "render", "save", "download", "output", "encode"});
  const auto format = read_format(low);
  // A format name without an export verb counts when a phrase such as "as a" or "turn it into"
  // goes with it. Merely naming a format is not a request to export.
  if (!ask && !(format && any({"as a", "as an", "into a", "turn it into", "make it a"}))) return none();
  // Saving the project is not a rendering of the video, although "save" is among the export verbs.
  if (word("project") && word("save")) return none();
  Part out;
  out.understood = true;
  // The shape is set in a step before the export. Steps run in the order of the list, so the
  // exported file gets the new aspect ratio.
  if (auto ratio = read_aspect(low)) {
    out.steps.push_back(step("set_aspect_ratio", "Set the aspect ratio to " + *ratio, {{"aspectRatio", *ratio}}));
  }
  const auto size = read_resolution(low);
  // A GIF has a tool of its own that is given no parameters here, so a resolution in the clause is
  // not passed on.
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
  // A ratio by itself could be part of a description, so one of these words must come with it. The
  // exports rule stands earlier in the table and takes a ratio said together with an export.
  if (!words({"make", "set", "change", "switch", "convert", "turn", "format", "aspect", "ratio", "resize", "crop", "for",
              "reformat"}))
    return none();
  return Part{{step("set_aspect_ratio", "Set the aspect ratio to " + *ratio, {{"aspectRatio", *ratio}})}, "", true};
}

Part Rules::silence() const {
  const bool silent = any({"silen", "quiet parts", "quiet bits", "dead air", "pauses", "dead space"});
  const bool remove = words({"remove", "cut", "delete", "trim", "drop", "strip", "skip", "rid", "take", "lose", "clean",
                             "edit", "chop", "kill"});
  // Both halves are needed: something silent and a verb of removal. "Silence the clip" has no such
  // verb and is left for the sound rule, which mutes.
  if (!(silent && remove)) return none();
  // The phrasings the analysis rules plan themselves (the chips among them) stay theirs.
  if (any({"remove silence", "strip silence", "silence removal", "dead air", "autocut", "auto cut", "smart cut",
           "jump cut", "remove pauses", "remove boring", "dead moments", "cut dead"}))
    return none();
  // Pauses and filler words go to the smart cut, other silences to the plain removal. Either way
  // the elements must have sound, or targets() answers with a sentence.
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
      // Want::Clip lets pictures and titles through, but just a video carries sound that can be
      // split from it. The refusal names the element instead of producing a step that has nothing
      // to detach.
      if (e.kind != ElementKind::Video) {
        reply = sentence(name_of(e) + " has no sound to detach");
        return std::nullopt;
      }
      return step("detach_audio", "Detach the sound of " + name_of(e), on(e));
    });
  // Taken before the mute phrases are looked at, so a clause with "unmute" in it cannot end as a
  // mute.
  if (word("unmute"))
    return each(Want::Sound, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
      return step("unmute_clip", "Unmute " + name_of(e), on(e));
    });
  if (words({"mute", "silence"}) ||
      any({"no sound", "without sound", "turn off the sound", "kill the sound", "remove the sound", "remove the audio",
           "remove sound", "take the sound out", "cut the sound", "get rid of the sound"}))
    return each(Want::Sound, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
      StepParams p = on(e);
      // Muting is a volume of zero set with the same tool as other volume changes, not a separate
      // state.
      p["volume"] = 0.0;
      return step("set_volume", "Mute " + name_of(e), std::move(p));
    });
  if (auto effect = read_sound_effect(low);
      effect && (words({"add", "apply", "reduce", "remove", "clean", "fix", "get", "put", "use", "give", "denoise",
                        "normalize", "normalise", "cut", "less", "lower", "too"}) ||
                 any({"noise", "reverb", "echo"}))) {
    // The stated percentage, or 0.5 changed by degree(): "a bit of reverb" gives 0.25 and "a lot
    // of reverb" gives 1.0. The value is held to the range 0 to 1 when the step is built, so 150 %
    // becomes full strength instead of a refusal.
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
  if (word("pan") || any({"left speaker", "right speaker", "left channel", "right channel"})) {
    double pan = 0;
    // Without a percentage the sound goes all the way to the named side. "Pan 30% left" gives
    // -0.3, shown as "30 % left"; with neither side named the pan stays 0, the centre.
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
      // A bare number from above 4 up to 400 is read as a percentage, and a smaller one as a
      // factor: "to 80" gives 0.8 and "to 2" gives 2. Above 400 it is left as it is, and the range
      // check below refuses it.
      if (auto n = read_number_after(low, "to")) v = *n > 4 && *n <= 400 ? *n / 100 : *n;
    }
    if (!v) return says("I could not tell what the master volume should be: say it in percent, such as \u201cset the master volume to 80%\u201d.");
    if (!(*v >= 0 && *v <= kMostVolume))
      return says("The master volume can be from 0 % to " + number_text(kMostVolume * 100) + " %; " + number_text(*v * 100) +
                  " % is outside that.");
    return Part{{step("set_master_volume", "Set the master volume to " + number_text(*v * 100) + " %", {{"volume", *v}})}, "", true};
  }
  // Volume.
  bool up = any({"louder", "turn up", "turn it up", "volume up", "increase the volume", "raise the volume", "boost",
                       "more volume", "up the volume", "crank"});
  bool down = any({"quieter", "softer", "turn down", "turn it down", "volume down", "lower the volume",
                         "decrease the volume", "reduce the volume", "less loud", "lower volume", "too loud", "duck"});
  // Catches a direction that stands apart from its verb, with up to four words between them: "turn
  // the second clip's music down". The fixed phrases above cover just the close forms.
  static const Pattern turned("turn up or down regex", R"(\b(?:turn|bring|crank|dial|knock)\b(?:\s+\S+){0,4}?\s+\b(up|down)\b)");
  if (auto m = turned.first_match(low)) {
    if (*m->group(1) == "up") up = true;
    else down = true;
  }
  // Past this point the clause is about volume. A bare "volume" or "gain" is enough, because the
  // figure may be an exact level with no direction.
  if (!(up || down || word("volume") || word("gain"))) return none();
  const auto percent = read_percent(low);
  // Decibels are a gain: +6 dB doubles the amplitude's square root of four, 10^(dB/20).
  std::optional<double> db;
  bool db_to = false;
  if (clause) {
    for (const Amount& a : clause->amounts) {
      // The first decibel amount in the clause is used. It is an absolute level when it was said
      // with "to" and not with "by"; otherwise it changes the current volume.
      if (a.unit == "db" && !db) {
        db = a.value;
        db_to = a.to && !a.by;
      }
    }
  }
  if (db) {
    // "Turn it down 6 dB" states a positive number, so the direction word supplies the sign and
    // makes it -6. A number already negative is left alone, or it would turn into a rise.
    const double said = down && *db > 0 ? -*db : *db;
    return each(Want::Sound, [&](const SceneElement& e, std::string& reply) -> std::optional<WorkflowStep> {
      // A gain in decibels is 10^(dB/20): +6 gives about 1.995 and -6 about 0.501. A relative
      // change multiplies the clip's own volume, so -6 dB on a clip at 0.8 gives about 0.4, while
      // "to -6 dB" gives 0.501 whatever it was before.
      const double v = db_to ? std::pow(10.0, said / 20) : e.volume * std::pow(10.0, said / 20);
      if (!(v >= 0) || v > kMostVolume) {
        reply = "A clip's volume can be from 0 % to " + number_text(kMostVolume * 100) + " % (+12 dB); " +
                number_text(std::round(v * 100)) + " % is outside that.";
        return std::nullopt;
      }
      StepParams p = on(e);
      p["volume"] = v;
      // The label shows the resulting level as well as the decibels, rounded to a tenth of a
      // percent. The volume parameter keeps the unrounded value.
      return step("set_volume", std::string(db_to ? "Set the volume of " : "Change the volume of ") + name_of(e) +
                                    (db_to ? " to " : " by ") + (said > 0 && !db_to ? "+" : "") + number_text(said) + " dB (" +
                                    number_text(std::round(v * 1000) / 10) + " %)",
                  std::move(p));
    });
  }
  // Tells a level from a change: "turn it down to 50%" sets 0.5, while "turn it down by 50%"
  // halves what is there. A "by" settles it as a change even if "to" also occurs.
  const bool to = any({"volume to", "to " , "at "}) && percent && !any({" by "});
  return each(Want::Sound, [&](const SceneElement& e, std::string& reply) -> std::optional<WorkflowStep> {
    // The most exact information is used first: a percentage, then a direction with its usual
    // amount, then a bare number after "volume". For a clip at 0.8, "up 50%" gives 1.2, "louder"
    // also gives 1.2, and "quieter" gives 0.48.
    double v = e.volume;
    if (percent && to) v = *percent;
    else if (percent) v = e.volume * (down ? 1 - *percent : 1 + *percent);
    else if (up) v = e.volume * (1 + degree(0.5));
    else if (down) v = e.volume * (1 - degree(0.4));
    else if (auto n = read_number_after(low, "volume")) v = *n > 4 ? *n / 100 : *n;
    else return std::nullopt;
    // Written as a negated comparison so that a value that is not a number is refused too. A
    // result out of range is reported and not clamped, which would silently do something other
    // than what was asked.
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
                          "dip to white", "fade through black"}) ||
                     (word("between") && word("fade"));
  if (!asked) return none();
  std::string type = read_transition(low).value_or("cross-dissolve");
  // "Fade to black" replaces the default type and a plain crossfade, but leaves a more particular
  // type such as a wipe as it was read.
  if (type == "cross-dissolve" && any({"fade to black", "fade-to-black"})) type = "fade-to-black";
  // The comparison with 0.5 asks whether any word of degree was said. Without one the transition
  // lasts 1 second; "a bit" makes it 0.5 and "a lot" 2. A stated duration comes before all of
  // these.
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
    // Each target is replaced by the first piece of its file and kept once, so the pieces of one
    // split clip do not pass for two named clips.
    if (e->visual() && std::find(named.begin(), named.end(), head) == named.end()) named.push_back(head);
  }
  const auto files = view.files();
  if (named.size() >= 2) {
    into = named[1];
  } else if (files.size() == 2 && !r.named) {
    // With exactly two files and none named there is a single cut between files, so no question is
    // needed even when one of the clips is selected.
    into = files[1];
  } else if (!named.empty()) {
    const SceneElement* e = named.front();
    const SceneElement* before = nullptr;
    const SceneElement* after = nullptr;
    for (auto* c : clips) {
      // Neighbours must share the track and touch to the tick. Even a small gap means there is no
      // cut on that side.
      if (c != e && c->track_id == e->track_id && c->end == e->start) before = c;
      if (c != e && c->track_id == e->track_id && c->start == e->end) after = c;
    }
    // For a single clip the cut at its start is preferred, unless words such as "after" or "next"
    // point to the other side. With no neighbour at all the clip itself is kept, so that the check
    // for a preceding clip can explain the problem.
    into = (before && !any({"after", "end", "next"})) ? e : after ? after : e;
  }
  if (!into) return says("I could not tell which cut you mean: name the clips, such as \u201cbetween the first and second clip\u201d.");
  const SceneElement* from = nullptr;
  for (auto* c : clips) {
    if (c != into && c->track_id == into->track_id && c->end == into->start) from = c;
  }
  // A transition needs two clips that meet. It would have nothing to blend from if the later clip
  // stood after a gap or first on its track, so the reply says so.
  if (!from) {
    return says(sentence(name_of(*into) + " has no clip right before it on its track, so there is no cut to put a transition on"));
  }
  // The step is attached to the later clip, the one that starts at the cut. The earlier clip shows
  // up in the label alone.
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
  // The direction comes from clear phrases first, then from a lone "in", then from "start" or
  // "intro" when nothing speaks of the end. "In the end" is excluded because its "in" does not
  // mean fading in.
  const bool in = any({"fade in", "fade-in", "fadein", "fade up", "from black", "fades in"}) ||
                  (word("in") && !word("out") && !any({"in the end", "in and out"})) ||
                  (any({"start", "beginning", "intro"}) && !any({"fade out", "fade-out", "end"}));
  const bool out = any({"fade out", "fade-out", "fadeout", "fade away", "to black", "fades out", "end", "outro"});
  const double duration = duration_said().value_or(1.0);
  // Asking for both needs a phrase that joins them. Words for both directions may also turn up by
  // chance in one clause, and that alone does not produce two fades.
  const bool both = (in && out && any({" in and out", "in and fade out", "in and then out"})) ||
                    any({"fade in and out", "fade it in and out", "fades in and out"});
  // Takes any kind of element, since sounds and titles can fade as well as clips. Called once for
  // a single direction and twice for both, each time going through the same targets.
  auto fade = [&](bool inward) {
    return each(Want::Any, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
      StepParams p = on(e);
      p["duration"] = duration;
      if (inward) return step("fade_in", "Fade in " + name_of(e) + " over " + seconds_text(duration), std::move(p));
      return step("fade_out", "Fade out " + name_of(e) + " over " + seconds_text(duration), std::move(p));
    });
  };
  // A fade in needs signs of that direction and none of the other. Everything else, including a
  // plain "fade the clip", becomes a fade out.
  if (!both) return fade(in && !out);
  Part a = fade(true);
  // Without targets the first call already has the sentence to show, and the second would only
  // repeat it.
  if (!a.reply.empty()) return a;
  Part b = fade(false);
  for (auto& s : b.steps) a.steps.push_back(std::move(s));
  return a;
}

Part Rules::timing() const {
  // "loop it so it plays 3 times": the 3 is a count of plays, not a speed.
  const bool loop = words({"loop", "loops", "repeat", "looping"});
  // Speed.
  const bool speed = any({"speed", "faster", "slower", "slow down", "slow it down", "slow mo", "slowmo", "slow-mo",
                          "slow motion", "slo mo", "fast forward", "fast motion", "timelapse", "time lapse", "half speed",
                          "double speed"}) ||
                     (read_factor(low) && any({"play", "run", "make it"}) && !loop);
  if (speed) {
    std::optional<double> f = read_factor(low);
    if (!f) {
      // A direction without a number gets a usual factor: half speed for slower, one and a half
      // for faster.
      if (any({"slow", "slower"})) f = 0.5;
      else f = 1.5;
    }
    const bool slower = any({"slow", "slower"}) && !any({"speed up", "faster"});
    // "slow it down by 2x" halves the speed.
    if (slower && *f > 1) f = 1 / *f;
    // By now the factor has its final meaning. "Slow it down by 2x" has become 0.5, and "faster by
    // 2x" is still 2.
    const double factor = *f;
    // A factor outside the range is refused with the limits and not clamped: "4x" gets a sentence,
    // not 3×. The negated form also refuses a value that is not a number.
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
        // Pictures and titles have no playing speed, so they get no speed step.
        // keep_back_to_back() still moves them to fit the new clock when the whole video is sped.
        if (e.kind != ElementKind::Video && e.kind != ElementKind::Audio) continue;
        StepParams p = on(e);
        p["speed"] = factor;
        sped.steps.push_back(step("change_speed", "Play " + name_of(e) + " at " + number_text(factor) + "\u00d7", std::move(p)));
      }
    } else {
      sped = each(Want::Clip, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
        StepParams p = on(e);
        p["speed"] = factor;
        return step("change_speed", "Play " + name_of(e) + " at " + number_text(factor) + "\u00d7", std::move(p));
      });
    }
    // With a refusal or no step there is no change of length, and so nothing to move.
    if (!sped.reply.empty() || sped.steps.empty()) return sped;
    std::vector<const SceneElement*> list;
    // Goes back from the steps to the elements through their ids, so both branches above can share
    // the moves. The ids were taken from this same view, which is why find() can resolve them.
    for (const auto& st : sped.steps) list.push_back(view.find(st.parameters.at("elementId").get<std::string>()));
    auto moves = keep_back_to_back(list, factor, whole);
    // Order matters here. Speeding up shortens the clips first and then moves the others left into
    // the freed room. Slowing down has to move the others right first, or the longer clip would
    // run into its neighbour.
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
    // Just a time after "for" is the length of the hold, with 2 seconds as the default. The time
    // after "at" is the place of the frame and must not be taken for the length.
    const double hold = [&] {
      for (const auto& t : read_times_with_words(low)) {
        if (t.before == "for") return t.seconds;
      }
      return 2.0;
    }();
    return each(Want::Clip, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
      // Without a stated time the frame under the playhead is held. The playhead may be outside
      // the clip, so it is brought to the nearer edge: at 20 s over a clip from 10 s to 16 s it
      // gives 16.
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
    // Refused before any target is looked up, since the limit is the same for all elements.
    if (times && !(*times >= 1 && *times <= kMostLoops))
      return says("A clip can play from 1 to " + std::to_string(kMostLoops) + " times; " + std::to_string(*times) +
                  " is outside that.");
    return each(Want::Any, [&](const SceneElement& e, std::string& reply) -> std::optional<WorkflowStep> {
      if (!times) return step("loop_clip", "Loop " + name_of(e), on(e));
      // A count of plays means nothing for something that does not run. The reply points to its
      // length instead, and since one refusal ends each(), no other target is looped either.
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
  const bool split = words({"split", "slice", "divide"}) ||
                     (words({"cut", "chop"}) && (any({"cut at", "cut it at", "chop at", "cut here", "in two", "in half"}) ||
                                                 (word("at") && !read_span(low))));
  // Cutting by scenes, shots or beats needs an analysis of the content, which this rule does not
  // have. It steps aside before it looks for a time or a target.
  if (split && any({"scene", "every", "each", "shot change", "beat"})) return none();
  if (split) {
    std::string reply;
    auto list = targets(Want::Any, reply);
    if (!list) return says(reply);
    int parts = 0;
    if (clause) {
      // The number of equal parts was read with the clause. parts stays 0 when none was said,
      // which the code below takes as a split at a time.
      for (const Span& sp : clause->spans) {
        if (sp.kind == Span::Kind::EqualParts) parts = static_cast<int>(sp.a);
      }
    }
    // N parts take N - 1 splits, so one part is no split at all. The upper bound also keeps this
    // loop from building a list far longer than a plan may hold.
    if (parts == 1 || parts > static_cast<int>(kMostWorkflowSteps))
      return says("A clip can be split into 2 to " + std::to_string(kMostWorkflowSteps) + " parts.");
    const auto at = time_at();
    Part out;
    out.understood = true;
    std::vector<const SceneElement*> done;
    for (const SceneElement* e : *list) {
      // A split file is split as the file: a time counts from its first piece.
      auto ps = view.pieces(*e);
      // If exactly one piece of a split file was named, that piece is split by itself. With
      // several of its pieces in the list the file counts as one clip, and the test on done keeps
      // it from being split once per piece.
      if (std::count_if(list->begin(), list->end(), [&](auto* x) { return std::find(ps.begin(), ps.end(), x) != ps.end(); }) == 1)
        ps = {e};
      if (std::find(done.begin(), done.end(), ps.front()) != done.end()) continue;
      done.push_back(ps.front());
      const double fs = secs(ps.front()->start), fe = secs(ps.back()->end);
      std::vector<double> times;
      // Equal parts from the last cut back, so each split finds the rest of the clip where it was.
      if (parts >= 2) {
        // For a file from 0 s to 9 s and three parts this gives 6 and then 3. Cutting at 6 first
        // leaves the left piece with its id and start, so the cut at 3 still falls inside the
        // element it names.
        for (int k = parts - 1; k >= 1; --k) times.push_back(fs + (fe - fs) * k / parts);
      } else if (!at) {
        // "In half" and its like use the middle of the file; otherwise the playhead marks the
        // place. The playhead is not moved into the clip, so one outside it meets the check below.
        times.push_back(any({"in half", "in two", "middle"}) ? (fs + fe) / 2 : secs(view.playhead));
      } else {
        const double t = *at;
        // A time inside the file on the timeline is used as it is, and one shorter than the file
        // counts from its start. For a file from 10 s to 16 s, 12 stays 12 and 2 becomes 12.
        times.push_back(t > fs && t < fe ? t : t > 0 && t < fe - fs ? fs + t : t);
      }
      const std::string name = name_of(*ps.front());
      for (double t : times) {
        // The limits are exclusive: a split at either edge would leave an empty piece. One bad
        // time ends the whole request, including steps already made for other targets.
        if (!(t > fs && t < fe)) {
          return says(sentence(seconds_text(t) + " is not inside " + name + " (" + seconds_text(fs) + " to " + seconds_text(fe) + ")"));
        }
        const SceneElement* piece = ps.front();
        for (auto* x : ps) {
          // The step must name the piece the time falls in, because each piece is an element with
          // its own id.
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
      // If the clause holds several such spans, the last one counts.
      if (sp.kind == Span::Kind::Before || sp.kind == Span::Kind::After) part = sp;
    }
    if (part) return part_cut(*part);
  }
  // Trims: a span of the clip to cut or keep.
  const auto span = read_span(low);
  // Both a trimming verb and a span are needed. A plain "cut this clip" has no span and can be
  // picked up by a later rule.
  if (!(trim_words() && span)) return none();
  return each(Want::Any, [&](const SceneElement& e, std::string& reply) -> std::optional<WorkflowStep> {
    const double d = secs(e.duration());
    // in and out are seconds from the clip's own start and describe what is kept. They begin as
    // the whole clip, and each case moves the edge it speaks of.
    double in = 0, out = d;
    std::string what;
    switch (span->kind) {
      case SpanSaid::Kind::First:
        in = span->a;
        what = "cut the first " + seconds_text(span->a);
        break;
      case SpanSaid::Kind::Last:
      case SpanSaid::Kind::By:
      case SpanSaid::Kind::ByEnd:
        // All three cases take the amount off the end: 3 seconds off a 10 second clip keeps 0 to
        // 7. The wording of the label is what differs.
        out = d - span->a;
        what = (span->kind == SpanSaid::Kind::Last ? "cut the last " : "shorten by ") + seconds_text(span->a);
        break;
      case SpanSaid::Kind::ByStart:
        in = span->a;
        what = "cut " + seconds_text(span->a) + " off the start";
        break;
      case SpanSaid::Kind::To:
        // Keeps the start of the clip and drops the rest. A length greater than the clip is caught
        // by the check after the switch, as a trim cannot make a clip longer.
        out = span->a;
        what = "keep " + seconds_text(span->a);
        break;
      case SpanSaid::Kind::Between: {
        // "keep from 1s to 3s" keeps that part; "cut from 1s to 3s" is a cut out of the middle,
        // which takes two splits and a delete: said, not guessed.
        double a = span->a, b = span->b;
        // Times that lie on the timeline but cannot be meant within the clip are turned into clip
        // times. For a clip from 10 s to 16 s, "keep 11s to 13s" becomes 1 to 3, because 11 is
        // beyond its 6 second length.
        if (a > secs(e.start) && b <= secs(e.end) && (a >= d || b > d)) {
          a -= secs(e.start);
          b -= secs(e.start);
        }
        if (!any({"keep", "trim", "only"})) {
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
    // What is kept must have a length and lie inside the clip. The tiny allowance lets an end
    // equal to the clip's length pass when floating-point arithmetic puts it a hair above.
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

// Removes one side of a time from a named clip or from the whole video. It first settles which
// elements are in scope and what the time counts from, then deletes or trims each element by where
// it lies against the cut.
Part Rules::part_cut(const Span& part) const {
  const bool before = part.kind == Span::Kind::Before;
  // "everything before 0:02 in the first clip" names the clip; "everything after 8 s" alone
  // names the whole video.
  std::string named_words = low;
  // "Everything" here means all of one side, not all elements, so it is taken out before the
  // targets are resolved. What is left shows whether a clip was really named. The 10 is the length
  // of the word.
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
        // A named clip brings in all the pieces of its file, each once. They are then sorted by
        // start, so the front and back of the list give the span of the file.
        if (std::find(ps.begin(), ps.end(), x) == ps.end()) ps.push_back(x);
      }
    }
    std::stable_sort(ps.begin(), ps.end(), [](auto* a, auto* b) { return a->start < b->start; });
    const double fs = secs(ps.front()->start), fe = secs(ps.back()->end);
    if (r.targets.size() == view.pieces(*r.targets.front()).size() || ps.size() == r.targets.size()) {
      // A time that is not inside the file on the timeline is counted from its start. For a clip
      // from 10 s to 16 s, "before 2 seconds" becomes 12; if the result is still outside, the
      // reply gives the clip's length.
      if (!(t > fs && t < fe)) t = fs + t;
      if (!(t > fs && t < fe))
        return says(sentence(name_of(*ps.front()) + " is " + seconds_text(fe - fs) + " long, so there is nothing " +
                             (before ? "before " : "after ") + seconds_text(part.a) + " in it to remove"));
    }
    scope = ps;
  } else {
    // Without a named clip the cut goes through all elements on all tracks, and the time is a
    // place on the timeline.
    for (const auto& e : view.elements) scope.push_back(&e);
  }
  // Back to ticks, rounded, so that the comparisons below are exact. In seconds, a clip ending
  // right at the cut could seem to cross it and get a trim that leaves nothing.
  const SceneTicks cut = static_cast<SceneTicks>(std::llround(t * 1e6));
  Part out;
  out.understood = true;
  const std::string at = seconds_text(t);
  for (const SceneElement* e : scope) {
    // An element that touches the cut with its edge lies wholly on one side. One that lies wholly
    // on the side being kept matches neither test and gets no step.
    const bool wholly = before ? e->end <= cut : e->start >= cut;
    const bool crosses = e->start < cut && e->end > cut;
    if (wholly) {
      out.steps.push_back(step("delete_element", "Delete " + name_of(*e) + ": it lies wholly " + (before ? "before " : "after ") + at, on(*e)));
    } else if (crosses) {
      StepParams p = on(*e);
      // The kept range, in seconds from the element's start. For a clip from 1 s to 6 s and a cut
      // at 3 s, removing what is before keeps 2 to 5, and removing what is after keeps 0 to 2.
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
  // Pairs of an element and its new start in seconds. They are gathered over all tracks first and
  // put in order at the end.
  std::vector<std::pair<const SceneElement*, double>> moves;
  std::vector<std::string> tracks;
  for (auto* e : sped) {
    if (std::find(tracks.begin(), tracks.end(), e->track_id) == tracks.end()) tracks.push_back(e->track_id);
  }
  for (const auto& e : view.elements) {
    // Changing the speed of a single clip affects its own track alone. For the whole video the
    // other tracks join in, even one holding nothing but titles, so that they stay in step with
    // the picture.
    if (whole && std::find(tracks.begin(), tracks.end(), e.track_id) == tracks.end()) tracks.push_back(e.track_id);
  }
  for (const std::string& track : tracks) {
    std::vector<const SceneElement*> on_track;
    for (const auto& e : view.elements) {
      if (e.track_id == track) on_track.push_back(&e);
    }
    std::stable_sort(on_track.begin(), on_track.end(), [](auto* a, auto* b) { return a->start < b->start; });
    // The walk along a track keeps the end of the previous element before and after the change.
    // The distance between the two neighbours is carried over unchanged, so gaps and overlaps
    // survive as they were.
    double prev_old_end = 0, prev_new_end = 0;
    bool first = true;
    for (auto* e : on_track) {
      const bool is_sped = std::find(sped.begin(), sped.end(), e) != sped.end();
      const double d = secs(e->duration()), s0 = secs(e->start);
      // With clips at 0 to 4 s and 4 to 6 s, and the first played at double speed, the first now
      // ends at 2 and the second starts at 2 + (4 - 4) = 2. For the whole video each start is
      // divided by the factor instead, so gaps shrink or grow too.
      double s1 = whole ? s0 / factor : first ? s0 : prev_new_end + (s0 - prev_old_end);
      if (!whole && first) s1 = s0;
      const double d1 = is_sped ? d / factor : d;
      // A shift within a millionth of a second, one tick, is rounding and not a move. Elements
      // before the first sped clip on a track keep their place this way and get no step.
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
  const auto span = read_span(low);
  // Runs before the cutting rule, so it must hand on the spans that concern a single clip. Each
  // return of none() below leaves the words to that rule.
  if (!span || !trim_words()) return none();
  const bool whole = any({"whole thing", "whole video", "entire video", "the whole", "everything", "whole project",
                          "entire project", "the project", "the timeline", "entire thing", "all of it", "in total",
                          "total length", "overall", "the movie", "the film"});
  SceneTicks end = 0;
  // The video ends where its last element ends, on whichever track that is.
  for (const auto& e : view.elements) end = std::max(end, e.end);
  double seconds = 0;
  switch (span->kind) {
    // "Make it 30 seconds" states the new length directly. The cases below state how much comes
    // off, so the length is the current end less that amount: 40 s shortened by 10 gives 30.
    case SpanSaid::Kind::To: seconds = span->a; break;
    case SpanSaid::Kind::By:
    case SpanSaid::Kind::ByEnd:
    case SpanSaid::Kind::Last:
      // Taking something off the end is read as an edit of one clip unless the words name the
      // whole video.
      if (!whole) return none();
      seconds = secs(end) - span->a;
      break;
    default: return none();
  }
  if (!whole) {
    const Resolved r = resolve_targets(low, view, Want::Any);
    // A named target belongs to the cutting rule. Not knowing which clip is meant does no harm
    // here, because the length of the whole video needs no clip.
    if (r.named || (!r.missing.empty() && r.missing != "which clip it is")) return none();
    // An element longer than the length can be trimmed as said, and is meant; but "the video"
    // with nothing selected is not the clip that happens to be under the playhead.
    const bool video = word("video");
    for (auto* e : r.targets) {
      // For a 20 second clip, "make it 10 seconds" can be done by trimming that clip, so it is
      // left to the cutting rule. If the clip were just 5 seconds long, the words could be about
      // nothing but the whole video.
      if (secs(e->duration()) > span->a && !(video && e != view.selected())) return none();
    }
  }
  if (!(span->a > 0)) return none();
  // Taking off as much as there is, or more, would leave no video, so the reply gives the current
  // length.
  if (!(seconds > 0))
    return says("The video is " + seconds_text(secs(end)) + " long, so it cannot be shortened by " + seconds_text(span->a) + ".");
  const SceneTicks cut = static_cast<SceneTicks>(std::llround(seconds * 1e6));
  // Trimming can shorten and not extend. An equal length is told apart from a greater one, because
  // in that case there is nothing left to do.
  if (cut >= end) {
    return says(cut == end ? "The video is already " + seconds_text(secs(end)) + " long."
                           : "The video is " + seconds_text(secs(end)) + " long, so trimming cannot make it " +
                                 seconds_text(seconds) + " long: add clips or lengthen one first.");
  }
  Part out;
  out.understood = true;
  const std::string at = seconds_text(secs(cut));
  for (const auto& e : view.elements) {
    // With a new end at 10 s, an element from 2 s to 9 s stays as it is, one from 8 s to 14 s
    // keeps its first 2 seconds, and one starting at 10 s is deleted because nothing of it would
    // be left.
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

// Gaps, copies, moves and deletions. It stands last in the table because its verbs are the most
// general: "remove", "put" and "drop" occur in many requests that earlier rules understand better.
Part Rules::arrangement() const {
  // Closing gaps.
  if (words({"gap", "gaps", "space", "spaces", "holes"}) &&
      words({"close", "remove", "delete", "fill", "rid", "no", "without", "get", "kill", "tighten"})) {
    // The step works on one track, the main one, whose id it needs. Without such a track the reply
    // explains that there is nothing to close.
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
    // resolve_targets() is called directly here, not through targets(), so a move does not fall
    // back on the elements of earlier clauses.
    Resolved r = resolve_targets(low, view, Want::Any);
    if (!r.missing.empty()) return says(sentence(r.missing));
    const SceneElement& e = *r.targets.front();
    double at = 0;
    std::string where;
    if (any({" after ", " before "}) && r.targets.size() >= 2) {
      // "move clip3 before clip1": the first named is moved, the other is where.
      const SceneElement* other = r.targets[1] == &e ? r.targets[0] : r.targets[1];
      // This branch needs two elements: the one to move and the one that gives the place. With one
      // named, the code goes on to the start, the end or a stated time.
      const bool after = contains(low, " after ");
      const SceneElement* moved = &e;
      // The words name the moved one first.
      const std::size_t a = low.find(r.targets[0]->label_lower), b = low.find(r.targets[1]->label_lower);
      // The targets may come in another order than the words name them, so the places of the two
      // labels in the clause decide. In "move clip3 before clip1", "clip3" stands first and is the
      // one moved.
      if (a != std::string::npos && b != std::string::npos && b < a) {
        moved = r.targets[1];
        other = r.targets[0];
      }
      // "After" starts where the other one ends. "Before" leaves room for the moved element's own
      // length: before a clip at 4 s, a 3 second clip goes to 1 s. The start is held at 0 when
      // there is not enough room.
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
        // The element itself is left out of the search for the end of its track. Otherwise one
        // that is already last would be moved to behind its own end.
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
      any({"take out", "take away"})) {
    return each(Want::Any, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
      return step("delete_element", "Delete " + name_of(e), on(e));
    });
  }
  return none();
}

Part Rules::colour() const {
  // The tool to call, the name shown in labels and replies, and the direction: 1 raises and -1
  // lowers.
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
  else if (any({"saturat", "pop", "vibrant", "vivid", "colorful", "colourful", "more color", "more colour",
                "punchier", "washed out"}))
    c = Control{"adjust_saturation", "saturation",
                any({"desaturat", "less saturat", "lower the saturation", "reduce the saturation", "muted col", "less color",
                     "less colour"})
                    ? -1
                    : 1};
  if (!c) return none();
  // Without a percentage the change is 0.3 for saturation and 0.2 for the other two, halved or
  // doubled by words of degree. "A bit brighter" gives 0.1 and "much more contrast" gives 0.4.
  double amount = read_percent(low).value_or(degree(c->name == std::string("saturation") ? 0.3 : 0.2));
  // The direction comes from the words alone. The absolute value keeps a minus sign in the
  // percentage from reversing it a second time: "darker by -20%" still gives -0.2.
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
  if (look->name == "blur" && any({"transition", "background", "face"})) return none();
  return each(Want::Clip, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
    StepParams p = on(e);
    // The general filter tool has to be told which filter and how strong, 0.8 unless a percentage
    // was said. The other tools stand for one look each and take just the element.
    if (look->tool == "apply_filter") {
      p["filter"] = look->name;
      p["intensity"] = read_percent(low).value_or(0.8);
    }
    return step(look->tool, "Make " + name_of(e) + " " + look->name, std::move(p));
  });
}

// Placement of an element in the picture: mirroring, turning, opacity, position and size, tried in
// that order. The first that fits decides, so a clause asking for both a corner and a size gets
// the position.
Part Rules::transform() const {
  if (words({"flip", "mirror", "flipped", "mirrored"})) {
    const bool vertical = any({"vertical", "upside"});
    return each(Want::Clip, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
      return step(vertical ? "set_flip_vertical" : "set_flip_horizontal",
                  std::string(vertical ? "Flip " : "Mirror ") + name_of(e) + (vertical ? " vertically" : " horizontally"), on(e));
    });
  }
  // "Turn" and "spin" have other meanings, so the second group of words has to confirm that an
  // angle or a direction of rotation is meant.
  if (words({"rotate", "rotation", "turn", "tilt", "spin"}) && (any({"degree", "°", "sideways", "upside", "clockwise", "rotate"}))) {
    double deg = read_number_after(low, "rotate").value_or(read_number_after(low, "by").value_or(90));
    static const Pattern degrees("degrees regex", R"((-?\d+(?:\.\d+)?)\s*(?:degrees?|deg|°))");
    // A number written with its unit is more certain than one found after "rotate" or "by", so it
    // replaces that one. With no number at all the turn is 90 degrees.
    if (auto m = degrees.first_match(low)) deg = std::strtod(std::string(*m->group(1)).c_str(), nullptr);
    if (any({"upside down"})) deg = 180;
    // Words for the other direction make the angle negative through its absolute value, so "-90
    // degrees counterclockwise" stays at -90 and does not flip back.
    if (any({"counter", "anti", "left"})) deg = -std::fabs(deg);
    if (!(std::fabs(deg) <= 360)) return says("A rotation can be from -360\u00b0 to 360\u00b0.");
    return each(Want::Clip, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
      StepParams p = on(e);
      p["degrees"] = deg;
      return step("set_rotation", "Rotate " + name_of(e) + " by " + number_text(deg) + "\u00b0", std::move(p));
    });
  }
  if (any({"opacity", "transparent", "see-through", "see through", "translucent", "faded out look"})) {
    double o = read_percent(low).value_or(any({"more transparent", "less opaque"}) ? 0.5 : 0.5);
    // A bare number after "opacity" may be a percentage or a fraction: "opacity 40" gives 0.4 and
    // "opacity 0.4" gives the same. A value with a percent sign was read already and is not
    // overridden.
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
  // Titles are excluded here: where a title goes is settled when it is added, by the titles rule.
  if (place && (top || bottom || left || right || centre) && !word("title") && !word("text")) {
    // Builds "top left", "bottom" or "right", with a blank when both parts are present. Top wins
    // over bottom and left over right if both were said; with no side at all the place is the
    // centre.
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
  const bool bigger = any({"zoom in", "bigger", "larger", "enlarge", "scale up", "blow up", "zoom"});
  // "Zoom out" also contains the "zoom" that counts as bigger, so both flags can be set. The
  // default amounts below therefore try smaller first.
  const bool smaller = any({"zoom out", "smaller", "shrink", "scale down", "tiny"});
  if (bigger || smaller || words({"scale", "size"})) {
    // An explicit number is used as the new scale; a word alone gives 1.25 for bigger and 0.8 for
    // smaller, adjusted by degree. A bare number above 10 after "scale" is a percentage: "scale
    // 150" gives 1.5.
    double k = 1;
    if (auto pct = read_percent(low)) k = *pct;
    else if (auto f = read_factor(low)) k = *f;
    else if (auto n = read_number_after(low, "scale")) k = *n > 10 ? *n / 100 : *n;
    else if (smaller) k = 1 - degree(0.2);
    else if (bigger) k = 1 + degree(0.25);
    else return none();
    if (!(k > 0 && k <= 10)) return says("The scale can be above 0 % and at most 1000 %.");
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
  // Two alternatives with a group each, so one of the groups is unset after a match. Single quotes
  // count if no letter stands outside them, which keeps the apostrophe in "don't" from opening a
  // quotation.
  static const Pattern quoted("title quote regex", R"(["“”„«»]([^"“”„«»]+)["“”„«»]|(?<![A-Za-z])'([^']+)'(?![A-Za-z]))");
  if (auto m = quoted.first_match(text)) {
    std::string s = trimmed(m->group(1) ? *m->group(1) : *m->group(2));
    if (!s.empty()) return s;
  }
  static const Pattern saying("title words regex",
                              R"((?i)(?:saying|that says|which says|says|with the (?:text|words)|reading|to say|to read|:)\s+(.+?)(?:\s+(?:at|on|in)\s+the\s+(?:top|bottom|middle|centre|center|start|end|beginning)\b.*|\s+for\s+\d.*)?\s*[.!]?\s*$)");
  // Tried when no quotation was found. The capture is lazy and leaves out a closing place or
  // duration: "saying Big Day at the top for 3 seconds" gives "Big Day". It works on the text as
  // written, so the capitals survive.
  if (auto m = saying.first_match(text)) {
    std::string s = trimmed(*m->group(1));
    if (!s.empty()) return s;
  }
  return std::nullopt;
}

Part Rules::titles() const {
  const bool title_word = words({"title", "titles", "text", "caption", "heading", "words", "lower third", "overlay", "subtitle"});
  // Captions and subtitles from speech are the transcription's, not a typed title.
  if (any({"captions", "subtitles", "caption the", "subtitle the", "auto caption", "transcri"}) && !title_words(text)) {
    // A clause that speaks of captions without asking for them to be made is left to the other
    // rules.
    if (!words({"add", "put", "create", "generate", "make", "auto", "transcribe", "caption", "subtitle"})) return none();
    const std::string language = words({"english"}) ? "en" : "auto";
    // Speech is transcribed from sound, so the targets are elements with sound and not titles.
    return each(Want::Sound, [&](const SceneElement& e, std::string&) -> std::optional<WorkflowStep> {
      StepParams p = on(e);
      p["language"] = language;
      return step("auto_caption", "Caption the speech of " + name_of(e), std::move(p));
    });
  }
  if (!title_word) return none();
  const bool add = words({"add", "put", "insert", "create", "place", "write", "type", "show", "new", "overlay"});
  const auto words_said = title_words(text);
  const auto colour = read_colour(low);
  const bool style = colour || words({"bigger", "smaller", "font", "size", "bold", "larger"});
  const bool change_words = any({"change the title to", "change the text to", "make the title say", "make the text say",
                                 "rename the title", "edit the title", "change the title", "change the text",
                                 "title should say", "text should say", "title to say", "text to say"});
  const std::string where = any({"bottom", "lower third"}) ? "bottom" : any({"middle", "centre", "center"}) ? "center" : "top";
  // Adding gives way to changing in two cases: the words speak of an existing title's text, or
  // they ask for a style and say no new words. "Put the title in bold" therefore restyles a title
  // instead of adding one.
  if (add && !change_words && !(style && !words_said)) {
    if (!words_said) {
      return says("I could not tell what the title should say: put the words in quotes, such as \u201cadd a title saying "
                  "\"Hello\" at the top\u201d.");
    }
    const double at = time_at().value_or(secs(view.playhead));
    // A length must follow "for"; without one the title stays for 5 seconds. The start is a time
    // not introduced as a length, or else the playhead.
    const double duration = [&] {
      for (const auto& t : read_times_with_words(low)) {
        if (t.before == "for") return t.seconds;
      }
      return 5.0;
    }();
    StepParams p{{"content", *words_said}, {"position", where}, {"duration", duration}, {"time", at}};
    // Onto the titles' track when there is one; the selected clip's track takes no title.
    for (const auto& e : view.elements) {
      // The first title found decides the track. If the scene has none, no track id is sent.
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
    // Want::Text makes targets() refuse elements that are not titles, so "make the title bold"
    // cannot put text styles on a clip.
    return each(Want::Text, [&](const SceneElement& e, std::string& reply) -> std::optional<WorkflowStep> {
      StepParams p = on(e);
      std::string label = "Restyle " + name_of(e) + ":";
      if (change_words) {
        // "Change the title" without the new words is understood but cannot be done, so the person
        // is asked for them.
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
      if (any({"bigger", "larger"})) {
        // The size is a factor, one and a half times or three quarters, so it needs no knowledge
        // of the title's present size.
        p["fontScale"] = 1.5;
        label += " bigger";
      } else if (words({"smaller"})) {
        p["fontScale"] = 0.75;
        label += " smaller";
      }
      if (words({"bold"})) {
        p["fontWeight"] = "bold";
        label += " bold";
      }
      return step("set_text_style", label, std::move(p));
    });
  }
  return none();
}

Part Rules::plan() const {
  using Rule = Part (Rules::*)() const;
  // Titles before colours and positions ("make the title red", "title at the top"); the sound's
  // rules before the fades and cuts that share their words ("remove the silences", "mute").
  static constexpr Rule kRules[] = {&Rules::unoffered, &Rules::history, &Rules::playhead, &Rules::markers, &Rules::exports,
                                    &Rules::silence, &Rules::titles,   &Rules::transition, &Rules::fades,
                                    &Rules::sound,   &Rules::length,   &Rules::timing,  &Rules::cutting, &Rules::looks,
                                    &Rules::colour,  &Rules::transform, &Rules::aspect,  &Rules::arrangement};
  for (Rule r : kRules) {
    Part p = (this->*r)();
    // A rule that recognises the request ends the search even if it answers with a sentence.
    // Moving an entry of the table therefore changes which rule gets the words that several of
    // them share.
    if (p.understood) return p;
  }
  return none();
}

}  // namespace

// Plans the message clause by clause and joins the results. A first pass runs the rules on each
// clause and carries the elements it acted on to the next one; a second joins the steps, points
// them at split pieces and drops repeats; the last numbers and links them. The result is not
// understood, or holds a reply without steps, or holds the steps of all clauses.
ScenePlan plan_scene_request(std::string_view message, const SceneView& view) {
  ScenePlan out;
  if (view.elements.empty()) {
    // Only the requests that need no element are planned on an empty scene.
  }
  const RequestRecord record = read_request(message);
  std::vector<Part> parts;
  std::vector<std::string_view> pieces;
  std::vector<const SceneElement*> earlier;
  for (const Clause& clause : record.clauses) {
    Rules rules{clause.text, clause.low, view, &clause, earlier};
    // A blank clause is skipped and not counted as one that was not understood, which would reject
    // the whole message. pieces and parts grow together, so an index means the same clause in
    // both.
    if (rules.low.find_first_not_of(" \t\r\n") == std::string::npos) continue;
    pieces.push_back(clause.low);
    parts.push_back(rules.plan());
    // The elements this clause acted on are what the next one's "it" names.
    std::vector<const SceneElement*> acted;
    for (const WorkflowStep& st : parts.back().steps) {
      // Steps such as undo or export name no element and are passed over. If a clause acted on
      // nothing, earlier keeps its value, so "it" can reach back past that clause.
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
    // out is still in its starting state here, not understood and with no steps, so nothing of the
    // clauses that did succeed is passed on.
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
    // One clause that cannot be carried out cancels the steps of those before it. The person gets
    // the reason and the scene is left as it was.
    if (!p.reply.empty()) {
      out.reply = p.reply;
      out.steps.clear();
      return out;
    }
    const std::string low = lower(pieces[i]);
    const bool right_piece = contains_any(low, {"end", "second half", "second part", "second piece", "right piece",
                                                "last part", "latter", "after the cut", "rest"});
    // Taken by value, because the step may be given another target and label before it is moved
    // into the plan.
    for (WorkflowStep s : p.steps) {
      auto id = s.parameters.find("elementId");
      if (id != s.parameters.end() && id->second.is_string()) {
        for (const Cut& c : cuts) {
          if (c.id != id->second.get<std::string>() || !right_piece) continue;
          // The middle of the right-hand piece, well away from both edges. For a clip from 0 s to
          // 10 s split at 4 s this is 7 s, in ticks. The original element id stays in the step
          // beside it.
          s.parameters["elementAt"] = Json{{"trackId", c.track}, {"timeTicks", c.at + (c.end - c.at) / 2}};
          const SceneElement* e = view.find(c.id);
          const std::string name = e ? Rules::name_of(*e) : c.id;
          if (s.label && s.label->find(name) != std::string::npos)
            s.label->replace(s.label->find(name), name.size(), "the piece of " + name + " after " + seconds_text(secs(c.at)));
        }
      }
      if (s.type == "split_clip" && id != s.parameters.end() && id->second.is_string()) {
        if (const SceneElement* e = view.find(id->second.get<std::string>())) {
          // Recorded after the step has been checked against the earlier cuts, so a split does not
          // redirect itself, only the steps that follow it.
          const double t = s.parameters["time"].get<double>();
          cuts.push_back({e->id, e->track_id, static_cast<SceneTicks>(std::llround(t * 1e6)), e->end});
        }
      }
      // "remove the sound, mute it" says one thing twice: one step.
      if (!out.steps.empty() && out.steps.back().type == s.type && out.steps.back().parameters == s.parameters) continue;
      out.steps.push_back(std::move(s));
    }
  }
  // Counted after joining and after repeats are dropped, since each clause may be short enough
  // while the sum is not. The plan is refused whole and not cut off in the middle.
  if (out.steps.size() > kMostWorkflowSteps) {
    out.reply = "That is " + std::to_string(out.steps.size()) + " steps; a plan holds at most " +
                std::to_string(kMostWorkflowSteps) + ". Ask for fewer at a time.";
    out.steps.clear();
    return out;
  }
  for (std::size_t i = 0; i < out.steps.size(); ++i) {
    out.steps[i].id = "step-" + std::to_string(i + 1);
    // Each step depends on the one before it, which makes the plan a strict sequence. The rules
    // rely on that order, for instance when a slowed clip needs its neighbours moved first.
    if (i > 0) out.steps[i].dependsOn = std::vector<std::string>{out.steps[i - 1].id};
  }
  return out;
}

}  // namespace agent_repair
