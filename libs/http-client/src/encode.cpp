/*
 * Encodes raw bytes as URL, form and base64 text; the URL and form encoders work byte by byte, so
 * a two-byte UTF-8 character becomes two escapes.
 */
#include "http-client/http.h"

#include "base/base64.h"

namespace http {
namespace {
constexpr char kHex[] = "0123456789ABCDEF";
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}
void put_escaped(std::string& out, unsigned char c) {
  out += '%';
  // High four bits first: '/' is 0x2F and becomes %2F.
  out += kHex[c >> 4];
  out += kHex[c & 15];
}
}  // namespace

std::string percent_encode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (unreserved(c)) out += static_cast<char>(c);
    else put_escaped(out, c);
  }
  return out;
}

std::string form_urlencode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    // The space is tested first, or it would be escaped as %20; '~' is taken out of the unreserved
    // set and becomes %7E.
    if (c == ' ') out += '+';
    else if ((unreserved(c) && c != '~') || c == '*') out += static_cast<char>(c);
    else put_escaped(out, c);
  }
  return out;
}

std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    // Empty only before the first pair, since each pair adds at least '='.
    if (!out.empty()) out += '&';
    out += form_urlencode(k);
    out += '=';
    out += form_urlencode(v);
  }
  return out;
}

std::string base64_encode(std::string_view bytes) { return base::base64_encode(bytes); }

}  // namespace http
