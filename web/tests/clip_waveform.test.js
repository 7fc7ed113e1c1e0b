// Which outline a timeline clip draws: the resolution for a zoom, the source stretch after trims
// and speed, and the columns drawn from the buckets.
"use strict";
const assert = require("assert");
const path = require("path");
const W = require(path.join(process.argv[2], "lib/clip_waveform.js"));

for (const [pps, want] of [[1, 4], [8, 4], [9, 8], [40, 32], [100, 64], [5000, 64]])
  assert.strictEqual(W.resolution(pps), want, String(pps));

// Speed from the retime record, else the tag, clamped like the back end; else 1.
assert.strictEqual(W.speedOf({ retime: { rate: 2 } }), 2);
assert.strictEqual(W.speedOf({ retime: { rate: 9 } }), 3);
assert.strictEqual(W.speedOf({ name: "Clip [speed=1.500]" }), 1.5);
assert.strictEqual(W.speedOf({ name: "Clip", retime: { rate: 0 } }), 1);

// A clip trimmed by 1 s at double speed shows 2 s..6 s of its file over 2 s; a trim drag that
// moves its start by 0.5 s moves the source start by 1 s.
const el = { startTime: 10e6, duration: 2e6, trimStart: 1e6, retime: { rate: 2 } };
assert.deepStrictEqual(W.sourceSpan(el, 10e6, 2e6), { from: 1e6, to: 5e6, speed: 2, reversed: false });
assert.deepStrictEqual(W.sourceSpan(el, 10.5e6, 1.5e6), { from: 2e6, to: 5e6, speed: 2, reversed: false });

// Reversed: a video's range starts at its stored trimEnd (reversal swapped its trims), an audio
// clip's at its trimStart; a left-edge trim of the audio clip cuts the range's end, which is
// what its left edge shows.
const rv = { type: "video", name: "Clip [reversed]", startTime: 0, duration: 2e6, trimStart: 3e6, trimEnd: 1e6 };
assert.deepStrictEqual(W.sourceSpan(rv, 0, 2e6), { from: 1e6, to: 3e6, speed: 1, reversed: true });
const ra = { type: "audio", name: "Voice [reversed]", startTime: 0, duration: 2e6, trimStart: 1e6, trimEnd: 0 };
assert.deepStrictEqual(W.sourceSpan(ra, 0, 2e6), { from: 1e6, to: 3e6, speed: 1, reversed: true });
assert.deepStrictEqual(W.sourceSpan(ra, 0.5e6, 1.5e6), { from: 1.5e6, to: 3e6, speed: 1, reversed: true });

// The visible part of a clip at x=100, 200 px wide, shown from column 150 to 250: forwards it is
// the middle-to-late half of the range, backwards the early-to-middle half.
const fwd = { from: 0, to: 4e6, reversed: false }, back = { from: 0, to: 4e6, reversed: true };
assert.deepStrictEqual(W.visibleSpan(fwd, 100, 200, 150, 250), { from: 1e6, to: 3e6, reversed: false });
assert.deepStrictEqual(W.visibleSpan(back, 100, 200, 150, 250), { from: 1e6, to: 3e6, reversed: true });
assert.deepStrictEqual(W.visibleSpan(back, 100, 200, 100, 200), { from: 2e6, to: 4e6, reversed: true });

// The loudest bucket under each column; nothing past the file's end.
const peaks = [0.1, 0.9, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7];  // 4 per second: 2 s
assert.deepStrictEqual(Array.from(W.columns(peaks, 4, { from: 0, to: 2e6 }, 4)).map((v) => +v.toFixed(2)), [0.9, 0.3, 0.5, 0.7]);
assert.deepStrictEqual(Array.from(W.columns(peaks, 4, { from: 1.5e6, to: 3e6 }, 3)).map((v) => +v.toFixed(2)), [0.7, 0, 0]);
// A reversed range is drawn backwards: its loud start lands in the last column.
assert.deepStrictEqual(Array.from(W.columns(peaks, 4, { from: 0, to: 2e6, reversed: true }, 4)).map((v) => +v.toFixed(2)),
  [0.7, 0.5, 0.3, 0.9]);
