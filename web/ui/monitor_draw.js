// The monitor paused: one request is in flight at a time and the newest playhead wins; the last
// good frame stays when one fails; a frame drawn smaller than the monitor (while playing) is
// asked for once more at full size; waiters are answered once the frame for the playhead is on
// the canvas. `m` is the monitor's shared state (made in frame_preview.js); this adds request, pump,
// refine, settle, drawTimed and showLevel to it.
import * as previewScale from "../lib/preview_scale.js";
import { drawFrame } from "./monitor_canvas.js";
import { userText } from "./user_text.js";

const SLOW_MS = 200;

function monitorDraw(m) {
  const { s, api, canvas, busyMark, scaleMark } = m;

  // Once playing stops and the last frame was drawn smaller than the monitor's full size, the
  // same frame is asked for once more at full size.
  function refine() {
    if (s.playing || s.next !== null || s.time === null) return false;
    const project = api.project();
    if (!project) return false;
    const full = m.outputSize(project, true);
    if (s.full && s.full.time === s.time && s.full.width === full.width && s.full.height === full.height) return false;
    if (s.width >= full.width && s.height >= full.height) { s.full = { time: s.time, width: full.width, height: full.height }; return false; }
    request(s.time, true);
    return true;
  }

  function settle() {
    if (!s.ready || s.done !== s.gen || s.busy || s.next !== null || s.ahead) return;
    const w = s.waiters; s.waiters = [];
    for (const f of w) f();
  }

  async function pump() {
    if (!s.ready || s.busy || s.next === null) return;
    // While playing, the frame the wall clock shows at this moment: never one the clock has
    // already passed while the last frame was being drawn.
    const t = s.playing && s.clock ? Math.max(s.next, m.clockTime()) : s.next;
    const gen = s.gen, full = s.nextFull || !s.playing; s.next = null; s.nextFull = false;
    const project = api.project();
    if (!project) return;
    s.busy = true;
    const slow = setTimeout(() => busyMark.classList.remove("hidden"), SLOW_MS);
    const size = m.outputSize(project, full);
    // Set before the answer: a full-size frame that fails is not asked for again and again.
    s.full = full ? { time: t, width: size.width, height: size.height } : null;
    try {
      await drawTimed(await m.renderFrame(t, project, size));
      if (s.playing) m.showPlayed(t);
    } catch (e) {
      m.setError("Preview: " + userText(e));
    }
    s.time = t;
    s.done = gen;
    clearTimeout(slow);
    busyMark.classList.add("hidden");
    s.busy = false;
    if (s.next !== null) pump(); else if (!refine()) settle();
  }

  // The page's side of a frame: from the answer's bytes to the picture on the canvas.
  async function drawTimed(bytes, level) {
    const t0 = performance.now();
    const size = await drawFrame(canvas, bytes);
    s.width = size.width; s.height = size.height;
    s.drawMs = performance.now() - t0;
    m.setError(null);
    showLevel(level || 0);
    if (m.firstFrame.ms === null) m.firstFrame.ms = performance.now() - m.firstFrame.asked;
  }

  // What the monitor says of the size of the frame on it.
  function showLevel(level) {
    s.drawnLevel = level;
    scaleMark.textContent = previewScale.label(level);
    scaleMark.classList.toggle("hidden", !level);
  }

  function request(t, full) {
    s.next = t;
    s.nextFull = !!full;
    s.gen++;
    pump();
  }

  Object.assign(m, { refine, settle, drawTimed, showLevel, request });
}

export { monitorDraw };
