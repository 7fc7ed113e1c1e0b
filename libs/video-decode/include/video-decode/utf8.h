#pragma once
// UTF-8 checks with the position of the first fault, and lossy decoding of child output.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace video_decode {

// The first fault of a byte string that is not UTF-8: where the bad sequence starts, and its
// length by the maximal-subpart rule (1 to 3 bytes), or no length when the text ends inside a
// sequence.
struct Utf8Fault {
  std::size_t index = 0;
  std::optional<std::size_t> length;
};

// None when the bytes are valid UTF-8.
std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes);

// "invalid utf-8 sequence of {} bytes from index {}" or
// "incomplete utf-8 byte sequence from index {}".
std::string utf8_fault_text(const Utf8Fault& f);

// The bytes with each maximal invalid subpart replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace video_decode
