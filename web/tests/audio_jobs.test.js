// The audio job rows: ids taken from the first progress event, log lines, endings, and the
// arguments of the voice changer and the mix.
import assert from "node:assert";
import * as A from "../lib/audio_jobs.js";

const jobs = A.create();
const sep = jobs.start("separate", "song.wav");
const iso = jobs.start("isolate", "talk.wav");
const mix = jobs.start("mix", "stems");
assert.strictEqual(A.cancellable(sep), false);  // no id yet
// Two separations wait for ids: the oldest takes the first unknown id.
assert.strictEqual(jobs.progress({ jobId: "stems-1", kind: "separate_stems", log: "stems: separating" }), sep);
assert.strictEqual(jobs.progress({ jobId: "stems-2", kind: "separate_stems", log: "" }), iso);
assert.strictEqual(jobs.progress({ jobId: "stems-1", kind: "separate_stems", log: " 50%|#####|" }), sep);
assert.strictEqual(A.statusText(sep), " 50%|#####|");
assert.strictEqual(A.statusText(iso), "Starting\u2026");
assert.strictEqual(jobs.progress({ jobId: "mix-9", kind: "set_stem_mix", progress: 0.0 }), mix);
assert.strictEqual(A.statusText(mix), "Mixing\u2026");
assert.strictEqual(A.cancellable(mix), true);
// An event of a job the panel did not start is ignored.
assert.strictEqual(jobs.progress({ jobId: "mix-10", kind: "set_stem_mix", progress: 0.0 }), null);

jobs.finish(sep, "cancelled");
assert.strictEqual(A.statusText(sep), "Cancelled");
assert.strictEqual(A.cancellable(sep), false);
jobs.finish(iso, "stem separation unavailable (model not installed): install the demucs Python package into the sidecar environment to separate stems with htdemucs");
assert.ok(A.statusText(iso).endsWith(A.INSTALL_NOTE));
jobs.finish(mix, null);
assert.strictEqual(A.statusText(mix), "Done");
const vc = jobs.start("voice", "v.wav");
assert.strictEqual(jobs.progress({ jobId: "vc-1", kind: "apply_voice_changer" }), vc);
assert.strictEqual(A.cancellable(vc), false);
jobs.clearEnded();
assert.deepStrictEqual(jobs.rows().map((r) => r.name), ["v.wav"]);

assert.deepStrictEqual(A.voiceRequest({ preset: "deep", pitch: 3 }), { preset: "deep" });
assert.deepStrictEqual(A.voiceRequest({ preset: "custom", pitch: "-4", tone: "0.5", keepFormants: false }),
  { pitchSemitones: -4, tone: 0.5, formant: 0 });
assert.deepStrictEqual(A.stemOrder({ other: 1, piano: 1, vocals: 1, bass: 1, guitar: 1 }), ["vocals", "bass", "other", "guitar", "piano"]);
assert.deepStrictEqual(A.mixArgs("/d", { vocals: "0", bass: 3, other: 1.25 }), { stemsDir: "/d", gains: { vocals: 0, bass: 2, other: 1.25 } });
console.log("audio jobs ok");
