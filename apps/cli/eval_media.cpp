// The media decoding functions of `vornelo-cli eval`.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "eval.h"
#include "video-decode/ffmpeg_run.h"
#include "video-decode/frames.h"
#include "video-decode/probe.h"
#include "video-decode/proxy.h"
#include "audio-decode/audio.h"
#include "audio-decode/waveform.h"

namespace cli {
namespace {
using json::Error;
using json::Result;
using json::Value;

// Sizes print as unsigned integers, fps and duration as doubles. The three functions that return a
// VideoInfo share this shape through info_result.
std::string info_json(const video_decode::VideoInfo& i) {
  std::string out;
  json::Writer w(out);
  w.open_object();
  w.key("width").u64(i.width);
  w.key("height").u64(i.height);
  w.key("fps").f64(i.fps);
  w.key("duration").f64(i.duration);
  w.close_object();
  return w.out();
}

// Shared ending for probe_media, open_video_source and parse_ffprobe_output: an error text passes
// through unchanged, a value becomes JSON without bytes.
Result<EvalResult> info_result(const Result<video_decode::VideoInfo>& r) {
  if (!r) return Error{r.error()};
  return EvalResult{info_json(*r), std::nullopt};
}

Result<EvalResult> probe_media(const Value& a) { return info_result(video_decode::probe_media(eval_string(a, "path"))); }
Result<EvalResult> open_video_source(const Value& a) {
  return info_result(video_decode::open_video_source(eval_string(a, "path")));
}
Result<EvalResult> parse_ffprobe_output(const Value& a) {
  return info_result(video_decode::parse_ffprobe_output(eval_string(a, "text")));
}

// A rate that cannot be parsed is the result null, not an error.
Result<EvalResult> parse_frame_rate(const Value& a) {
  auto r = video_decode::parse_frame_rate(eval_string(a, "text"));
  std::string out;
  if (r) {
    json::append_f64(out, *r);
  } else {
    out = "null";
  }
  return EvalResult{out, std::nullopt};
}

// The picture goes out in two parts: its size as JSON and its raw pixel bytes for the --out file.
// The bytes carry no header, so a reader needs the JSON to know the row width.
Result<EvalResult> read_video_frame_at(const Value& a) {
  auto f = video_decode::read_video_frame_at(eval_string(a, "path"), eval_number(a, "seconds"));
  if (!f) return Error{f.error()};
  std::string out;
  {
    json::Writer w(out);
    w.open_object().key("width").u64(f->width).key("height").u64(f->height).close_object();
  }
  // The range constructor copies by length, so zero bytes inside the pixels are kept.
  return EvalResult{out, std::string(f->rgba.begin(), f->rgba.end())};
}

// The JSON describes the samples and the bytes carry them. sampleCount is the length of the sample
// buffer, so the --out file holds sampleCount times sizeof(float) bytes.
Result<EvalResult> decode_audio(const Value& a) {
  auto d = audio_decode::decode_audio(eval_string(a, "path"));
  if (!d) return Error{d.error()};
  std::string out;
  {
    json::Writer w(out);
    w.open_object();
    w.key("sampleRate").f64(d->sample_rate);
    w.key("sampleCount").u64(d->samples.size());
    w.key("durationSecs").f64(d->duration_secs);
    w.close_object();
  }
  // Sized in bytes, not samples: 1000 samples need 4000 bytes with a four-byte float.
  std::string bytes(d->samples.size() * sizeof(float), '\0');  // little-endian f32 on this machine
  // An empty vector may return a null data pointer, which memcpy must not be given even for a
  // length of zero.
  if (!bytes.empty()) std::memcpy(bytes.data(), d->samples.data(), bytes.size());
  return EvalResult{out, std::move(bytes)};
}

// Takes the samples inline as JSON, so the peaks can be computed without a media file. The count
// `n` is an argument of its own and is not derived from the list's length.
Result<EvalResult> compute_waveform(const Value& a) {
  const Value& list = eval_arg(a, "samples");
  if (!list.is_array()) json::fail("argument `samples`: expected an array of numbers");
  std::vector<float> samples;
  samples.reserve(list.size());
  for (const auto& v : list) {
    if (!v.is_number()) json::fail("argument `samples`: expected an array of numbers");
    // JSON numbers are read as double and narrowed here, because the waveform code works on float
    // samples.
    samples.push_back(static_cast<float>(v.get<double>()));
  }
  auto w = audio_decode::compute_waveform(samples, eval_unsigned(a, "n"),
                                      static_cast<std::uint32_t>(eval_unsigned(a, "sampleRate")),
                                      eval_unsigned(a, "buckets"));
  std::string out;
  {
    json::Writer j(out);
    j.open_object().key("peaks").open_array();
    for (float p : w.peaks) j.f32(p);
    j.close_array();
    j.key("sampleCount").u64(w.sample_count);
    j.key("bucketCount").u64(w.bucket_count);
    j.key("sampleRate").u64(w.sample_rate);
    j.close_object();
  }
  return EvalResult{out, std::nullopt};
}

// Reads a required list of strings. One element of another type fails the whole argument, so a
// caller never sees a partly read list; an empty array gives an empty vector.
std::vector<std::string> string_list(const Value& a, std::string_view name) {
  const Value& v = eval_arg(a, name);
  std::vector<std::string> out;
  if (!v.is_array()) json::fail("argument `" + std::string(name) + "`: expected an array of strings");
  for (const auto& s : v) {
    if (!s.is_string()) json::fail("argument `" + std::string(name) + "`: expected an array of strings");
    out.push_back(s.get<std::string>());
  }
  return out;
}

std::string text_list_json(const std::vector<std::string>& words) {
  std::string out;
  json::Writer w(out);
  w.open_array();
  for (const auto& s : words) w.str(s);
  w.close_array();
  return w.out();
}

// Both arguments are checked before any audio work starts, and the offsets print as doubles in the
// order they are returned.
Result<EvalResult> compute_multicam_offsets(const Value& a) {
  auto r = audio_decode::compute_multicam_offsets(string_list(a, "paths"), eval_number(a, "maxLagSeconds"));
  if (!r) return Error{r.error()};
  std::string out;
  {
    json::Writer w(out);
    w.open_array();
    for (double x : *r) w.f64(x);
    w.close_array();
  }
  return EvalResult{out, std::nullopt};
}

Result<EvalResult> split_command_words(const Value& a) {
  auto words = video_decode::split_command_words(eval_string(a, "text"));
  // The splitter gives no reason when it fails, so the error text is supplied here.
  if (!words) return Error{"Failed to parse ffmpeg command (unbalanced quotes?)"};
  return EvalResult{text_list_json(*words), std::nullopt};
}

// Runs ffmpeg with the given words and waits for it. With `cancelAfterMs`, a second thread raises
// the cancel flag after that delay while this one is inside the run, which lets cancellation be
// tried from a single call.
Result<EvalResult> run_ffmpeg_command(const Value& a) {
  auto args = string_list(a, "args");
  std::atomic<bool> cancel{false};
  std::thread canceller;
  if (a.contains("cancelAfterMs") && !a["cancelAfterMs"].is_null()) {
    auto ms = eval_unsigned(a, "cancelAfterMs");
    // Zero raises the flag before the run starts, so the run sees it from the beginning and the
    // outcome does not depend on thread timing.
    if (ms == 0) {
      cancel = true;
    } else {
      // The flag is captured by reference and so must outlive the thread; ms is copied. The delay
      // was read before this point, so a bad argument faults while no thread exists yet.
      canceller = std::thread([&cancel, ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        cancel = true;
      });
    }
  }
  auto r = video_decode::run_ffmpeg_command(args, cancel);
  // The join is needed because destroying a joinable thread ends the program, and because the
  // thread still writes to cancel. It also waits out the delay: with 5000 ms and a command that
  // ends after one second, the call returns after about five.
  if (canceller.joinable()) canceller.join();
  // Here a set value means failure: it is the error text, and an empty one means success.
  if (r) return Error{*r};
  return EvalResult{"null", std::nullopt};
}

// The spec argument as the commands read it (the default when absent or null).
video_decode::ProxySpec proxy_spec_arg(const Value& a) {
  if (!a.contains("spec") || a["spec"].is_null()) return video_decode::default_proxy_spec();
  auto r = json::read(json::Node(a["spec"]), json::Ctx{json::Profile::Value, json::Mode::Direct},
                        video_decode::read_proxy_spec);
  // Only a spec that is present and not null gets this far, so a malformed one is reported and
  // does not fall back to the default.
  if (!r) json::fail("argument `spec`: " + r.error());
  return *r;
}
// Insists on a JSON integer: 12.5 is refused, not rounded, since a changed time would be passed on
// to the cache key and the file path.
std::int64_t mtime_arg(const Value& a) {
  const Value& v = eval_arg(a, "mtime");
  if (!v.is_number_integer()) json::fail("argument `mtime`: expected an integer");
  return v.get<std::int64_t>();
}
// Path, time and spec are read the same way as in proxy_file_path, so the two can be compared for
// the same arguments.
Result<EvalResult> proxy_cache_key(const Value& a) {
  return EvalResult{text_json(video_decode::proxy_cache_key(eval_string(a, "sourcePath"), mtime_arg(a), proxy_spec_arg(a))),
                    std::nullopt};
}
Result<EvalResult> proxy_file_path(const Value& a) {
  auto p = video_decode::proxy_file_path(eval_string(a, "dir"), eval_string(a, "sourcePath"), mtime_arg(a), proxy_spec_arg(a));
  // path_text turns the path into the text that is printed as a JSON string.
  return EvalResult{text_json(video_decode::path_text(p)), std::nullopt};
}
// Builds the argument list and prints it without starting ffmpeg. The words stay separate, so a
// path with spaces remains one element.
Result<EvalResult> build_proxy_ffmpeg_args(const Value& a) {
  auto list = video_decode::build_proxy_ffmpeg_args(eval_string(a, "input"), eval_string(a, "output"), proxy_spec_arg(a));
  std::string out;
  json::Writer w(out);
  w.open_array();
  for (const auto& s : list) w.str(s);
  w.close_array();
  return EvalResult{std::move(w.out()), std::nullopt};
}

// Rows pair the typed name with its function. Nothing ties the two together at compile time, so a
// rename has to be made on both sides.
constexpr EvalEntry kMedia[] = {
    {"probe_media", probe_media},
    {"open_video_source", open_video_source},
    {"parse_ffprobe_output", parse_ffprobe_output},
    {"parse_frame_rate", parse_frame_rate},
    {"read_video_frame_at", read_video_frame_at},
    {"decode_audio", decode_audio},
    {"compute_waveform", compute_waveform},
    {"compute_multicam_offsets", compute_multicam_offsets},
    {"split_command_words", split_command_words},
    {"run_ffmpeg_command", run_ffmpeg_command},
    {"proxy_cache_key", proxy_cache_key},
    {"proxy_file_path", proxy_file_path},
    {"build_proxy_ffmpeg_args", build_proxy_ffmpeg_args},
};
}  // namespace

// Hands out a view of the static table; the caller owns nothing.
std::span<const EvalEntry> media_eval_functions() { return kMedia; }

}  // namespace cli
