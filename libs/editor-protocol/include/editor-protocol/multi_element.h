#pragma once
// Payloads of the commands that act on a set of elements: split, delete, duplicate, group,
// ungroup and align.

#include <optional>
#include <string>
#include <vector>

#include "editor-protocol/types.h"

namespace editor_protocol {

// One element on one track.
struct ElementRef {
  std::string trackId;
  std::string elementId;
  bool operator==(const ElementRef&) const = default;
};

enum class RetainSide : std::uint8_t { Both, Left, Right };

struct SplitElementsParams {
  std::vector<ElementRef> elements;
  Ticks splitTime = 0;
  RetainSide retainSide = RetainSide::Both;
  bool operator==(const SplitElementsParams&) const = default;
};

// The three single-list records have one shape; they stay distinct types because their names
// appear in the reader's messages.
struct DeleteElementsParams {
  std::vector<ElementRef> elements;
  bool operator==(const DeleteElementsParams&) const = default;
};

struct DuplicateElementsParams {
  std::vector<ElementRef> elements;
  bool operator==(const DuplicateElementsParams&) const = default;
};

struct GroupElementsParams {
  std::vector<ElementRef> elements;
  bool operator==(const GroupElementsParams&) const = default;
};

struct UngroupElementsParams {
  std::string elementId;
  std::optional<std::string> trackId;
  bool operator==(const UngroupElementsParams&) const = default;
};

struct AlignElementsParams {
  std::vector<ElementRef> elements;
  std::string alignment;  // free text; its meaning is decided where the command is applied
  bool operator==(const AlignElementsParams&) const = default;
};

}  // namespace editor_protocol
