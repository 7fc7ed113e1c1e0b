/*
 * Produces ids and timestamps as text. new_id fills 16 bytes from the system's random source and
 * has uuid_v4_text format them; utc_timestamp splits a time into whole days and the rest of the
 * day, and civil_from_days turns the days into a date. The two formatters depend on their
 * arguments alone, so fixed input gives fixed text.
 */
#include "editor-commands/seams.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace editor_commands {

std::string uuid_v4_text(const unsigned char (&in)[16]) {
  unsigned char b[16];
  for (int i = 0; i < 16; ++i) b[i] = in[i];
  // Sets the version and variant bits of a version 4 UUID: 0xff becomes 0x4f here and 0xbf in byte
  // 8.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0f]);
  }
  return out;
}

std::string RandomIdSource::new_id() {
  unsigned char bytes[16];
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes on
  // until all 16 are filled.
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("the system random source failed");
    }
    got += static_cast<std::size_t>(n);
  }
  return uuid_v4_text(bytes);
}

namespace {
// Days since 1970-01-01 to a proleptic Gregorian date.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Counts from 0000-03-01, so that a leap day is the last day of its year. Day 0 becomes 719468:
  // era 4, year 369 of it, day 306, which is 1 January 1970.
  z += 719468;
  // Rounds down for negative days as well, which keeps doe between 0 and 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // Month 0 is March, so January and February are 10 and 11 and belong to the next calendar year.
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}
}  // namespace

std::string utc_timestamp(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  std::int64_t ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  // Times before 1970 are written as 1970-01-01T00:00:00.000Z.
  if (ms < 0) ms = 0;
  const std::int64_t days = ms / 86400000;
  const std::int64_t in_day = ms % 86400000;
  std::int64_t y;
  unsigned mo, d;
  civil_from_days(days, y, mo, d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ",
                static_cast<long long>(y), mo, d, static_cast<long long>(in_day / 3600000),
                static_cast<long long>(in_day / 60000 % 60),
                static_cast<long long>(in_day / 1000 % 60), static_cast<long long>(in_day % 1000));
  return buf;
}

}  // namespace editor_commands
