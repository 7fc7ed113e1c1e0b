#pragma once
// The scene's sound in fixed blocks, so that after an edit only the blocks it touched are mixed
// again: each block is the plan cut to its stretch, as a little scene of its own, and a key of
// everything that decides its sound tells a block that must be mixed from one at hand. Pure.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio-mix/mix_plan.h"

namespace audio_mix {

// The plan of the scene's ticks [start, end) as a plan of its own that starts at 0: pieces cut
// to the stretch (a cut piece's source start moved on by its rate), the gain envelopes cut the
// same way, the master kept.
MixPlan cut_plan(const MixPlan& plan, std::int64_t start, std::int64_t end);

// A short text that is equal for two plans exactly when they sound the same: their length, the
// master, and each voice's file (with what is known of its channels), pieces, envelope and
// pitch mode. Element ids play no part: an unchanged sound keeps its key across renames.
std::string plan_key(const MixPlan& plan, const std::map<std::string, MediaFacts>& facts);

struct MixBlock {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string key;  // plan_key of the block's cut plan
};

// The scene cut into blocks of `block_ticks` (the last one shorter), each with its key. A
// scene of no length has no blocks.
std::vector<MixBlock> plan_blocks(const MixPlan& plan, std::int64_t block_ticks,
                                  const std::map<std::string, MediaFacts>& facts);

// The block to mix next: the first one at or after tick `from` whose key is not known, else
// the first one before it whose key is not known; none when every key is known.
std::optional<std::size_t> next_block(const std::vector<MixBlock>& blocks, std::int64_t from,
                                      const std::set<std::string>& known);

}  // namespace audio_mix
