// Dragging a clip's edge and typing its trims: which gesture a press starts, how far a trim may
// go at a cut, the edit it sends (rippling or not), how far a cut rolls and what is said when it
// cannot.
import assert from "node:assert";
import * as E from "../lib/edge_edits.js";
const S = 1000000, FRAME = 33333;
const clip = (id, start, dur, o) => Object.assign({ id, type: "video", startTime: start, duration: dur, trimStart: 0, trimEnd: 0 }, o);
const label = (e) => e.name || e.id;

// The press: a trim of the clip pressed, except on the seam itself or with Alt at a cut.
for (const [part, neighbour, px, keys, want] of [
  ["end", true, -4, {}, { mode: "trim-end", ripple: false }],
  ["end", true, -4, { shiftKey: true }, { mode: "trim-end", ripple: true }],
  ["start", true, 5, {}, { mode: "trim-start", ripple: false }],
  ["end", true, -1, {}, { mode: "roll" }],
  ["start", true, 2, {}, { mode: "roll" }],
  ["end", true, -5, { altKey: true }, { mode: "roll" }],
  ["end", false, 0, { altKey: true }, { mode: "trim-end", ripple: false }],
])
  assert.deepStrictEqual(E.edgeGesture(part, neighbour, px, keys), want, part + " " + px + " " + JSON.stringify(keys));

// Bounds: at a cut without ripple the end stops at the next clip (only shorter, a gap), the start
// at the clip before; with ripple, or alone, the media's limits hold.
const a = clip("a", 0, 10 * S, { trimEnd: 5 * S, trimStart: 2 * S }), b = clip("b", 10 * S, 4 * S);
assert.deepStrictEqual(E.trimBounds(a, "end", b, false), { maxDuration: 10 * S });
assert.deepStrictEqual(E.trimBounds(a, "end", b, true), { maxDuration: 15 * S });
assert.deepStrictEqual(E.trimBounds(a, "end", null, false), { maxDuration: 15 * S });
assert.deepStrictEqual(E.trimBounds(clip("i", 0, S, { type: "image" }), "end", null, false), { maxDuration: Infinity });
const c = clip("c", 10 * S, 4 * S, { trimStart: 3 * S });
assert.deepStrictEqual(E.trimBounds(c, "start", a, false), { minStart: 10 * S });
assert.deepStrictEqual(E.trimBounds(c, "start", a, true), { minStart: 7 * S });
assert.deepStrictEqual(E.trimBounds(clip("d", S, S, { trimStart: 9 * S }), "start", null, false), { minStart: 0 });

// The edit: the end drawn in to 8 s at a cut leaves a gap; with ripple the clips after it move
// back by the same 2 s, in one batch; growing, they move first.
const track = { id: "t", elements: [a, b, clip("z", 14 * S, S)] };
assert.deepStrictEqual(E.trimCommand(track, a, "end", 0, 8 * S, false, true),
  { type: "trimElement", payload: { trackId: "t", elementId: "a", trimStart: 2 * S, trimEnd: 7 * S, duration: 8 * S } });
const ripple = E.trimCommand(track, a, "end", 0, 8 * S, true, true);
assert.strictEqual(ripple.type, "batch");
assert.deepStrictEqual(ripple.payload.commands.map((x) => x.type), ["trimElement", "updateElements"]);
assert.deepStrictEqual(ripple.payload.commands[1].payload.updates.map((u) => [u.elementId, u.startTime]), [["b", 8 * S], ["z", 12 * S]]);
const grow = E.trimCommand(track, a, "end", 0, 11 * S, true, true);
assert.deepStrictEqual(grow.payload.commands.map((x) => x.type), ["updateElements", "trimElement"]);
assert.strictEqual(grow.payload.commands[1].payload.trimEnd, 4 * S);
// The start: without ripple the clip's start moves; with it the clip stays and the rest follows.
const t2 = { id: "t", elements: [a, c] };
assert.deepStrictEqual(E.trimCommand(t2, c, "start", 11 * S, 3 * S, false, true).payload,
  { trackId: "t", elementId: "c", trimStart: 4 * S, trimEnd: 0, startTime: 11 * S, duration: 3 * S });
const rs = E.trimCommand({ id: "t", elements: [c, clip("n", 14 * S, S)] }, c, "start", 11 * S, 3 * S, true, true);
assert.deepStrictEqual(rs.payload.commands[0].payload, { trackId: "t", elementId: "c", trimStart: 4 * S, trimEnd: 0, duration: 3 * S });
assert.deepStrictEqual(rs.payload.commands[1].payload.updates, [{ trackId: "t", elementId: "n", startTime: 13 * S }]);
assert.strictEqual(E.trimCommand(track, a, "end", 0, 10 * S, false, true), null, "no change, no edit");
assert.deepStrictEqual(E.trimCommand(track, clip("x", 0, S, { type: "text" }), "end", 0, 2 * S, false, false).payload,
  { trackId: "t", elementId: "x", trimStart: 0, trimEnd: 0, duration: 2 * S });

// Rolling: the room each way, and the words when the pointer asks for more.
const l = clip("l", 0, 5 * S, { name: "clip1.mp4", trimEnd: 0 }), r = clip("r", 5 * S, 5 * S, { name: "clip2.mp4", trimStart: S });
assert.deepStrictEqual(E.rollRoom(l, r, FRAME), { earlier: S, later: 0 });
assert.strictEqual(E.rollLimitText(l, r, FRAME, 2 * S, label), "The cut cannot move later: \u201cclip1.mp4\u201d has no more media after its end.");
assert.strictEqual(E.rollLimitText(l, r, FRAME, -2 * S, label),
  "The cut cannot move earlier: \u201cclip2.mp4\u201d has no more media before its start (1.00 s more at most).");
assert.strictEqual(E.rollLimitText(l, r, FRAME, -S, label), null);
const pic = clip("p", 0, 5 * S, { type: "image" }), short = clip("s", 5 * S, 2 * FRAME, { type: "image", name: "logo.png" });
assert.strictEqual(E.rollLimitText(pic, short, FRAME, S, label), "The cut cannot move later: \u201clogo.png\u201d would be shorter than a frame.");

// Typed trims: "Trim end" = 2 s on a 10 s clip makes it 8 s long; at double speed 1 s shorter;
// more than the clip holds is refused in words.
const ten = clip("v", 3 * S, 10 * S);
assert.deepStrictEqual(E.typedTrim({ trackId: "t", elementId: "v" }, ten, "trimEnd", 2 * S, 1, FRAME).command,
  { type: "trimElement", payload: { trackId: "t", elementId: "v", trimStart: 0, trimEnd: 2 * S, duration: 8 * S } });
assert.strictEqual(E.typedTrim({}, ten, "trimStart", 2 * S, 2, FRAME).command.payload.duration, 9 * S);
assert.strictEqual(E.typedTrim({}, clip("w", 0, 8 * S, { trimEnd: 2 * S }), "trimEnd", 0, 1, FRAME).command.payload.duration, 10 * S);
assert.match(E.typedTrim({}, ten, "trimEnd", 10 * S, 1, FRAME).error, /^Trim end: at most 9\.97 s, or the clip would be shorter than a frame\.$/);
console.log("edge_edits: ok");
