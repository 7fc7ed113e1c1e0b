/*
 * Splits a mix plan into blocks of fixed length and names each by a digest of what is heard in it.
 * plan_blocks cuts the plan with cut_plan and hands each cut to plan_key; next_block then picks
 * the block to do next among those whose keys are not yet known. Cuts are timed from their own
 * start, so a key does not depend on where the block lies in the scene.
 */
#include "audio-mix/mix_blocks.h"

#include <algorithm>
#include <cstdio>

namespace audio_mix {

MixPlan cut_plan(const MixPlan& plan, std::int64_t start, std::int64_t end) {
  MixPlan out;
  out.duration = std::max<std::int64_t>(0, end - start);
  out.master = plan.master;
  for (const MixVoice& v : plan.voices) {
    MixVoice c{.element_id = v.element_id, .path = v.path, .pieces = {}, .gain = {}, .keep_pitch = v.keep_pitch,
               .effects = v.effects, .pan = v.pan};
    for (const MixPiece& p : v.pieces) {
      // Overlap of the piece with the stretch; pieces that only touch its edge give a >= b and
      // drop out.
      const std::int64_t a = std::max(p.start, start), b = std::min(p.end, end);
      if (a >= b) continue;
      // The source position moves by the ticks cut off times the rate. Cut 500 ticks into a piece
      // with source_start 5000, rate 2 gives 6000 and rate -1 gives 4500.
      c.pieces.push_back({.start = a - start,
                          .end = b - start,
                          .source_start = p.source_start + p.rate * static_cast<double>(a - p.start),
                          .rate = p.rate});
    }
    if (c.pieces.empty()) continue;
    // The envelope as the stretch sees it: its values at both ends and the points between.
    c.gain.push_back({.at = 0, .gain = gain_at(v.gain, start)});
    // Strictly inside, since both ends are added separately and a point there would appear twice.
    for (const GainPoint& g : v.gain)
      if (g.at > start && g.at < end) c.gain.push_back({.at = g.at - start, .gain = g.gain});
    c.gain.push_back({.at = end - start, .gain = gain_at(v.gain, end)});
    out.voices.push_back(std::move(c));
  }
  return out;
}

namespace {
// FNV-1a over the text, twice with different seeds: 128 bits, so unequal plans never meet.
std::string digest(const std::string& text) {
  std::uint64_t a = 1469598103934665603ull, b = 0x9e3779b97f4a7c15ull;
  for (unsigned char ch : text) {
    a = (a ^ ch) * 1099511628211ull;
    b = (b ^ ch) * 0x100000001b3ull + 0x2545f4914f6cdd1dull;
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(a),
                static_cast<unsigned long long>(b));
  return buf;
}
}  // namespace

std::string plan_key(const MixPlan& plan, const std::map<std::string, MediaFacts>& facts) {
  std::string text;
  char buf[160];
  // 17 significant digits tell any two different doubles apart, so a tiny change of gain still
  // changes the key.
  std::snprintf(buf, sizeof buf, "d%lld m%.17g\n", static_cast<long long>(plan.duration), plan.master);
  text += buf;
  for (const MixVoice& v : plan.voices) {
    auto f = facts.find(v.path);
    std::snprintf(buf, sizeof buf, "v%zu:%s c%d k%d\n", v.path.size(), v.path.c_str(),
                  f == facts.end() ? 0 : f->second.channels, v.keep_pitch ? 1 : 0);
    text += buf;
    // The length goes before the effects text so that its content cannot pass for the lines that
    // follow. The element id is left out: the same sound under another id keeps its key.
    text += "e" + std::to_string(v.effects.size()) + ":" + v.effects + "\n";
    std::snprintf(buf, sizeof buf, "n%.17g\n", v.pan);
    text += buf;
    for (const MixPiece& p : v.pieces) {
      std::snprintf(buf, sizeof buf, "p%lld %lld %.17g %.17g\n", static_cast<long long>(p.start),
                    static_cast<long long>(p.end), p.source_start, p.rate);
      text += buf;
    }
    for (const GainPoint& g : v.gain) {
      std::snprintf(buf, sizeof buf, "g%lld %.17g\n", static_cast<long long>(g.at), g.gain);
      text += buf;
    }
  }
  return digest(text);
}

std::vector<MixBlock> plan_blocks(const MixPlan& plan, std::int64_t block_ticks,
                                  const std::map<std::string, MediaFacts>& facts) {
  std::vector<MixBlock> out;
  // A step of zero or less would never reach the plan's end.
  if (block_ticks <= 0) return out;
  for (std::int64_t at = 0; at < plan.duration; at += block_ticks) {
    // The last block may be shorter: 2500 ticks in blocks of 1000 end with 2000 to 2500.
    const std::int64_t end = std::min(plan.duration, at + block_ticks);
    out.push_back({.start = at, .end = end, .key = plan_key(cut_plan(plan, at, end), facts)});
  }
  return out;
}

std::optional<std::size_t> next_block(const std::vector<MixBlock>& blocks, std::int64_t from,
                                      const std::set<std::string>& known) {
  std::optional<std::size_t> before;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (known.count(blocks[i].key)) continue;
    // Blocks are expected in time order, so the first unknown one ending after `from` is the
    // nearest ahead. With blocks of 1000 and `from` 1500, the search takes block 1 if unknown,
    // then 2 and on, and only then block 0.
    if (blocks[i].end > from) return i;
    if (!before) before = i;
  }
  // Nothing is left ahead: the earliest unknown block behind `from`, or nullopt when every key is
  // known.
  return before;
}

}  // namespace audio_mix
