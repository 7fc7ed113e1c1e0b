#pragma once
// The URL texts of sign-in: percent-encoding for the authorization query, the two providers'
// authorization URLs, and reading the loopback callback's request target.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace desktop::oauth {

// Keeps the bytes of A-Z a-z 0-9 - . _ ~; every other byte becomes %XX (upper-case hex), so a
// blank is %20, never "+".
std::string percent_encode_component(std::string_view text);

// application/x-www-form-urlencoded pairs in order: pieces split at "&" (empty ones skipped),
// each split at its first "=", "+" read as a blank, %XX as that byte, then the bytes read as
// UTF-8 with each invalid sequence replaced by U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query);

// Bytes as UTF-8, each maximal invalid subpart replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The path and the query (without "?"; none when the URL has no "?") of a request target
// read as a URL below "http://127.0.0.1". None when that is not a URL.
struct RequestUrl {
  std::string path;
  std::optional<std::string> query;
};
std::optional<RequestUrl> parse_request_target(std::string_view target);

// Hosts of the pages sign-in sends the browser to. The paths are fixed; the hosts can be
// pointed elsewhere (tests, a staging cloud service).
struct SignInEndpoints {
  std::string google_origin = "https://accounts.google.com";
  std::string apple_origin = "https://appleid.apple.com";
  std::string cloud_origin = "https://api.vornelo.com";  // serves the Apple bridge page
};

inline constexpr std::string_view kGoogleAuthPath = "/o/oauth2/v2/auth";
inline constexpr std::string_view kAppleAuthPath = "/auth/authorize";
inline constexpr std::string_view kAppleBridgePath = "/auth/apple-bridge";
inline constexpr std::string_view kGoogleDefaultScope = "openid email profile";
inline constexpr std::string_view kAppleDefaultScope = "name email";

// "http://127.0.0.1:{port}/callback".
std::string loopback_redirect_uri(std::uint16_t port);
// The bridge page's URL, the redirect URI sent to Apple.
std::string apple_bridge_url(const SignInEndpoints& endpoints);

std::string google_authorization_url(const SignInEndpoints& endpoints, std::string_view client_id,
                                     std::string_view redirect_uri, std::string_view scope,
                                     std::string_view state, std::string_view challenge);
// state_param is "{port}|{state}": the bridge reads the loopback port from it.
std::string apple_authorization_url(const SignInEndpoints& endpoints, std::string_view client_id,
                                    std::string_view bridge_url, std::string_view scope,
                                    std::string_view state_param);

}  // namespace desktop::oauth
