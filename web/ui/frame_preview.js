// The picture at the playhead. The back end renders each frame on the GPU (render_frame: the
// project, the playhead, the media map and the size the monitor shows, device pixels) and
// answers raw bytes: width and height as little-endian 32-bit numbers, then the RGBA rows, which
// go onto the canvas as they are. Paused, one request is in flight at a time and the newest
// playhead wins; the last good frame stays when one fails. Play runs on the wall clock at the
// project's frame rate, asks for frames ahead, drops those it cannot keep up with, and moves the
// playhead with the picture. While playing, frames that fall behind are asked for at half or a
// quarter of the monitor's size (lib/preview_scale.js), and the monitor says so; paused, it
// draws at its full size.
// The page never shows a project's html/css markup itself: only rendered frames.
// This file builds the monitor and holds its state; the asking is in monitor_frames.js, the
// paused drawing in monitor_draw.js, the play in monitor_play.js, the canvas in
// monitor_canvas.js and the fields that add a file in monitor_add.js.
import * as mediaList from "../lib/media_list.js";
import * as previewScale from "../lib/preview_scale.js";
import * as timelineMath from "../lib/timeline_math.js";
import * as dialogs from "./dialogs.js";
import { addForm, el } from "./monitor_add.js";
import { outputSize } from "./monitor_canvas.js";
import { monitorDraw } from "./monitor_draw.js";
import { frameRequests } from "./monitor_frames.js";
import { monitorPaths } from "./monitor_paths.js";
import { monitorPlay } from "./monitor_play.js";
import { players } from "./players.js";

const TICKS = 1000000;

// mm:ss.ff at the frame rate.
function timeText(t, fps) {
  const rate = fps && fps.numerator > 0 && fps.denominator > 0 ? fps.numerator / fps.denominator : 30;
  const seconds = Math.max(0, t) / TICKS;
  const whole = Math.floor(seconds);
  const frame = Math.min(Math.floor((seconds - whole) * rate + 1e-6), Math.max(0, Math.ceil(rate) - 1));
  const two = (n) => String(n).padStart(2, "0");
  return two(Math.floor(whole / 60)) + ":" + two(whole % 60) + "." + two(frame);
}

// The end of the scene as the monitor plays it: at least 10 s.
const sceneEnd = (scene) => timelineMath.sceneEnd(scene, 10 * TICKS);

// gen counts requests; done is the last one answered, so a waiter never takes a frame drawn
// before the newest edit for the current one.
// clock: while playing, where and when the play started; played: the frames drawn since.
function monitorState() {
  return { ready: false, initError: null, time: null, width: 0, height: 0, error: null, busy: false, next: null,
    gen: 0, done: 0, waiters: [], playing: false, nextFull: false, full: null, drawMs: null, clock: null,
    // While playing: frames asked for and not yet drawn or dropped, the newest time asked for,
    // how long frames take from asking to the canvas (ms), and the chain that draws them in turn.
    shown: false, ahead: 0, asked: null, lead: 0, order: Promise.resolve(), follow: null, hooked: false,
    played: { frames: 0, since: 0, until: 0 },
    // The size while playing (lib/preview_scale.js), the level of the frame on the canvas, and
    // the time of the last frame drawn in this play.
    scale: previewScale.start(0), drawnLevel: 0, playedAt: null };
}

// The monitor's parts: the stage with its canvas and marks, and the controls under it.
function monitorView() {
  const canvas = el("canvas", { id: "frame-preview-canvas", width: 320, height: 180 });
  const note = el("div", { id: "preview-note", className: "preview-note" }, "Preparing the preview\u2026");
  const busyMark = el("span", { id: "preview-busy", className: "preview-busy hidden" }, "Rendering\u2026");
  const scaleMark = el("span", { id: "preview-scale", className: "preview-scale hidden" });
  const stage = el("div", { className: "preview-stage" });
  stage.append(canvas, note, busyMark, scaleMark);
  const slider = el("input", { id: "preview-slider", type: "range", min: 0, max: 10 * TICKS, step: 1, value: 0 });
  const readout = el("span", { id: "preview-time", className: "timecode" }, "00:00.00");
  const play = el("button", { id: "preview-play", type: "button", title: "Play or pause (Space)" });
  dialogs.setGlyph(play, "play");
  const controls = el("div", { className: "preview-controls" });
  controls.append(play, slider, readout);
  const error = el("div", { id: "frame-preview-error", className: "frame-preview-error", role: "status" });
  return { canvas, note, busyMark, scaleMark, stage, slider, readout, play, controls, error };
}

function mount(api, host) {
  const s = monitorState();
  const v = monitorView();
  const { canvas, note, slider, readout, play, error } = v;
  const paths = monitorPaths(api);
  function setError(text) {
    s.error = text || null;
    error.textContent = text || "";
  }
  host.append(el("div", { className: "pane-title" }, "Preview"), v.stage, v.controls, error, addForm(api, paths.keepPath, setError));

  // From asking for the renderer to the first frame on the canvas (ms), for the benchmarks.
  const firstFrame = { asked: performance.now(), ms: null };
  const m = { s, api, canvas, busyMark: v.busyMark, scaleMark: v.scaleMark, play, firstFrame, setError, sceneEnd,
    renderFrame: frameRequests(api, paths.mediaPaths), outputSize: (project, full) => outputSize(canvas, project, full) };
  monitorDraw(m);
  monitorPlay(m);

  function sync() {
    const t = api.playhead();
    const end = sceneEnd(api.scene());
    slider.max = String(end);
    if (document.activeElement !== slider) slider.value = String(t);
    readout.textContent = timeText(t, api.fps());
    if (s.shown) return;
    if (m.following()) m.playAhead(); else m.request(t);
  }

  slider.addEventListener("input", () => api.setPlayhead(Math.round(Number(slider.value))));
  play.addEventListener("click", m.toggle);
  api.on("playhead", sync);
  api.on("project", sync);

  api.invoke("render_init", {}).then(() => {
    s.ready = true;
    note.remove();
    sync();
  }).catch((e) => {
    s.initError = String(e && e.message ? e.message : e);
    note.textContent = "The preview is not available: " + s.initError;
  });

  const preview = {
    toggle: m.toggle, start: m.start, stop: m.stop, mediaPaths: paths.mediaPaths, refresh: () => sync(), playing: () => s.playing,
    // played: the frames drawn during the last play and the time they took (frames per second
    // is frames * 1000 / ms).
    state: () => ({ ready: s.ready, initError: s.initError, time: s.time, width: s.width, height: s.height, error: s.error,
      playing: s.playing, busy: s.busy, drawMs: s.drawMs,
      // The fraction of the monitor's size the frame on it was drawn at (0 full, 1 half, 2 a
      // quarter), and the one the play asks at now.
      scale: s.drawnLevel, playScale: s.scale.level, firstFrameMs: firstFrame.ms,
      played: { frames: s.played.frames, ms: s.played.until - s.played.since } }),
    // Resolves once the frame for the current playhead has been drawn (or has failed).
    drawn: () => new Promise((resolve) => { s.waiters.push(resolve); m.settle(); }),
  };
  players.framePreview = preview;
  // The preview drew before the paths were known (a project reopened at start).
  mediaList.onChange(() => { if (preview.refresh) preview.refresh(); });
  return preview;
}

export { timeText as previewTimeText };
export { mount as mountFramePreview };
