// The JSON parser on any bytes: no crash, and whatever it accepts writes to a text that parses
// again to the same text (write -> parse -> write is stable), through both the parsed document
// and the free value.
#include "fuzz_support.h"
#include "json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto doc = json::Doc::parse(fuzz::bytes(data, size));
  if (!doc) return 0;
  const std::string once = json::to_text(doc->root());
  auto again = json::Doc::parse(once);
  if (!again) fuzz::broken("written text does not parse", once, again.error());
  fuzz::expect_same("write -> parse -> write", once, json::to_text(again->root()));
  const json::Value value = doc->root().copy();
  fuzz::expect_same("free value writes like the document", once, json::to_text(value));
  return 0;
}
