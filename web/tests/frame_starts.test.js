// Where frames start, against the export's own table of cases (the back end's frame-clock test
// reads the same file): each frame's start, the frame a time falls in one tick before, at and
// after a start, and the time the export draws for it, at whole and fractional rates, from
// frame 0 to thousands of hours in.
import assert from "node:assert";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import * as M from "../lib/timeline_math.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const table = JSON.parse(fs.readFileSync(path.join(here, "../../libs/export-pipeline/tests/frame_starts.json"), "utf8"));
assert.ok(table.cases.length > 0);

for (const { rate, frame, start } of table.cases) {
  const fps = { numerator: rate[0], denominator: rate[1] }, at = rate.join("/") + " frame " + frame;
  // (+ 0: a start of -0 is 0)
  assert.strictEqual(M.frameStart(frame, fps) + 0, start, at + ": its start");
  // At a million frames a second and more, a frame lasts a tick or less: two may start on the
  // same tick, and the ticks beside a start are other frames'.
  if (rate[0] >= rate[1] * M.TICKS) continue;
  assert.strictEqual(M.frameOf(start, fps), frame, at + ": its start falls in it");
  assert.strictEqual(M.exportFrameTime(start + 1, fps), start, at + ": a tick after its start is drawn at its start");
  if (frame > 0) {
    assert.strictEqual(M.frameOf(start - 1, fps), frame - 1, at + ": a tick before its start falls in the frame before");
    assert.ok(M.exportFrameTime(start - 1, fps) < start, at + ": a tick before its start is drawn earlier");
  }
}
console.log("frame starts: " + table.cases.length + " cases agree with the export's");
