// The JSON parser on any bytes: no crash, and whatever it accepts writes to a text that parses
// again to the same text (write -> parse -> write is stable), through both the parsed document
// and the free value.
#include "fuzz_support.h"
#include "jsonio/jsonio.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto doc = jsonio::Doc::parse(fuzz::bytes(data, size));
  if (!doc) return 0;
  const std::string once = jsonio::to_text(doc->root());
  auto again = jsonio::Doc::parse(once);
  if (!again) fuzz::broken("written text does not parse", once, again.error());
  fuzz::expect_same("write -> parse -> write", once, jsonio::to_text(again->root()));
  const jsonio::Value value = doc->root().copy();
  fuzz::expect_same("free value writes like the document", once, jsonio::to_text(value));
  return 0;
}
