// The sound scrub against a stand-in back end: a paused playhead move asks for one block at the
// new time; while the monitor plays, moves of the playhead ask for none (the scene's own mix is
// the sound, and a scene with no sound has none), whether or not any mixed sound is playing.
import assert from "node:assert";

import { createAudioPreview } from "../ui/audio_preview.js";
import { players } from "../ui/players.js";

global.self = { AudioContext: undefined };

const asked = [];
const api = {
  project: () => ({ settings: {}, scenes: [] }),
  playhead: () => 0,
  async invoke(name, args) {
    asked.push({ name, t: args.args.mediaTimeTicks });
    throw new Error("no sound here");
  },
};
let monitorPlaying = false;
players.framePreview = { playing: () => monitorPlaying };
players.sceneSound = { playing: () => false };  // nothing mixed is sounding

(async () => {
  const ear = createAudioPreview(api);  // the engine alone: no toolbar is mounted here
  await ear.scrub(500000);
  assert.deepStrictEqual(asked.map((a) => a.t), [500000], "a paused move asks for the block under it");
  monitorPlaying = true;
  for (const t of [533333, 566667, 600000]) await ear.scrub(t);
  assert.strictEqual(asked.length, 1, "no block is asked for while the monitor plays");
  monitorPlaying = false;
  await ear.scrub(700000);
  assert.deepStrictEqual(asked.map((a) => a.t), [500000, 700000]);
  console.log("audio scrub: ok");
})().catch((e) => { console.error(e); process.exit(1); });

