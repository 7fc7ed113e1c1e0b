// The scene's sound in blocks against a stand-in back end and audio clock: the block under the
// playhead is asked for first, an edit brings back only the blocks it changed, and each block
// is placed on the audio clock where the picture's clock puts it, on one line for the whole play
// even when the engine's output stamp does not move.
import assert from "node:assert";
import { createSceneSound } from "../ui/scene_sound.js";

const TICKS = 1e6;
class Clock {
  constructor() { this.state = "running"; this.outputLatency = 0; this.started = []; }
  get currentTime() { return 10 + performance.now() / 1000; }  // runs with the page's clock
  // One reading of the page's clock for both times, as a real context's pair is one instant:
  // two readings drift apart by however long a busy machine takes between them.
  getOutputTimestamp() { const now = performance.now(); return { contextTime: 10 + now / 1000, performanceTime: now }; }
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
// An engine whose output stamp keeps a context time that never moves.
class StuckStampClock extends Clock {
  getOutputTimestamp() { return { contextTime: 0.5, performanceTime: performance.now() }; }
}
const ctx = new Clock();
let current = ctx;
global.self = { AudioContext: function () { return current; } };

// The back end: 4 blocks of 5 s; a block's key is its index and the edit count of its content.
let keys = ["a0", "b0", "c0", "d0"];
const asked = [];
let playhead = 12 * TICKS;
const project = { settings: {}, scenes: [] };
const api = {
  project: () => project, scene: () => ({ id: "s", tracks: { edits: keys.join() } }), playhead: () => playhead,
  async invoke(name, args) {
    if (api.delay) await new Promise((res) => setTimeout(res, api.delay));
    if (name === "take_scene_audio") return new TextEncoder().encode(args.path).buffer;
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
  const p = createSceneSound(api);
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
  assert.ok(Math.abs(st.offset - st.t0 / TICKS - (st.wall - st.wall0) / 1000) < 1e-4);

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

  // Blocks that arrive one by one while playing, on an engine whose stamp stands still: each
  // begins where the one before it ends, and sound is on the picture.
  current = new StuckStampClock();
  keys = ["a2", "b2", "c2", "d2"];
  api.delay = 40;
  const q = createSceneSound(api);
  const w0 = performance.now();
  await q.start(0, w0, () => true);
  await q.ready();
  const placed = ["a2", "b2", "c2", "d2"].map((k) => current.started.find((x) => x.key === k));
  assert.ok(placed.every(Boolean), JSON.stringify(current.started.map((x) => x.key)));
  for (let i = 1; i < 4; i++)
    assert.ok(Math.abs(placed[i].when - placed[i - 1].when - (5 - placed[i - 1].offset)) < 1e-6, JSON.stringify(placed));
  // The clock here runs with the page's: the first block's sample at its start time is the
  // picture's tick then. The two clocks are read a few calls apart, which a loaded machine can
  // stretch past a millisecond; a misplaced block is off by much more than a tenth of a frame.
  const heardWall = (placed[0].when - 10) * 1000;
  assert.ok(Math.abs(placed[0].offset * 1000 - (heardWall - w0)) < 3, JSON.stringify(placed[0]));
  q.stop();
})().catch((e) => { console.error(e); process.exit(1); });
