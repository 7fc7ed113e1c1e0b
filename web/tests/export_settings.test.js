// The export dialog's logic: defaults from the project, frame rates, the export_start request
// with what each format offers, the media map, and a row's text.
import assert from "node:assert";
import * as X from "../lib/export_settings.js";

const project = { metadata: { id: "p", duration: 5 }, scenes: [],
  settings: { canvasSize: { width: 1280, height: 720 }, fps: { numerator: 25, denominator: 1 } } };
const d = X.defaults(project);
assert.deepStrictEqual([d.width, d.height, d.fps, d.format], [1280, 720, { numerator: 25, denominator: 1 }, "mp4"]);
assert.deepStrictEqual(X.defaults(null).fps, { numerator: 30, denominator: 1 });

for (const [text, want] of [["30", { numerator: 30, denominator: 1 }], ["29.97", { numerator: 30000, denominator: 1001 }],
  ["12.5", { numerator: 125, denominator: 10 }], ["24000/1001", { numerator: 24000, denominator: 1001 }],
  ["0", null], ["x", null], ["30/0", null], ["-5", null]])
  assert.deepStrictEqual(X.parseRate(text), want, text);
assert.strictEqual(X.rateText({ numerator: 30000, denominator: 1001 }), "30000/1001");

// A GIF takes no audio and no alpha; a MOV takes both; an empty output path means the default file.
let r = X.request({ width: "64", height: "36", fps: "30", format: "gif", quality: "low", outputPath: " ", wavPath: "/a.wav", alpha: true },
  project, "s1", { m: "/v.mp4" });
assert.deepStrictEqual(r.args, { project, config: { width: 64, height: 36, fps: { numerator: 30, denominator: 1 }, format: "gif",
  quality: "low", alpha: false }, mediaPaths: { m: "/v.mp4" }, sceneId: "s1" });
r = X.request({ width: 64, height: 36, fps: { numerator: 30, denominator: 1 }, format: "mov", quality: "high", outputPath: "/o.mov",
  wavPath: "/a.wav", alpha: true }, project, null, null);
assert.strictEqual(r.args.config.alpha, true);
assert.strictEqual(r.args.includeAudio, true);
assert.strictEqual(r.args.audioWavPath, "/a.wav");
assert.strictEqual(r.args.outputPath, "/o.mov");
// The scene's sound is included by default and can be left out; without a file the back end mixes it.
r = X.request({ width: 64, height: 36, fps: "30", format: "mp4" }, project);
assert.strictEqual(r.args.includeAudio, true);
assert.strictEqual("audioWavPath" in r.args, false);
r = X.request({ width: 64, height: 36, fps: "30", format: "mp4", includeSound: false, wavPath: "/a.wav" }, project);
assert.strictEqual("includeAudio" in r.args, false);
assert.strictEqual("audioWavPath" in r.args, false);
assert.strictEqual("sceneId" in r.args, false);
assert.ok(X.request({ width: "0", height: "36", fps: "30", format: "mp4" }, project).error);
assert.ok(X.request({ width: "64", height: "3.5", fps: "30", format: "mp4" }, project).error);
assert.ok(X.request({ width: "64", height: "36", fps: "fast", format: "mp4" }, project).error);
// Sizes and rates beyond what the rest of the program takes are refused before anything runs.
for (const [width, height, fps] of [["16385", "36", "30"], ["7681", "36", "30"], ["64", "99999999", "30"], ["64", "36", "100000"], ["64", "36", "1/2"]])
  assert.ok(X.request({ width, height, fps, format: "mp4" }, project).error, width + "x" + height + "@" + fps);
assert.ok(X.request({ width: "7680", height: "4320", fps: "240", format: "mp4" }, project).args);

assert.deepStrictEqual(X.exportMediaPaths({ a: "/p.mp4", b: "/q.mp4" }, { "/p.mp4": "/p.mp4", "/q.mp4": "/q.src.mp4" }),
  { a: "/p.mp4", b: "/q.src.mp4" });

let v = X.rowView({ status: "running", progress: 0.5, frameIndex: 30, frameTotal: 60 });
assert.deepStrictEqual([v.value, v.counter, v.ended], [0.5, "30 / 60 frames, 50 %", false]);
v = X.rowView({ status: "complete", progress: 1, frameIndex: 60, frameTotal: 60, outputPath: "/o.mp4", bytesWritten: 2048 });
assert.deepStrictEqual([v.counter, v.outcome, v.ended, v.error], ["60 / 60 frames, 100 %", "/o.mp4 (2.0 KiB)", true, false]);
v = X.rowView({ status: "error", progress: 0.2, frameIndex: 1, frameTotal: 5, error: "ffmpeg error: x" });
assert.deepStrictEqual([v.outcome, v.error], ["ffmpeg error: x", true]);
assert.strictEqual(X.rowView({ status: "cancelled", frameIndex: 3, frameTotal: 9, progress: 0.33 }).outcome, "Cancelled");
// A project kept without a duration exports its scene's length.
const scenes = [{ id: "a", tracks: { main: { elements: [{ startTime: 0, duration: 100 }] }, overlay: [{ elements: [{ startTime: 50, duration: 2000000 }] }] } },
  { id: "b", tracks: { main: { elements: [] }, overlay: [] } }];
const bare = { metadata: { id: "p", duration: 0 }, scenes, currentSceneId: "a", settings: {} };
assert.strictEqual(X.request({ width: 2, height: 2, fps: "30", format: "mp4" }, bare, null).args.project.metadata.duration, 2000050);
assert.strictEqual(X.request({ width: 2, height: 2, fps: "30", format: "mp4" }, bare, "b").args.project.metadata.duration, 0);
assert.strictEqual(bare.metadata.duration, 0);  // the page's own project is left alone
assert.strictEqual(X.withDuration(project, null), project);
// The Save-As chooser offers the project's name with the format's extension, or the file and
// folder already chosen.
for (const [name, format, current, want] of [
  ["Summer trip", "mp4", "", { title: "Export to", suggestedName: "Summer trip.mp4" }],
  ["a/b", "webm", "  ", { title: "Export to", suggestedName: "a_b.webm" }],
  ["", "gif", "", { title: "Export to", suggestedName: "export.gif" }],
  ["Summer trip", "mp4", "/home/ann/films/cut.mov", { title: "Export to", suggestedName: "cut.mov", folder: "/home/ann/films" }],
  ["Summer trip", "mp4", "/home/ann/films/", { title: "Export to", suggestedName: "Summer trip.mp4", folder: "/home/ann/films" }],
  ["Summer trip", "mp4", "cut.mp4", { title: "Export to", suggestedName: "cut.mp4" }],
])
  assert.deepStrictEqual(X.saveAsArgs({ metadata: { name } }, format, current), want, name + " " + current);
assert.deepStrictEqual(X.saveAsArgs(null, "mp4", ""), { title: "Export to", suggestedName: "export.mp4" });


// A plan's settings reach the dialog only where the dialog offers them; the rest is said.
{
  const cases = [
    [{ format: "webm", resolution: "720p", fps: "25", quality: "low" },
      { format: "webm", width: 1280, height: 720, fps: "25", quality: "low" }, 0],
    [{ resolution: "640x360" }, { width: 640, height: 360 }, 0],
    [{ format: "../../x", resolution: "99999x99999" }, {}, 2],
    [{ resolution: "0x10", width: 320 }, {}, 1],
    [{ width: 99999 }, {}, 1],
    [{ width: 320 }, { width: 320 }, 0],
    [{ fps: "fast", quality: "best" }, {}, 2],
    [{}, {}, 0],
  ];
  for (const [settings, fields, refusals] of cases) {
    const p = X.planned(settings);
    assert.deepStrictEqual(p.fields, fields, JSON.stringify(settings));
    assert.strictEqual(p.refused.length, refusals, JSON.stringify(settings));
  }
  const p = X.planned({ format: "../../x", resolution: "99999x99999" });
  assert.ok(p.refused[0].includes("../../x") && p.refused[0].includes("mp4"), p.refused[0]);
  assert.ok(p.refused[1].includes("99999x99999") && p.refused[1].includes(String(X.MAX_SIDE)), p.refused[1]);
  // The form itself takes no side past the largest any encoder writes.
  assert.ok(X.request({ width: 99999, height: 99999, fps: "30", format: "mp4" }, project).error);
  assert.ok(X.request({ width: X.MAX_SIDE, height: 4320, fps: "30", format: "mov" }, project).args);
}

console.log("ok");
