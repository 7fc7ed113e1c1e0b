// The two sign-in commands through the bodies the command table calls: the application's
// opener plays the browser and the wait runs on the runtime's blocking pool.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "desktop/platform.h"
#include "desktop/runtime.h"
#include "desktop/settings_hooks.h"
#include "json/parse.h"
#include "oauth/pkce.h"
#include "oauth/url.h"
#include "oauth_test_client.h"

namespace desktop {
namespace {

namespace sh = settings_hooks;

// Returns the form-decoded value of the first pair named key, or an empty string when no pair
// matches.
std::string query_value(const std::string& url, const std::string& key) {
  auto q = url.find('?');
  for (auto& [k, v] : oauth::parse_form_urlencoded(url.substr(q + 1))) {
    if (k == key) return v;
  }
  return {};
}

class SignInCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = std::make_unique<Runtime>(1, 2);
    app_ = std::make_shared<App>();
    app_->runtime = runtime_.get();
  }
  void TearDown() override {
    // A std::thread destroyed while still joinable ends the process, so the browser is joined even
    // when an assertion left the test early.
    if (browser_.joinable()) browser_.join();
    runtime_->stop();
  }

  // Declared before app_, which holds a raw pointer to it: members are destroyed in reverse order,
  // so the fixture's handle goes first.
  std::unique_ptr<Runtime> runtime_;
  AppHandle app_;
  std::thread browser_;
};

TEST_F(SignInCommands, GoogleAnswersTheCodeAndVerifier) {
  std::string opened;
  app_->opener.set_hook([&](const std::string& url) -> std::optional<std::string> {
    opened = url;
    std::string redirect = query_value(url, "redirect_uri");
    // With a redirect ending in :53124/callback, the last colon leaves 53124/callback and stoi
    // stops at the slash.
    auto port = static_cast<std::uint16_t>(std::stoi(redirect.substr(redirect.rfind(':') + 1)));
    std::string state = query_value(url, "state");
    // The request runs on its own thread so the hook can return; port and state are copied because
    // the hook's locals may be gone by then.
    browser_ = std::thread([port, state] {
      oauth_test::get(port, "/callback?code=the-code&state=" + state);
    });
    return std::nullopt;
  });
  auto r = sh::start_oauth_google(app_, "cid", std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  auto v = json::parse_value(*r);
  ASSERT_TRUE(v.ok());
  const auto& obj = *v;
  EXPECT_EQ(obj["code"], "the-code");
  EXPECT_EQ(obj["state"], query_value(opened, "state"));
  EXPECT_EQ(obj["redirect_uri"], query_value(opened, "redirect_uri"));
  ASSERT_TRUE(obj["code_verifier"].is_string());
  // Hashing the returned verifier must give the challenge sent in the URL, which ties both to the
  // same attempt.
  EXPECT_EQ(oauth::code_challenge_s256(obj["code_verifier"].get_ref<const std::string&>()),
            query_value(opened, "code_challenge"));
  // Compared as text to pin the order of the first keys, which the lookups above cannot show.
  EXPECT_TRUE(r->starts_with("{\"code\":\"the-code\",\"state\":"));
}

TEST_F(SignInCommands, OpenerErrorAndFailureTexts) {
  app_->opener.set_hook([](const std::string&) -> std::optional<std::string> {
    return std::string("xdg-open not found");
  });
  auto r = sh::start_oauth_apple(app_, "cid", std::string("name"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "failed to open browser: xdg-open not found");

  // An exception from the opener does not escape the command: it comes back as an error result,
  // with what() after the prefix.
  app_->opener.set_hook([](const std::string&) -> std::optional<std::string> {
    throw std::runtime_error("opener crashed");
  });
  r = sh::start_oauth_google(app_, "cid", std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "oauth task panicked: opener crashed");
}

}  // namespace
}  // namespace desktop
