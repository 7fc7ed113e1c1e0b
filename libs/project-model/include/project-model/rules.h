#pragma once
// The shared reading and writing rules of every project document record.
//
// Every record is read by the json record engine from a Node (a parsed Doc node or a Value),
// in one of two modes: direct, or kept (the members of a tagged union and everything below
// them). Writers stream straight into a json::Writer and put every object's keys in ascending
// byte order by hand, so the text needs no sorting pass; serialize_* functions that return a
// Value go through that same text.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/json.h"

namespace project_model {

using json::Ctx;
using json::Node;
using json::Value;

// Timeline time in microseconds (1,000,000 per second).
using Ticks = std::int64_t;

// A map from string keys to free JSON values (`params`, `entries`): keys in byte order, each
// value held exactly as read (number kinds kept). Read from canonical text, it stays that text
// until its content is looked at, and is written by copying it.
using FreeMap = json::FreeObject;

// Reads an object into a FreeMap; anything else is "invalid type: D, expected a map".
FreeMap read_free_map(Node n, Ctx c);

// Writes a FreeMap as an object, keys in byte order, values with their kinds.
void write_free_map(json::Writer& w, const FreeMap& m);

// Adds `key` to the object `obj` with a deep copy of `v`, or with null when `v` is absent.
// `obj` must be an object (a null Value becomes one).
void serialize_json_value_field(Value& obj, std::string_view key, const std::optional<Value>& v);

// The word of an enumeration value (its position in the word table).
template <class E, std::size_t N>
constexpr std::string_view word_of(const std::array<std::string_view, N>& words, E e) {
  return words[static_cast<std::size_t>(e)];
}

// Reads a word and converts its position to the enumeration.
template <class E, std::size_t N>
E read_word_as(Node n, Ctx c, const std::array<std::string_view, N>& words) {
  return static_cast<E>(json::read_word(n, c, words));
}

}  // namespace project_model
