#include "oauth/sign_in.h"

#include <utility>

#include "json/write.h"
#include "oauth/pkce.h"

namespace desktop::oauth {

std::string serialize_oauth_code_result(const OAuthCodeResult& result) {
  std::string out;
  json::Writer w(out);
  w.open_object();
  w.key("code").str(result.code);
  w.key("state").str(result.state);
  w.key("redirect_uri").str(result.redirect_uri);
  w.null_if_none("code_verifier", result.code_verifier,
                 [](json::Writer& wr, const std::string& v) { wr.str(v); });
  w.close_object();
  return out;
}

std::optional<std::string> open_system_browser(const BrowserOpener& opener,
                                               const std::string& url) {
  if (!opener) return "failed to open browser: no browser opener";
  if (auto err = opener(url)) return "failed to open browser: " + *err;
  return std::nullopt;
}

namespace {

// Steps shared by both providers: a server listening on a port the system picks, bound once and
// kept, so a redirect that comes back before the wait begins waits in the connection queue.
json::Result<LoopbackServer> listen_on_loopback() {
  auto server = LoopbackServer::listen(0);
  if (!server) return json::Error{"failed to bind loopback server: " + server.error()};
  return std::move(*server);
}

}  // namespace

json::Result<OAuthCodeResult> begin_google_sign_in(const SignInOptions& options,
                                                     std::string_view client_id,
                                                     const std::optional<std::string>& scope) {
  auto server = listen_on_loopback();
  if (!server) return json::Error{server.error()};
  const std::string redirect_uri = loopback_redirect_uri(server->port());
  // The state is drawn before the verifier.
  std::string state = random_alphanumeric(32);
  std::string verifier = random_alphanumeric(64);
  const std::string challenge = code_challenge_s256(verifier);
  const std::string url = google_authorization_url(
      options.endpoints, client_id, redirect_uri,
      scope ? std::string_view(*scope) : kGoogleDefaultScope, state, challenge);
  if (auto err = open_system_browser(options.open_browser, url)) {
    server->close();
    return json::Error{*err};
  }
  auto callback = spawn_oauth_callback_server(std::move(*server), state, options.time_limit);
  if (!callback) return json::Error{callback.error()};
  return OAuthCodeResult{std::move(callback->code), std::move(callback->state), redirect_uri,
                         std::move(verifier)};
}

json::Result<OAuthCodeResult> begin_apple_sign_in(const SignInOptions& options,
                                                    std::string_view client_id,
                                                    const std::optional<std::string>& scope) {
  auto server = listen_on_loopback();
  if (!server) return json::Error{server.error()};
  std::string state = random_alphanumeric(32);
  // The bridge page finds the loopback port in the part of the state before "|".
  const std::string state_param = std::to_string(server->port()) + "|" + state;
  const std::string bridge = apple_bridge_url(options.endpoints);
  const std::string url = apple_authorization_url(
      options.endpoints, client_id, bridge, scope ? std::string_view(*scope) : kAppleDefaultScope,
      state_param);
  if (auto err = open_system_browser(options.open_browser, url)) {
    server->close();
    return json::Error{*err};
  }
  // The bridge hands back the plain state, without the port.
  auto callback = spawn_oauth_callback_server(std::move(*server), state, options.time_limit);
  if (!callback) return json::Error{callback.error()};
  return OAuthCodeResult{std::move(callback->code), std::move(callback->state), bridge,
                         std::nullopt};
}

}  // namespace desktop::oauth
