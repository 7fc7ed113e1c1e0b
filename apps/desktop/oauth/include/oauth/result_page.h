#pragma once
// The page the browser tab shows once the callback has been decided.

#include <string>
#include <string_view>

namespace desktop::oauth {

// & < > " ' as character references, so that outside text (a provider's error) stays text.
std::string html_escape(std::string_view text);

// The page of one outcome; the three values are inserted escaped.
std::string render_result_page(std::string_view title, std::string_view dot_color,
                               std::string_view message);

// The accepted outcome: "Signed in", green dot, "You're signed in.".
std::string oauth_result_page();
// "Sign-in failed", red dot, "Provider returned: {error}".
std::string oauth_provider_error_page(std::string_view error);
// "Sign-in failed", red dot, "Security check failed (state mismatch).".
std::string oauth_state_mismatch_page();

}  // namespace desktop::oauth
