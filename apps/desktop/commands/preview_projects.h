#pragma once
// The typed projects the preview renders, read once: while playing, every frame is of the same
// document, and reading it again is a cost per frame for nothing. The page names each text it
// sends by a revision of its own making and afterwards sends the revision alone; a page of the
// older form sends the text every time and has it compared with the last one.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "json/json.h"
#include "project-model/project.h"

namespace desktop {

// The start of the answer to a revision not held (never sent with its text, or dropped since):
// the page sends the text again with it.
inline constexpr std::string_view kUnknownProjectRevision = "unknown project revision";

class PreviewProjects {
 public:
  // Revisions held beyond this are dropped, the least recently used first: a few open pages
  // each keep theirs, and a document is not kept for good.
  static constexpr std::size_t kRevisions = 4;
  static constexpr std::size_t kLongestRevision = 128;

  using Shared = std::shared_ptr<const project_model::Project>;
  // The project of `document` (the text, null when left off) under `revision` (none: the older
  // form). A text is read, unless it is the one the older form last sent, and kept under its
  // revision; a revision alone answers the project kept under it.
  json::Result<Shared> get(const json::Value& document, const std::optional<std::string>& revision);

 private:
  struct Entry {
    std::string revision;     // empty: the older form's one entry
    json::Value document;   // kept for the older form's comparison only
    Shared project;
  };
  std::mutex mutex_;
  std::deque<Entry> entries_;  // the most recently used last
};

}  // namespace desktop
