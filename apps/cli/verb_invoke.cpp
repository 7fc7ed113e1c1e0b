#include <iostream>

#include "verbs.h"

namespace cli {
int verb_invoke(const std::vector<std::string>&) {
  std::cerr << "not available yet: invoke\n";
  return 1;
}
}  // namespace cli
