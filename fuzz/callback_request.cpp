// The sign-in callback server's parsing of what reaches the loopback port: the request target,
// its query as a form, and the decision. Only a request carrying the attempt's state may decide.
#include "fuzz_support.h"
#include "oauth/callback_server.h"
#include "oauth/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::bytes(data, size);
  static const std::string kState = "abcdefghijklmnopqrstuvwxyz012345";
  (void)desktop::oauth::parse_form_urlencoded(input);
  (void)desktop::oauth::utf8_lossy(input);
  auto d = desktop::oauth::decide_callback(input, kState);
  using K = desktop::oauth::CallbackDecision::Kind;
  if (d.kind == K::Accepted || d.kind == K::ProviderError) {
    // A decisive callback must have carried the state: the same target with any other state
    // decides nothing.
    auto other = desktop::oauth::decide_callback(input, kState + "x");
    if (other.kind == K::Accepted || other.kind == K::ProviderError)
      fuzz::broken("decided without the attempt's state", input);
  }
  if (d.kind == K::Accepted && d.callback.state != kState) fuzz::broken("accepted another state", input);
  return 0;
}
