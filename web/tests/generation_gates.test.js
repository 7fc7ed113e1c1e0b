// The Generate panel's rows and checks: each model state gives the back end's own sentence.
import assert from "node:assert";
import * as g from "../lib/generation_gates.js";

const status = [
  { model_id: "flux_klein_4b", installed: false, download_size_mb: 4400, supported: true, requirement_label: "8 GB memory" },
  { model_id: "ace_step_3b", installed: true, download_size_mb: 3100, supported: false, requirement_label: "16 GB memory" },
  { model_id: "real_esrgan_x4", installed: false, download_size_mb: 70, supported: true, requirement_label: "8 GB memory" },
];
const r = g.rows(status, { local_available: false, models_installed: false });
assert.deepStrictEqual(r.map((x) => [x.state, x.download]), [["download", true], ["unsupported", false], ["download", true]]);
assert.strictEqual(r[0].text, "Image generation isn't installed yet. Download the model (4.4 GB) to use this \u2014 it runs on your device, with no credits.");
assert.strictEqual(r[1].text, "Music generation needs 16 GB memory. This device doesn't meet that, so it isn't offered here.");
assert.strictEqual(r[2].text, "Upscaling isn't installed yet. Download the model (0.1 GB) to use this \u2014 it runs on your device, with no credits.");
const installed = Object.assign({}, status[0], { installed: true });
assert.strictEqual(g.modelRow(installed, { local_available: false }).state, "off");
assert.strictEqual(g.modelRow(installed, { local_available: false }).text, g.TURNED_OFF);
assert.strictEqual(g.modelRow(installed, { local_available: true }).state, "ready");

assert.ok(g.needsModelProgram("Media server error: HTTP status server error (503 Service Unavailable) for url (http://127.0.0.1:1/t2i)"));
assert.ok(!g.needsModelProgram("Media server error: HTTP status server error (500 Internal Server Error) for url (x)"));
assert.strictEqual(g.elapsed(754000), "12:34");

const card = { width: 1280, height: 720, durationSeconds: 3, fps: 24, backgroundColor: "#fff", layers: [{ color: "navy", start: 0, end: 1 }] };
assert.strictEqual(g.checkCard(card), null);
const bad = [
  [{ width: 1281 }, "Width must be an even number from 16 to 3840."],
  [{ height: 8 }, "Height must be an even number from 16 to 3840."],
  [{ durationSeconds: 0 }, "Duration must be from 0.1 to 60 seconds."],
  [{ durationSeconds: NaN }, "Duration must be from 0.1 to 60 seconds."],
  [{ fps: 61 }, "Frame rate must be from 1 to 60."],
  [{ backgroundColor: "#12345" }, "Background colour must be #rgb, #rrggbb or a colour name."],
  [{ layers: [{ color: "red" }, { color: "rgb(1,2,3)" }] }, "Text 2 colour must be #rgb, #rrggbb or a colour name."],
];
for (const [change, want] of bad) assert.strictEqual(g.checkCard(Object.assign({}, card, change)), want);
assert.deepStrictEqual(g.upscaleChoices("image"), [2, 3, 4]);
assert.deepStrictEqual(g.upscaleChoices("video"), [2]);
console.log("generation gates ok");
