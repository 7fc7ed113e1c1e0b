#pragma once
// The sound effects a clip's "audioEffects" parameter lists ({"effect", "intensity"} entries), as
// the mixer applies them: each effect of the catalogue with the ffmpeg audio filter that makes
// it, at its intensity. The filter text is built here from fixed words and clamped numbers only,
// so nothing of the document reaches the filter graph as text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace element_params {

// The catalogue's effect names, in the order the catalogue lists them.
const std::vector<std::string_view>& audio_effect_names();

// The filter of one effect at an intensity from 0 to 1 (clamped; not a number reads as 0.5);
// none for a name the catalogue does not hold.
std::optional<std::string> audio_effect_filter(std::string_view effect, double intensity);

// The filters of a list of entries, joined in list order ("" when none applies); entries that
// are not objects, or name no effect of the catalogue, are left out.
std::string audio_effects_chain(const json::Value& list);

}  // namespace element_params
