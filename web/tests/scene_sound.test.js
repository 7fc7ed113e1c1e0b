// The scene's sound in blocks against a stand-in back end and audio clock: the block under the
// playhead is asked for first, an edit brings back only the blocks it changed, and each block
// is placed on the audio clock where the picture's clock puts it.
"use strict";
const assert = require("assert");
const path = require("path");

const TICKS = 1e6;
class Clock {
  constructor() { this.state = "running"; this.outputLatency = 0; this.started = []; }
  get currentTime() { return 10 + performance.now() / 1000; }  // runs with the page's clock
  getOutputTimestamp() { return { contextTime: this.currentTime, performanceTime: performance.now() }; }
  resume() { return Promise.resolve(); }
  decodeAudioData(bytes) { return Promise.resolve({ key: Buffer.from(bytes).toString() }); }
  get destination() { return {}; }
  createBufferSource() {
    const clock = this;
    return {
      connect() {}, disconnect() {},
      start(when, offset) { clock.started.push({ key: this.buffer.key, when, offset, node: this }); },
      stop() { this.stopped = true; },
    };
  }
}
const ctx = new Clock();
global.self = { Vornelo: {}, AudioContext: function () { return ctx; } };
require(path.join(process.argv[2], "ui/scene_sound.js"));
const V = global.self.Vornelo;

// The back end: 4 blocks of 5 s; a block's key is its index and the edit count of its content.
let keys = ["a0", "b0", "c0", "d0"];
const asked = [];
let playhead = 12 * TICKS;
const project = { settings: {}, scenes: [] };
const api = {
  project: () => project, scene: () => ({ id: "s", tracks: { edits: keys.join() } }), playhead: () => playhead,
  invoke(name, args) {
    if (name === "take_scene_audio") return Promise.resolve(new TextEncoder().encode(args.path).buffer);
    const a = args.args;
    assert.strictEqual(a.blockTicks, 5 * TICKS);
    const known = new Set(a.knownKeys);
    const blocks = keys.map((key, i) => ({ startTicks: i * 5 * TICKS, durationTicks: 5 * TICKS, key }));
    let index = blocks.findIndex((b) => !known.has(b.key) && b.startTicks + b.durationTicks > a.startTicks);
    if (index < 0) index = blocks.findIndex((b) => !known.has(b.key));
    if (index >= 0) asked.push(index);
    return Promise.resolve(index < 0 ? { blocks, blockIndex: null } : { blocks, blockIndex: index, path: blocks[index].key });
  },
};

(async () => {
  const p = V.createSceneSound(api);
  // Stopped at 12 s: the third block first, then on to the end, then from the start.
  await p.ready();
  assert.deepStrictEqual(asked, [2, 3, 0, 1]);
  assert.strictEqual(p.stats().ready, true);
  assert.strictEqual(p.stats().mixes, 4);

  // Play from 12 s: the block under it starts now, 2 s in; the next ones follow on the clock.
  const wall0 = performance.now();
  await p.start(12 * TICKS, wall0, () => true);
  const byKey = (k) => ctx.started.filter((x) => x.key === k && !x.node.stopped);
  const third = byKey("c0")[0], fourth = byKey("d0")[0];
  assert.ok(third && fourth);
  const elapsed = (performance.now() - wall0) / 1000;
  assert.ok(third.offset >= 2.03 - 1e-6 && third.offset <= 2.03 + elapsed + 1e-3, JSON.stringify(third));
  assert.ok(Math.abs(fourth.when - third.when - (5 - third.offset)) < 1e-3);
  assert.strictEqual(byKey("a0").length, 0);  // behind the play
  const st = p.stats().startedAt;
  assert.ok(Math.abs(st.offset - st.t0 / TICKS - (st.wall - st.wall0) / 1000) < 1e-6);

  // An edit of the fourth block only: that block alone is mixed again, and replaces the one
  // placed ahead of the play; the third keeps sounding.
  asked.length = 0;
  keys = ["a0", "b0", "c0", "d1"];
  await p.ready();
  assert.deepStrictEqual(asked, [3]);
  assert.ok(fourth.node.stopped && !third.node.stopped);
  const again = byKey("d1")[0];
  assert.ok(again && Math.abs(again.when - fourth.when) < 0.02 && again.offset === 0, JSON.stringify([again && again.when, again && again.offset, fourth.when]));
  // Sound and picture read at one moment, once the block placed a moment ahead sounds: the
  // block under the play, on the picture's tick.
  await new Promise((res) => setTimeout(res, 50));
  const sy = p.sync();
  assert.ok(sy && sy.sound !== null && Math.abs(sy.apartMs) < 1, JSON.stringify(sy));
  // Stop silences every block; nothing is mixed when nothing changed.
  p.stop();
  assert.strictEqual(p.stats().sounding, 0);
  asked.length = 0;
  await p.ready();
  assert.deepStrictEqual(asked, []);
})().catch((e) => { console.error(e); process.exit(1); });
