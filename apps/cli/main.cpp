// vornelo-cli: runs the back end's readers and commands from a shell, for tests and for checking
// behaviour by hand.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/dispatcher.h"
#include "process/process.h"
#include "verbs.h"

namespace cli {
// Collects standard input in chunks of up to 65536 bytes until a read brings nothing more. Empty
// input gives an empty string, which is left to the caller to judge.
std::string read_stdin() {
  std::string text;
  char buf[65536];
  size_t n;
  // The sum is tested before the append, so text never grows past the limit, while input of
  // exactly the limit still passes. With a limit of 100000, a first chunk of 65536 is kept and a
  // second full one makes 131072, which throws while text still holds 65536.
  while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) {
    // Refused before anything is parsed, and before more than the limit is held.
    if (text.size() + n > desktop::kMaxRequestBytes) throw InputTooLarge();
    text.append(buf, n);
  }
  return text;
}

// The exception carries no data of its own; the message depends only on the compile-time limit.
const char* InputTooLarge::what() const noexcept {
  // Static, because the returned pointer must outlive this call and the exception object. A local
  // string would leave the caller with a dangling pointer.
  static const std::string text =
      "request too large: standard input holds more than " + std::to_string(desktop::kMaxRequestBytes) + " bytes";
  return text.c_str();
}
}  // namespace cli

// Writes to standard error, so that a script capturing standard output never takes the usage text
// for an answer. It returns the status, which lets main end with "return usage()"; 2 tells a wrong
// command line from the 1 given for an error.
static int usage() {
  std::cerr << "usage: vornelo-cli project [--consume] | command | invoke NAME | invoke --script FILE"
               " [--out FILE]\n"
               "       vornelo-cli eval NAME [--out FILE] | eval --script FILE\n"
               "       vornelo-cli gpu-info | compose [--format bgra8unorm] --out FILE\n"
               "       vornelo-cli shaders\n"
               "       vornelo-cli render [--scene ID] --time T [--size WxH] [--media ID=PATH]... --out FILE\n"
               "       vornelo-cli html --out FILE\n"
               "       vornelo-cli text --height H --out FILE\n";
  return 2;
}

// A new verb has to be entered in three places that nothing ties together: this text, the shorter
// one in usage() and the chain of comparisons in main.
static constexpr const char* kHelp =
    "vornelo-cli: runs Vornelo's readers and commands from a shell.\n"
    "JSON goes in on standard input, the answer comes out on standard output; an error is\n"
    "written to standard error and the exit status is 1.\n"
    "\n"
    "verbs:\n"
    "  project [--consume]          read a project document and write it back\n"
    "  command                      read an editor command and write it back\n"
    "  invoke NAME                  run one command of the command table with the JSON arguments\n"
    "  invoke --script FILE [--out FILE] [--events]\n"
    "                               run the steps of a script file against one application state:\n"
    "                               {\"cmd\",\"args\",\"as\",\"out\"} calls (\"${LABEL.PATH}\" in args),\n"
    "                               {\"sleepMs\"}, {\"waitEvent\",\"match\",\"timeoutMs\"},\n"
    "                               {\"repeat\",\"until\",\"everyMs\",\"timeoutMs\"}; a call with\n"
    "                               \"wait\": false and \"as\" runs on, {\"await\": LABEL,\"timeoutMs\"}\n"
    "                               prints its answer; a waitEvent's \"as\" keeps the payload; --events prints\n"
    "                               every event as \"event: NAME PAYLOAD\"\n"
    "  eval NAME [--out FILE]       run one of the back end's named functions on the JSON input\n"
    "  eval --script FILE           run a JSON array of {\"fn\": NAME, \"args\": {...}, \"out\": FILE} steps\n"
    "                               (colour curves: parse_curve_points, evaluate_curve,\n"
    "                               evaluate_hue_curve, rgb_curves_lut, hue_curves_lut;\n"
    "                               effect identifiers: effect_shader_name_from_id;\n"
    "                               frame rendering: parse_css_color {text};\n"
    "                               export: resolve_video_codec, validate_export_codecs,\n"
    "                               build_ffmpeg_args, build_audio_mux_args, export_frame_times,\n"
    "                               parse_background_color, export_temp_video_path)\n"
    "  gpu-info                     the GPU back end, texture format, size limit and renderer\n"
    "  compose [--format bgra8unorm] --out FILE\n"
    "                               compose a scene description on the GPU; RGBA rows to FILE\n"
    "  shaders                      every row of the effect and transition shader tables, one JSON\n"
    "                               object a line: table, index, name, source, layout\n"
    "  render [--scene ID] --time T [--size WxH] [--media ID=PATH]... --out FILE\n"
    "                               render a project's scene (default the current one) at a time\n"
    "                               with a renderer of its own; RGBA rows to FILE, {\"width\",\"height\"}\n"
    "  html --out FILE              rasterise {\"htmlContent\",\"cssContent\"} as a 512 x 512 page\n"
    "  text --height H --out FILE   rasterise a text element's parameters for a frame H pixels\n"
    "                               high; RGBA rows to FILE, {\"width\",\"height\"} or null\n"
    "  --help                       this text\n"
    "  --version                    the version\n"
    "\n"
    "environment:\n"
    "  VORNELO_TEST_ENDPOINTS       a JSON object pointing cloud services (cloud_api, web_search,\n"
    "                               unsplash, pexels, pixabay, elevenlabs, inworld, fal) at\n"
    "                               loopback stand-ins; only http://127.0.0.1:PORT origins count\n";

// Picks the verb from the first argument and passes its status through unchanged. The other
// results are 0 for help and version, 1 for oversized input and 2 for a command line that names no
// known verb.
int main(int argc, char** argv) {
  // A write to a child that has ended fails with EPIPE instead of ending the probe.
  process::ignore_sigpipe();
  // Has to come before argv[1] is read: with no arguments that entry is a null pointer, from which
  // a string_view must not be built.
  if (argc < 2) return usage();
  std::string_view verb = argv[1];
  // Help and version are answered before the remaining arguments are looked at, so whatever
  // follows them is ignored.
  if (verb == "--help" || verb == "-h") {
    std::cout << kHelp;
    return 0;
  }
  if (verb == "--version") {
    // VORNELO_VERSION has to be a string literal, since it is joined to its neighbours at compile
    // time.
    std::cout << "vornelo-cli " VORNELO_VERSION "\n";
    return 0;
  }
  // The verbs see only what follows their own name: "eval NAME --out FILE" arrives as NAME, --out,
  // FILE. With argc 2 both pointers are equal and the vector is empty.
  std::vector<std::string> args(argv + 2, argv + argc);
  // read_stdin's refusal is handled once here for the verbs, so none of them has to catch it.
  // Other exception types are not caught at this level.
  try {
    if (verb == "project") return cli::verb_project(args);
    if (verb == "command") return cli::verb_command(args);
    if (verb == "invoke") return cli::verb_invoke(args);
    if (verb == "eval") return cli::verb_eval(args);
    if (verb == "gpu-info") return cli::verb_gpu_info(args);
    if (verb == "compose") return cli::verb_compose(args);
    if (verb == "shaders") return cli::verb_shaders(args);
    if (verb == "render") return cli::verb_render(args);
    if (verb == "html") return cli::verb_html(args);
    if (verb == "text") return cli::verb_text(args);
  } catch (const cli::InputTooLarge& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  // Reached only when no name matched, because each branch above returns and so does the handler.
  return usage();
}
