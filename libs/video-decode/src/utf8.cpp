/*
 * Checks text as UTF-8 one sequence at a time, either reporting the first fault or replacing
 * faults with U+FFFD. Both walks use step_at, so they agree on where a fault starts and how long
 * it is.
 */
#include "video-decode/utf8.h"

namespace video_decode {
namespace {

// The length of the valid sequence at s[i], or the fault there.
struct Step {
  std::size_t valid = 0;  // > 0: a valid sequence of that length
  Utf8Fault fault;
};

// Needs i < s.size(), as the first byte is read unchecked.
Step step_at(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return {1, {}};
  std::size_t need;
  // Narrowed below to refuse overlong forms (after E0 and F0), surrogates (after ED) and values
  // above U+10FFFF (after F4).
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c == 0xE0) {
    need = 3, lo = 0xA0;
  } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
    need = 3;
  } else if (c == 0xED) {
    need = 3, hi = 0x9F;
  } else if (c == 0xF0) {
    need = 4, lo = 0x90;
  } else if (c >= 0xF1 && c <= 0xF3) {
    need = 4;
  } else if (c == 0xF4) {
    need = 4, hi = 0x8F;
  } else {
    return {0, {i, 1}};
  }
  for (std::size_t k = 1; k < need; ++k) {
    // The text ends inside a sequence that was valid so far; a fault without a length says so.
    if (i + k >= s.size()) return {0, {i, std::nullopt}};
    unsigned char x = b(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    // The offending byte is not counted: E2 82 41 is a fault of 2 bytes, and 41 is then read as
    // `A`.
    if (x < l || x > h) return {0, {i, k}};
  }
  return {need, {}};
}

}  // namespace

std::optional<Utf8Fault> find_utf8_fault(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    Step st = step_at(s, i);
    if (st.valid == 0) return st.fault;
    i += st.valid;
  }
  return std::nullopt;
}

std::string utf8_fault_text(const Utf8Fault& f) {
  if (!f.length) return "incomplete utf-8 byte sequence from index " + std::to_string(f.index);
  return "invalid utf-8 sequence of " + std::to_string(*f.length) + " bytes from index " +
         std::to_string(f.index);
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t run = 0;  // start of the pending valid run
  for (std::size_t i = 0; i < s.size();) {
    Step st = step_at(s, i);
    if (st.valid) {
      i += st.valid;
      continue;
    }
    out.append(s.substr(run, i - run));
    out.append("\xEF\xBF\xBD");
    // A cut-off sequence takes the rest of the text, at most three bytes, under one replacement.
    i += st.fault.length ? *st.fault.length : s.size() - i;
    run = i;
  }
  out.append(s.substr(run));
  return out;
}

}  // namespace video_decode
