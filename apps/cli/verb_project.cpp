// vornelo-cli project [--consume]: reads a project document from standard input and prints it
// back in its written form (keys sorted, defaults filled in, unknown keys dropped).
#include <iostream>
#include <string>

#include "json/json.h"
#include "project-model/project.h"
#include "verbs.h"

namespace cli {
int verb_project(const std::vector<std::string>& args) {
  bool consume = false;
  for (const auto& a : args) {
    if (a == "--consume") {
      consume = true;
    } else {
      std::cerr << "usage: vornelo-cli project [--consume]\n";
      return 2;
    }
  }
  auto doc = json::Doc::parse(read_stdin());
  if (!doc) {
    std::cerr << "invalid JSON: " << doc.error() << "\n";
    return 1;
  }
  // Only an object can be a project: anything else is refused from the parsed text (same
  // messages) before a copy of a possibly huge document is made.
  auto project = consume && doc->root().kind() == json::Kind::Object
                     ? project_model::deserialize_project(doc->root().copy())
                     : project_model::read_project(doc->root());
  if (!project) {
    std::cerr << "invalid project: " << project.error() << "\n";
    return 1;
  }
  std::cout << project_model::project_to_text(*project) << "\n";
  return 0;
}
}  // namespace cli
