// The browsers' thumbnail projects: what an effect is shown on, and the frame a transition is
// shown at.
import assert from "node:assert";
import * as b from "../lib/browser_previews.js";

const blur = { id: "gaussian-blur", params: [{ name: "intensity", default: 15 }] };
const frame = 1e6 / 30;
const clip = { type: "video", id: "v", mediaId: "m1", startTime: 4e6, duration: 2e6, trimStart: 1e6, params: { "transform.scaleX": 0.5 },
  effects: [{ id: "old", type: "sepia", params: {} }], transitions: [{ type: "wipe-left", duration: 0.5 }], animations: { opacity: { keys: [] } } };
const found = { element: clip, project: { settings: { canvasSize: { width: 1080, height: 1920 } } } };

// The selected clip at the playhead: alone, at the start of the one-scene project, with only the
// browser's effect (its defaults) on it, at the frame under the playhead in the clip's own time.
{
  const s = b.effectSample(found, 4e6 + 10.5 * frame, frame);
  assert.strictEqual(s.time, Math.round(10 * frame));
  const f = b.effectFrame(blur, s);
  const els = f.project.scenes[0].tracks.main.elements;
  assert.strictEqual(els.length, 1);
  assert.deepStrictEqual([els[0].startTime, els[0].trimStart, els[0].mediaId, els[0].params], [0, 1e6, "m1", clip.params]);
  assert.deepStrictEqual(els[0].effects, [{ id: "fx", type: "gaussian-blur", enabled: true, params: { intensity: 15 } }]);
  assert.deepStrictEqual([els[0].transitions, els[0].animations], [[], {}]);
  assert.strictEqual(f.mediaTimeTicks, s.time);
  assert.deepStrictEqual(f.project.settings.canvasSize, { width: 1080, height: 1920 });
  assert.deepStrictEqual(f.outputSize, { width: 30, height: 54 }, "the canvas's aspect within the thumbnail");
  assert.strictEqual(clip.effects.length, 1, "the project's clip is not changed");
  // The same frame keeps its key; another frame or another clip does not.
  assert.strictEqual(b.effectSample(found, 4e6 + 10.9 * frame, frame).key, s.key);
  assert.notStrictEqual(b.effectSample(found, 4e6 + 12 * frame, frame).key, s.key);
  assert.notStrictEqual(b.effectSample({ element: Object.assign({}, clip, { mediaId: "m2" }), project: found.project }, 4e6 + 10.5 * frame, frame).key, s.key);
}
// A playhead outside the clip shows a frame of it, within it.
for (const [t, want] of [[0, 0], [9e6, Math.round(Math.floor((2e6 - 1) / frame) * frame)]])
  assert.strictEqual(b.effectSample(found, t, frame).time, want, String(t));
// Nothing selected, or a clip with no picture: the built-in sample.
for (const f of [null, { element: { type: "audio", id: "a", mediaId: "x", startTime: 0, duration: 1e6 }, project: {} },
  { element: { type: "video", id: "v2", startTime: 0, duration: 1e6 }, project: {} }]) {
  const s = b.effectSample(f, 0, frame);
  assert.strictEqual(s.key, "sample");
  const e = b.effectFrame(blur, s).project.scenes[0].tracks.main.elements[0];
  assert.strictEqual(e.mediaId, b.SAMPLE_ID);
  assert.deepStrictEqual(b.effectFrame(blur, s).outputSize, b.SIZE);
}
// A transition: the second sample comes in over the first with the row's kind for the
// overlap's length, seen at the overlap's middle.
{
  const f = b.transitionFrame({ id: "wipe-left" });
  const [a, second] = f.project.scenes[0].tracks.main.elements;
  assert.deepStrictEqual([a.mediaId, second.mediaId], [b.SAMPLE_ID, b.SAMPLE_B_ID]);
  const from = second.startTime, to = a.startTime + a.duration;
  assert.ok(to > from);
  assert.deepStrictEqual(second.transitions, [{ type: "wipe-left", duration: (to - from) / 1e6, direction: "in", enabled: true }]);
  assert.strictEqual(f.mediaTimeTicks, (from + to) / 2);
}
console.log("browser_previews ok");
