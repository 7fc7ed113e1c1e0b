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
assert.deepStrictEqual(W.sourceSpan(el, 10e6, 2e6), { from: 1e6, to: 5e6, speed: 2 });
assert.deepStrictEqual(W.sourceSpan(el, 10.5e6, 1.5e6), { from: 2e6, to: 5e6, speed: 2 });

// The loudest bucket under each column; nothing past the file's end.
const peaks = [0.1, 0.9, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7];  // 4 per second: 2 s
assert.deepStrictEqual(Array.from(W.columns(peaks, 4, { from: 0, to: 2e6 }, 4)).map((v) => +v.toFixed(2)), [0.9, 0.3, 0.5, 0.7]);
assert.deepStrictEqual(Array.from(W.columns(peaks, 4, { from: 1.5e6, to: 3e6 }, 3)).map((v) => +v.toFixed(2)), [0.7, 0, 0]);
