#include <iostream>

#include "verbs.h"

namespace cli {
int verb_command(const std::vector<std::string>&) {
  std::cerr << "not available yet: command\n";
  return 1;
}
}  // namespace cli
