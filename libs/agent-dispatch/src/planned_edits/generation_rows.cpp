// The generations the assistant starts: a picture, speech, music or a script. Each runs in passes
// over the step's job answers: first what it needs on this computer is asked for (the model on
// the disk, the engine chosen in Settings, the text model's server), so that what is missing is
// said before anything starts; then the generation; then a picture or a sound is kept in the
// project's media and placed as the plan says, and a script becomes a text on the timeline.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "support.h"

namespace agent_dispatch::edits {
namespace {
using json::Value;

enum class Made { Picture, Sound, Script };

struct Generation {
  std::string_view name, cmd;
  Made made;
  std::initializer_list<std::string_view> checks;  // the commands that say what is there
};
const Generation kGenerations[] = {
    {"generate_image", "generate_image", Made::Picture, {"get_local_model_status", "get_local_inference_settings"}},
    {"generate_tts", "generate_tts", Made::Sound, {"get_local_inference_settings"}},
    {"add_text_to_speech", "generate_tts", Made::Sound, {"get_local_inference_settings"}},
    {"generate_music", "generate_music_local", Made::Sound, {"get_local_model_status"}},
    {"generate_script", "generate_script", Made::Script, {"get_server_status", "check_server_health"}},
};

// The on-device image model draws at most this many pixels a side, and no fewer than the least.
constexpr double kImageMostSide = 1280, kImageLeastSide = 256;
// How long a script's text stays on the timeline when it is placed.
constexpr Ticks kScriptTicks = 5'000'000;

std::optional<std::string> first_text(const ParamMap& p, std::initializer_list<std::string_view> keys) {
  for (auto k : keys)
    if (auto v = param_text(p, k)) return v;
  return std::nullopt;
}
std::optional<double> first_number(const ParamMap& p, std::initializer_list<std::string_view> keys) {
  for (auto k : keys)
    if (auto v = param_number(p, k)) return v;
  return std::nullopt;
}

// The picture's size as the plan asks for it, made to fit the model's sides with its shape kept.
std::pair<std::uint32_t, std::uint32_t> picture_size(const ParamMap& p) {
  double w = std::clamp(param_number(p, "width").value_or(1920), 1.0, 16384.0);
  double h = std::clamp(param_number(p, "height").value_or(1080), 1.0, 16384.0);
  const double down = std::min(1.0, kImageMostSide / std::max(w, h));
  w = std::clamp(w * down, kImageLeastSide, kImageMostSide);
  h = std::clamp(h * down, kImageLeastSide, kImageMostSide);
  return {static_cast<std::uint32_t>(std::lround(w)), static_cast<std::uint32_t>(std::lround(h))};
}

// The generation command's arguments from the plan's parameters, or what the plan lacks.
json::Result<Value> request_of(std::string_view kind, const Generation& g, const ParamMap& p) {
  const std::string name(g.name);
  if (g.made == Made::Picture) {
    auto prompt = first_text(p, {"prompt", "description"});
    if (!prompt) return refuse(kind, name + " needs a description of the picture (prompt)");
    const auto [w, h] = picture_size(p);
    return Value{{"prompt", *prompt}, {"width", w}, {"height", h}};
  }
  if (g.cmd == "generate_tts") {
    auto text = first_text(p, {"text", "script"});
    if (!text) return refuse(kind, name + " needs the text to speak");
    std::string voice = first_text(p, {"voiceInstruction", "voice"}).value_or("");
    if (voice == "default") voice.clear();
    const double secs = std::clamp(first_number(p, {"durationSeconds", "duration"}).value_or(0), 0.0, 600.0);
    return Value{{"text", *text}, {"voiceInstruction", voice}, {"durationSeconds", secs}};
  }
  if (g.made == Made::Sound) {
    auto prompt = first_text(p, {"prompt", "description", "mood", "style"});
    if (!prompt) return refuse(kind, name + " needs a description of the music (prompt)");
    const double secs = std::clamp(first_number(p, {"durationSeconds", "duration"}).value_or(30), 1.0, 120.0);
    return Value{{"prompt", *prompt}, {"durationSeconds", secs}};
  }
  auto topic = first_text(p, {"topic", "prompt"});
  if (!topic) return refuse(kind, name + " needs a topic");
  std::string duration = param_text(p, "duration").value_or("60 seconds");
  if (auto secs = param_number(p, "duration"); secs && *secs > 0) duration = std::to_string(std::lround(*secs)) + " seconds";
  Value payload{{"topic", *topic}, {"tone", param_text(p, "tone").value_or("engaging")}, {"duration", duration}};
  if (auto r = param_text(p, "revision")) payload["revision"] = *r;
  if (auto prev = first_text(p, {"previous_script", "previousScript"})) payload["previous_script"] = *prev;
  return Value{{"payload", std::move(payload)}};
}

const Value* field(const Value& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}
bool flag(const Value& v, const char* key) {
  const Value* f = field(v, key);
  return f && f->is_boolean() && f->get<bool>();
}
std::string text_of(const Value& v, const char* key) {
  const Value* f = field(v, key);
  return f && f->is_string() ? f->get<std::string>() : std::string();
}

// What an on-device model of the catalogue lacks here, or none when it is there.
std::optional<std::string> model_gap(const Value& status, std::string_view model_id, std::string_view label) {
  const Value* entry = nullptr;
  if (status.is_array())
    for (const Value& e : status)
      if (text_of(e, "model_id") == model_id) entry = &e;
  if (!entry) return "the back end does not list the " + std::string(label) + " model";
  if (!flag(*entry, "supported"))
    return "the " + std::string(label) + " model needs " + text_of(*entry, "requirement_label") +
           ", which this computer does not have";
  if (flag(*entry, "installed")) return std::nullopt;
  const Value* mb = field(*entry, "download_size_mb");
  char size[32] = "";
  if (mb && mb->is_number()) std::snprintf(size, sizeof size, " (%.1f GB)", mb->get<double>() / 1000.0);
  return "the " + std::string(label) + " model is not installed on this computer; download it" + size +
         " in the Generate panel";
}

// What keeps the generation from running here, read from the checks' answers; none when it can.
std::optional<std::string> gap_of(const Generation& g, const std::vector<Value>& a) {
  if (g.made == Made::Picture) {
    if (auto gap = model_gap(a[0], "flux_klein_4b", "image generation")) return gap;
    if (!flag(a[1], "local_image_gen_enabled")) return "on-device image generation is turned off; turn it on in Settings";
    return std::nullopt;
  }
  if (g.cmd == "generate_tts") {
    std::string engine = text_of(a[0], "default_tts_provider");
    engine.erase(std::remove_if(engine.begin(), engine.end(), [](unsigned char c) { return std::isspace(c); }), engine.end());
    // The on-device voice needs more memory than the device budget allows, so it never runs here.
    if (engine.empty() || engine == "local")
      return "speech needs a cloud voice engine on this computer (the on-device one needs more memory than it has): "
             "choose ElevenLabs, Inworld or fal in Settings and add its key";
    return std::nullopt;
  }
  if (g.made == Made::Sound) return model_gap(a[0], "ace_step_3b", "music generation");
  // The text model runs in the local inference server: installed, its engine there, and ready.
  const Value& status = a[0];
  const std::string health = text_of(a[1], "status");
  if (!flag(status, "models_installed"))
    return "writing a script needs the on-device text model, which is not installed; set up on-device AI in the "
           "assistant panel";
  if (health == "engine-missing")
    return "the text model's engine is not installed; install llama.cpp (llama-server) to write scripts on this "
           "computer";
  if (health == "engine-failed") return "the on-device text model failed to start";
  if (flag(status, "ready") && (flag(status, "text_model_loaded") || health == "ok")) return std::nullopt;
  return "the on-device text model is not running yet; the assistant panel's status line says when it is ready";
}

// The generation's answer kept in the project's media, under a name the media list shows.
json::Result<PlannedJob> keep_job(std::string_view kind, const Generation& g, const EditScope& s, const Value& made) {
  const std::string data = text_of(made, "data"), type = text_of(made, "content_type");
  if (data.empty() || type.empty()) return refuse(kind, std::string(g.name) + " gave no media");
  const char* label = g.made == Made::Picture ? "Generated picture" : g.cmd == "generate_tts" ? "Generated speech"
                                                                                              : "Generated music";
  return PlannedJob{"import_generated_media",
                    Value{{"args", {{"projectId", s.project.metadata.id}, {"data", data}, {"contentType", type},
                                    {"name", label}}}},
                    "edits"};
}

// The script as a text on the timeline, at the plan's position or the playhead.
PlannedEditsResult script_text(std::string_view kind, const Generation& g, const EditScope& s, const ParamMap& params,
                               const Value& made) {
  const std::string script = text_of(made, "script");
  if (script.empty()) return refuse(kind, std::string(g.name) + " gave no script");
  ep::AddTextParams t;
  t.startTime = std::max<Ticks>(0, s.context.playheadTimeTicks);
  if (auto at = param_number(params, "position"); at && *at >= 0) t.startTime = std::llround(*at * 1e6);
  t.duration = kScriptTicks;
  t.content = script;
  return with_edits({ep::make_command(std::move(t))});
}

}  // namespace

std::optional<PlannedEditsResult> generation_job(std::string_view kind, const std::string& name, const ParamMap& params,
                                                 const EditScope& s) {
  const auto* g = std::find_if(std::begin(kGenerations), std::end(kGenerations),
                               [&](const Generation& x) { return x.name == name; });
  if (g == std::end(kGenerations)) return std::nullopt;
  auto request = request_of(kind, *g, params);
  if (!request) return json::Error{request.error()};
  if (g->made != Made::Script && s.project.metadata.id.empty())
    return refuse(kind, "the project has no id to keep the media under");
  const std::vector<Value> none;
  const std::vector<Value>& answers = s.context.results ? *s.context.results : none;
  const std::size_t checks = g->checks.size();
  if (answers.empty()) {
    PlannedEdits out;
    for (auto cmd : g->checks) out.run.push_back({std::string(cmd), Value::object(), "edits"});
    return out;
  }
  if (answers.size() == checks) {
    if (auto gap = gap_of(*g, answers)) return refuse(kind, name + ": " + *gap);
    return with_job({std::string(g->cmd), std::move(*request), "edits"});
  }
  if (answers.size() == checks + 1) {
    if (g->made == Made::Script) return script_text(kind, *g, s, params, answers.back());
    auto keep = keep_job(kind, *g, s, answers.back());
    if (!keep) return json::Error{keep.error()};
    return with_job(std::move(*keep));
  }
  return place_brought_in(kind, name, s, params, checks + 1);
}

}  // namespace agent_dispatch::edits
