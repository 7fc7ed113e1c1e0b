#include <iostream>

#include "verbs.h"

namespace cli {
int verb_project(const std::vector<std::string>&) {
  std::cerr << "not available yet: project\n";
  return 1;
}
}  // namespace cli
