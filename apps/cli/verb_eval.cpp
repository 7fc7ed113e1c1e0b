// vornelo-cli eval NAME [--out FILE]: the named arguments as one JSON object on standard input;
// the result as one JSON value on standard output (exit 0), or the error text on standard error
// (exit 1). Bytes that a result carries go to FILE.
// vornelo-cli eval --script FILE: a JSON array of steps {"fn": NAME, "args": {...}, "out": FILE}
// ("out" optional) run in one process, so caches, pools and their child processes live on from
// step to step; one line per step, the result or "error: " and the text (exit 0 when the script
// could be read).
#include <fstream>
#include <iostream>
#include <sstream>

#include "eval.h"
#include "verbs.h"

namespace cli {
namespace {

const EvalEntry* find_fn(std::string_view name) {
  for (auto group : {media_eval_functions(), render_eval_functions(), scene_eval_functions(), export_eval_functions()}) {
    for (const auto& e : group)
      if (e.name == name) return &e;
  }
  return nullptr;
}

bool write_bytes(const std::string& path, const std::string& bytes, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

// One call: the result text, or the error text (ok false).
std::string call(std::string_view name, const json::Value& args, const std::optional<std::string>& out_file,
                 bool& ok) {
  ok = false;
  const EvalEntry* e = find_fn(name);
  if (!e) return "unknown function: " + std::string(name);
  if (!args.is_object()) return "arguments must be a JSON object";
  auto r = json::catch_fault([&] { return e->fn(args); });
  if (!r) return r.error();
  if (!*r) return r->error();
  EvalResult& res = r->value();
  if (out_file && res.bytes) {
    std::string error;
    if (!write_bytes(*out_file, *res.bytes, error)) return error;
  }
  ok = true;
  return res.json;
}

int run_script(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << file << "\n";
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto steps = json::parse_value(text.str());
  if (!steps) {
    std::cerr << "invalid script: " << steps.error() << "\n";
    return 1;
  }
  if (!steps->is_array()) {
    std::cerr << "invalid script: expected a JSON array of steps\n";
    return 1;
  }
  for (const auto& step : *steps) {
    bool ok = false;
    std::string line;
    if (!step.is_object() || !step.contains("fn") || !step["fn"].is_string()) {
      line = "a step needs \"fn\"";
    } else {
      static const json::Value kEmpty = json::Value::object();
      const json::Value& args = step.contains("args") ? step["args"] : kEmpty;
      std::optional<std::string> out;
      if (step.contains("out") && step["out"].is_string()) out = step["out"].get<std::string>();
      line = call(step["fn"].get<std::string>(), args, out, ok);
    }
    std::cout << (ok ? "" : "error: ") << line << "\n" << std::flush;
  }
  return 0;
}

}  // namespace

int verb_eval(const std::vector<std::string>& args) {
  std::optional<std::string> out, script, name;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--out" && i + 1 < args.size()) {
      out = args[++i];
    } else if (args[i] == "--script" && i + 1 < args.size()) {
      script = args[++i];
    } else if (!name) {
      name = args[i];
    } else {
      std::cerr << "usage: vornelo-cli eval NAME [--out FILE] | eval --script FILE\n";
      return 2;
    }
  }
  if (script) return run_script(*script);
  if (!name) {
    std::cerr << "usage: vornelo-cli eval NAME [--out FILE] | eval --script FILE\n";
    return 2;
  }
  std::string input = read_stdin();
  auto parsed = json::parse_value(input.empty() ? std::string_view("{}") : std::string_view(input));
  if (!parsed) {
    std::cerr << "invalid arguments: " << parsed.error() << "\n";
    return 1;
  }
  bool ok = false;
  std::string text = call(*name, *parsed, out, ok);
  if (!ok) {
    std::cerr << text << "\n";
    return 1;
  }
  std::cout << text << "\n";
  return 0;
}

const json::Value& eval_arg(const json::Value& args, std::string_view name) {
  auto it = args.find(std::string(name));
  if (it == args.end()) json::fail("missing argument `" + std::string(name) + "`");
  return *it;
}

std::string eval_string(const json::Value& args, std::string_view name) {
  const auto& v = eval_arg(args, name);
  if (!v.is_string()) json::fail("argument `" + std::string(name) + "`: expected a string");
  return v.get<std::string>();
}

std::string text_json(std::string_view s) {
  std::string out;
  json::append_string(out, s);
  return out;
}

double eval_number(const json::Value& args, std::string_view name) {
  const auto& v = eval_arg(args, name);
  if (!v.is_number()) json::fail("argument `" + std::string(name) + "`: expected a number");
  return v.get<double>();
}

std::uint64_t eval_unsigned(const json::Value& args, std::string_view name) {
  const auto& v = eval_arg(args, name);
  if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
    json::fail("argument `" + std::string(name) + "`: expected an unsigned integer");
  return v.get<std::uint64_t>();
}

}  // namespace cli
