#pragma once
// The two outside sources editing draws on: random ids and the wall clock. Both are interfaces
// so that tests can make them predictable.

#include <chrono>
#include <cstdint>
#include <string>

namespace editor_commands {

// Makes every id editing creates (elements, tracks, scenes, groups, effect instances, keys).
class IdSource {
 public:
  virtual ~IdSource() = default;
  // A random version-4 UUID: 36 lowercase hexadecimal characters in the 8-4-4-4-12 pattern.
  virtual std::string new_id() = 0;
};

// 122 bits from the operating system's random source.
class RandomIdSource final : public IdSource {
 public:
  std::string new_id() override;
};

// The UUID text of 16 bytes, with the version and variant bits set.
std::string uuid_v4_text(const unsigned char (&bytes)[16]);

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() = 0;
};

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }
};

// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC, milliseconds truncated; times before 1970 give the epoch.
std::string utc_timestamp(std::chrono::system_clock::time_point t);

}  // namespace editor_commands
