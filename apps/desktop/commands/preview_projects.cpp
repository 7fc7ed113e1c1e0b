#include "commands/preview_projects.h"

#include <algorithm>

namespace desktop {

json::Result<PreviewProjects::Shared> PreviewProjects::get(const json::Value& document,
                                                             const std::optional<std::string>& revision) {
  if (revision && (revision->empty() || revision->size() > kLongestRevision))
    return json::Error{"projectRevision must be 1 to " + std::to_string(kLongestRevision) + " characters long"};
  const std::string key = revision.value_or("");
  {
    std::lock_guard hold(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.revision == key; });
    // A revision sent alone stands for the text first sent with it; a text sent with one is read
    // (the page sends it only for a revision new to it or not held here). The older form's text
    // is compared with the last.
    const bool same = it != entries_.end() && (revision ? document.is_null() : it->document == document);
    if (same) {
      Entry used = std::move(*it);
      entries_.erase(it);
      entries_.push_back(std::move(used));
      return entries_.back().project;
    }
    if (document.is_null()) return json::Error{std::string(kUnknownProjectRevision) + " " + key + ": send the project with it"};
  }
  auto project = project_model::deserialize_project_from_ref(document);
  if (!project) return json::Error{"invalid project: " + project.error()};
  auto shared = std::make_shared<const project_model::Project>(std::move(*project));
  std::lock_guard hold(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.revision == key; });
  while (entries_.size() >= kRevisions) entries_.pop_front();
  entries_.push_back({key, revision ? json::Value() : document, shared});
  return shared;
}

}  // namespace desktop
