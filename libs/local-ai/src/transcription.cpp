/*
 * Has the local inference server transcribe an audio file and rewrites its reply as the program's
 * own JSON. run_transcription first makes sure a server is up, starting one when the model files
 * are present, then posts transcribe_body and reads the reply through the nested record tables for
 * response, segment and word. The result goes to write_transcription, and a failure at any step
 * returns an error text and skips the rest.
 */
#include "local-ai/transcription.h"

#include "local-ai/inference_http.h"
#include "local-ai/inference_requests.h"
#include "local-ai/inference_status.h"
#include "local-ai/text_model.h"

namespace local_ai {
using json::Ctx;
using json::Field;
using json::Node;
using P = json::Presence;
using namespace json::fields;

namespace {
using TW = TranscribeWordJson;
// The order of entries matters: a record may also arrive as an array, such as ["w",3,3.5], and is
// then read by position.
constexpr Field<TW> kWord[] = {
    {"text", P::Required, S<&TW::text>},
    {"start", P::Required, F64<&TW::start>},
    {"end", P::Required, F64<&TW::end>},
};
constexpr json::Record<TW> kWordRecord{"TranscribeWordJson", kWord};
std::vector<TW> words(Node n, Ctx c) { return json::read_list(n, c, read_transcribe_word); }

using TS = TranscribeSegmentJson;
// A segment without words reads as one with an empty list, so both an object lacking the key and
// the array ["a",1,2] are accepted.
constexpr Field<TS> kSegment[] = {
    {"text", P::Required, S<&TS::text>},
    {"start", P::Required, F64<&TS::start>},
    {"end", P::Required, F64<&TS::end>},
    {"words", P::Defaulted, &with<&TS::words, words>},
};
constexpr json::Record<TS> kSegmentRecord{"TranscribeSegmentJson", kSegment};
std::vector<TS> segments(Node n, Ctx c) { return json::read_list(n, c, read_transcribe_segment); }

using TR = TranscribeServerResponse;
constexpr Field<TR> kTranscribeResponse[] = {
    {"text", P::Required, S<&TR::text>},
    {"segments", P::Required, &with<&TR::segments, segments>},
    {"language", P::Required, S<&TR::language>},
    {"source", P::Optional, S<&TR::source>},
};
constexpr json::Record<TR> kTranscribeResponseRecord{"TranscribeServerResponse", kTranscribeResponse};

// Writes into an object the caller has opened and leaves it open, so that a segment can add its
// words afterwards.
void timed(json::Writer& w, const std::string& text, double start, double end) {
  w.key("text").str(text).key("start").f64(start).key("end").f64(end);
}
}  // namespace

TranscribeWordJson read_transcribe_word(Node n, Ctx c) { return json::read_record(n, c, kWordRecord); }
TranscribeSegmentJson read_transcribe_segment(Node n, Ctx c) { return json::read_record(n, c, kSegmentRecord); }
TranscribeServerResponse read_transcribe_response(Node n, Ctx c) { return json::read_record(n, c, kTranscribeResponseRecord); }

std::string write_transcription(const TranscribeServerResponse& r) {
  std::string out;
  json::Writer w(out);
  w.open_object().key("text").str(r.text).key("segments").open_array();
  for (auto& seg : r.segments) {
    w.open_object();
    timed(w, seg.text, seg.start, seg.end);
    w.key("words").open_array();
    for (auto& wd : seg.words) {
      w.open_object();
      timed(w, wd.text, wd.start, wd.end);
      w.close_object();
    }
    w.close_array().close_object();
  }
  w.close_array().key("language").str(r.language).key("source").str(r.source.value_or("local")).close_object();
  return w.out();
}

std::string transcribe_body(const std::string& audio_path, const std::optional<std::string>& language,
                            std::optional<bool> word_timestamps) {
  std::string out;
  json::Writer w(out);
  // Only an absent language becomes "auto"; an empty string is sent as it is.
  w.open_object().key("audio_path").str(audio_path).key("language").str(language.value_or("auto"));
  w.key("word_timestamps").boolean(word_timestamps.value_or(false)).close_object();
  return w.out();
}

json::Result<std::string> run_transcription(Services& s, const std::string& audio_path,
                                              const std::optional<std::string>& language,
                                              std::optional<bool> word_timestamps) {
  // The probe comes first, so a server that already answers is used without looking at the model
  // files.
  if (!probe_inference_up(s)) {
    if (!text_model_complete(s.env, s.support.home, s.models_dir)) {
      log_text_model_state(s.env, s.support.home, s.models_dir, s.log());
      return json::Error{kNotInstalled};
    }
    if (auto err = bring_up_inference_server(s, DemandCaller::Transcription)) return json::Error{*err};
  }
  http::Outcome out = post_inference(s.inference_port, "/transcribe", transcribe_body(audio_path, language, word_timestamps),
                                     s.timings().transcribe_timeout);
  // Without headers there is no status to judge, so this test has to come before the status is
  // read.
  if (!out.headers_received) return json::Error{reach_error_text(*out.error)};
  // The status is judged before the body, so an error reply whose body broke off still reports its
  // HTTP status, with an empty text after it.
  if (!is_2xx(out.status)) {
    std::string text = out.ok() ? reply_body_text(*out.response) : std::string();
    return json::Error{"Transcription failed (HTTP " + status_with_reason(out.status) + "): " + text};
  }
  // Here the status was 2xx but the body did not arrive whole.
  if (!out.ok()) return json::Error{out.error->text()};
  auto r = read_reply(out.response->body, read_transcribe_response);
  if (!r) return json::Error{r.error()};
  return write_transcription(*r);
}

}  // namespace local_ai
