// The export settings: any bytes read or are refused, and settings that pass the encoder checks
// build a command line in which no argument carries a control character and the x265 options are
// only the ones the export writes itself (no text of the settings can add one).
#include <set>
#include <string>
#include <string_view>

#include "export-pipeline/encoder_args.h"
#include "export-pipeline/export_config.h"
#include "fuzz_support.h"
#include "json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto config = json::read_text(fuzz::bytes(data, size), export_pipeline::read_export_config);
  if (!config) return 0;
  if (export_pipeline::validate_export_codecs(*config)) return 0;
  const auto args = export_pipeline::build_ffmpeg_args(*config, "/out/export.mp4");
  static const std::set<std::string, std::less<>> kX265Options = {"colorprim", "transfer", "colormatrix",
                                                                  "hdr10", "master-display", "max-cll"};
  for (std::size_t i = 0; i < args.size(); ++i) {
    for (unsigned char ch : args[i])
      if (ch < 0x20 || ch == 0x7f) fuzz::broken("a control character reaches ffmpeg", args[i]);
    if (args[i] != "-x265-params" || i + 1 == args.size()) continue;
    std::string_view rest = args[i + 1];
    while (true) {
      const auto colon = rest.find(':');
      const std::string_view item = rest.substr(0, colon);
      if (!kX265Options.count(item.substr(0, item.find('='))))
        fuzz::broken("an x265 option the export does not write", args[i + 1]);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return 0;
}
