// vornelo-cli: runs the back end's readers and commands from a shell, for tests and for checking
// behaviour by hand.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "verbs.h"

namespace cli {
std::string read_stdin() {
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) text.append(buf, n);
  return text;
}
}  // namespace cli

static int usage() {
  std::cerr << "usage: vornelo-cli project [--consume] | command | invoke NAME | invoke --script FILE"
               " [--out FILE]\n";
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string_view verb = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (verb == "project") return cli::verb_project(args);
  if (verb == "command") return cli::verb_command(args);
  if (verb == "invoke") return cli::verb_invoke(args);
  return usage();
}
