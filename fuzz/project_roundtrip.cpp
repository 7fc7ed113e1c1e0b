// The project reader: a document it accepts writes out, and that text reads back to a project
// that writes the same text.
#include "fuzz_support.h"
#include "json/json.h"
#include "project-model/project.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto doc = json::Doc::parse(fuzz::bytes(data, size));
  if (!doc) return 0;
  auto project = project_model::read_project(doc->root());
  if (!project) return 0;
  const std::string once = project_model::project_to_text(*project);
  auto doc2 = json::Doc::parse(once);
  if (!doc2) fuzz::broken("written project does not parse", once, doc2.error());
  auto again = project_model::read_project(doc2->root());
  if (!again) fuzz::broken("written project does not read", once, again.error());
  fuzz::expect_same("read -> write -> read", once, project_model::project_to_text(*again));
  return 0;
}
