// Media that lands in the project: stock searches and downloads, and media of the project placed
// from the media list. Each runs in passes over the step's job answers: the search (when the plan
// has no address), the downloads into the project's media, then the placing itself, at the
// playhead one after another or over the clip the plan names, as one step.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "editor-commands/timing.h"
#include "support.h"

namespace agent_dispatch::edits {
namespace {
using json::Value;

// Stock downloads are large: a search places at most this many of its items.
constexpr std::size_t kMostPlaced = 3;
// What a picture lasts when it is placed, as the media panel places it.
constexpr Ticks kPictureTicks = 5'000'000;

// One asset to place: its id, kind and length on the timeline.
struct Asset {
  std::string id;
  ElementKind kind = ElementKind::Video;
  Ticks duration = kPictureTicks;
};

// An entry of the project's media index (or a download's "entry"), as something to place.
std::optional<Asset> asset_of(const Value& entry, const std::string& id) {
  if (!entry.is_object() || id.empty()) return std::nullopt;
  const std::string type = entry.value("type", std::string());
  Asset a{id};
  if (type == "video") a.kind = ElementKind::Video;
  else if (type == "image") a.kind = ElementKind::Image;
  else if (type == "audio") a.kind = ElementKind::Audio;
  else return std::nullopt;
  if (a.kind != ElementKind::Image) {
    auto d = entry.find("duration");
    const double secs = d != entry.end() && d->is_number() ? d->get<double>() : 0;
    if (std::isfinite(secs) && secs > 0) a.duration = std::max<Ticks>(1, std::llround(secs * 1e6));
  }
  return a;
}

std::string ascii_lower_copy(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A time given as seconds or as "m:ss" / "h:mm:ss".
std::optional<Ticks> time_param(const ParamMap& p, std::string_view key) {
  if (auto n = param_number(p, key)) return *n >= 0 ? std::optional<Ticks>(std::llround(*n * 1e6)) : std::nullopt;
  auto t = param_text(p, key);
  if (!t) return std::nullopt;
  unsigned a = 0, b = 0, c = 0;
  char tail = 0;
  if (std::sscanf(t->c_str(), "%u:%u:%u%c", &a, &b, &c, &tail) == 3 && b < 60 && c < 60)
    return (static_cast<Ticks>(a) * 3600 + b * 60 + c) * 1'000'000;
  if (std::sscanf(t->c_str(), "%u:%u%c", &a, &b, &tail) == 2 && b < 60) return (static_cast<Ticks>(a) * 60 + b) * 1'000'000;
  return std::nullopt;
}

// Whether the plan puts the media over a clip rather than beside what is there.
bool replaces(std::string_view name, const ParamMap& p) {
  if (name == "replace_stock_media" || name == "replace_media") return true;
  return ascii_lower_copy(param_text(p, "placement").value_or("")) == "replace";
}

// The assets placed one after another from `start`, each on the first track of its kind with
// room, as the media panel's Insert places one.
std::vector<ep::EditorCommand> insert_from(Ticks start, const std::vector<Asset>& assets) {
  std::vector<ep::EditorCommand> out;
  for (const Asset& a : assets) {
    ep::CreateTimelineElement e{a.kind, start, a.duration, a.id, std::nullopt};
    ep::InsertPlacement::Auto mode;
    mode.track_type = a.kind == ElementKind::Audio ? project_model::TrackType::Audio : project_model::TrackType::Video;
    out.push_back(ep::make_command(ep::InsertElementParams{std::move(e), ep::InsertPlacement{mode}}));
    start += a.duration;
  }
  return out;
}

// The asset over the clip: where it covers the same span. A video takes its media from the
// start, no longer than the clip was; a picture of another kind takes the clip's place.
json::Result<std::vector<ep::EditorCommand>> replace_with(std::string_view kind, const Located& at, const Asset& a) {
  const TimelineElement& e = *at.element;
  const bool picture = e.type() == ElementKind::Video || e.type() == ElementKind::Image;
  if (!picture && e.type() != ElementKind::Audio) return refuse(kind, label(at) + " shows no media to replace");
  if (picture != (a.kind != ElementKind::Audio))
    return refuse(kind, label(at) + (picture ? " is a picture; a sound cannot replace it" : " is a sound; a picture cannot replace it"));
  const Ticks length = a.kind == ElementKind::Image ? e.duration() : std::min(e.duration(), a.duration);
  if (a.kind == e.type()) {
    ep::ElementUpdatePatch patch;
    patch.trackId = at.track_id();
    patch.elementId = at.id();
    patch.mediaId = a.id;
    ep::TrimElementParams trim;
    trim.trackId = at.track_id();
    trim.elementId = at.id();
    trim.trimStart = 0;
    trim.trimEnd = a.kind == ElementKind::Image ? 0 : std::max<Ticks>(0, a.duration - length);
    trim.startTime = at.start();
    trim.duration = length;
    return std::vector<ep::EditorCommand>{ep::make_command(ep::UpdateElementsParams{{std::move(patch)}}),
                                          ep::make_command(std::move(trim))};
  }
  ep::CreateTimelineElement made{a.kind, at.start(), length, a.id, std::nullopt};
  return std::vector<ep::EditorCommand>{
      ep::make_command(ep::DeleteElementsParams{{ref_of(at)}}),
      ep::make_command(ep::InsertElementParams{std::move(made), ep::InsertPlacement{ep::InsertPlacement::Explicit{at.track_id()}}})};
}

// The placing pass: the assets at the plan's position (else the playhead), or the first one
// over the clip.
PlannedEditsResult place(std::string_view kind, const EditScope& s, const ParamMap& params,
                         const std::optional<Located>& over, const std::vector<Asset>& assets) {
  if (assets.empty()) return refuse(kind, "nothing was brought into the project's media");
  if (over) {
    auto edits = replace_with(kind, *over, assets.front());
    if (!edits) return json::Error{edits.error()};
    return with_edits(std::move(*edits));
  }
  return with_edits(insert_from(time_param(params, "position").value_or(std::max<Ticks>(0, s.context.playheadTimeTicks)),
                                assets));
}

// The clip a replacing plan puts the media over: the one it names, else the selected one.
json::Result<std::optional<Located>> target_of(std::string_view kind, std::string_view name, const EditScope& s,
                                                 const ParamMap& params, const std::optional<std::string>& element_id) {
  if (!replaces(name, params)) return std::optional<Located>();
  std::optional<std::string> id = param_text(params, "elementId");
  if (!id) id = element_id;
  if (!id) id = s.context.selectedElementId;
  if (!id) return refuse(kind, std::string(name) + " needs the clip to replace");
  auto at = locate(s, *id, id == s.context.selectedElementId ? s.context.selectedTrackId : std::nullopt);
  if (!at) return no_element(kind, *id);
  return std::optional<Located>(*at);
}

// The download of one address into the project's media.
PlannedJob download_job(const EditScope& s, const std::string& url, const std::string& name) {
  Value args{{"projectId", s.project.metadata.id}, {"url", url}};
  if (!name.empty()) args["name"] = name;
  return PlannedJob{"download_project_media", Value{{"args", std::move(args)}}, "edits"};
}

// The assets the downloads brought in, from their answers.
std::vector<Asset> downloaded(const std::vector<Value>& answers, std::size_t from) {
  std::vector<Asset> out;
  for (std::size_t i = from; i < answers.size(); ++i) {
    const Value& r = answers[i];
    if (!r.is_object() || !r.contains("assetId") || !r["assetId"].is_string()) continue;
    if (auto a = asset_of(r.value("entry", Value::object()), r["assetId"].get<std::string>())) out.push_back(*a);
  }
  return out;
}

struct StockSearch {
  std::string source, query, type;
  std::uint32_t count = 1;
};

// The search a plan asks for: the provider that has the kind of media, and how many items.
json::Result<StockSearch> search_of(std::string_view kind, const std::string& name, const ParamMap& p) {
  auto query = param_text(p, "query");
  if (!query) return refuse(kind, name + " needs something to search for");
  // The call's own "media_type" comes before the "mediaType" dispatch adds when it has none.
  std::string type = ascii_lower_copy(param_text(p, "media_type").value_or(param_text(p, "mediaType").value_or("video")));
  if (type == "image" || type == "photos") type = "photo";
  if (type == "audio") return refuse(kind, "no stock provider here has sound; search_music looks for music");
  if (type != "photo") type = "video";
  std::string source = ascii_lower_copy(param_text(p, "source").value_or(type == "photo" ? "unsplash" : "pexels"));
  if (source != "pexels" && source != "pixabay" && source != "unsplash") source = "pexels";
  if (source == "unsplash" && type == "video") source = "pexels";
  std::uint32_t count = 1;
  if (auto n = param_number(p, "count")) count = static_cast<std::uint32_t>(std::clamp(*n, 1.0, 30.0));
  return StockSearch{source, *query, type, count};
}

// Stock media: searched, downloaded and placed; or, given an address, downloaded and placed.
PlannedEditsResult stock(std::string_view kind, const std::string& name, const EditScope& s, const ParamMap& params,
                         const std::optional<std::string>& element_id) {
  auto over = target_of(kind, name, s, params, element_id);
  if (!over) return json::Error{over.error()};
  if (s.project.metadata.id.empty()) return refuse(kind, "the project has no id to keep the media under");
  const std::vector<Value> none;
  const std::vector<Value>& results = s.context.results ? *s.context.results : none;
  if (auto url = param_text(params, "url")) {
    if (results.empty()) return with_job(download_job(s, *url, param_text(params, "name").value_or("")));
    return place(kind, s, params, *over, downloaded(results, 0));
  }
  auto search = search_of(kind, name, params);
  if (!search) return json::Error{search.error()};
  if (results.empty())
    return with_job({"fetch_media",
                     Value{{"source", search->source}, {"query", search->query},
                           {"count", std::max<std::uint32_t>(search->count, 5)}, {"mediaType", search->type}},
                     "edits"});
  if (results.size() == 1) {
    const std::size_t wanted = *over ? 1 : std::min<std::size_t>(search->count, kMostPlaced);
    PlannedEdits out;
    if (results[0].is_array()) {
      for (const Value& item : results[0]) {
        if (out.run.size() >= wanted) break;
        if (!item.is_object() || !item.contains("url") || !item["url"].is_string()) continue;
        const std::string url = item["url"].get<std::string>();
        if (url.empty() || item.value("media_type", search->type) != search->type) continue;
        const std::string label = search->query + " (" + item.value("source", search->source) + ")";
        out.run.push_back(download_job(s, url, label));
      }
    }
    if (out.run.empty()) return refuse(kind, "the search for " + search->query + " found no " + search->type + " to use");
    return out;
  }
  return place(kind, s, params, *over, downloaded(results, 1));
}

// Media of the project placed from its media list: the list is read first, so the asset's kind
// and length are the ones recorded for it.
PlannedEditsResult from_media_list(std::string_view kind, const std::string& name, const EditScope& s,
                                   const ParamMap& params, const std::optional<std::string>& element_id) {
  auto over = target_of(kind, name, s, params, element_id);
  if (!over) return json::Error{over.error()};
  auto media = param_text(params, "mediaId");
  if (!media) return refuse(kind, name + " needs the media to place (mediaId or url)");
  if (s.project.metadata.id.empty()) return refuse(kind, "the project has no id to find its media under");
  if (!s.context.results || s.context.results->empty())
    return with_job({"load_project_media_index", Value{{"projectId", s.project.metadata.id}}, "edits"});
  const Value& list = s.context.results->front();
  if (list.is_array()) {
    for (const Value& entry : list) {
      if (!entry.is_object() || entry.value("id", std::string()) != *media) continue;
      auto asset = asset_of(entry, *media);
      if (!asset) return refuse(kind, "the media " + *media + " is neither a video, a picture nor a sound");
      return place(kind, s, params, *over, {*asset});
    }
  }
  return refuse(kind, "no media " + *media + " in the project's media; import it or search for stock media first");
}

}  // namespace

PlannedEditsResult place_media(std::string_view kind, const std::string& name, const EditScope& s,
                               const ParamMap& params, const std::optional<std::string>& element_id) {
  if (param_text(params, "url")) return stock(kind, name, s, params, element_id);
  if (param_text(params, "mediaId")) return from_media_list(kind, name, s, params, element_id);
  if (param_text(params, "path"))
    return refuse(kind, name + " places media of the project; import the file in the media panel first");
  return refuse(kind, name + " needs the media to place (mediaId or url)");
}

PlannedEditsResult place_brought_in(std::string_view kind, const std::string& name, const EditScope& s,
                                    const ParamMap& params, std::size_t from) {
  auto over = target_of(kind, name, s, params, std::nullopt);
  if (!over) return json::Error{over.error()};
  const std::vector<Value> none;
  return place(kind, s, params, *over, downloaded(s.context.results ? *s.context.results : none, from));
}

PlannedEditsResult carry_out(const StockMediaJob& a, const EditScope& s) {
  const std::string& t = a.action_type;
  if (t == "download_media") {
    if (!param_text(a.params, "url")) return refuse(a.kind, "download_media needs the address of the media");
    return stock(a.kind, t, s, a.params, std::nullopt);
  }
  if (t == "fetch_media" || t == "search_stock_video" || t == "search_stock_photo" || t == "search_stock_audio" ||
      t == "replace_stock_media")
    return stock(a.kind, t, s, a.params, std::nullopt);
  if (t == "insert_stock_media") {
    if (param_text(a.params, "url") || param_text(a.params, "mediaId")) return place_media(a.kind, t, s, a.params, std::nullopt);
    return refuse(a.kind, "insert_stock_media needs a stock item's address (url) or media of the project (mediaId)");
  }
  if (t == "search_templates") return refuse(a.kind, "this editor has no template library to search");
  return refuse(a.kind, t + " is no stock media job of this editor");
}

}  // namespace agent_dispatch::edits
