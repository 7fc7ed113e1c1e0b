/*
 * Finds, adds and removes tags kept inside a name as text, either as a flag "[tag]" or with a
 * value "[tag=value]". Functions that change a name return a new string. Setting or toggling goes
 * through strip_name_tag, which clears both forms of the tag, while the value readers share one
 * scan and differ in when they stop it.
 */
#include "project-model/name_tags.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "json/write.h"

namespace project_model {

// Matches the bracketed text exactly, case included; "[x=2]" does not count as the flag x.
bool has_name_tag(std::string_view name, std::string_view tag) {
  std::string flag;
  flag.reserve(tag.size() + 2);
  flag.append("[").append(tag).append("]");
  return name.find(flag) != std::string_view::npos;
}

namespace {

void remove_tag(std::string& s, std::string_view tag) {
  std::string flag = "[" + std::string(tag) + "]";
  // Every flag occurrence, left to right, not overlapping.
  std::string kept;
  std::size_t from = 0;
  for (std::size_t at = s.find(flag); at != std::string::npos; at = s.find(flag, from)) {
    kept.append(s, from, at - from);
    from = at + flag.size();
  }
  // Still zero only when no flag was found, since a flag is at least two characters long.
  // Otherwise the tail is added: "a[x]b[x]" ends up as "ab".
  if (from != 0) {
    kept.append(s, from, std::string::npos);
    s.swap(kept);
  }
  // Value forms: the first "[tag=" through the first "]" after it, searching from the start
  // again each time. Without a closing bracket the rest is left alone.
  std::string open = "[" + std::string(tag) + "=";
  for (;;) {
    std::size_t at = s.find(open);
    if (at == std::string::npos) return;
    std::size_t close = s.find(']', at + open.size());
    if (close == std::string::npos) return;
    // Each pass shortens the string, so the loop ends. Removal can join a new tag, which the
    // restart catches: "[x[x=1]=2]" becomes "[x=2]" and then nothing.
    s.erase(at, close - at + 1);
  }
}

}  // namespace

std::string strip_name_tags(std::string_view name, std::span<const std::string_view> tags) {
  std::string s(name);
  for (std::string_view tag : tags) remove_tag(s, tag);
  // Trims once, after all tags are gone. Spaces inside the name stay, so "a [x] b" keeps two
  // between the letters.
  return std::string(trim_white_space(s));
}

std::string strip_name_tag(std::string_view name, std::string_view tag) {
  const std::string_view one[] = {tag};
  return strip_name_tags(name, one);
}

std::string toggle_name_tag(std::string_view name, std::string_view tag) {
  if (has_name_tag(name, tag)) return strip_name_tag(name, tag);
  // The flag is absent here, but a value form may not be: for tag x, "clip [x=2]" becomes "clip
  // [x]".
  std::string base = strip_name_tag(name, tag);
  std::string flag = "[" + std::string(tag) + "]";
  if (base.empty()) return flag;
  return base + " " + flag;
}

std::string set_name_flag(std::string_view name, std::string_view tag, bool on) {
  if (!on) return strip_name_tag(name, tag);
  // Without this check the toggle would remove a flag that is already set. The name is returned
  // untouched, not even trimmed.
  if (has_name_tag(name, tag)) return std::string(name);
  return toggle_name_tag(name, tag);
}

std::string three_decimals(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  return json::fixed_number(x, 3);
}

// Earlier forms of the tag are dropped first, so the new value replaces them and moves to the end
// of the name.
std::string set_value_tag(std::string_view name, std::string_view tag, double value) {
  std::string base = strip_name_tag(name, tag);
  std::string t = "[" + std::string(tag) + "=" + three_decimals(value) + "]";
  if (base.empty()) return t;
  return base + " " + t;
}

// Leaves earlier tags in place. If one with a readable value exists, first_value_tag still returns
// that one, while last_value_tag sees the value added here.
std::string append_value_tag(std::string_view name, std::string_view tag, double value) {
  std::string out(name);
  out.append(" [").append(tag).append("=").append(three_decimals(value)).append("]");
  return out;
}

namespace {

// Calls `each` with the value of every readable "[tag=value]", left to right.
template <class Each>
void for_each_value_tag(std::string_view name, std::string_view tag, Each&& each) {
  std::string open = "[" + std::string(tag) + "=";
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = name.find(open, from);
    if (at == std::string_view::npos) return;
    const std::size_t value_at = at + open.size();
    const std::size_t close = name.find(']', value_at);
    // With no closing bracket after this point, no later tag can be complete either, so the scan
    // ends.
    if (close == std::string_view::npos) return;
    // A value that does not parse is passed over and the scan goes on behind its bracket.
    if (auto v = parse_decimal(name.substr(value_at, close - value_at))) {
      if (!each(*v)) return;
    }
    from = close + 1;
  }
}

}  // namespace

std::optional<double> first_value_tag(std::string_view name, std::string_view tag) {
  std::optional<double> found;
  // Returning false stops the scan at the first value; the version below returns true, so later
  // values overwrite earlier ones.
  for_each_value_tag(name, tag, [&](double v) { return (found = v), false; });
  return found;
}

std::optional<double> last_value_tag(std::string_view name, std::string_view tag) {
  std::optional<double> found;
  for_each_value_tag(name, tag, [&](double v) { return (found = v), true; });
  return found;
}

}  // namespace project_model
