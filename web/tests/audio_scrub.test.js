// The sound scrub against a stand-in back end: a paused playhead move asks for one block at the
// new time; while the monitor plays, moves of the playhead ask for none (the scene's own mix is
// the sound, and a scene with no sound has none), whether or not any mixed sound is playing.
"use strict";
const assert = require("assert");
const path = require("path");

global.self = { Vornelo: {}, AudioContext: undefined };
const V = global.self.Vornelo;
V.frameSoundTools = require(path.join(process.argv[2], "lib/frame_sound_tools.js"));
require(path.join(process.argv[2], "ui/audio_preview.js"));
V.mediaFacts = { mediaPaths: () => ({}) };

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
V.framePreview = { playing: () => monitorPlaying };
V.sceneSound = { playing: () => false };  // nothing mixed is sounding

(async () => {
  const ear = V.createAudioPreview(api);  // the engine alone: no toolbar is mounted here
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

