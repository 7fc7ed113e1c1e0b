/*
 * Turns bytes into Base64 text and back. Encoding grows the caller's string once to its exact
 * final size and then writes symbols through a raw pointer, three bytes to four symbols. Decoding
 * checks the whole text first, against a table of symbol values, and only then builds the bytes,
 * so the conversion loop needs no checks of its own. Both alphabets can be written, but only the
 * standard one is read.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>
#include <utility>

namespace base {
namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Maps each byte value to its symbol's value, 0 to 63, or to -1 when it is no symbol. "=" maps to
// -1 as well, so padding has to be handled apart.
constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kValue = make_table();

std::string invalid_symbol(unsigned char b, std::size_t at) {
  return "Invalid symbol " + std::to_string(b) + ", offset " + std::to_string(at) + ".";
}
}  // namespace

void base64_append(std::string& out, std::string_view in, Base64Alphabet alphabet) {
  const bool padded = alphabet == Base64Alphabet::Standard;
  const char* symbols = padded ? kAlphabet : kUrlAlphabet;
  const std::size_t tail = in.size() % 3;
  std::size_t start = out.size();
  // The size must match exactly what is written below. Four bytes take (4 + 2) / 3 * 4 = 8 symbols
  // with padding, or 4 + 1 + 1 = 6 without. The resize may move the storage, so in must not view
  // out's own bytes.
  out.resize(start + (padded || tail == 0 ? (in.size() + 2) / 3 * 4 : in.size() / 3 * 4 + tail + 1));
  char* o = out.data() + start;
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  std::size_t i = 0, n = in.size();
  // Written as i + 2 < n because n - 2 would wrap round for inputs shorter than two bytes.
  for (; i + 2 < n; i += 3) {
    std::uint32_t v = (std::uint32_t(p[i]) << 16) | (std::uint32_t(p[i + 1]) << 8) | p[i + 2];
    *o++ = symbols[v >> 18];
    *o++ = symbols[(v >> 12) & 63];
    *o++ = symbols[(v >> 6) & 63];
    *o++ = symbols[v & 63];
  }
  // One byte left: its 8 bits fill two symbols, the last four bits being zero. "M" becomes "TQ==",
  // or "TQ" without padding.
  if (i + 1 == n) {
    std::uint32_t v = std::uint32_t(p[i]) << 16;
    *o++ = symbols[v >> 18];
    *o++ = symbols[(v >> 12) & 63];
    if (padded) {
      *o++ = '=';
      *o++ = '=';
    }
  } else if (i + 2 == n) {
    // Two bytes left: 16 bits fill three symbols with two zero bits at the end, so "Ma" becomes
    // "TWE=".
    std::uint32_t v = (std::uint32_t(p[i]) << 16) | (std::uint32_t(p[i + 1]) << 8);
    *o++ = symbols[v >> 18];
    *o++ = symbols[(v >> 12) & 63];
    *o++ = symbols[(v >> 6) & 63];
    if (padded) *o++ = '=';
  }
}

std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet) {
  std::string out;
  base64_append(out, bytes, alphabet);
  return out;
}

bool base64_decode(std::string_view text, std::string& result, std::string& error) {
  auto fail = [&](std::string message) {
    error = std::move(message);
    return false;
  };
  const std::size_t n = text.size();
  // Unsigned, because a plain char above 127 may be negative and would index before the table.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Symbols run up to the first "=", which may only start the padding of the last group.
  std::size_t symbols = 0;
  while (symbols < n && byte(symbols) != '=') {
    if (kValue[byte(symbols)] < 0) return fail(invalid_symbol(byte(symbols), symbols));
    ++symbols;
  }
  // Symbols in the last, incomplete group: two carry one byte and three carry two. A single one
  // holds just 6 bits and can never make a byte.
  const std::size_t rest = symbols % 4;
  if (symbols < n) {
    // Padding where no group needs it, or after a lone symbol.
    if (rest == 0 || rest == 1) return fail(invalid_symbol('=', symbols));
    // A stray byte after the first "=" is reported ahead of a wrong padding count: "TQ=x" fails at
    // offset 3, "TQ=" with "Invalid padding".
    for (std::size_t i = symbols; i < n; ++i) {
      if (byte(i) != '=') return fail(invalid_symbol(byte(i), i));
    }
    if (n - symbols != 4 - rest) return fail("Invalid padding");
  } else {
    if (rest == 1) return fail("Invalid input length: " + std::to_string(n));
    if (rest != 0) return fail("Invalid padding");
  }
  // The unused low bits of the last symbol must be zero (canonical form).
  if (rest == 2 && (kValue[byte(symbols - 1)] & 15) != 0)
    return fail("Invalid last symbol " + std::to_string(byte(symbols - 1)) + ", offset " +
                std::to_string(symbols - 1) + ".");
  // Three symbols hold 18 bits for 16, so two must be zero: "TWE=" passes (E is 4), "TWF=" does
  // not (F is 5).
  if (rest == 3 && (kValue[byte(symbols - 1)] & 3) != 0)
    return fail("Invalid last symbol " + std::to_string(byte(symbols - 1)) + ", offset " +
                std::to_string(symbols - 1) + ".");
  // Built aside, so that text may even view result's own bytes: they are read until the final
  // move.
  std::string out;
  out.resize(symbols / 4 * 3 + (rest == 2 ? 1 : rest == 3 ? 2 : 0));
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 4 <= symbols; i += 4) {
    std::uint32_t v = (std::uint32_t(kValue[byte(i)]) << 18) | (std::uint32_t(kValue[byte(i + 1)]) << 12) |
                      (std::uint32_t(kValue[byte(i + 2)]) << 6) | std::uint32_t(kValue[byte(i + 3)]);
    *o++ = static_cast<char>(v >> 16);
    *o++ = static_cast<char>((v >> 8) & 255);
    *o++ = static_cast<char>(v & 255);
  }
  // The loop left i at the first symbol of the incomplete group.
  if (rest >= 2) {
    std::uint32_t v = (std::uint32_t(kValue[byte(i)]) << 18) | (std::uint32_t(kValue[byte(i + 1)]) << 12);
    if (rest == 3) v |= std::uint32_t(kValue[byte(i + 2)]) << 6;
    *o++ = static_cast<char>(v >> 16);
    if (rest == 3) *o++ = static_cast<char>((v >> 8) & 255);
  }
  result = std::move(out);
  return true;
}

}  // namespace base
