#pragma once
// Sign-in with Google or Apple through the system browser: one attempt opens the provider's
// page with a redirect to a loopback server of its own and answers what the interface needs to
// exchange the code. No client secret is held and no token is fetched here.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "oauth/callback_server.h"
#include "oauth/url.h"

namespace desktop::oauth {

struct OAuthCodeResult {
  std::string code;
  std::string state;
  std::string redirect_uri;
  std::optional<std::string> code_verifier;  // Google only
};

// {"code":…,"state":…,"redirect_uri":…,"code_verifier":… or null}, compact.
std::string serialize_oauth_code_result(const OAuthCodeResult& result);

// Opens a URL with the desktop's handler for https links; answers the opener's error text, or
// nothing when the browser was started.
using BrowserOpener = std::function<std::optional<std::string>(const std::string& url)>;

struct SignInOptions {
  BrowserOpener open_browser;
  SignInEndpoints endpoints;
  std::chrono::steady_clock::duration time_limit = kSignInTimeLimit;
};

// "failed to open browser: {}" when the opener fails.
std::optional<std::string> open_system_browser(const BrowserOpener& opener, const std::string& url);

// The blocking bodies: listen on a free port, open the provider's page, wait for the callback.
// Errors: "failed to bind loopback server: {}", "failed to open browser: {}", the time-out
// text, the provider's error.
// They block for up to the time limit, so they belong on a blocking thread. A failure of the
// system (no random bytes, no thread) is thrown.
json::Result<OAuthCodeResult> begin_google_sign_in(const SignInOptions& options,
                                                     std::string_view client_id,
                                                     const std::optional<std::string>& scope);
json::Result<OAuthCodeResult> begin_apple_sign_in(const SignInOptions& options,
                                                    std::string_view client_id,
                                                    const std::optional<std::string>& scope);

}  // namespace desktop::oauth
