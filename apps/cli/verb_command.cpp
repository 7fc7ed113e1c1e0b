// vornelo-cli command: one editor command as JSON text on standard input, printed back in the
// protocol's text form, or the reader's message on standard error.
#include <iostream>

#include "editor-protocol/io.h"
#include "json/parse.h"
#include "verbs.h"

namespace cli {
int verb_command(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::cerr << "usage: vornelo-cli command\n";
    return 2;
  }
  auto doc = json::Doc::parse(read_stdin());
  if (!doc) {
    std::cerr << doc.error() << "\n";
    return 1;
  }
  auto cmd = editor_protocol::deserialize_editor_command(doc->root());
  if (!cmd) {
    std::cerr << cmd.error() << "\n";
    return 1;
  }
  std::cout << editor_protocol::to_text(*cmd) << "\n";
  return 0;
}
}  // namespace cli
