// The small pictures of the effect and transition browsers, planned: the one-scene projects the
// back end renders for a row, the time to render them at, and the key a rendered picture is
// kept under. An effect is shown on the selected clip's frame at the playhead where a clip is
// selected, else on the built-in sample picture; a transition halfway between two sample
// pictures. The page draws the samples and sends the frames; this file only decides.
const TICKS = 1000000;
// The size the pictures are rendered at: a 16:9 thumbnail a row can hold.
const SIZE = { width: 96, height: 54 };
const SAMPLE_ID = "preview-sample", SAMPLE_B_ID = "preview-sample-b";
const SAMPLE_SPAN = 2 * TICKS;
const VISUAL = ["video", "image", "text"];

function project(elements, canvasSize) {
  return {
    metadata: { id: "browser-preview", name: "Preview", duration: SAMPLE_SPAN },
    scenes: [{ id: "s", name: "Preview", tracks: { main: { type: "video", id: "m", name: "Main", elements }, overlay: [], audio: [] } }],
    currentSceneId: "s",
    settings: { canvasSize, background: { type: "color", color: "#000000" } },
  };
}
function sampleImage(id, mediaId, start, duration, extra) {
  return Object.assign({ type: "image", id, name: id, startTime: start, duration, mediaId, trimStart: 0, trimEnd: 0, params: {} }, extra || {});
}
function effectOf(entry, params) {
  const values = {};
  for (const p of (entry && entry.params) || []) values[p.name] = p.default;
  return { id: "fx", type: entry.id, enabled: true, params: Object.assign(values, params || {}) };
}
// The output size for a canvas: the thumbnail's width, the canvas's aspect (height within it).
function sizeFor(canvasSize) {
  const w = canvasSize && canvasSize.width > 0 ? canvasSize.width : 16, h = canvasSize && canvasSize.height > 0 ? canvasSize.height : 9;
  const k = Math.min(SIZE.width / w, SIZE.height / h);
  return { width: Math.max(1, Math.round(w * k)), height: Math.max(1, Math.round(h * k)) };
}

// What an effect is shown on: the selected clip's frame at the playhead (the clip as it sits in
// the project's canvas, its first frame when the playhead is outside it), or the sample.
// `found` is the selected element and its project, or null. The key names the frame exactly,
// so a picture is kept until the clip or the frame changes.
function effectSample(found, playhead, frameTicks) {
  const e = found && found.element;
  if (e && VISUAL.includes(e.type) && e.duration > 0 && (e.type === "text" || e.mediaId)) {
    const frame = Math.max(1, frameTicks || TICKS / 30);
    const local = Math.min(Math.max(0, playhead - e.startTime), e.duration - 1);
    const at = Math.round(Math.floor(local / frame) * frame);  // whole ticks, as the command reads them
    const canvasSize = (found.project && found.project.settings && found.project.settings.canvasSize) || { width: 1920, height: 1080 };
    const element = Object.assign({}, e, { startTime: 0, effects: [], transitions: [], animations: {} });
    const key = JSON.stringify([e.type, e.mediaId || null, e.trimStart || 0, e.speed || 1, e.params || {}, canvasSize, at]);
    return { key, element, time: at, canvasSize };
  }
  return { key: "sample", element: sampleImage("sample", SAMPLE_ID, 0, SAMPLE_SPAN), time: TICKS / 2, canvasSize: { width: 192, height: 108 } };
}

// The render_frame arguments of one effect row on a sample (without the media paths).
function effectFrame(entry, sample) {
  const element = Object.assign({}, sample.element, { effects: [effectOf(entry)] });
  return { mediaTimeTicks: sample.time, outputSize: sizeFor(sample.canvasSize), project: project([element], sample.canvasSize) };
}

// The render_frame arguments of one transition row: the second sample comes in over the first
// for half a second, seen at the middle of the overlap.
function transitionFrame(entry) {
  const half = TICKS / 2, canvasSize = { width: 192, height: 108 };
  const elements = [
    sampleImage("a", SAMPLE_ID, 0, 2 * half),
    sampleImage("b", SAMPLE_B_ID, half, 2 * half, { transitions: [{ type: entry.id, duration: half / TICKS, direction: "in", enabled: true }] }),
  ];
  return { mediaTimeTicks: half + half / 2, outputSize: sizeFor(canvasSize), project: project(elements, canvasSize) };
}

const keyOf = (kind, id, sampleKey) => kind + "\u0000" + id + "\u0000" + sampleKey;

export { SIZE, SAMPLE_ID, SAMPLE_B_ID, effectSample, effectFrame, transitionFrame, sizeFor, keyOf };
