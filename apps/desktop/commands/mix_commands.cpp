/*
 * Mixes a scene's sound into a WAV file and later hands such a file over once. The mix command
 * settles the output, either the caller's path or a new private file, then mixes the whole scene
 * or, when blockTicks is given, a single block. The take command recognises private mixes by
 * folder, name stem and extension, so the naming used when creating them and the test there must
 * change together. No state is held in memory between calls: progress through the blocks lives in
 * the knownKeys and startTicks the caller sends.
 */
#include "commands/mix_commands.h"

#include <unistd.h>

#include <filesystem>
#include <set>

#include "audio-mix/mix_render.h"
#include "desktop/local_commands.h"
#include "durable-files/file_ops.h"
#include "json/fields.h"
#include "project-model/project.h"

namespace desktop {
namespace fs = std::filesystem;

namespace {
using json::Ctx;
using json::Field;
using json::Node;
using P = json::Presence;
using namespace json::fields;

using MA = MixSceneAudioArgs;
constexpr Field<MA> kMixFields[] = {
    {"project", P::Required, Any<&MA::project>},
    {"sceneId", P::Nullable, S<&MA::sceneId>},
    {"mediaPaths", P::Defaulted,
     [](MA& r, Node n, Ctx c) { r.mediaPaths = json::read_map(n, c, json::read_string); }},
    {"outputPath", P::Nullable, S<&MA::outputPath>},
    {"blockTicks", P::Nullable, I64<&MA::blockTicks>},
    {"startTicks", P::Defaulted, I64<&MA::startTicks>},
    {"knownKeys", P::Defaulted,
     [](MA& r, Node n, Ctx c) {
       r.knownKeys = json::read_list(n, c, [](Node v, Ctx c) { return json::read_string(v, c); });
     }},
};
constexpr json::Record<MA> kMixRecord{"MixSceneAudioArgs", kMixFields};
}  // namespace

MixSceneAudioArgs read_mix_scene_audio_args(Node n, Ctx c) { return json::read_record(n, c, kMixRecord); }

namespace {
// Needs a.blockTicks to be set, which the caller has tested along with its lower bound.
// `made_here` tells whether `output` was created by this command; a path the caller chose is not
// deleted, even when mixing fails.
Answer mix_scene_block_answer(const project_model::Project& project, const MixSceneAudioArgs& a,
                              const std::string& output, bool made_here) {
  const std::set<std::string> known(a.knownKeys.begin(), a.knownKeys.end());
  auto mix = audio_mix::mix_scene_block(project, a.sceneId, a.mediaPaths, *a.blockTicks, a.startTicks, known, output);
  // A file made here that holds no block is nobody's to take.
  if (made_here && (!mix || !mix->index)) ::unlink(output.c_str());
  if (!mix) return Answer::error(mix.error());
  std::string out;
  json::Writer w(out);
  w.open_object().key("blocks").open_array();
  // Blocks hold a start and an end, but the answer gives a length: a block from 10000 to 25000 is
  // written with startTicks 10000 and durationTicks 15000.
  for (const audio_mix::MixBlock& b : mix->blocks)
    w.open_object().key("startTicks").i64(b.start).key("durationTicks").i64(b.end - b.start).key("key").str(b.key).close_object();
  w.close_array().key("blockIndex");
  // Tests whether an index is present, not its value, so block 0 counts as mixed. The path is
  // written only in this branch.
  if (mix->index) {
    w.u64(*mix->index).key("path").str(output);
  } else {
    w.null();
  }
  w.key("durationTicks").i64(mix->duration_ticks).key("sampleRate").u64(audio_mix::kMixSampleRate);
  w.key("channels").u64(audio_mix::kMixChannels).close_object();
  return Answer::json(std::move(out));
}
}  // namespace

Answer mix_scene_audio_command(CommandContext& c) {
  const MixSceneAudioArgs& a = *record_arg<MixSceneAudioArgs>(c.args, 0);
  auto project = project_model::deserialize_project_from_ref(a.project);
  if (!project) return Answer::error("invalid project: " + project.error());
  std::string output;
  bool made_here = false;
  if (a.outputPath) {
    output = *a.outputPath;
  } else {
    auto dir = agent_temp_dir(c.app->env);
    if (!dir) return Answer::error(dir.error());
    auto made = audio_mix::create_private_wav(*dir, std::string(kSceneMixStem));
    if (!made) return Answer::error(made.error());
    output = made->string();
    // The private file exists from here on, so a later exit that does not hand it to the caller
    // has to unlink it.
    made_here = true;
  }
  if (a.blockTicks) {
    // 9999 is refused and 10000 accepted; zero and negative lengths fall under the same test. The
    // output has been settled by now, so a private file is removed before the refusal.
    if (*a.blockTicks < 10'000) {
      if (made_here) ::unlink(output.c_str());
      return Answer::error("blockTicks must be at least 10000");
    }
    return mix_scene_block_answer(*project, a, output, made_here);
  }
  auto mix = audio_mix::mix_scene_to_file(*project, a.sceneId, a.mediaPaths, output);
  if (!mix) {
    if (made_here) ::unlink(output.c_str());
    return Answer::error(mix.error());
  }
  std::string out;
  json::Writer w(out);
  w.open_object().key("path").str(mix->path).key("durationTicks").i64(mix->duration_ticks);
  w.key("sampleRate").u64(audio_mix::kMixSampleRate).key("channels").u64(audio_mix::kMixChannels).close_object();
  return Answer::json(std::move(out));
}

Answer take_scene_audio_command(CommandContext& c) {
  const std::string& path = arg<std::string>(c.args, 0);
  auto dir = agent_temp_dir(c.app->env);
  if (!dir) return Answer::error(dir.error());
  const fs::path p(path);
  const std::string name = p.filename().string();
  // Only a mix of ours, straight inside the private folder.
  std::error_code ec;
  // equivalent() compares the folders themselves, so another spelling of the private folder passes
  // but a subfolder does not. rfind from position 0 is a prefix test: "vornelo-mix-1.wav" passes,
  // "old-vornelo-mix-1.wav" does not. symlink_status does not follow links, so a link with a
  // fitting name is refused.
  const bool ours = p.is_absolute() && fs::equivalent(p.parent_path(), *dir, ec) && !ec &&
                    name.rfind(std::string(kSceneMixStem) + "-", 0) == 0 && p.extension() == ".wav" &&
                    fs::is_regular_file(fs::symlink_status(p, ec));
  if (!ours) return Answer::error("not a scene mix: " + path);
  std::string bytes;
  // The error is kept until after the unlink, so the file is removed even when reading it fails,
  // and the same path cannot be taken again.
  const int e = durable::read_file(p, bytes);
  ::unlink(p.c_str());
  if (e) return Answer::error(durable::error_text(e));
  return Answer::bytes(std::move(bytes));
}

}  // namespace desktop
