#pragma once
// The document's top-level "mediaAssets": media an imported or hand-written project lists by id,
// with where its file is and how long it plays. The render, export and sound roads look media up
// there after the interface's media path map. The list is read from whatever the document holds
// and never makes a read fail; it is not part of the stored form, so a project is written
// without it, as it always was.

#include <optional>
#include <string>
#include <vector>

#include "project-model/rules.h"

namespace project_model {

// One entry as the lookups see it. Members of another kind than the one a lookup wants count as
// absent, except "localPath": some lookups pass over an entry whose "localPath" is present but
// not a text instead of trying "local_path".
struct MediaAsset {
  std::string id;
  std::optional<std::string> localPath;   // when a text
  bool localPathPresent = false;          // "localPath" there, whatever it holds
  std::optional<std::string> local_path;  // "local_path", when a text
  std::optional<std::string> url;         // when a text
  std::optional<double> duration;         // seconds, when a finite number
  std::optional<double> fps;              // frames per second, when a finite number
  friend bool operator==(const MediaAsset&, const MediaAsset&) = default;
};

// The entries of a "mediaAssets" value that a lookup can match, in order: objects whose "id" is
// a text. Anything else (the value not an array, other entries) is left out.
std::vector<MediaAsset> read_media_assets(Node n);

}  // namespace project_model
