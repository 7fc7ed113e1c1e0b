// The edits behind the inspector's effect and title controls and the transition action.
import assert from "node:assert";
import * as c from "../lib/clip_edits.js";

const ref = { trackId: "m", elementId: "v" };
const types = (cmd) => cmd.payload.commands.map((x) => x.type + (x.payload.effectType ? ":" + x.payload.effectType : ""));

// An effect's value: it and the effects after it are rebuilt in order, the others untouched.
{
  const el = { effects: [{ id: "a", type: "glow", params: { intensity: 0.5 } }, { id: "b", type: "vignette", params: { spread: 0.2 } },
    { id: "c", type: "sepia", params: {} }] };
  const r = c.effectParamEdit(ref, el, "b", "intensity", 2, 0);
  assert.deepStrictEqual(types(r.command), ["removeEffect", "removeEffect", "applyEffect:vignette", "applyEffect:sepia"]);
  assert.deepStrictEqual(r.command.payload.commands[2].payload.params, { spread: 0.2, intensity: 2 });
  assert.deepStrictEqual(r.command.payload.commands[3].payload.params, {});
  assert.strictEqual(el.effects[1].params.intensity, undefined, "the shown project is not changed");
  assert.ok(c.effectParamEdit(ref, el, "zz", "intensity", 1, 0).error);
}
// Animated: the value becomes a keyframe at the playhead, as rebuilding would lose the keys.
{
  // "animations" holds the channels by property path, as the editor writes them.
  const keys = (p) => ({ animations: { [p]: { keys: [{ id: "k", time: 0, value: 1 }] } } });
  const el = Object.assign({ effects: [{ id: "a", type: "glow", params: {} }, { id: "b", type: "sepia", params: {} }] },
    keys("effects.b.params.intensity"));
  for (const [id, name] of [["b", "intensity"], ["a", "intensity"]]) {
    const r = c.effectParamEdit(ref, el, id, name, 0.25, 1500000);
    assert.strictEqual(r.keyframe, true, id);
    assert.deepStrictEqual(r.command, { type: "addKeyframe", payload: { trackId: "m", elementId: "v",
      propertyPath: "effects." + id + ".params." + name, time: 1500000, value: 0.25 } });
  }
  assert.ok(c.effectParamEdit(ref, el, "b", "color", "#ff0000", 0).error);
}
// From the browser: the row's defaults.
assert.deepStrictEqual(c.addEffect(ref, { id: "vignette", params: [{ name: "intensity", default: 1.5 }, { name: "spread", default: 0.5 }] }),
  { type: "applyEffect", payload: { trackId: "m", elementId: "v", effectType: "vignette", params: { intensity: 1.5, spread: 0.5 } } });

// A title: replaced on its track at its time, with every other parameter kept.
{
  const t = { startTime: 5, duration: 7, params: { content: "Text 1", fontSize: 15, "editor.groupId": "g" } };
  const r = c.textEdit({ trackId: "t", elementId: "x" }, t, { content: "Hello", fontFamily: "DejaVu Serif", bogus: 1 });
  assert.deepStrictEqual(r.command.payload.commands, [
    { type: "deleteElements", payload: { elements: [{ trackId: "t", elementId: "x" }] } },
    { type: "addText", payload: { trackId: "t", startTime: 5, duration: 7, content: "Hello",
      style: { fontSize: 15, "editor.groupId": "g", fontFamily: "DejaVu Serif" } } },
  ]);
  assert.strictEqual(c.textEdit({ trackId: "t", elementId: "x" }, t, { content: "Text 1" }).command, null);
  assert.ok(c.textEdit({ trackId: "t", elementId: "x" }, t, { content: "  " }).error);
}

// A title's size in pixels of the canvas against the renderer's ninetieths of the picture's
// height: the stored default reads as a sixth of the height, and a typed size goes back to the
// same pixels at any canvas.
{
  for (const [fontSize, height, px] of [[15, 1080, 180], [undefined, 1080, 180], [-3, 1080, 180], [7.5, 720, 60], [15, 2160, 360], [15, 0, 180]])
    assert.strictEqual(c.titlePixels(fontSize, height), px, fontSize + " at " + height);
  for (const [px, height] of [[180, 1080], [100, 1080], [37, 720], [4, 2160], [1080, 1080]]) {
    const stored = c.fontSizeOf(px, height);
    assert.strictEqual(c.titlePixels(stored, height), px, px + " px at " + height);
  }
  assert.strictEqual(c.fontSizeOf(180, 1080), 15);
  assert.strictEqual(c.fontSizeOf(1080, 1080), 90, "a line as tall as the picture");
  assert.deepStrictEqual(c.titleSizeRange(1080), { min: 4, max: 1080 });
  assert.deepStrictEqual(c.titleSizeRange(undefined), { min: 4, max: 1080 });
}
// A title's controls from the table's rows: a row's range bounds the size field, the alignment
// words and the defaults are the row's, and a position within the row's range stays within a
// canvas of the centre.
{
  const rows = [{ key: "fontSize", default: 30, min: 10, max: 45 }, { key: "textAlign", default: "left", choices: ["left", "justify"] },
    { key: "transform.positionX", default: 5, min: -100 }];
  const T = c.titleControls(rows, { width: 1920, height: 1080 });
  assert.deepStrictEqual(T.size, { min: 120, max: 540, default: 360 });
  assert.deepStrictEqual(T.align, { default: "left", choices: ["left", "justify"] });
  assert.deepStrictEqual(T.positionX, { min: -100, max: 1920, default: 5 });
  assert.deepStrictEqual(T.positionY, { min: -1080, max: 1080, default: 0 });
  assert.strictEqual(T.color, "#ffffff");
  assert.strictEqual(c.titlePixels(undefined, 1080, rows[0]), 360);
  assert.deepStrictEqual(c.titleControls(null, undefined).size, { min: 4, max: 1080, default: 180 });
}

// A transition at a cut: the right clip and all after it move earlier by its length, limited to
// half of either clip; the cut is found within a frame's slack.
{
  const track = { id: "m", elements: [{ id: "a", startTime: 0, duration: 2000000 }, { id: "b", startTime: 2000000, duration: 600000 },
    { id: "c", startTime: 2600000, duration: 1000000 }] };
  const cuts = c.cutsOf(track, 0);
  assert.deepStrictEqual(cuts.map((x) => x.left.id + x.right.id), ["ab", "bc"]);
  const r = c.transitionAtCut(track, cuts[0].left, cuts[0].right, 0.5);
  assert.strictEqual(r.length, 300000);
  assert.deepStrictEqual(r.command.payload.commands[0].payload.updates,
    [{ trackId: "m", elementId: "b", startTime: 1700000 }, { trackId: "m", elementId: "c", startTime: 2300000 }]);
  assert.ok(c.transitionAtCut(track, cuts[0].left, cuts[0].right, 0).error);
  // After it, the overlap is where the transition plays; its handle makes it longer or shorter.
  const moved = { id: "m", elements: [track.elements[0], { id: "b", startTime: 1700000, duration: 600000 }, { id: "c", startTime: 2300000, duration: 1000000 }] };
  const o = c.overlapsOf(moved);
  assert.deepStrictEqual(o.map((x) => [x.right.id, x.from, x.to]), [["b", 1700000, 2000000]]);
  const shorter = c.resizeOverlap(moved, o[0], 100000, 33333);
  assert.deepStrictEqual(shorter.command.payload.updates,
    [{ trackId: "m", elementId: "b", startTime: 1900000 }, { trackId: "m", elementId: "c", startTime: 2500000 }]);
  assert.strictEqual(c.resizeOverlap(moved, o[0], 5000000, 33333).length, 300000, "at most half a clip");
  assert.strictEqual(c.resizeOverlap(moved, o[0], 300000, 33333).command, null);
  // Any row but the dissolve is recorded on the later clip for the overlap's length, and follows it.
  const wipe = c.transitionAtCut(track, cuts[0].left, cuts[0].right, 0.5, "wipe-left");
  assert.deepStrictEqual(wipe.command.payload.commands[0].payload.updates[0].transitions,
    [{ type: "wipe-left", duration: 0.3, direction: "in", enabled: true }]);
  assert.strictEqual(wipe.command.payload.commands[0].payload.updates[1].transitions, undefined);
  assert.strictEqual(c.transitionAtCut(track, cuts[0].left, cuts[0].right, 0.5, "cross-dissolve").command.payload.commands[0].payload.updates[0].transitions, undefined);
  const recorded = { id: "m", elements: [track.elements[0], { id: "b", startTime: 1700000, duration: 600000, transitions: [{ type: "wipe-left", duration: 0.3, direction: "in", enabled: true }, { type: "fade", duration: 0.2, direction: "out", enabled: true }] }] };
  const longer = c.resizeOverlap(recorded, c.overlapsOf(recorded)[0], 100000, 33333);
  assert.deepStrictEqual(longer.command.payload.updates[0].transitions,
    [{ type: "fade", duration: 0.2, direction: "out", enabled: true }, { type: "wipe-left", duration: 0.1, direction: "in", enabled: true }]);
}
console.log("clip edits: ok");
