// The settings file reader: any bytes read or are refused, and what reads writes a file that
// reads back to the same settings.
#include "desktop/app_config.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto config = desktop::parse_app_config(fuzz::bytes(data, size));
  if (!config) return 0;
  const std::string once = desktop::serialize_app_config(*config);
  auto again = desktop::parse_app_config(once);
  if (!again) fuzz::broken("written settings do not read", once, again.error());
  fuzz::expect_same("read -> write -> read", once, desktop::serialize_app_config(*again));
  return 0;
}
