// The monitor's size while playing: down a step when frames fall behind, up a step after a
// calm stretch, never back to a size that fell behind in the same play.
import assert from "node:assert";
import * as S from "../lib/preview_scale.js";

const SLOT = 1000 / 30;
// Feeds frames: each [skipped, took] as many times as asked; answers the levels after each run.
function run(st, runs) {
  const levels = [];
  for (const [times, skipped, took] of runs) {
    for (let i = 0; i < times; i++) st = S.next(st, skipped, took, SLOT);
    levels.push(st.level);
  }
  return { st, levels };
}

const cases = [
  // name, start level, runs [count, skipped, took], levels after each run
  ["frames in time stay at full size", 0, [[100, 0, 10]], [0]],
  ["two late frames of eight are not enough", 0, [[1, 2, 60], [3, 0, 30], [1, 1, 60], [3, 0, 30]], [0, 0, 0, 0]],
  ["three late frames of eight halve", 0, [[1, 2, 60], [2, 0, 30], [1, 1, 60], [1, 0, 30], [1, 3, 70]], [0, 0, 0, 0, 1]],
  ["still late at half: a quarter, and no further", 0, [[3, 2, 90], [3, 2, 90], [30, 2, 90]], [1, 2, 2]],
  ["a calm stretch brings half back to full at a new play", 1, [[44, 0, 5], [1, 0, 5]], [1, 0]],
  ["a slow frame in the stretch starts it again", 1, [[44, 0, 5], [1, 0, 20], [44, 0, 5], [1, 0, 5]], [1, 1, 1, 0]],
  ["a size that fell behind is not tried again", 0, [[3, 1, 60], [200, 0, 5]], [1, 1]],
  ["half and full both fell behind: a quarter stays", 0,
    [[3, 1, 60], [3, 1, 40], [45, 0, 5], [45, 0, 5]], [1, 2, 2, 2]],
];
for (const [name, level, runs, want] of cases) {
  assert.deepStrictEqual(run(S.start(level), runs).levels, want, name);
}
// Up from a quarter to half, where only the full size fell behind.
{
  let { st } = run(S.start(0), [[3, 1, 60]]);
  st = Object.assign({}, st, { level: 2 });
  assert.strictEqual(run(st, [[45, 0, 5]]).st.level, 1, "a quarter comes up to half");
}
assert.deepStrictEqual(S.start(7).level, 2);
assert.deepStrictEqual(S.start(-1).level, 0);

assert.deepStrictEqual(S.sizeAt({ width: 640, height: 360 }, 0), { width: 640, height: 360 });
assert.deepStrictEqual(S.sizeAt({ width: 641, height: 361 }, 1), { width: 321, height: 181 });
assert.deepStrictEqual(S.sizeAt({ width: 3, height: 1 }, 2), { width: 1, height: 1 });
assert.strictEqual(S.label(0), "");
assert.strictEqual(S.label(1), "Preview at \u00bd");
assert.strictEqual(S.label(2), "Preview at \u00bc");
console.log("preview_scale: ok");
