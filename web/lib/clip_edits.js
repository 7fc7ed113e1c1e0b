// The edits behind the inspector's controls and the transition action, as editor commands. Each
// is one command (a batch where it takes several), so it is one undo step. The editor has no
// command that changes an effect's parameters or a title's text in place, so these are made of
// the commands it has: an effect is taken off and put back with its new values (and the effects
// after it again after it, so the order stays), a title is replaced by one with the new text
// and style on the same track at the same time.
const TICKS = 1000000;

function effectPath(effectId, name) { return "effects." + effectId + ".params." + name; }

// An element's "animations": its keyframe channels by property path.
function channels(element) { const a = element && element.animations; return a && typeof a === "object" ? a : {}; }
function hasKeys(element, path) { const c = channels(element)[path]; return !!(c && c.keys && c.keys.length); }
function effectHasKeys(element, effectId) {
  const stem = "effects." + effectId + ".";
  return Object.keys(channels(element)).some((p) => p.startsWith(stem) && hasKeys(element, p));
}

// One parameter of one effect set to `value`. A parameter that is animated, or an effect whose
// stack would have to be rebuilt over animated effects (their keys name the effect by its id,
// which a rebuilt effect does not keep), gets a keyframe at `localTime` instead.
// Answers { command } or { error }.
function effectParamEdit(ref, element, effectId, name, value, localTime) {
  const list = element.effects || [];
  const at = list.findIndex((f) => f.id === effectId);
  if (at < 0) return { error: "That effect is no longer on the clip." };
  const path = effectPath(effectId, name);
  const keyed = hasKeys(element, path) || list.slice(at).some((f) => effectHasKeys(element, f.id));
  if (keyed) {
    if (typeof value !== "number") return { error: "An animated effect's colour cannot be changed here." };
    return { keyframe: true, command: { type: "addKeyframe", payload: Object.assign({}, ref,
      { propertyPath: path, time: Math.max(0, Math.round(localTime || 0)), value }) } };
  }
  const commands = [];
  for (const f of list.slice(at)) commands.push({ type: "removeEffect", payload: Object.assign({}, ref, { effectId: f.id }) });
  list.slice(at).forEach((f, i) => {
    const params = Object.assign({}, f.params || {});
    if (i === 0) params[name] = value;
    commands.push({ type: "applyEffect", payload: Object.assign({}, ref, { effectType: f.type, params }) });
  });
  return { command: { type: "batch", payload: { commands } } };
}

// An effect from the browser, with the defaults of its parameters.
function addEffect(ref, entry) {
  const params = {};
  for (const p of (entry && entry.params) || []) params[p.name] = p.default;
  return { type: "applyEffect", payload: Object.assign({}, ref, { effectType: entry.id, params }) };
}

// The rows of the table of element parameters (list_element_params) a title's controls are
// drawn from, as they stand in while the table is being read; the page's tests hold them equal
// to the table the renderer reads.
const TITLE_ROWS = {
  fontSize: { key: "fontSize", default: 15, min: 0, max: 1000 },
  textAlign: { key: "textAlign", default: "center", choices: ["left", "center", "right"] },
  color: { key: "color", default: "#ffffff" },
  "transform.positionX": { key: "transform.positionX", default: 0 },
  "transform.positionY": { key: "transform.positionY", default: 0 },
};
function titleRow(rows, key) { return (rows || []).find((r) => r && r.key === key) || TITLE_ROWS[key]; }

// A title's size as a person reads it: the height of a line of its letters in pixels of the
// canvas. The renderer's "fontSize" counts ninetieths of the picture's height, so a title keeps
// its proportion at every export size; the inspector converts at its edge and stores that form.
const SIZE_PARTS = 90, MIN_TITLE_PX = 4;
const canvasHeightOf = (h) => (h > 0 && Number.isFinite(h) ? h : 1080);
const canvasWidthOf = (w) => (w > 0 && Number.isFinite(w) ? w : 1920);
function titlePixels(fontSize, canvasHeight, sizeRow) {
  const def = (sizeRow || TITLE_ROWS.fontSize).default;
  const f = typeof fontSize === "number" && Number.isFinite(fontSize) && fontSize > 0 ? fontSize : def;
  return Math.round(f * canvasHeightOf(canvasHeight) / SIZE_PARTS);
}
function fontSizeOf(pixels, canvasHeight) {
  return Math.round(pixels * SIZE_PARTS / canvasHeightOf(canvasHeight) * 10000) / 10000;
}
// From a few pixels to a line as tall as the picture, within the sizes the table allows.
function titleSizeRange(canvasHeight, sizeRow) {
  const row = sizeRow || TITLE_ROWS.fontSize, h = canvasHeightOf(canvasHeight);
  return { min: Math.max(MIN_TITLE_PX, Math.ceil(row.min * h / SIZE_PARTS)), max: Math.min(Math.round(h), Math.floor(row.max * h / SIZE_PARTS)) };
}
// What a title's controls show for a title without the key, and the values they take: the
// size in pixels, the alignment words, the colour, and the position within a canvas's width
// or height of its centre (further out a title is lost from sight).
function titleControls(rows, canvas) {
  const width = canvasWidthOf(canvas && canvas.width), height = canvasHeightOf(canvas && canvas.height);
  const size = titleRow(rows, "fontSize"), align = titleRow(rows, "textAlign");
  const bounded = (row, reach) => ({
    min: Math.max(-reach, typeof row.min === "number" ? row.min : -Infinity),
    max: Math.min(reach, typeof row.max === "number" ? row.max : Infinity),
    default: row.default,
  });
  return {
    size: Object.assign(titleSizeRange(height, size), { default: titlePixels(undefined, height, size) }),
    align: { default: align.default, choices: align.choices.slice() },
    color: titleRow(rows, "color").default,
    positionX: bounded(titleRow(rows, "transform.positionX"), width),
    positionY: bounded(titleRow(rows, "transform.positionY"), height),
  };
}

const TEXT_KEYS = ["content", "fontFamily", "fontSize", "color", "textAlign", "transform.positionX", "transform.positionY"];

// A title with some of its text and style changed. Nothing is sent for no change or empty text.
function textEdit(ref, element, changes) {
  const params = Object.assign({}, element.params || {});
  let changed = false;
  for (const k of Object.keys(changes)) {
    if (!TEXT_KEYS.includes(k)) continue;
    if (params[k] !== changes[k]) { params[k] = changes[k]; changed = true; }
  }
  if (!changed) return { command: null };
  const content = typeof params.content === "string" ? params.content : "";
  if (!content.trim()) return { error: "A title needs some text." };
  delete params.content;
  return { command: { type: "batch", payload: { commands: [
    { type: "deleteElements", payload: { elements: [ref] } },
    { type: "addText", payload: { trackId: ref.trackId, startTime: element.startTime, duration: element.duration, content, style: params } },
  ] } } };
}

// The cuts of a track: neighbours in time order where one ends (within `slack` ticks) where the
// next begins.
function cutsOf(track, slack) {
  const els = (track.elements || []).slice().sort((a, b) => a.startTime - b.startTime);
  const out = [];
  for (let i = 1; i < els.length; i++) {
    const a = els[i - 1], b = els[i];
    if (Math.abs(a.startTime + a.duration - b.startTime) <= (slack || 0)) out.push({ left: a, right: b, time: b.startTime });
  }
  return out;
}

// A transition at the cut between `left` and `right`: the right clip and every clip after it on
// the track move earlier by the transition's length, so the two clips overlap by it and the
// picture goes from one into the other. The length is kept within half of either clip.
// The transition list of a clip with its "in" entry set to `type` for `ticks` (the form the
// renderer reads: seconds, direction, enabled); the clip's other entries are kept.
function withInTransition(el, type, ticks) {
  const kept = (Array.isArray(el.transitions) ? el.transitions : []).filter((t) => !(t && (t.direction || "in") === "in"));
  return kept.concat([{ type, duration: ticks / TICKS, direction: "in", enabled: true }]);
}

// `type` absent or "cross-dissolve" leaves the overlap to the automatic dissolve; any other row is
// recorded on the later clip, so the renderer draws that transition over the overlap.
function transitionAtCut(track, left, right, seconds, type) {
  const want = Math.round(seconds * TICKS);
  if (!(want > 0)) return { error: "A transition needs a length above 0 s." };
  const len = Math.min(want, Math.floor(left.duration / 2), Math.floor(right.duration / 2), right.startTime);
  if (!(len > 0)) return { error: "These clips are too short for a transition." };
  const updates = [];
  for (const e of track.elements || []) {
    if (e.startTime < right.startTime) continue;
    const u = { trackId: track.id, elementId: e.id, startTime: e.startTime - len };
    if (e.id === right.id && type && type !== "cross-dissolve") u.transitions = withInTransition(e, type, len);
    updates.push(u);
  }
  return { length: len, command: { type: "batch", payload: { commands: [{ type: "updateElements", payload: { updates } }] } } };
}

// The overlaps of a track (where a transition plays): the later clip and the overlap's span.
function overlapsOf(track) {
  const els = (track.elements || []).slice().sort((a, b) => a.startTime - b.startTime);
  const out = [];
  for (let i = 1; i < els.length; i++) {
    const a = els[i - 1], b = els[i], end = a.startTime + a.duration;
    if (b.startTime < end) out.push({ left: a, right: b, from: b.startTime, to: Math.min(end, b.startTime + b.duration) });
  }
  return out;
}

// A transition's length changed by its handle: the later clip and those after it move so that
// the overlap becomes `ticks` long (at least one frame, at most half of either clip).
function resizeOverlap(track, overlap, ticks, frame) {
  const end = overlap.left.startTime + overlap.left.duration;
  const len = Math.max(frame || 1, Math.min(Math.round(ticks), Math.floor(overlap.left.duration / 2), Math.floor(overlap.right.duration / 2)));
  const shift = (end - len) - overlap.right.startTime;
  if (!shift) return { length: len, command: null };
  // A recorded transition keeps the overlap's length.
  const recorded = (Array.isArray(overlap.right.transitions) ? overlap.right.transitions : [])
    .find((t) => t && (t.direction || "in") === "in");
  const updates = [];
  for (const e of track.elements || []) {
    if (e.startTime < overlap.right.startTime) continue;
    const u = { trackId: track.id, elementId: e.id, startTime: e.startTime + shift };
    if (e.id === overlap.right.id && recorded) u.transitions = withInTransition(e, recorded.type, len);
    updates.push(u);
  }
  return { length: len, command: { type: "updateElements", payload: { updates } } };
}

export { effectPath, channels, effectParamEdit, addEffect, textEdit, cutsOf, transitionAtCut, overlapsOf, resizeOverlap, TEXT_KEYS,
  TITLE_ROWS, titleRow, titlePixels, fontSizeOf, titleSizeRange, titleControls };
