/*
 * Pins the text made from an ExportConfig: the encoder name, the complaint about an unusable
 * combination, the ffmpeg command line, the frame rate and the audio mux command. The larger tests
 * are tables whose rows alter a fresh default_config and compare the whole result. ffmpeg itself
 * is not run, so a reordered argument or reworded message fails here even if ffmpeg would accept
 * it.
 */
#include <gtest/gtest.h>

#include "export-pipeline/encoder_args.h"

using namespace export_pipeline;

namespace {
// Members not set here keep ExportConfig's own defaults. Many expected lines lean on these values:
// 1920x1080 is even, which allows yuv420p input, 30/1 becomes "-r 30", and High becomes "-b:v
// 6000000".
ExportConfig default_config(ExportFormat f = ExportFormat::Mp4, std::uint32_t w = 1920, std::uint32_t h = 1080) {
  ExportConfig c;
  c.width = w;
  c.height = h;
  c.fps = {30, 1};
  c.format = f;
  c.quality = ExportQuality::High;
  return c;
}
// Joins with single spaces, so the borders between arguments are lost; a test about one argument's
// position has to look at the vector instead.
std::string joined(const std::vector<std::string>& a) {
  std::string s;
  for (const auto& x : a) s += (s.empty() ? "" : " ") + x;
  return s;
}
std::string args_of(const ExportConfig& c) { return joined(build_ffmpeg_args(c, "OUT")); }
}  // namespace

// A named codec wins over format, HDR and alpha, and its alias is matched without regard to case:
// "avc" in WebM still gives libx264. A name that is no alias passes through, as "MPEG4" does in
// lower case. Without a name, HDR is decided first, so HLG with alpha gives libx265; then alpha
// picks VP9 for WebM and ProRes for MP4; last comes the format's own default.
TEST(ResolveVideoCodec, AliasesAndDefaults) {
  struct Case {
    std::optional<std::string> codec;
    ExportFormat format;
    HdrMode hdr;
    bool alpha;
    const char* want;
  } cases[] = {
      {"HEVC", ExportFormat::Mp4, HdrMode::None, false, "libx265"},
      {"ProRes", ExportFormat::Mp4, HdrMode::None, false, "prores_ks"},
      {"DNXHR", ExportFormat::Mov, HdrMode::None, false, "dnxhd"},
      {"AV1", ExportFormat::Mp4, HdrMode::None, false, "libaom-av1"},
      {"Vp9", ExportFormat::Mp4, HdrMode::None, false, "libvpx-vp9"},
      {"avc", ExportFormat::Webm, HdrMode::None, false, "libx264"},
      {"MPEG4", ExportFormat::Mp4, HdrMode::None, false, "mpeg4"},
      {" h264", ExportFormat::Mp4, HdrMode::None, false, " h264"},  // no trimming
      {"", ExportFormat::Mp4, HdrMode::None, false, ""},
      {std::nullopt, ExportFormat::Mp4, HdrMode::Hlg, true, "libx265"},
      {std::nullopt, ExportFormat::Webm, HdrMode::None, true, "libvpx-vp9"},
      {std::nullopt, ExportFormat::Mp4, HdrMode::None, true, "prores_ks"},
      {std::nullopt, ExportFormat::Mp4, HdrMode::None, false, "libx264"},
      {std::nullopt, ExportFormat::Webm, HdrMode::None, false, "libvpx-vp9"},
      {std::nullopt, ExportFormat::Gif, HdrMode::None, false, "gif"},
      {std::nullopt, ExportFormat::M4a, HdrMode::None, false, "libx264"},
      {std::nullopt, ExportFormat::Mov, HdrMode::None, false, "prores_ks"},
  };
  for (const auto& k : cases) {
    ExportConfig c = default_config(k.format);
    c.videoCodec = k.codec;
    c.hdr = k.hdr;
    c.alpha = k.alpha;
    EXPECT_EQ(resolve_video_codec(c), k.want) << k.codec.value_or("(none)");
  }
}

// Only the first complaint is returned, so rows with two faults fix the order: crf 70 is reported
// before the zero bitrate. The crf limit of 63 applies even when the rate control is not Crf. The
// size ceiling holds in either orientation, so 2304x4096 passes while 4097x2304 fails, and HEVC is
// let through at 7680x4320. The NUL row gives its length of 10 because a plain literal would end
// at the NUL; the message shows that byte as a question mark.
TEST(ValidateExportCodecs, ChecksInOrderWithExactMessages) {
  struct Case {
    const char* name;
    // A plain function pointer, so the row lambdas cannot capture anything.
    void (*set)(ExportConfig&);
    std::optional<std::string> want;
  } cases[] = {
      {"hlg default", [](ExportConfig& c) { c.hdr = HdrMode::Hlg; }, std::nullopt},
      {"hdr h264", [](ExportConfig& c) { c.hdr = HdrMode::Hdr10, c.videoCodec = "h264"; },
       "HDR export is not supported with H.264/AVC (nonstandard); use HEVC/H.265 (video_codec: \"hevc\")"},
      {"hdr vp9", [](ExportConfig& c) { c.hdr = HdrMode::Hdr10, c.videoCodec = "vp9"; },
       "HDR export requires the HEVC/H.265 encoder (libx265), but codec resolved to 'libvpx-vp9'"},
      {"hdr alpha", [](ExportConfig& c) { c.hdr = HdrMode::Hdr10, c.alpha = true; },
       "HDR and alpha cannot be combined: no HEVC pixel format carries both BT.2020 10-bit and an alpha channel"},
      {"alpha mp4", [](ExportConfig& c) { c.alpha = true; }, std::nullopt},
      {"alpha h264", [](ExportConfig& c) { c.alpha = true, c.videoCodec = "h264"; },
       "alpha export requires ProRes 4444 (video_codec: \"prores\") or VP9 (format: \"webm\"), but codec resolved "
       "to 'libx264'"},
      {"crf 64", [](ExportConfig& c) { c.crf = 64; }, "crf 64 out of range (max 63)"},
      {"crf 63", [](ExportConfig& c) { c.crf = 63; }, std::nullopt},
      {"crf before bitrate",
       [](ExportConfig& c) { c.crf = 70, c.rateControl = RateControl::Bitrate, c.bitrateKbps = 0; },
       "crf 70 out of range (max 63)"},
      {"bitrate 0", [](ExportConfig& c) { c.rateControl = RateControl::Bitrate, c.bitrateKbps = 0; },
       "rateControl \"bitrate\" requires a non-zero bitrateKbps"},
      {"bitrate absent", [](ExportConfig& c) { c.rateControl = RateControl::Bitrate; }, std::nullopt},
      {"4096x2304", [](ExportConfig& c) { c.width = 4096, c.height = 2304; }, std::nullopt},
      {"2304x4096", [](ExportConfig& c) { c.width = 2304, c.height = 4096; }, std::nullopt},
      {"4097x2304", [](ExportConfig& c) { c.width = 4097, c.height = 2304; },
       "resolution 4097\u00d72304 exceeds the libx264 ceiling of 4096\u00d72304"},
      {"8k hevc", [](ExportConfig& c) { c.width = 7680, c.height = 4320, c.videoCodec = "hevc"; }, std::nullopt},
      {"8k gif", [](ExportConfig& c) { c.width = 7680, c.height = 4320, c.format = ExportFormat::Gif; },
       "resolution 7680\u00d74320 exceeds the gif ceiling of 4096\u00d72304"},
      {"zeros pass", [](ExportConfig& c) { c.width = 0, c.height = 0, c.fps = {0, 0}; }, std::nullopt},
      {"unknown encoder", [](ExportConfig& c) { c.videoCodec = "libx264 -f"; },
       "videoCodec 'libx264 -f' is not an encoder the export knows (libx264, libx265, libaom-av1, libvpx-vp9, "
       "prores_ks, dnxhd, gif, mpeg4, png, ffv1)"},
      {"encoder with a NUL", [](ExportConfig& c) { c.videoCodec = std::string("libx264\0-x", 10); },
       "videoCodec 'libx264?-x' is not an encoder the export knows (libx264, libx265, libaom-av1, libvpx-vp9, "
       "prores_ks, dnxhd, gif, mpeg4, png, ffv1)"},
      {"empty encoder", [](ExportConfig& c) { c.videoCodec = ""; },
       "videoCodec '' is not an encoder the export knows (libx264, libx265, libaom-av1, libvpx-vp9, prores_ks, "
       "dnxhd, gif, mpeg4, png, ffv1)"},
      {"pass-through name", [](ExportConfig& c) { c.videoCodec = "MPEG4"; }, std::nullopt},
      {"master display",
       [](ExportConfig& c) {
         c.hdr = HdrMode::Hdr10;
         c.masterDisplay = "G(8500,39850)B(6550,2300)R(35400,14600)WP(15635,16450)L(40000000,50)";
       },
       std::nullopt},
      {"master display with a parameter after it",
       [](ExportConfig& c) { c.hdr = HdrMode::Hdr10, c.masterDisplay = "G(1,2)B(3,4)R(5,6)WP(7,8)L(9,10):csv=/x"; },
       "masterDisplay 'G(1,2)B(3,4)R(5,6)WP(7,8)L(9,10):csv=/x' is not in the G(x,y)B(x,y)R(x,y)WP(x,y)L(max,min) "
       "form with whole numbers"},
  };
  for (const auto& k : cases) {
    // Built anew for each row, so one row's settings cannot leak into the next.
    ExportConfig c = default_config();
    k.set(c);
    EXPECT_EQ(validate_export_codecs(c), k.want) << k.name;
  }
}

// The accepted text is copied into the colon-separated -x265-params value, where anything trailing
// such as ":csv=/x" would be read as a further parameter. The form therefore has to match from
// first to last character.
TEST(MasterDisplayText, OnlyTheFiveNumberPairs) {
  for (const char* ok : {"G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1)",
                         "G(0,0)B(0,0)R(0,0)WP(0,0)L(0,0)"})
    EXPECT_TRUE(is_master_display_text(ok)) << ok;
  // Each entry breaks one rule: a missing or trailing part, swapped order, a sign, a space, a
  // third number, a number left out, too many digits or a lower-case letter. Eight digits pass in
  // the list above, while the eleven of 12345678901 do not.
  for (const char* bad :
       {"", "G(1,2)B(3,4)R(5,6)WP(7,8)", "G(1,2)B(3,4)R(5,6)WP(7,8)L(9,10)x", "B(3,4)G(1,2)R(5,6)WP(7,8)L(9,10)",
        "G(-1,2)B(3,4)R(5,6)WP(7,8)L(9,10)", "G(1, 2)B(3,4)R(5,6)WP(7,8)L(9,10)", "G(1,2,3)B(3,4)R(5,6)WP(7,8)L(9,10)",
        "G(1,2)B(3,4)R(5,6)WP(7,8)L(9,)", "G(12345678901,2)B(3,4)R(5,6)WP(7,8)L(9,10)",
        "g(1,2)B(3,4)R(5,6)WP(7,8)L(9,10)"})
    EXPECT_FALSE(is_master_display_text(bad)) << bad;
}

// The input is yuv420p with BT.709 tags where an even-sized picture goes to libx264, libx265 or
// libaom-av1 as 8-bit yuv420p; the other rows feed RGBA. Width 1919 cannot be halved for the
// chroma planes, so it falls back to RGBA and names no output format. At this size the quality
// steps double the bitrate: 1500000, 3000000, 6000000 and 12000000.
TEST(BuildFfmpegArgs, Lines) {
  struct Case {
    const char* name;
    void (*set)(ExportConfig&);
    // The tail of the line follows the rate control. Crf gives "-crf 18" for x264 and falls back
    // to 23 when unset; VP9 also needs "-b:v 0", without which libvpx treats the bitrate as a cap.
    // ProRes has no crf, so it keeps the quality bitrate. For HDR10, a maxCll of 0 is written as
    // given, and only unset values take the defaults 1000 and 400.
    const char* want;
  } cases[] = {
      {"default mp4", [](ExportConfig&) {},
       "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt yuv420p -color_range tv -colorspace bt709 -color_primaries bt709 -color_trc bt709 -s 1920x1080 -r 30 -i pipe:0 -c:v libx264 -pix_fmt yuv420p "
       "-b:v 6000000 OUT"},
      {"odd size keeps the encoder's choice", [](ExportConfig& c) { c.width = 1919; },
       "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt rgba -s 1919x1080 -r 30 -i pipe:0 -c:v libx264 -b:v 6000000 OUT"},
      {"hevc", [](ExportConfig& c) { c.videoCodec = "hevc", c.quality = ExportQuality::Low; },
       "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt yuv420p -color_range tv -colorspace bt709 -color_primaries bt709 -color_trc bt709 -s 1920x1080 -r 30 -i pipe:0 -c:v libx265 -pix_fmt yuv420p "
       "-b:v 1500000 OUT"},
      {"av1", [](ExportConfig& c) { c.videoCodec = "av1"; },
       "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt yuv420p -color_range tv -colorspace bt709 -color_primaries bt709 -color_trc bt709 -s 1920x1080 -r 30 -i pipe:0 -c:v libaom-av1 -cpu-used 4 "
       "-pix_fmt yuv420p -b:v 6000000 OUT"},
      {"webm", [](ExportConfig& c) { c.format = ExportFormat::Webm, c.quality = ExportQuality::Medium; },
       "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt rgba -s 1920x1080 -r 30 -i pipe:0 -c:v libvpx-vp9 -b:v 3000000 OUT"},
      {"mov", [](ExportConfig& c) { c.format = ExportFormat::Mov, c.quality = ExportQuality::VeryHigh; },
       "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt rgba -s 1920x1080 -r 30 -i pipe:0 -c:v prores_ks -profile:v 3 "
       "-pix_fmt yuv422p10le -b:v 12000000 OUT"},
      {"dnxhd", [](ExportConfig& c) { c.videoCodec = "dnxhd"; },
       "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt rgba -s 1920x1080 -r 30 -i pipe:0 -c:v dnxhd -profile:v dnxhr_hq "
       "-pix_fmt yuv422p -b:v 6000000 OUT"},
      {"gif", [](ExportConfig& c) { c.format = ExportFormat::Gif; },
       "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt rgba -s 1920x1080 -r 30 -i pipe:0 -c:v gif -b:v 6000000 OUT"},
      {"alpha webm", [](ExportConfig& c) { c.format = ExportFormat::Webm, c.alpha = true; },
       "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt rgba -s 1920x1080 -r 30 -i pipe:0 -c:v libvpx-vp9 -pix_fmt yuva420p "
       "-b:v 6000000 OUT"},
      {"alpha mov", [](ExportConfig& c) { c.format = ExportFormat::Mov, c.alpha = true; },
       "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt rgba -s 1920x1080 -r 30 -i pipe:0 -c:v prores_ks -profile:v 4 "
       "-pix_fmt yuva444p10le -b:v 6000000 OUT"},
      {"alpha other encoder", [](ExportConfig& c) { c.alpha = true, c.videoCodec = "png"; },
       "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt rgba -s 1920x1080 -r 30 -i pipe:0 -c:v png -b:v 6000000 OUT"},
      {"hlg", [](ExportConfig& c) { c.hdr = HdrMode::Hlg; },
       "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt rgba -s 1920x1080 -r 30 -i pipe:0 -c:v libx265 -pix_fmt yuv420p10le "
       "-color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc -x265-params "
       "colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc -b:v 6000000 OUT"},
      {"hdr10 defaults", [](ExportConfig& c) { c.hdr = HdrMode::Hdr10; },
       "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt rgba -s 1920x1080 -r 30 -i pipe:0 -c:v libx265 -pix_fmt yuv420p10le "
       "-color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc -x265-params "
       "colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:hdr10=1:master-display="
       "G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1):max-cll=1000,400 -b:v 6000000 OUT"},
      {"hdr10 given",
       [](ExportConfig& c) { c.hdr = HdrMode::Hdr10, c.masterDisplay = "", c.maxCll = 0, c.maxFall = 7; },
       "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt rgba -s 1920x1080 -r 30 -i pipe:0 -c:v libx265 -pix_fmt yuv420p10le "
       "-color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc -x265-params "
       "colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:hdr10=1:master-display=:max-cll=0,7 "
       "-b:v 6000000 OUT"},
      {"bitrate",
       [](ExportConfig& c) {
         // The zero buffer size drops "-bufsize" from the line, while the other two values are
         // written in thousands with a "k".
         c.rateControl = RateControl::Bitrate, c.bitrateKbps = 8000, c.maxrateKbps = 10000, c.bufsizeKbps = 0;
       },
       "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt yuv420p -color_range tv -colorspace bt709 -color_primaries bt709 -color_trc bt709 -s 1920x1080 -r 30 -i pipe:0 -c:v libx264 -pix_fmt yuv420p "
       "-b:v 8000k -maxrate 10000k OUT"},
      {"bitrate absent", [](ExportConfig& c) { c.rateControl = RateControl::Bitrate, c.bufsizeKbps = 512; },
       "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt yuv420p -color_range tv -colorspace bt709 -color_primaries bt709 -color_trc bt709 -s 1920x1080 -r 30 -i pipe:0 -c:v libx264 -pix_fmt yuv420p "
       "-b:v 6000000 -bufsize 512k OUT"},
      {"crf x264", [](ExportConfig& c) { c.rateControl = RateControl::Crf, c.crf = 18; },
       "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt yuv420p -color_range tv -colorspace bt709 -color_primaries bt709 -color_trc bt709 -s 1920x1080 -r 30 -i pipe:0 -c:v libx264 -pix_fmt yuv420p "
       "-crf 18 OUT"},
      {"crf vp9", [](ExportConfig& c) { c.rateControl = RateControl::Crf, c.format = ExportFormat::Webm; },
       "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt rgba -s 1920x1080 -r 30 -i pipe:0 -c:v libvpx-vp9 -crf 23 -b:v 0 OUT"},
      {"crf prores", [](ExportConfig& c) { c.rateControl = RateControl::Crf, c.format = ExportFormat::Mov; },
       "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt rgba -s 1920x1080 -r 30 -i pipe:0 -c:v prores_ks -profile:v 3 "
       "-pix_fmt yuv422p10le -b:v 6000000 OUT"},
  };
  for (const auto& k : cases) {
    ExportConfig c = default_config();
    k.set(c);
    EXPECT_EQ(args_of(c), k.want) << k.name;
  }
  // A renderer that cannot make the planes hands RGBA to the same encoder.
  EXPECT_EQ(joined(build_ffmpeg_args(default_config(), "OUT", EncoderInput::Rgba)),
            "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt rgba -s 1920x1080 -r 30 -i pipe:0 -c:v libx264 "
            "-pix_fmt yuv420p -b:v 6000000 OUT");
  ExportConfig empty = default_config();
  empty.videoCodec = "";
  auto a = build_ffmpeg_args(empty, "OUT");
  // Index 16 fits the RGBA input form: 15 is "-c:v" and 16 the encoder. The yuv420p form carries
  // eight more colour arguments, which would move the encoder to 24, so this also fixes which
  // input form is used.
  EXPECT_EQ(a[16], "");  // an empty encoder still stands after "-c:v"
}

// The rate is the quotient in the fewest digits that still read back as the same double: 25/2
// gives "12.5" and 30000/1001 gives "29.97002997002997". A zero on either side falls back to "30",
// so no division by zero reaches the command line. 4000000000 is beyond a signed 32-bit integer
// and must come out unsigned and without an exponent.
TEST(BuildFfmpegArgs, RatesAndPaths) {
  struct Case {
    FrameRate fps;
    const char* want;
  } cases[] = {{{30, 1}, "30"},
               {{25, 2}, "12.5"},
               {{30000, 1001}, "29.97002997002997"},
               {{24000, 1001}, "23.976023976023978"},
               {{60000, 1001}, "59.94005994005994"},
               {{0, 1}, "30"},
               {{30, 0}, "30"},
               {{1, 3}, "0.3333333333333333"},
               {{4000000000u, 1}, "4000000000"}};
  for (const auto& k : cases) EXPECT_EQ(frame_rate_text(k.fps), k.want) << k.fps.numerator;
  // The byte 0xff can never occur in UTF-8, so the path argument carries the replacement character
  // U+FFFD, three bytes long, in its place.
  auto a = build_ffmpeg_args(default_config(), "/x/\xff.mp4");
  EXPECT_EQ(a.back(), "/x/\xef\xbf\xbd.mp4");
}

// The finished video stream is copied, not encoded again, and "-shortest" ends the output with the
// shorter of the two inputs. Only the audio codec depends on the format.
TEST(BuildAudioMuxArgs, CodecPerFormat) {
  EXPECT_EQ(joined(build_audio_mux_args("v.mp4", "a.wav", "o.mp4", audio_codec_for(ExportFormat::Mp4))),
            "ffmpeg -hide_banner -loglevel error -y -i v.mp4 -i a.wav -c:v copy -c:a aac -shortest o.mp4");
  EXPECT_EQ(joined(build_audio_mux_args("v.gif", "a.wav", "o.gif", audio_codec_for(ExportFormat::Gif))),
            "ffmpeg -hide_banner -loglevel error -y -i v.gif -i a.wav -c:v copy -c:a copy -shortest o.gif");
  // WebM takes Opus because the container does not allow AAC.
  EXPECT_EQ(audio_codec_for(ExportFormat::Webm), "libopus");
  EXPECT_EQ(audio_codec_for(ExportFormat::M4a), "aac");
  EXPECT_EQ(audio_codec_for(ExportFormat::Mov), "aac");
}
