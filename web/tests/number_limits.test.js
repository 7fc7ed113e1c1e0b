// The ranges of typed numbers: one table, the same refusals in every field.
import assert from "node:assert";
import * as N from "../lib/number_limits.js";
const L = N.LIMITS;

for (const [text, limit, want] of [
  ["5", L.clipSeconds, 5],
  [" 0.1 ", L.clipSeconds, 0.1],
  ["86400", L.clipSeconds, 86400],
  // The duration a slip of the keyboard makes, and what is not a length at all.
  ["99999999", L.clipSeconds, null],
  ["86400.5", L.clipSeconds, null],
  ["0", L.clipSeconds, null],
  ["0", L.optionalSeconds, 0],
  ["-1", L.clipSeconds, null],
  ["1e3", L.clipSeconds, null],
  ["", L.clipSeconds, null],
  ["Infinity", L.clipSeconds, null],
  ["0.01", L.speed, 0.01],
  ["100.5", L.speed, null],
  ["1920", L.side, 1920],
  ["19.5", L.side, null],
  ["16385", L.side, null],
  ["240", L.frameRate, 240],
  ["241", L.frameRate, null],
]) assert.strictEqual(N.read(text, limit), want, JSON.stringify(text));

assert.deepStrictEqual(N.check("Duration", "12", L.clipSeconds), { value: 12 });
assert.strictEqual(N.check("Duration", "99999999", L.clipSeconds).error,
  "Duration: \u201c99999999\u201d is not a valid value: type a number of seconds from 0.1 to 86400.");
assert.strictEqual(N.check("Width", "0", L.side).error, "Width: \u201c0\u201d is not a valid value: type a whole number of pixels from 1 to 16384.");

for (const [fps, want] of [[{ numerator: 30000, denominator: 1001 }, true], [{ numerator: 240, denominator: 1 }, true],
  [{ numerator: 1, denominator: 2 }, false], [{ numerator: 1000, denominator: 1 }, false], [{ numerator: 30, denominator: 0 }, false]])
  assert.strictEqual(N.rateWithin(fps), want, JSON.stringify(fps));
console.log("number_limits: ok");
