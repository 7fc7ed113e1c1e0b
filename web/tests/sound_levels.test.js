// The inspector's sound controls: decibels and gains, the pan in words, the effect list edits.
import assert from "node:assert";
import * as L from "../lib/sound_levels.js";

for (const [g, db] of [[1, 0], [0.5, -6.0206], [4, 12.0412], [0, -60], [1e-9, -60], [NaN, -60]])
  assert.ok(Math.abs(L.gainToDb(g) - db) < 1e-3, g + " -> " + L.gainToDb(g));
for (const db of [-40, -6, 0, 6, 12]) assert.ok(Math.abs(L.gainToDb(L.dbToGain(db)) - db) < 1e-9, "round trip " + db);
assert.strictEqual(L.dbToGain(-60), 0, "the bottom of the slider is silence");
assert.deepStrictEqual(L.dbRange({ min: 0, max: 4 }), { min: -60, max: 12, step: 0.5 });
assert.deepStrictEqual([-60, -6.02, 0, 3.04].map(L.dbText), ["silent", "\u22126.0 dB", "0.0 dB", "+3.0 dB"]);
assert.deepStrictEqual([-1, -0.004, 0.25].map(L.panText), ["L 100", "centre", "R 25"]);

const clip = { params: { audioEffects: [{ effect: "echo", intensity: 0.5 }, "junk", { effect: "reverb", intensity: 0.2 }] } };
assert.deepStrictEqual(L.effectsOf(clip).map((x) => x.effect), ["echo", "reverb"]);
assert.deepStrictEqual(L.effectsOf({ params: { audioEffects: "echo" } }), []);
assert.deepStrictEqual(L.withEffect(clip, "echo", 0.9), [{ effect: "echo", intensity: 0.9 }, { effect: "reverb", intensity: 0.2 }]);
assert.deepStrictEqual(L.withEffect(clip, "limiter", 2), [{ effect: "echo", intensity: 0.5 }, { effect: "reverb", intensity: 0.2 }, { effect: "limiter", intensity: 1 }]);
assert.deepStrictEqual(L.withEffect(clip, "echo", null), [{ effect: "reverb", intensity: 0.2 }]);
assert.strictEqual(clip.params.audioEffects[0].intensity, 0.5, "the clip's own list is not changed");
console.log("sound_levels: ok");
