/*
 * Builds the HTML pages the loopback server answers with when an attempt succeeds, the provider
 * reports an error, or the state does not match. All three go through one template, which escapes
 * what it is given before inserting it. Styles and script are inline, because the server accepts
 * no further connection once a callback has decided the attempt.
 */
#include "oauth/result_page.h"

namespace desktop::oauth {

// Works one input character at a time, so the "&" of an entity it has just written is not escaped
// again: "<b>" becomes "&lt;b&gt;". Both quote kinds are covered, which lets the result stand
// inside an attribute value.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string render_result_page(std::string_view title, std::string_view dot_color,
                               std::string_view message) {
  const std::string t = html_escape(title);
  const std::string d = html_escape(dot_color);
  const std::string m = html_escape(message);
  std::string page;
  page.reserve(1600 + t.size() * 2 + m.size());
  page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<title>Vornelo \xE2\x80\x93 " + t + "</title>\n";
  page +=
      "<style>\n"
      "body{margin:0;background:#0a0a0a;color:#fafafa;"
      "font-family:-apple-system,BlinkMacSystemFont,\"Segoe UI\",sans-serif;"
      "display:flex;align-items:center;justify-content:center;min-height:100vh;}\n"
      ".card{text-align:center;padding:48px 32px;max-width:420px;}\n"
      ".dot{width:64px;height:64px;border-radius:50%;margin:0 auto 24px;}\n"
      "h1{font-size:22px;font-weight:600;margin:0 0 8px;}\n"
      "p{color:#a1a1aa;line-height:1.6;margin:0;}\n"
      "p.hint{font-size:13px;margin-top:24px;}\n"
      "</style>\n</head>\n<body>\n<div class=\"card\">\n";
  page += "<div class=\"dot\" style=\"background:" + d + "\"></div>\n";
  page += "<h1>" + t + "</h1>\n";
  page += "<p>" + m + "</p>\n";
  page += "<p class=\"hint\">You can close this tab and return to Vornelo.</p>\n";
  // Browsers may refuse to close a tab that no script opened, so the hint above stays as the
  // fallback.
  page +=
      "</div>\n"
      "<script>setTimeout(function(){try{window.close();}catch(e){}},1500);</script>\n"
      "</body>\n</html>\n";
  return page;
}

std::string oauth_result_page() {
  return render_result_page("Signed in", "#22c55e", "You're signed in.");
}

// The error text comes from the callback's query, so it must reach the page through the escaping
// template.
std::string oauth_provider_error_page(std::string_view error) {
  return render_result_page("Sign-in failed", "#ef4444", "Provider returned: " + std::string(error));
}

// Sent with status 400 while the server keeps listening, so the genuine callback can still
// complete the attempt.
std::string oauth_state_mismatch_page() {
  return render_result_page("Sign-in failed", "#ef4444", "Security check failed (state mismatch).");
}

}  // namespace desktop::oauth
