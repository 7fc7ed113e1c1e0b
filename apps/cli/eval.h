#pragma once
// Named functions of the back end that `vornelo-cli eval` runs: one JSON object of named
// arguments in, one JSON value out (or an error text), and optionally bytes for the --out file.
// Each group of functions lives in its own eval_*.cpp and is listed in verb_eval.cpp.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/json.h"

namespace cli {

struct EvalResult {
  std::string json;                  // the result value as JSON text
  std::optional<std::string> bytes;  // what goes to the --out file, when the result carries bytes
};

using EvalFn = json::Result<EvalResult> (*)(const json::Value& args);

struct EvalEntry {
  std::string_view name;
  EvalFn fn;
};

// The media decoding functions.
std::span<const EvalEntry> media_eval_functions();
// The colour curve and effect identifier functions.
std::span<const EvalEntry> render_eval_functions();
// Scene resolution: plans, keyframes, masks, effect and transition passes, element parameters.
std::span<const EvalEntry> scene_eval_functions();
// Export settings, command lines, the frame clock and colours.
std::span<const EvalEntry> export_eval_functions();

// Argument helpers: the value under the name, or a fault "missing argument `{}`" /
// "argument `{}`: expected {}".
const json::Value& eval_arg(const json::Value& args, std::string_view name);
std::string eval_string(const json::Value& args, std::string_view name);
double eval_number(const json::Value& args, std::string_view name);
std::uint64_t eval_unsigned(const json::Value& args, std::string_view name);

// A text as a JSON string value.
std::string text_json(std::string_view s);

}  // namespace cli
