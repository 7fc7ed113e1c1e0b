/*
 * Reads the ffmpeg command's payload through a field table and runs it, answering with the run's
 * result as JSON.
 */
#include "commands/media_commands.h"

#include "desktop/args.h"
#include "video-decode/ffmpeg_run.h"

namespace desktop {
namespace {
using json::Field;
using P = json::Presence;
using namespace json::fields;

// The keys are the JSON names the caller must send; a payload without "command" is refused, while
// "working_dir" may be left out.
constexpr Field<FfmpegPayload> kPayload[] = {
    {"command", P::Required, S<&FfmpegPayload::command>},
    {"working_dir", P::Optional, S<&FfmpegPayload::working_dir>},
};
constexpr json::Record<FfmpegPayload> kPayloadRecord{"FfmpegPayload", kPayload};
}  // namespace

FfmpegPayload read_ffmpeg_payload(json::Node n, json::Ctx c) { return json::read_record(n, c, kPayloadRecord); }

Answer execute_ffmpeg_command(CommandContext& c) {
  auto payload = record_arg<FfmpegPayload>(c.args, 0);
  // An empty working_dir is passed on as it is, so the choice of folder then lies with the runner.
  auto r = video_decode::execute_ffmpeg(payload->command, payload->working_dir);
  if (!r) return Answer::error(r.error());
  return Answer::json(video_decode::ffmpeg_command_result_json(*r));
}

}  // namespace desktop
