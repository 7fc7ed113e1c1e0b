// The export functions of `vornelo-cli eval`: encoder decisions, command lines, the frame clock,
// the fallback colour and the intermediate's name.
#include "eval.h"
#include "export-pipeline/encoder_args.h"
#include "export-pipeline/encoder_process.h"
#include "export-pipeline/frame_clock.h"
#include "project-model/project.h"

namespace cli {
namespace {
namespace ep = export_pipeline;
using json::Error;
using json::Result;
using json::Value;

// Reads the `config` argument through the exporter's own reader, so the functions here accept the
// same settings shape as that reader does. A reader error is put behind the argument's name;
// json::fail does not come back, so the dereference below is reached only with a value.
ep::ExportConfig config_arg(const Value& a) {
  auto c = json::read(json::Node(eval_arg(a, "config")), json::Ctx{}, ep::read_export_config);
  if (!c) json::fail("argument `config`: " + c.error());
  return *c;
}
std::string list_json(const std::vector<std::string>& items) {
  std::string out;
  json::Writer w(out);
  w.open_array();
  for (const auto& s : items) w.str(s);
  w.close_array();
  return w.out();
}

Result<EvalResult> resolve_video_codec(const Value& a) {
  return EvalResult{text_json(ep::resolve_video_codec(config_arg(a))), std::nullopt};
}
Result<EvalResult> validate_export_codecs(const Value& a) {
  // A set value is the validator's message. It is returned as an ordinary result, not as an Error,
  // so a caller can tell rejected settings (a text) from accepted ones (null).
  auto m = ep::validate_export_codecs(config_arg(a));
  return EvalResult{m ? text_json(*m) : "null", std::nullopt};
}
Result<EvalResult> build_ffmpeg_args(const Value& a) {
  return EvalResult{list_json(ep::build_ffmpeg_args(config_arg(a), eval_string(a, "outputPath"))), std::nullopt};
}
Result<EvalResult> build_audio_mux_args(const Value& a) {
  std::optional<std::string> codec;
  auto it = a.find("audioCodec");
  // An absent key and an explicit null both leave codec empty. Any other value goes through
  // eval_string, which faults when it is not a string.
  if (it != a.end() && !it->is_null()) codec = eval_string(a, "audioCodec");
  return EvalResult{list_json(ep::build_audio_mux_args(eval_string(a, "videoPath"), eval_string(a, "wavPath"),
                                                       eval_string(a, "outputPath"), codec)),
                    std::nullopt};
}
Result<EvalResult> export_frame_times(const Value& a) {
  auto p = project_model::deserialize_project_from_ref(eval_arg(a, "project"));
  // The project must load before the frame times can be asked for, and its error text is kept
  // behind a fixed prefix.
  if (!p) return Error{"invalid project: " + p.error()};
  auto t = ep::export_frame_times(*p, eval_string(a, "sceneId"), static_cast<std::uint32_t>(eval_unsigned(a, "numerator")),
                                  static_cast<std::uint32_t>(eval_unsigned(a, "denominator")));
  if (!t) return Error{t.error().text()};
  std::string out;
  json::Writer w(out);
  w.open_array();
  for (auto x : *t) w.i64(x);
  w.close_array();
  return EvalResult{w.out(), std::nullopt};
}
Result<EvalResult> parse_background_color(const Value& a) {
  std::optional<std::string> text;
  auto it = a.find("text");
  if (it != a.end() && !it->is_null()) text = eval_string(a, "text");
  // The view points into text, so text has to stay alive until the call returns. An absent or null
  // argument arrives as nullopt, which leaves the fallback to the parser.
  const std::uint32_t c = ep::parse_background_color(text ? std::optional<std::string_view>(*text) : std::nullopt);
  std::string out;
  json::Writer w(out);
  w.open_array();
  // Unpacks the 32-bit colour from the lowest byte up: 0x04030201 prints as [1,2,3,4].
  for (int i = 0; i < 4; ++i) w.u64((c >> (8 * i)) & 0xFF);
  w.close_array();
  return EvalResult{w.out(), std::nullopt};
}
Result<EvalResult> export_temp_video_path(const Value& a) {
  return EvalResult{text_json(ep::export_temp_video_path(eval_string(a, "outputPath"), config_arg(a)).string()),
                    std::nullopt};
}

// The names are what the caller types and the functions share one signature. A new function can be
// reached only once it has a row here.
constexpr EvalEntry kEntries[] = {
    {"resolve_video_codec", resolve_video_codec},   {"validate_export_codecs", validate_export_codecs},
    {"build_ffmpeg_args", build_ffmpeg_args},       {"build_audio_mux_args", build_audio_mux_args},
    {"export_frame_times", export_frame_times},     {"parse_background_color", parse_background_color},
    {"export_temp_video_path", export_temp_video_path},
};
}  // namespace

// The table has static storage, so the span stays valid after the return.
std::span<const EvalEntry> export_eval_functions() { return kEntries; }

}  // namespace cli
