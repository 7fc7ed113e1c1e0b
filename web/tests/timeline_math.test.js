// Timeline geometry: timecodes at common rates, typed times, zoom about the pointer, snapping,
// hit testing and the visible range of a long track.
import assert from "node:assert";
import * as m from "../lib/timeline_math.js";
const S = 1000000;
const f = (n, d) => ({ numerator: n, denominator: d || 1 });

for (const [ticks, fps, text] of [
  [0, f(30), "00:00:00:00"],
  [S - 1, f(30), "00:00:00:29"],
  [S, f(30), "00:00:01:00"],
  [3661 * S + 500000, f(25), "01:01:01:12"],
  [33367, f(30000, 1001), "00:00:00:01"],  // first frame of 29.97 starts at 33366.67 µs
  [33366, f(30000, 1001), "00:00:00:00"],
  [1001000, f(30000, 1001), "00:00:01:00"],
  [-S, f(30), "-00:00:01:00"],
  [S / 2, f(60), "00:00:00:30"],
]) assert.strictEqual(m.timecode(ticks, fps), text, ticks + " at " + JSON.stringify(fps));

for (const [text, want] of [["1.5", 1500000], ["00:00:02:15", 2500000], ["1:30", 90 * S], ["abc", null],
  ["00:00:01:30", null], ["", null], ["-1", null]]) assert.strictEqual(m.parseTime(text, f(30)), want, text);

const view = { pxPerSecond: 100, scroll: 2 * S };
assert.strictEqual(m.tickToX(3 * S, view), 100);
assert.strictEqual(m.xToTick(100, view), 3 * S);
for (const x of [0, 37, 640]) {
  const z = m.zoomAt(view, 1.25, x);
  assert.ok(Math.abs(m.xToTick(x, z) - m.xToTick(x, view)) <= 1, "zoom keeps the time under the pointer");
}
assert.strictEqual(m.zoomAt({ pxPerSecond: 100, scroll: 0 }, 0.5, 500).scroll, 0, "never scrolls before 0");
assert.ok(m.rulerStep(100, f(30)).step >= S);
assert.ok(m.rulerStep(2000, f(30)).step < S);

const tracks = [{ elements: [{ id: "a", startTime: 0, duration: 2 * S }, { id: "b", startTime: 5 * S, duration: S }] }];
const targets = m.snapTargets(tracks, new Set(["b"]), 4 * S, [{ time: 7 * S }]);
// Moving b (5..6 s) by a little: its start is near a's end (2 s)? no; its end 6 s near 7 s? no.
assert.strictEqual(m.snap([5 * S, 6 * S], targets, 200000), null);
// Its start at 4.1 s snaps to the playhead at 4 s.
assert.deepStrictEqual(m.snap([4100000, 5100000], targets, 200000), { shift: -100000, target: 4 * S, distance: 100000 });
// Its end at 6.95 s snaps to the bookmark at 7 s (the closer of the two edges).
assert.strictEqual(m.snap([5950000, 6950000], targets, 200000).target, 7 * S);

// The playhead from the ruler: a clip edge or bookmark near the pointer, else the nearest frame.
const ntsc = { numerator: 30000, denominator: 1001 };
for (const [ticks, fps, edges, want, why] of [
  [6002128, f(30), [], 6000000, "the frame at 6 s, not 2 ms after it"],
  [6020000, f(30), [], 6033334, "the nearer frame is the next one"],
  [6002128, f(25), [], 6000000, "25 fps"],
  [1016000, ntsc, [], m.frameStart(30, ntsc), "29.97 fps: frame 30 starts at 1.001 s"],
  [-5000, f(30), [], 0, "never before 0"],
  [5990000, f(30), [6000000], 6000000, "onto a clip's end"],
  [5990000, f(30), [6200000], 6000000, "a target out of reach is not taken"],
  [6060000, f(30), [6000000, 6100000], 6100000, "the nearer of two targets"],
]) assert.strictEqual(m.scrubTime(ticks, fps, edges, 100000), want, why);
assert.strictEqual(m.frameOf(m.scrubTime(1016000, ntsc, [], 0), ntsc), 30, "a frame's start is in that frame");

for (const [x, want] of [[99, null], [100, "start"], [105, "start"], [150, "body"], [196, "end"], [201, null]])
  assert.strictEqual(m.hitClip(x, 100, 100, 6), want, String(x));
assert.strictEqual(m.hitClip(104, 100, 9, 6), "body", "a narrow clip keeps a body to grab");

const long = [];
for (let i = 0; i < 10000; i++) long.push({ id: "e" + i, startTime: i * S, duration: S });
const vis = m.visibleRange(long, 5000.5 * S, 5010 * S, S);
assert.deepStrictEqual([vis[0].id, vis[vis.length - 1].id], ["e5000", "e5010"]);
assert.strictEqual(m.visibleRange(long, -10 * S, -1, S).length, 0);

const rects = [{ id: "a", x: 0, y: 0, w: 10, h: 10 }, { id: "b", x: 50, y: 30, w: 10, h: 10 }];
assert.deepStrictEqual(m.bandHits(rects, 55, 35, 5, 5).map((r) => r.id), ["a", "b"]);
assert.deepStrictEqual(m.bandHits(rects, 20, 0, 40, 50).map((r) => r.id), []);
// Arrow keys step by whole frames and land on frames' starts, at every rate, so an insert
// after 27 steps lands on the frame and not a few ticks before it.
{
  const at30 = { numerator: 30, denominator: 1 };
  let t = 12000000;
  for (let i = 0; i < 27; i++) t = m.stepFrames(t, 1, at30);
  assert.strictEqual(t, 12900000);
  for (const [ticks, count, fps, want] of [
    [0, -1, at30, 0], [0, 30, at30, 1000000], [1016000, -1, at30, 966667], [1016000, 1, at30, 1033334],
    [0, 30, ntsc, 1001000], [1001000, -30, ntsc, 0], [0, 1, { numerator: 25, denominator: 1 }, 40000],
    [0, 60, { numerator: 60, denominator: 1 }, 1000000],
  ])
    assert.strictEqual(m.stepFrames(ticks, count, fps), want, ticks + " by " + count);
  // Play moves the same way: each frame reached is on its start (a frame's rounded length
  // added up left the playhead a tick before the frame, in the one before it).
  for (const [t0, ms, fps, want] of [
    [9000000, 20, at30, 9000000], [9000000, 34, at30, 9033334], [9000000, 1000, at30, 10000000],
    [1016000, 40, at30, 1033334], [0, 1001, ntsc, 1001000], [0, 39.99, { numerator: 25, denominator: 1 }, 0],
  ]) {
    const t = m.playTime(t0, ms, fps);
    assert.strictEqual(t, want, t0 + " after " + ms + " ms");
    if (t !== t0) assert.strictEqual(m.frameStart(m.frameOf(t, fps), fps), t, "on a frame's start");
  }
}
// The monitor asks for the time the export draws the frame under the playhead: the start of the
// frame the playhead is in (at 7.00 s, frame 210 at 30/1, 7 s itself).
for (const [ticks, fps, want] of [
  [7 * S, f(30), 7 * S], [7 * S - 1, f(30), 6966667], [7 * S + 33333, f(30), 7 * S], [0, f(30), 0],
  [S, f(25), S], [S - 1, f(25), 960000], [1001000, f(30000, 1001), 1001000], [1034000, f(30000, 1001), 1001000],
  [3600 * S, f(30), 3600 * S],
])
  assert.strictEqual(m.exportFrameTime(ticks, fps), want, ticks + " at " + fps.numerator + "/" + fps.denominator);
console.log("timeline_math: ok");

// Where a scene ends, for the monitor's play (a 10 s floor), the toolbar's and the export: the
// latest end on any track, graphics and effects too.
const at = (startTime, duration) => ({ startTime, duration });
for (const [tracks, floor, want, why] of [
  [{}, 10 * S, 10 * S, "an empty scene plays over the floor"],
  [{}, 0, 0, "and ends at once without one"],
  [{ main: { elements: [at(0, 4 * S)] } }, 10 * S, 10 * S, "a short scene: the floor"],
  [{ main: { elements: [at(0, 4 * S)] } }, 0, 4 * S, "a short scene: its content"],
  [{ main: { elements: [at(0, 4 * S)] }, audio: [{ elements: [at(S, 12 * S)] }] }, 10 * S, 13 * S, "music past the video"],
  [{ main: { elements: [at(0, 4 * S)] }, graphic: [{ elements: [at(3 * S, 3 * S)] }] }, 0, 6 * S, "a graphic past the video"],
  [{ main: { elements: [at(0, 4 * S)] }, effect: [{ elements: [at(2 * S, 5 * S)] }] }, 0, 7 * S, "an effect past the video"],
  [{ overlay: [{ elements: [at(20 * S, S)] }], main: { elements: [] } }, 10 * S, 21 * S, "an overlay alone"],
  [{ main: { elements: [{ duration: 2 * S }] } }, 0, 2 * S, "an element without a start starts at 0"],
]) assert.strictEqual(m.sceneEnd({ tracks }, floor), want, why);
assert.strictEqual(m.sceneEnd(null), 0, "no scene");
