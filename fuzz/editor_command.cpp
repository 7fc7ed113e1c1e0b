// The editor command reader: an accepted command prints to a text that reads back to the same
// command.
#include "editor-protocol/io.h"
#include "fuzz_support.h"
#include "json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto doc = json::Doc::parse(fuzz::bytes(data, size));
  if (!doc) return 0;
  auto cmd = editor_protocol::deserialize_editor_command(doc->root());
  if (!cmd) return 0;
  const std::string once = editor_protocol::to_text(*cmd);
  auto doc2 = json::Doc::parse(once);
  if (!doc2) fuzz::broken("printed command does not parse", once, doc2.error());
  auto again = editor_protocol::deserialize_editor_command(doc2->root());
  if (!again) fuzz::broken("printed command does not read", once, again.error());
  fuzz::expect_same("read -> print -> read", once, editor_protocol::to_text(*again));
  return 0;
}
