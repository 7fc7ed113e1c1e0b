/*
 * Builds an FFmpeg filter graph around a text of filters and passes sound frames through it. make
 * opens a source and a sink, joins them through the parsed text and configures the graph; a
 * failure at any step returns an error, and the half-built chain is freed with its owner. After
 * that push feeds the source and pull empties the sink. Both work on the one graph, which owns the
 * two filter contexts.
 */
#include "filter_chain.h"

#include <cstdio>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/error.h>
}

#include "audio-mix/mix_plan.h"
#include "audio-decode/av_handles.h"

namespace audio_mix {

namespace {
struct InOutFree {
  void operator()(AVFilterInOut* p) const { avfilter_inout_free(&p); }
};
}  // namespace

json::Result<std::unique_ptr<FilterChain>> FilterChain::make(int rate, AVSampleFormat format,
                                                                const AVChannelLayout& layout,
                                                                const std::string& filters) {
  std::unique_ptr<FilterChain> c(new FilterChain);
  c->graph_ = avfilter_graph_alloc();
  if (!c->graph_) return json::Error{"out of memory for a filter graph"};
  // Audio filters do not split their work: a thread pool per piece would only cost its start.
  c->graph_->nb_threads = 1;
  // A layout that names no channels (a file that only counts them) is read in the usual order.
  AVChannelLayout known{};
  if (layout.order == AV_CHANNEL_ORDER_UNSPEC || layout.order == AV_CHANNEL_ORDER_CUSTOM)
    av_channel_layout_default(&known, layout.nb_channels);
  else
    av_channel_layout_copy(&known, &layout);
  char described[128] = {};
  av_channel_layout_describe(&known, described, sizeof described);
  av_channel_layout_uninit(&known);
  const char* fmt = av_get_sample_fmt_name(format);
  // The rate becomes the divisor of the time base below, so zero or less is refused before the
  // text is put together.
  if (!fmt || rate <= 0) return json::Error{"unsupported sound format"};
  char args[256];
  // With a time base of 1/rate a frame's pts counts samples: at 44100, pts 44100 is one second.
  std::snprintf(args, sizeof args, "time_base=1/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s", rate, rate, fmt,
                described);
  if (int e = avfilter_graph_create_filter(&c->source_, avfilter_get_by_name("abuffer"), "in", args, nullptr, c->graph_);
      e < 0)
    return json::Error{"cannot feed the sound filters: " + audio_decode::av_text(e)};
  if (int e = avfilter_graph_create_filter(&c->sink_, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr,
                                           c->graph_);
      e < 0)
    return json::Error{"cannot read the sound filters: " + audio_decode::av_text(e)};
  std::unique_ptr<AVFilterInOut, InOutFree> outputs(avfilter_inout_alloc()), inputs(avfilter_inout_alloc());
  if (!outputs || !inputs) return json::Error{"out of memory for a filter graph"};
  // The names are seen from the text's side: the source's output feeds the text's open input "in",
  // and its open output "out" ends in the sink.
  outputs->name = av_strdup("in");
  outputs->filter_ctx = c->source_;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = c->sink_;
  // The closing aformat fixes what pull returns, whatever the filters before it leave. With no
  // filters it stands alone, without a leading comma that would break the parse.
  const std::string text = (filters.empty() ? std::string() : filters + ",") +
                           "aformat=sample_fmts=fltp:channel_layouts=stereo:sample_rates=" +
                           std::to_string(kMixSampleRate);
  // The parser takes both lists by address and may change or empty them, so the smart pointers let
  // go first; what is left is freed below whether or not it succeeded.
  AVFilterInOut* in_raw = inputs.release();
  AVFilterInOut* out_raw = outputs.release();
  const int parsed = avfilter_graph_parse_ptr(c->graph_, text.c_str(), &in_raw, &out_raw, nullptr);
  avfilter_inout_free(&in_raw);
  avfilter_inout_free(&out_raw);
  if (parsed < 0) return json::Error{"bad sound filters (" + text + "): " + audio_decode::av_text(parsed)};
  // Formats are settled between the linked filters here, so this has to follow the parse and come
  // before the first frame.
  if (int e = avfilter_graph_config(c->graph_, nullptr); e < 0)
    return json::Error{"cannot set the sound filters up: " + audio_decode::av_text(e)};
  return c;
}

// Freeing the graph frees its filters too, so source_ and sink_ need no release of their own.
FilterChain::~FilterChain() { avfilter_graph_free(&graph_); }

int FilterChain::push(AVFrame* frame) { return av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF); }

int FilterChain::pull(AVFrame* frame) { return av_buffersink_get_frame(sink_, frame); }

}  // namespace audio_mix
