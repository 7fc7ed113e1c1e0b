/*
 * Builds small project documents as JSON text, runs them through the project readers and writer,
 * and cuts single records out of the result. The builders nest raw text from element to track,
 * tracks, scene and root, so a test can replace one level and keep defaults elsewhere. The outcome
 * helpers funnel into project_outcome, which cross-checks the readers and returns either the
 * written text or a message prefixed "ERR ". That prefix is how the later helpers tell failure
 * from success.
 */
#include "support.h"

#include <string>

namespace pm_test {
namespace {

constexpr std::string_view kMetadata = R"({"id":"p","name":"P","duration":0})";
constexpr std::string_view kSettings =
    R"({"canvasSize":{"width":1920,"height":1080},"background":{"type":"color","color":"#000"}})";
constexpr std::string_view kElement =
    R"({"type":"text","id":"e","name":"E","duration":1,"startTime":0})";

// The element text is spliced in unchecked between the array brackets, so empty text gives an
// empty list and comma-separated objects give several elements.
std::string track_with(std::string_view element) {
  return std::string(R"({"type":"video","id":"t","name":"T","elements":[)") + std::string(element) +
         "]}";
}
std::string tracks_with(std::string_view track) {
  return std::string(R"({"overlay":[],"main":)") + std::string(track) + "}";
}
std::string scene_with(std::string_view tracks) {
  return std::string(R"({"id":"s","name":"S","tracks":)") + std::string(tracks) + "}";
}
// currentSceneId is fixed to "s", so a replacement scene with another id leaves it naming no scene
// in the document.
std::string doc(std::string_view metadata, std::string_view scene, std::string_view settings,
                std::string_view extra = {}) {
  std::string s = "{\"metadata\":" + std::string(metadata) + ",\"scenes\":[" + std::string(scene) +
                  "],\"currentSceneId\":\"s\",\"settings\":" + std::string(settings);
  // The comma is added only with extra members, since a trailing comma before the closing brace
  // would not be valid JSON.
  if (!extra.empty()) s += "," + std::string(extra);
  return s + "}";
}
std::string default_scene() { return scene_with(tracks_with(track_with(kElement))); }

std::string write_checked(const project_model::Project& p) {
  std::string s;
  json::Writer w(s);
  w.check_key_order(true);
  project_model::write_project(w, p);
  return s;
}

}  // namespace

std::string doc_with_settings(std::string_view settings) {
  return doc(kMetadata, default_scene(), settings);
}
std::string doc_with_track(std::string_view track) {
  return doc(kMetadata, scene_with(tracks_with(track)), kSettings);
}
std::string doc_with_element(std::string_view element) {
  return doc(kMetadata, scene_with(tracks_with(track_with(element))), kSettings);
}
std::string doc_with_scene(std::string_view scene) { return doc(kMetadata, scene, kSettings); }
std::string doc_with_tracks(std::string_view tracks) {
  return doc(kMetadata, scene_with(tracks), kSettings);
}
std::string doc_with_metadata(std::string_view metadata) {
  return doc(metadata, default_scene(), kSettings);
}
std::string doc_with_root(std::string_view members) {
  return doc(kMetadata, default_scene(), kSettings, members);
}

std::string project_outcome(std::string_view text) {
  auto parsed = json::Doc::parse(text);
  if (!parsed) {
    ADD_FAILURE() << "test text does not parse: " << parsed.error() << "\n" << text;
    return "";
  }
  // The text is taken before any reader runs, so the later comparison shows whether reading
  // through the reference altered the value.
  json::Value value = parsed->root().copy();
  const std::string before = json::to_text(value);

  auto from_doc = project_model::read_project(parsed->root());
  auto from_ref = project_model::deserialize_project_from_ref(value);
  EXPECT_EQ(json::to_text(value), before) << "the read-only reader changed its input";
  // The consuming reader gets its own copy, and runs after the unchanged-input check.
  json::Value owned = value;
  auto consumed = project_model::deserialize_project(std::move(owned));

  // Success and failure both become one string, so a single comparison covers the written text,
  // the message, and one reader failing where another succeeds.
  auto outcome = [&](const json::Result<project_model::Project>& r) -> std::string {
    return r ? write_checked(*r) : "ERR " + r.error();
  };
  std::string a = outcome(from_doc);
  EXPECT_EQ(a, outcome(from_ref)) << "Doc and Value readers disagree on " << text;
  EXPECT_EQ(a, outcome(consumed)) << "consuming and read-only readers disagree on " << text;

  if (from_doc) {
    // What was written reads back into the same document.
    auto again = json::Doc::parse(a);
    EXPECT_TRUE(again.ok());
    // EXPECT_TRUE does not stop the function, so this guard keeps a failed parse from being
    // dereferenced.
    if (again) {
      auto re = project_model::read_project(again->root());
      EXPECT_TRUE(re.ok()) << (re ? "" : re.error());
      if (re) {
        EXPECT_EQ(write_checked(*re), a);
      }
    }
    // serialize_project holds the same content as the text.
    EXPECT_EQ(json::to_text(project_model::serialize_project(*from_doc)), a);
  }
  return a;
}

std::string written(std::string_view text) {
  std::string out = project_outcome(text);
  // rfind with position 0 can match only at the start, so "ERR " inside the written text does not
  // count as a failure.
  EXPECT_NE(out.rfind("ERR ", 0), 0u) << out << "\nfor: " << text;
  return out;
}

std::string error_of(std::string_view text) {
  std::string out = project_outcome(text);
  if (out.rfind("ERR ", 0) != 0) {
    ADD_FAILURE() << "expected a failure, read: " << out << "\nfor: " << text;
    return "";
  }
  return out.substr(4);
}

namespace {
// Error outcomes pass through whole. With strip_array the outer brackets go: "[{...}]" becomes
// "{...}", "[]" becomes empty, and several entries stay joined by commas.
std::string extract(const std::string& out, std::string_view key, bool strip_array) {
  if (out.rfind("ERR ", 0) == 0) return out;
  std::string v = find_written(out, key);
  if (strip_array && v.size() >= 2 && v.front() == '[') v = v.substr(1, v.size() - 2);
  return v;
}
}  // namespace

std::string element_out(std::string_view e) {
  // "main" sorts before "overlay", so the walk meets the main track's elements first.
  return extract(project_outcome(doc_with_element(e)), "elements", true);
}
std::string track_out(std::string_view t) {
  return extract(project_outcome(doc_with_track(t)), "main", false);
}
std::string tracks_out(std::string_view t) {
  return extract(project_outcome(doc_with_tracks(t)), "tracks", false);
}
std::string scene_out(std::string_view s) {
  return extract(project_outcome(doc_with_scene(s)), "scenes", true);
}
std::string settings_out(std::string_view s) {
  return extract(project_outcome(doc_with_settings(s)), "settings", false);
}
std::string metadata_out(std::string_view m) {
  return extract(project_outcome(doc_with_metadata(m)), "metadata", false);
}

// An earlier member's subtree is searched before a later sibling's key: for "k",
// {"a":{"k":1},"k":2} gives 1. A missing key gives "<absent>", not an empty string.
std::string find_written(std::string_view written_doc, std::string_view key) {
  auto parsed = json::Doc::parse(written_doc);
  if (!parsed) return "<unparsable>";
  std::optional<std::string> found;
  // A lambda cannot name itself, so it receives itself as an argument to recurse.
  auto walk = [&](auto&& self, json::Node n) -> void {
    if (found) return;
    if (n.kind() == json::Kind::Object) {
      n.each_member([&](std::string_view k, json::Node v, std::size_t) {
        // The callback returns nothing to end the iteration, so members after a match are skipped
        // here and the first match is kept.
        if (found) return;
        if (k == key) {
          found = json::to_text(v);
          return;
        }
        self(self, v);
      });
    } else if (n.kind() == json::Kind::Array) {
      for (std::size_t i = 0; i < n.size() && !found; ++i) self(self, n[i]);
    }
  };
  walk(walk, parsed->root());
  return found ? *found : "<absent>";
}

}  // namespace pm_test
