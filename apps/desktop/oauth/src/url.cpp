/*
 * Builds the authorization URLs the browser is sent to and takes apart the request target that
 * comes back to the loopback server. Outgoing values are percent-encoded one by one and joined to
 * fixed parameter names. An incoming target is first checked and split into a normalised path and
 * a raw query; the query is split into pairs, and only then is each key and value decoded.
 */
#include "oauth/url.h"

#include <vector>

#include "base/text.h"

namespace desktop::oauth {

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Escapes are turned into bytes before the UTF-8 reading, because one character can span several
// escapes: "%C3%A9" is a single "é". "a%2Bb+c" becomes "a+b c", since a decoded "+" is not looked
// at again.
std::string form_decode(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 &&
               hex_value(s[i + 2]) >= 0) {
      // For "%7C" this is 7 * 16 + 12 = 124, the "|" character.
      bytes.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);  // a "%" without two hex digits stays as it is
    }
  }
  return utf8_lossy(bytes);
}

// Only the letters of a are lowered, so b must be given in lower case.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool single_dot(std::string_view seg) { return seg == "." || ascii_iequals(seg, "%2e"); }
bool double_dot(std::string_view seg) {
  return seg == ".." || ascii_iequals(seg, ".%2e") || ascii_iequals(seg, "%2e.") ||
         ascii_iequals(seg, "%2e%2e");
}

// The path as an http URL holds it: a backslash separates like "/", and "." and ".." segments
// (also percent-encoded) are resolved, so "/a/../callback" is the callback path.
std::string normalise_path(std::string_view raw) {
  std::vector<std::string_view> segments;
  std::size_t start = raw.empty() ? 0 : 1;  // past the leading separator
  // The bound includes the end so that a trailing slash yields an empty last segment: "/callback/"
  // stays distinct from "/callback".
  while (start <= raw.size()) {
    std::size_t end = raw.find_first_of("/\\", start);
    bool last = end == std::string_view::npos;
    if (last) end = raw.size();
    std::string_view seg = raw.substr(start, end - start);
    if (double_dot(seg)) {
      // A ".." at the root has nothing to remove and is dropped, so the path cannot climb above
      // "/".
      if (!segments.empty()) segments.pop_back();
      // A closing dot segment names a directory, so an empty segment keeps the trailing slash:
      // "/a/b/.." becomes "/a/".
      if (last) segments.emplace_back();
    } else if (single_dot(seg)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(seg);
    }
    start = end + 1;
  }
  std::string out;
  for (auto seg : segments) {
    out += '/';
    out += seg;
  }
  return out.empty() ? "/" : out;
}

}  // namespace

std::string percent_encode_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Going through unsigned char keeps the shift below non-negative for bytes from 0x80 up, so
    // both hex indexes stay within 0 to 15.
    auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string utf8_lossy(std::string_view s) { return base::utf8_lossy(s); }

// Splitting happens on the still encoded text, so an escaped "&" or "=" (%26, %3D) remains part of
// its value. Repeated keys are all kept, in order; the caller decides which one counts.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view piece = query.substr(start, amp - start);
    if (!piece.empty()) {
      std::size_t eq = piece.find('=');
      // Without "=", eq is npos and the whole piece becomes the key, with an empty value.
      std::string_view key = piece.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
      pairs.emplace_back(form_decode(key), form_decode(value));
    }
    start = amp + 1;
  }
  return pairs;
}

std::optional<RequestUrl> parse_request_target(std::string_view target) {
  // The target continues "http://127.0.0.1": it must begin a path ("/", or a backslash, which
  // an http URL reads the same), a query or a fragment there. Anything else (an absolute URL,
  // "*", a port-like ":...") is not a callback URL.
  const char first = target.empty() ? '/' : target[0];
  if (first != '/' && first != '\\' && first != '?' && first != '#') {
    return std::nullopt;
  }
  for (char c : target) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x21 || u == 0x7F) return std::nullopt;  // controls and blanks cannot be in a URL
  }
  std::string_view rest = target;
  // The fragment is cut before the query is looked for, so a "?" behind "#" does not start a
  // query.
  std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) rest = rest.substr(0, hash);
  RequestUrl url;
  std::size_t q = rest.find('?');
  url.path = normalise_path(rest.substr(0, q));
  // A bare "?" at the end gives an empty query rather than none.
  if (q != std::string_view::npos) url.query = std::string(rest.substr(q + 1));
  return url;
}

// The Google flow returns this same string with the code, because the token exchange must repeat
// the redirect URI of the authorization request exactly.
std::string loopback_redirect_uri(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/callback";
}

std::string apple_bridge_url(const SignInEndpoints& endpoints) {
  return endpoints.cloud_origin + std::string(kAppleBridgePath);
}

std::string google_authorization_url(const SignInEndpoints& endpoints, std::string_view client_id,
                                     std::string_view redirect_uri, std::string_view scope,
                                     std::string_view state, std::string_view challenge) {
  // The origin must have no trailing slash, since the path constant brings its own.
  std::string url = endpoints.google_origin;
  url += kGoogleAuthPath;
  url += "?client_id=" + percent_encode_component(client_id);
  url += "&redirect_uri=" + percent_encode_component(redirect_uri);
  url += "&response_type=code";
  url += "&scope=" + percent_encode_component(scope);
  url += "&state=" + percent_encode_component(state);
  url += "&code_challenge=" + percent_encode_component(challenge);
  // S256 must agree with how the challenge was computed. Offline access asks Google for a refresh
  // token, and the consent prompt makes it ask the user again even if access was granted before.
  url += "&code_challenge_method=S256&access_type=offline&prompt=consent";
  return url;
}

// With form_post Apple delivers the answer as a POST to the bridge page, not to the loopback
// server. The port therefore travels inside the state: "51000|abc" is sent as "51000%7Cabc".
std::string apple_authorization_url(const SignInEndpoints& endpoints, std::string_view client_id,
                                    std::string_view bridge_url, std::string_view scope,
                                    std::string_view state_param) {
  std::string url = endpoints.apple_origin;
  url += kAppleAuthPath;
  url += "?client_id=" + percent_encode_component(client_id);
  url += "&redirect_uri=" + percent_encode_component(bridge_url);
  // The "+" is the provider's literal separator of two response types, not an encoded blank.
  url += "&response_type=code+id_token&response_mode=form_post";
  url += "&scope=" + percent_encode_component(scope);
  url += "&state=" + percent_encode_component(state_param);
  return url;
}

}  // namespace desktop::oauth
