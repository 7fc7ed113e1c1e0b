// The inspector's controls against the table of element parameters as the back end answers it
// (list_element_params through the probe): a title edit sends only keys the renderer reads of a
// title, and the limits and defaults the controls start from, before the table is read and after,
// are the table's.
// Usage: node element_params.test.js WEB_DIR VORNELO_CLI
import assert from "node:assert";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { execFileSync } from "node:child_process";
import * as c from "../lib/clip_edits.js";
import * as L from "../lib/sound_levels.js";

// The probe keeps its state under the user's folders: a fresh set of them, removed after.
const home = fs.mkdtempSync(path.join(os.tmpdir(), "element-params-"));
let rows;
try {
  const env = Object.assign({}, process.env, { HOME: home, XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_CONFIG_HOME: path.join(home, "config"), XDG_DATA_HOME: path.join(home, "data") });
  rows = JSON.parse(execFileSync(process.argv[3], ["invoke", "list_element_params"], { input: "{}", env, encoding: "utf8" }));
} finally {
  fs.rmSync(home, { recursive: true, force: true });
}
const row = (key) => {
  const r = rows.find((x) => x.key === key);
  assert.ok(r, key + " is not in the table");
  return r;
};

// What a title edit sends, the renderer reads of a title.
for (const key of c.TEXT_KEYS) {
  assert.ok(row(key).kinds.includes("text"), key + " is not a title's");
  assert.strictEqual(row(key).reader, "renderer", key);
}
// The rows that stand in until the table is read hold what the table holds.
for (const [key, stand] of Object.entries(c.TITLE_ROWS))
  for (const field of Object.keys(stand)) assert.deepStrictEqual(stand[field], row(key)[field], key + " " + field);

// A few keys with controls: their limits and defaults against the table's, at a few canvases.
const checks = [
  ["volume", (r) => {
    const range = L.dbRange(r);
    assert.strictEqual(L.dbToGain(range.min), r.min, "the slider's bottom is silence");
    assert.ok(Math.abs(L.gainToDb(r.max) - range.max) < 0.1, "the slider's top is the loudest gain, to a tenth of a dB");
  }],
  ["fontSize", (r, T, canvas) => {
    assert.strictEqual(T.size.default, c.titlePixels(r.default, canvas.height));
    assert.ok(c.fontSizeOf(T.size.min, canvas.height) > r.min, "smallest size " + T.size.min + " px");
    assert.ok(c.fontSizeOf(T.size.max, canvas.height) <= r.max, "largest size " + T.size.max + " px");
  }],
  ["textAlign", (r, T) => {
    assert.deepStrictEqual(T.align.choices, r.choices);
    assert.strictEqual(T.align.default, r.default);
  }],
  ["color", (r, T) => assert.strictEqual(T.color, r.default)],
  ["transform.positionX", (r, T, canvas) => assert.deepStrictEqual(T.positionX, { min: -canvas.width, max: canvas.width, default: r.default })],
  ["transform.positionY", (r, T, canvas) => assert.deepStrictEqual(T.positionY, { min: -canvas.height, max: canvas.height, default: r.default })],
];
for (const canvas of [{ width: 1920, height: 1080 }, { width: 1080, height: 1920 }, { width: 640, height: 360 }]) {
  const T = c.titleControls(rows, canvas);
  assert.deepStrictEqual(c.titleControls(null, canvas), T, "the same before the table is read");
  for (const [key, check] of checks) check(row(key), T, canvas);
}
console.log("element_params: ok");
