// Which outline a timeline clip draws: the resolution for a zoom, the local times its columns show,
// and the columns drawn from the buckets of what the time model's pieces play there.
import assert from "node:assert";
import * as W from "../lib/clip_waveform.js";

for (const [pps, want] of [[1, 4], [8, 4], [9, 8], [40, 32], [100, 64], [5000, 64]])
  assert.strictEqual(W.resolution(pps), want, String(pps));

// The local times the visible columns of a clip show: a clip at x=100, 200 px wide for 4 s drawn
// from column 150 to 250 shows its seconds 1 to 3; a trim drag that moves its drawn start by
// 0.5 s shows from 0.5 s further on.
const el = { startTime: 10e6, duration: 4e6 };
assert.deepStrictEqual(W.localSpan(el, 10e6, 4e6, 100, 200, 150, 250), { from: 1e6, to: 3e6 });
assert.deepStrictEqual(W.localSpan(el, 10.5e6, 3.5e6, 100, 175, 100, 275), { from: 0.5e6, to: 4e6 });

// Under each column the loudest bucket of the source its pieces play there ([localFrom, localTo,
// sourceFrom, sourceTo], as clip_source_pieces answers them); nothing past the file's end.
const peaks = [0.1, 0.9, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7];  // 4 per second: 2 s
const cols = (pieces, from, to, n) => Array.from(W.columns(peaks, 4, pieces, { from, to }, n)).map((v) => +v.toFixed(2));
const straight = [[0, 2e6, 0, 2e6]];
assert.deepStrictEqual(cols(straight, 0, 2e6, 4), [0.9, 0.3, 0.5, 0.7]);
assert.deepStrictEqual(cols([[0, 1.5e6, 1.5e6, 3e6]], 0, 1.5e6, 3), [0.7, 0, 0]);
// Twice the speed: two buckets a column.
assert.deepStrictEqual(cols([[0, 1e6, 0, 2e6]], 0, 1e6, 2), [0.9, 0.7]);
// Reversed: the loud start lands in the last column.
assert.deepStrictEqual(cols([[0, 2e6, 2e6, 0]], 0, 2e6, 4), [0.7, 0.5, 0.3, 0.9]);
// Frozen or held: no piece plays there, so nothing is drawn.
assert.deepStrictEqual(cols([[0, 1e6, 1e6, 2e6]], 0, 2e6, 4), [0.5, 0.7, 0, 0]);
assert.deepStrictEqual(cols([], 0, 2e6, 4), [0, 0, 0, 0]);
// Looped: the second half plays the first second again, each column from its own piece.
assert.deepStrictEqual(cols([[0, 1e6, 0, 1e6], [1e6, 2e6, 0, 1e6]], 0, 2e6, 4), [0.9, 0.3, 0.9, 0.3]);
// A curve's pieces: slow (one bucket a column) then fast (six buckets in one column).
assert.deepStrictEqual(cols([[0, 1e6, 0, 0.5e6], [1e6, 1.5e6, 0.5e6, 2e6]], 0, 1.5e6, 3), [0.1, 0.9, 0.7]);
