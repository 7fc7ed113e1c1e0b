#pragma once
// Test helpers: every read runs on a parsed Doc node and on its Value copy, through the consuming
// and the read-only entry points, and the helpers fail the test if any two disagree.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "json/json.h"
#include "project-model/project.h"

namespace pm_test {

using json::Ctx;
using json::Mode;
using json::Node;

// The outcome of reading a whole document: its written text, or "ERR " + the message.
// Checks that read_project on the Doc, deserialize_project_from_ref and deserialize_project on
// the Value agree, that the read-only reader left the Value byte-identical, that the writer lists
// keys in byte order, and that the written text reads back to itself.
std::string project_outcome(std::string_view text);

// The written form of a document that must read; fails the test otherwise.
std::string written(std::string_view text);
// The message of a document that must fail; fails the test otherwise.
std::string error_of(std::string_view text);

// A small valid document with one member replaced:
//   settings: the value under "settings"
//   track: the scene's main track
//   element: the one element on that track
std::string doc_with_settings(std::string_view settings);
std::string doc_with_track(std::string_view track);
std::string doc_with_element(std::string_view element);
std::string doc_with_scene(std::string_view scene);
std::string doc_with_tracks(std::string_view scene_tracks);
std::string doc_with_metadata(std::string_view metadata);
// The document with `members` (",\"k\":v..." without the leading comma) added at the root.
std::string doc_with_root(std::string_view members);

// Pulls one object out of a written document: the text of the first value under `key` found
// by a walk in written order (keys sorted, depth first).
std::string find_written(std::string_view written_doc, std::string_view key);

// The written form of one record of a document that must read: the element, the main track, the
// scene tracks, the scene, the settings or the metadata object. "ERR " + message on failure.
std::string element_out(std::string_view element);
std::string track_out(std::string_view track);
std::string tracks_out(std::string_view scene_tracks);
std::string scene_out(std::string_view scene);
std::string settings_out(std::string_view settings);
std::string metadata_out(std::string_view metadata);

// Outcome of a record reader on text, in the given mode: "ERR " + message, or the written text
// (via writer) / "ok". Doc node and Value copy must agree.
template <class R, class W>
std::string record_outcome(std::string_view text, R (*reader)(Node, Ctx), Mode mode, W writer) {
  auto doc = json::Doc::parse(text);
  if (!doc) {
    ADD_FAILURE() << "test text does not parse: " << doc.error();
    return "";
  }
  json::Value v = doc->root().copy();
  Ctx c{json::Profile::Value, mode};
  auto out = [&](json::Node n) -> std::string {
    auto r = json::read(n, c, reader);
    if (!r) return "ERR " + r.error();
    std::string s;
    json::Writer w(s);
    w.check_key_order(true);
    writer(w, *r);
    return s;
  };
  std::string a = out(doc->root());
  std::string b = out(json::Node(v));
  EXPECT_EQ(a, b) << "Doc node and Value copy disagree on " << text;
  return a;
}

}  // namespace pm_test
