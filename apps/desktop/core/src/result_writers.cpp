/*
 * Turns the core's result structures into JSON text and takes an error field out of a JSON object.
 * The object and array serializers append to a local string through a Writer, so a key call has to
 * be followed by its value and an opened scope has to be closed before the string is returned.
 * Plain strings and ready JSON values skip the Writer.
 */
#include "desktop/result_writers.h"

#include "media-library/base64.h"

namespace desktop {
using json::Writer;

std::string base64_encode(std::string_view in) { return media_library::base64_encode(in); }

std::string serialize_generated_media(const GeneratedMedia& m) {
  std::string out;
  Writer w(out);
  w.open_object().key("data").str(m.data).key("content_type").str(m.content_type).close_object();
  return out;
}

std::string serialize_stock_media_items(const std::vector<StockMediaItem>& items) {
  std::string out;
  Writer w(out);
  w.open_array();
  for (const auto& it : items) {
    w.open_object();
    w.key("url").str(it.url);
    w.null_if_none("thumbnail_url", it.thumbnail_url, [](Writer& w, const std::string& s) { w.str(s); });
    w.key("source").str(it.source);
    w.key("media_type").str(it.media_type);
    w.null_if_none("duration", it.duration, [](Writer& w, float f) { w.f32(f); });
    w.key("width").u64(it.width);
    w.key("height").u64(it.height);
    w.close_object();
  }
  w.close_array();
  return out;
}

std::string serialize_string_list(const std::vector<std::string>& list) {
  std::string out;
  Writer w(out);
  w.open_array();
  for (const auto& s : list) w.str(s);
  w.close_array();
  return out;
}

std::string serialize_string_response(std::string_view s) {
  std::string out;
  // Appends the quoted and escaped form, so the result is a complete JSON document by itself.
  json::append_string(out, s);
  return out;
}

std::string serialize_production_job_status(const ProductionJobStatus& s) {
  std::string out;
  Writer w(out);
  w.open_object();
  w.key("job_id").str(s.job_id);
  w.key("stage").str(s.stage);
  w.key("progress").f32(s.progress);
  w.null_if_none("error", s.error, [](Writer& w, const std::string& e) { w.str(e); });
  w.close_object();
  return out;
}

std::string serialize_json_value_response(const json::Value& v) { return json::to_text(v); }

std::string serialize_time_ranges(const std::vector<TimeRange>& ranges) {
  std::string out;
  Writer w(out);
  w.open_array();
  for (const auto& r : ranges) w.open_object().key("start").f64(r.start).key("end").f64(r.end).close_object();
  w.close_array();
  return out;
}

std::string serialize_history_result(std::string_view project_json, bool can_undo, bool can_redo) {
  std::string out;
  Writer w(out);
  // The project is already JSON text and goes in unparsed, so it has to be exactly one valid JSON
  // value.
  w.open_object().key("project").raw(project_json);
  w.key("canUndo").boolean(can_undo).key("canRedo").boolean(can_redo).close_object();
  return out;
}

// A JSON null under "error" still comes back as a value; only a non-object or a missing key gives
// nullopt. On success the key is gone from the caller's object.
std::optional<json::Value> json_get_error_field(json::Value& object) {
  if (!object.is_object()) return std::nullopt;
  auto& obj = object.get_ref<json::Value::object_t&>();
  auto it = obj.find("error");
  if (it == obj.end()) return std::nullopt;
  // Moved out before the erase, which destroys the element the iterator points to.
  json::Value v = std::move(it->second);
  obj.erase(it);
  return v;
}

}  // namespace desktop
