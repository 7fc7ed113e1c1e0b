#pragma once
// One piece's sound read in process: the stretch of its file decoded (the demuxer seeks to it,
// so a late stretch costs no decoding of what comes before), cut to its exact samples and run
// through the piece's shaping filters, handed out a few samples at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "filter_chain.h"
#include "json/value.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;

namespace audio_mix {

class StretchReader {
 public:
  // `len` seconds of the file's sound from `from` on (counted from the file's start: silence
  // where the sound begins later), through `shaping` (see piece_shaping; its mono flag is chosen
  // here from what the file holds). A `whole` stretch is silent past the end of the file's sound
  // rather than shorter (a reversed piece plays its end first). Errors: the library's reason.
  static json::Result<std::unique_ptr<StretchReader>> open(const std::string& path, double from, double len,
                                                             const std::string& shaping_stereo,
                                                             const std::string& shaping_mono, bool whole = false);
  ~StretchReader();
  StretchReader(const StretchReader&) = delete;
  StretchReader& operator=(const StretchReader&) = delete;

  // Up to n samples into left and right; fewer only once the stretch has ended.
  json::Result<std::size_t> read(float* left, float* right, std::size_t n);

 private:
  StretchReader() = default;
  // Decodes on until the chain has something to give or has ended.
  json::Result<bool> feed();
  int send(AVFrame* decoded);
  // `samples` of silence in the decoder's format into the chain, from stretch sample `from` on.
  int push_silence(std::int64_t from, std::int64_t samples);

  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::unique_ptr<FilterChain> chain_;
  int stream_ = -1;
  int rate_ = 0;
  std::int64_t first_ = 0;      // the stretch's first sample, counted from the file's start
  std::int64_t count_ = 0;      // its length in the file's samples
  std::int64_t next_ = 0;       // where the next decoded frame starts when it states no time
  std::int64_t start_pts_ = 0;  // the file's start, in the stream's time base
  std::int64_t pushed_until_ = -1;  // the end of what went into the chain; -1 before anything
  bool whole_ = false;
  bool sent_end_ = false, decoder_flushed_ = false, chain_ended_ = false;
  FramePtr decoded_{av_frame_alloc()};
  FramePtr out_{av_frame_alloc()};
  int out_pos_ = 0;             // samples of out_ already handed out
};

}  // namespace audio_mix
