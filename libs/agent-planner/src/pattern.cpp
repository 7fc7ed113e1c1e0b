#define PCRE2_CODE_UNIT_WIDTH 8
#include "agent-planner/pattern.h"

#include <pcre2.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "base/text.h"

namespace agent_planner {
namespace {

// Room for the lazy patterns of the planners on texts of 100 KB and more; the stack grows on
// demand up to this size, so a short search costs no more than with the default 32 KB.
constexpr std::size_t kJitStackStart = 64 * 1024;
constexpr std::size_t kJitStackMax = 16 * 1024 * 1024;
// Limits far above what a 100 KB ordinary text needs, so that only runaway backtracking hits
// them.
constexpr std::uint32_t kMatchLimit = 100'000'000;
constexpr std::uint32_t kDepthLimit = 10'000'000;

// A JIT stack serves one search at a time, so each thread owns one, with the match context
// that hands it to the engine.
struct ThreadMatchState {
  pcre2_jit_stack* stack = nullptr;
  pcre2_match_context* context = nullptr;
  ThreadMatchState() {
    context = pcre2_match_context_create(nullptr);
    stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    if (context) {
      pcre2_set_match_limit(context, kMatchLimit);
      pcre2_set_depth_limit(context, kDepthLimit);
      if (stack) pcre2_jit_stack_assign(context, nullptr, stack);
    }
  }
  ~ThreadMatchState() {
    if (context) pcre2_match_context_free(context);
    if (stack) pcre2_jit_stack_free(stack);
  }
};

pcre2_match_context* thread_context() {
  thread_local ThreadMatchState state;
  return state.context;
}

std::string error_text(int code) {
  PCRE2_UCHAR buf[256];
  int n = pcre2_get_error_message(code, buf, sizeof buf);
  if (n < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

void log_engine_error(const std::string& name, int code, std::size_t length) {
  std::fprintf(stderr, "[zephrak] internal error: %s search failed on a %zu-byte text: %s\n",
               name.c_str(), length, error_text(code).c_str());
}

// The engine is told not to check UTF-8 again; a text that is not UTF-8 never reaches it.
bool usable_text(const std::string& name, std::string_view text) {
  if (base::valid_utf8(text)) return true;
  std::fprintf(stderr, "[zephrak] internal error: %s given a %zu-byte text that is not UTF-8\n", name.c_str(),
               text.size());
  return false;
}

struct MatchDataFree {
  void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};

}  // namespace

Pattern::Pattern(std::string_view name, std::string_view source) : name_(name) {
  int err = 0;
  PCRE2_SIZE offset = 0;
  pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
  if (cc) pcre2_set_newline(cc, PCRE2_NEWLINE_LF);
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                    PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &err, &offset, cc);
  if (cc) pcre2_compile_context_free(cc);
  if (!code) throw std::logic_error(name_);
  // Without the JIT (an engine built without it) the interpreter gives the same answers.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  code_ = code;
}

Pattern::~Pattern() { pcre2_code_free(static_cast<pcre2_code*>(code_)); }

std::optional<Match> Pattern::search(std::string_view text, std::size_t start, bool captures) const {
  auto* code = static_cast<pcre2_code*>(code_);
  std::unique_ptr<pcre2_match_data, MatchDataFree> md(pcre2_match_data_create_from_pattern(code, nullptr));
  if (!md) {
    log_engine_error(name_, PCRE2_ERROR_NOMEMORY, text.size());
    return std::nullopt;
  }
  // Each public entry has checked the text once, so repeated searches stay linear.
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start,
                       PCRE2_NO_UTF_CHECK, md.get(), thread_context());
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) {
    log_engine_error(name_, rc, text.size());
    return std::nullopt;
  }
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
  Match m;
  m.begin = ov[0];
  m.end = ov[1];
  std::uint32_t capture_count = 0;
  if (captures) pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &capture_count);
  const std::uint32_t groups = capture_count + 1;
  m.groups.resize(groups);
  for (std::uint32_t i = 0; i < groups; ++i) {
    // rc counts the groups up to the highest one set; later ones did not take part.
    if (static_cast<int>(i) >= rc || ov[2 * i] == PCRE2_UNSET) continue;
    m.groups[i] = text.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]);
  }
  return m;
}

bool Pattern::matches(std::string_view text) const {
  return usable_text(name_, text) && search(text, 0, false).has_value();
}

std::optional<Match> Pattern::first_match(std::string_view text) const {
  if (!usable_text(name_, text)) return std::nullopt;
  return search(text, 0, true);
}

std::vector<Match> Pattern::all_matches(std::string_view text) const {
  std::vector<Match> out;
  if (!usable_text(name_, text)) return out;
  std::size_t at = 0;
  while (at <= text.size()) {
    auto m = search(text, at, true);
    if (!m) break;
    std::size_t next = m->end;
    if (m->end == m->begin) {
      // An empty match: step over one whole character so the next search starts on a boundary.
      next = m->end + 1;
      while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    }
    out.push_back(std::move(*m));
    at = next;
  }
  return out;
}

std::vector<std::string_view> Pattern::split(std::string_view text) const {
  std::vector<std::string_view> out;
  if (!usable_text(name_, text)) return out;
  std::size_t piece = 0;
  for (const Match& m : all_matches(text)) {
    out.push_back(text.substr(piece, m.begin - piece));
    piece = m.end;
  }
  out.push_back(text.substr(piece));
  return out;
}

}  // namespace agent_planner
