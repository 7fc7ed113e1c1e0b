#pragma once
// Jobs of the maker's cloud API: a music catalogue search and a voice clone from a sample that
// is already reachable by address. Both need the user's sign-in token, passed in the parameters.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "cloud-services/endpoints.h"
#include "json/json.h"

namespace cloud_services {

struct GenerativeJobResult {
  std::string kind;  // "json"
  json::Value data;
};

// The first key whose value qualifies: a string not blank after trimming (trimmed), a number
// (its JSON text) or a boolean ("true"/"false"). None when no key qualifies.
std::optional<std::string> lookup_param(const json::Value& params, std::initializer_list<std::string_view> keys);

// An optional "+" then digits, as u32; absent or unparseable: 5; 0 gives 1; above 20 gives 20.
std::uint32_t clamp_music_limit(const std::optional<std::string>& text);

// The reply's tracks as result items (skipped items keep their number: "jamendo-{n}").
json::Value map_music_tracks(const json::Value& reply);

json::Result<GenerativeJobResult> dispatch_generative_job(const Endpoints& endpoints, std::string_view job_type,
                                                            const json::Value& params);

// {"kind":…,"data":…}: kind first, the data's objects with their keys in byte order.
std::string serialize_generative_job_result(const GenerativeJobResult& r);

}  // namespace cloud_services
