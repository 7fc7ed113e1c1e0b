// Analysis results placed on a clip: media seconds through start and trimStart (or the back end's
// pieces of what the clip plays), clipped to the clip, and carried along when the clip moves.
import assert from "node:assert";
import * as m from "../lib/analysis_marks.js";
const S = 1000000;

// A clip at 10 s showing media 2 s … 7 s.
const el = { id: "a", startTime: 10 * S, duration: 5 * S, trimStart: 2 * S };
assert.deepStrictEqual(m.spans(el, [{ start: 0, end: 1 }, { start: 1.5, end: 3 }, { start: 4, end: 4.5 }, { start: 6.5, end: 9 }]),
  [{ from: 10 * S, to: 11 * S }, { from: 12 * S, to: 12.5 * S }, { from: 14.5 * S, to: 15 * S }]);
assert.deepStrictEqual(m.marks(el, [{ seconds: 1, time: "0:01" }, { seconds: 5, time: "0:05" }, { seconds: 7.5, time: "0:07" }]),
  [{ at: 13 * S, label: "0:05" }]);
// Moved to 20 s: the same media times land 10 s later.
assert.deepStrictEqual(m.spans(Object.assign({}, el, { startTime: 20 * S }), [{ start: 3, end: 4 }]), [{ from: 21 * S, to: 22 * S }]);
// Without a trim, and with null ends from the back end, nothing breaks.
assert.deepStrictEqual(m.spans({ startTime: 0, duration: 4 * S }, [{ start: 1, end: null }, { start: 1, end: 2 }]), [{ from: S, to: 2 * S }]);

// With the back end's pieces the marks follow what the clip plays: at double speed media 2 s … 12 s
// fill 10 s … 15 s; reversed, media 7 s shows first; a loop of media 0 s … 2 s shows a cut twice;
// a frozen stretch (no piece) shows none.
const pieces = {
  fast: { rate: 2, pieces: [[0, 5 * S, 2 * S, 12 * S]] },
  back: { rate: 1, pieces: [[0, 5 * S, 7 * S, 2 * S]] },
  loop: { rate: 1, pieces: [[0, 2 * S, 0, 2 * S], [2 * S, 4 * S, 0, 2 * S]] },
  held: { rate: 1, pieces: [[0, 1 * S, 2 * S, 3 * S]] },
};
m.usePieces((id) => pieces[id] || null);
const at = (id, extra) => Object.assign({ id, startTime: 10 * S, duration: 5 * S, trimStart: 2 * S }, extra);
assert.deepStrictEqual(m.spans(at("fast"), [{ start: 4, end: 6 }]), [{ from: 11 * S, to: 12 * S }]);
assert.deepStrictEqual(m.marks(at("fast"), [{ seconds: 12, time: "0:12" }]), [{ at: 15 * S, label: "0:12" }]);
assert.deepStrictEqual(m.spans(at("back"), [{ start: 6, end: 7 }]), [{ from: 10 * S, to: 11 * S }]);
assert.deepStrictEqual(m.marks(at("loop", { duration: 4 * S }), [{ seconds: 1, time: "0:01" }]),
  [{ at: 11 * S, label: "0:01" }, { at: 13 * S, label: "0:01" }]);
assert.deepStrictEqual(m.marks(at("held"), [{ seconds: 4, time: "0:04" }]), []);
m.usePieces(null);

// A new run replaces the old results of its kind and keeps the other kind.
m.set("a", "ranges", [{ start: 1, end: 2 }]);
m.set("a", "cuts", [{ seconds: 3, time: "0:03" }]);
m.set("a", "ranges", [{ start: 4, end: 5 }]);
assert.deepStrictEqual(m.get("a"), { ranges: [{ start: 4, end: 5 }], cuts: [{ seconds: 3, time: "0:03" }] });

// The tooltip finds a cut within a few pixels at 100 px per second.
const view = { pxPerSecond: 100, scroll: 0 };
assert.strictEqual(m.cutNear(el, view, 1000, 1101, 3).label, "0:03");
assert.strictEqual(m.cutNear(el, view, 1000, 1110, 3), null);
console.log("analysis marks ok");
