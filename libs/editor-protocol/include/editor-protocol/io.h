#pragma once
// Reading editor commands from JSON values and writing them as compact JSON text.
//
// Reading visits object members in ascending byte order, stops at the first fault and returns
// one message; it checks shape only, never whether a named track, element or scene exists. The
// payload of a command in object form, with everything inside it, is read kept; the payload of
// a command in array form is read in the mode of the command itself.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor-protocol/command.h"
#include "json/json.h"

namespace editor_protocol {

// One command from a parsed value (object or array form), read directly.
json::Result<EditorCommand> deserialize_editor_command(json::Node n);

// An array of commands, each read as by deserialize_editor_command; the first faulty item's
// message, unchanged, is the result.
json::Result<std::vector<EditorCommand>> deserialize_editor_command_list(json::Node n);

// The same readers for use inside another reader (they signal faults with json::fail).
EditorCommand read_editor_command(json::Node n, json::Ctx c);
std::vector<EditorCommand> read_editor_command_list(json::Node n, json::Ctx c);

// A member written first inside the command's object, e.g. {"kind":"editorCommand",...}.
struct LeadingMember {
  std::string_view key;
  std::string_view value;
};

// Appends {"type":...,"payload":...} (with the leading member first, when given). Cannot fail;
// a number that is not finite is written as null, so producers check find_non_finite first.
void serialize_editor_command(std::string& out, const EditorCommand& cmd);
void serialize_editor_command(std::string& out, const EditorCommand& cmd, LeadingMember lead);
void write_editor_command(json::Writer& w, const EditorCommand& cmd,
                          const LeadingMember* lead = nullptr);
std::string to_text(const EditorCommand& cmd);

// Writes `key` and the points as an array of {"time","speed","ease"} objects ("ease" only when
// present), or null when there is no list.
void serialize_speed_ramp_points(json::Writer& w, std::string_view key,
                                 const std::optional<std::vector<SpeedRampPoint>>& points);

// The first number of the command that is NaN or an infinity, named by its path inside the
// command ("payload.speed", "payload.commands[2].payload.speedRamp[0].ease[1]",
// "payload.params.gain"), or none. Such a number would be written as null, which the reader
// refuses (or, for an optional field such as "rate", reads back as no value); whoever builds a
// command refuses it before writing it.
std::optional<std::string> find_non_finite(const EditorCommand& cmd);

}  // namespace editor_protocol
