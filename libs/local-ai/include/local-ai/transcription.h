#pragma once
// Transcription of an audio file by the inference server's speech recogniser, starting the
// server on demand; the reply records and their readers.

#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "local-ai/services.h"

namespace local_ai {

struct TranscribeWordJson {
  std::string text;
  double start = 0;
  double end = 0;
};
struct TranscribeSegmentJson {
  std::string text;
  double start = 0;
  double end = 0;
  std::vector<TranscribeWordJson> words;  // absent: empty
};
struct TranscribeServerResponse {
  std::string text;
  std::vector<TranscribeSegmentJson> segments;
  std::string language;
  std::optional<std::string> source;  // absent: "local" when written
};
TranscribeWordJson read_transcribe_word(json::Node n, json::Ctx c);
TranscribeSegmentJson read_transcribe_segment(json::Node n, json::Ctx c);
TranscribeServerResponse read_transcribe_response(json::Node n, json::Ctx c);
// Every key present, words [] when none, source "local" when none, numbers as f64 text.
std::string write_transcription(const TranscribeServerResponse& r);

// {"audio_path","language","word_timestamps"}: "auto" and false when none.
std::string transcribe_body(const std::string& audio_path, const std::optional<std::string>& language,
                            std::optional<bool> word_timestamps);

// The transcription request: the result as JSON text or the error text.
json::Result<std::string> run_transcription(Services& s, const std::string& audio_path,
                                              const std::optional<std::string>& language,
                                              std::optional<bool> word_timestamps);

}  // namespace local_ai
