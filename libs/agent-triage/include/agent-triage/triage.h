#pragma once
// Sorting a chat message before the assistant acts on it: small talk, a help question, chat, or
// an edit to plan. Fixed rules only; no state, no service.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace agent_triage {

enum class TriageClass : std::uint8_t { LocalSocial, LocalHelp, Chat, Execute };

// The suggestion chips' texts, compared whole and case-sensitively with the trimmed message.
extern const std::array<std::string_view, 5> HINT_CHIP_PROMPTS;
// Plain substrings of the lower-cased message ("add " keeps its blank).
extern const std::array<std::string_view, 39> TRIAGE_KEYWORDS;

TriageClass classify_mode(std::string_view text, bool from_hint_chip);

// {"mode","contextMode","intent"} in that order.
std::string serialize_triage_reply(TriageClass c);

}  // namespace agent_triage
