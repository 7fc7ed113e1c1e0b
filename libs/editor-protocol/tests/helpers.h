#pragma once
// Test helpers: read a command from text by both roads (a parsed Doc node and a free Value),
// check that they agree, and report the outcome as written text or as "!" + the message.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "editor-protocol/io.h"
#include "json/json.h"

namespace editor_protocol::testing {

// "!" + message on failure, the written command on success.
inline std::string outcome(std::string_view text) {
  auto doc = json::Doc::parse(text);
  if (!doc) return "!parse: " + doc.error();
  auto from_doc = deserialize_editor_command(doc->root());
  auto value = json::parse_value(text);
  auto from_value = deserialize_editor_command(json::Node(*value));
  std::string a = from_doc ? to_text(*from_doc) : "!" + from_doc.error();
  std::string b = from_value ? to_text(*from_value) : "!" + from_value.error();
  EXPECT_EQ(a, b) << "Doc and Value readings differ for " << text;
  return a;
}

inline EditorCommand read_ok(std::string_view text) {
  auto doc = json::Doc::parse(text);
  EXPECT_TRUE(doc.ok()) << text;
  auto r = deserialize_editor_command(doc->root());
  EXPECT_TRUE(r.ok()) << text << " -> " << (r.ok() ? "" : r.error());
  return r.ok() ? *r : EditorCommand{};
}

// A speed-curve payload with only its ids set.
inline SetSpeedCurveParams speed_curve(std::string track, std::string element) {
  SetSpeedCurveParams p;
  p.trackId = std::move(track);
  p.elementId = std::move(element);
  return p;
}

enum class Form { Both, Object, Array };

// One payload case: `want` is the written payload on success, or "!" + the message.
struct PayloadCase {
  std::string_view kind;
  std::string_view payload;
  std::string_view want;
  Form form = Form::Both;
};

// The written payload of a command of `kind`, or "!" + the message. The object form reads the
// payload kept, the array form directly.
inline std::string payload_outcome(std::string_view kind, std::string_view payload, Form form) {
  std::string text;
  if (form == Form::Array) {
    text = "[\"" + std::string(kind) + "\"," + std::string(payload) + "]";
  } else {
    text = "{\"type\":\"" + std::string(kind) + "\",\"payload\":" + std::string(payload) + "}";
  }
  std::string out = outcome(text);
  if (out.starts_with("!")) return out;
  std::string head = "{\"type\":\"" + std::string(kind) + "\",\"payload\":";
  EXPECT_TRUE(out.starts_with(head)) << out;
  return out.substr(head.size(), out.size() - head.size() - 1);
}

inline void run_cases(std::initializer_list<PayloadCase> cases) {
  for (const PayloadCase& c : cases) {
    if (c.form == Form::Both || c.form == Form::Object) {
      EXPECT_EQ(payload_outcome(c.kind, c.payload, Form::Object), c.want)
          << c.kind << " object form, payload " << c.payload;
    }
    if (c.form == Form::Both || c.form == Form::Array) {
      EXPECT_EQ(payload_outcome(c.kind, c.payload, Form::Array), c.want)
          << c.kind << " array form, payload " << c.payload;
    }
  }
}

}  // namespace editor_protocol::testing
