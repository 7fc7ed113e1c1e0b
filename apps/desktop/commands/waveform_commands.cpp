/*
 * Decodes a file's sound through the preview cache, derives the number of buckets from its length
 * and the requested density, and answers the peaks as JSON.
 */
#include "commands/waveform_commands.h"

#include <cmath>
#include <cstdio>

#include "audio-analysis/audio_preview.h"
#include "json/json.h"
#include "audio-decode/waveform.h"

namespace desktop {

Answer media_waveform_command(CommandContext& c) {
  const std::string& path = arg<std::string>(c.args, 0);
  const std::uint32_t per_second = arg<std::uint32_t>(c.args, 1);
  if (per_second == 0) return Answer::error("bucketsPerSecond must be above 0");
  auto audio = audio_analysis::cached_preview_decoder()(path);
  if (!audio) return Answer::error(audio.error());
  const auto& samples = *audio->samples;
  // Without a usable rate the length counts as 0, which leads to a single bucket.
  const double rate = audio->sample_rate > 0 ? audio->sample_rate : 0;
  const double seconds = rate > 0 ? static_cast<double>(samples.size()) / rate : 0;
  // Rounded up so that a partial last bucket is kept: 2.05 s at 10 per second gives 21.
  const double wanted = std::ceil(seconds * per_second);
  // Compared as a double, before the cast, since converting an out-of-range double to an integer
  // is undefined.
  if (wanted > static_cast<double>(kMaxWaveformBuckets)) return Answer::error("too many waveform buckets");
  const auto buckets = static_cast<std::size_t>(std::max(1.0, wanted));
  audio_decode::Waveform w = audio_decode::compute_waveform(samples, samples.size(), static_cast<std::uint32_t>(rate), buckets);
  std::string out;
  json::Writer j(out);
  // Ticks are microseconds: 2.5 s becomes 2500000.
  j.open_object().key("bucketsPerSecond").u64(per_second).key("durationTicks").i64(std::llround(seconds * 1e6));
  j.key("peaks").open_array();
  // Three digits are more than a drawn outline shows, and keep a long file's answer small.
  for (float p : w.peaks) j.f64(std::round(static_cast<double>(p) * 1000) / 1000);
  j.close_array().close_object();
  return Answer::json(std::move(out));
}

}  // namespace desktop
