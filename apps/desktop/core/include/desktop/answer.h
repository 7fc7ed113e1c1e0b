#pragma once
// One answer per command call: JSON text, raw bytes, or an error text (which the channel sends
// to the page as a JSON string).

#include <memory>
#include <string>
#include <utility>

#include "json/value.h"

namespace desktop {

struct Answer {
  enum class Kind { Json, Bytes, Error };
  Kind kind = Kind::Json;
  std::string body;  // JSON text, the raw bytes, or the plain error text

  static Answer json(std::string text) { return {Kind::Json, std::move(text)}; }
  static Answer bytes(std::string data) { return {Kind::Bytes, std::move(data)}; }
  static Answer error(std::string text) { return {Kind::Error, std::move(text)}; }
  // A body's outcome: its JSON text or its error text.
  static Answer from(json::Result<std::string> r) {
    return r ? json(std::move(r).value()) : error(r.error());
  }
  bool ok() const { return kind != Kind::Error; }
};

// The reply handle of one call. The dispatcher sends exactly one answer through it, from
// whatever thread finished the call; the channel carries it to the page's thread.
class Reply {
 public:
  virtual ~Reply() = default;
  virtual void send(Answer answer) = 0;
};

// "Command {} not found": the channel's answer to a name the dispatcher does not handle.
std::string command_not_found_text(std::string_view name);

}  // namespace desktop
