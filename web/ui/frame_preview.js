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
import * as mediaFacts from "../lib/media_facts.js";
import * as mediaList from "../lib/media_list.js";
import * as numberLimits from "../lib/number_limits.js";
import * as previewScale from "../lib/preview_scale.js";
import * as timelineMath from "../lib/timeline_math.js";
import * as dialogs from "./dialogs.js";
import { players } from "./players.js";
import { userText } from "./user_text.js";

const TICKS = 1000000;
const SLOW_MS = 200;
const PLAY_DEPTH = 2;
const MAX_LEAD_MS = 250;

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

function el(tag, props, text) {
  const n = document.createElement(tag);
  Object.assign(n, props || {});
  if (text !== undefined) n.textContent = text;
  return n;
}

function mount(api, host) {
  // gen counts requests; done is the last one answered, so a waiter never takes a frame drawn
  // before the newest edit for the current one.
  // clock: while playing, where and when the play started; played: the frames drawn since.
  const s = { ready: false, initError: null, time: null, width: 0, height: 0, error: null, busy: false, next: null,
    gen: 0, done: 0, waiters: [], playing: false, nextFull: false, full: null, drawMs: null, clock: null,
    // While playing: frames asked for and not yet drawn or dropped, the newest time asked for,
    // how long frames take from asking to the canvas (ms), and the chain that draws them in turn.
    shown: false, ahead: 0, asked: null, lead: 0, order: Promise.resolve(), follow: null, hooked: false,
    played: { frames: 0, since: 0, until: 0 },
    // The size while playing (lib/preview_scale.js), the level of the frame on the canvas, and
    // the time of the last frame drawn in this play.
    scale: previewScale.start(0), drawnLevel: 0, playedAt: null };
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
  // A picture or a video from a local file, so that there is something to preview.
  // The page checks what is typed and says why it refuses it (the web view's own check of a
  // number field would refuse silently).
  const form = el("form", { id: "preview-add", className: "preview-add", noValidate: true });
  const path = el("input", { id: "preview-path", placeholder: "/path/to/picture-or-video", autocomplete: "off" });
  const kind = el("select", { id: "preview-kind" });
  kind.append(el("option", { value: "image" }, "Image"), el("option", { value: "video" }, "Video"));
  const lengths = numberLimits.LIMITS.clipSeconds;
  const seconds = el("input", { id: "preview-seconds", type: "number", min: String(lengths.min), max: String(lengths.max), step: "0.1", value: "5",
    title: "Duration in seconds" });
  const add = el("button", { id: "preview-add-btn", type: "submit" }, "Add");
  form.append(path, kind, seconds, add);
  path.addEventListener("input", () => {
    const known = mediaFacts.kindOf(path.value.trim(), "");
    if (known === "video" || known === "image") kind.value = known;
  });
  host.append(el("div", { className: "pane-title" }, "Preview"), stage, controls, error, form);

  // The project's text, written again only when the project changes, not for every frame. It is
  // sent once under a revision of this page's making; the back end keeps what it read under it,
  // so later frames of the same project send the revision alone. Should the back end not hold
  // it (dropped, or a new back end), the frame is asked for once more with the text.
  const sent = { project: null, text: "", revision: "", held: false, count: 0, page: "" };
  function projectArgs(project) {
    if (project !== sent.project) {
      if (!sent.page) sent.page = api.uuid();
      sent.project = project;
      sent.text = JSON.stringify(project);
      sent.revision = sent.page + ":" + (++sent.count);
      sent.held = false;
    }
    return { revision: sent.revision, json: ',"projectRevision":' + JSON.stringify(sent.revision) +
      (sent.held ? "" : ',"project":' + sent.text) };
  }
  const UNKNOWN_REVISION = "unknown project revision";

  // The monitor's size, the canvas's aspect kept, never above the canvas: in device pixels when
  // `full`, else in the page's own pixels (while playing, a frame in time beats a sharp one).
  function outputSize(project, full) {
    const size = project && project.settings && project.settings.canvasSize;
    const cw = size && size.width > 0 ? size.width : 1920, ch = size && size.height > 0 ? size.height : 1080;
    const dpr = full ? self.devicePixelRatio || 1 : 1;
    const bw = (canvas.clientWidth || canvas.width) * dpr, bh = (canvas.clientHeight || canvas.height) * dpr;
    const k = Math.min(1, bw / cw, bh / ch);
    return { width: Math.max(1, Math.round(cw * k)), height: Math.max(1, Math.round(ch * k)) };
  }

  async function renderFrame(t, project, size) {
    const bridge = self.__VORNELO__;
    const ask = () => {
      const p = projectArgs(project);
      // The picture the export writes for the frame under the playhead.
      const at = timelineMath.exportFrameTime(Math.round(t), api.fps());
      const body = '{"args":{"mediaTimeTicks":' + at + ',"outputSize":' + JSON.stringify(size) +
        ',"mediaPaths":' + JSON.stringify(mediaPaths()) + p.json + "}}";
      const answer = bridge && bridge.invokeRaw ? bridge.invokeRaw("render_frame", body)
        : api.invoke("render_frame", JSON.parse(body));
      return answer.then((bytes) => {
        if (sent.revision === p.revision) sent.held = true;
        return bytes;
      });
    };
    try {
      return await ask();
    } catch (e) {
      const text = String(e && e.message ? e.message : e);
      if (!text.startsWith(UNKNOWN_REVISION)) throw e;
      sent.held = false;
      return ask();
    }
  }

  // Files added by path from the fields under the monitor are kept per project in the page's
  // storage, so a reopened project shows them again; the media library's own paths come first.
  // Read from storage once: the paths are asked for on every frame.
  const PATHS_KEY = "vornelo.monitorPaths";
  const kept = (() => {
    try { const v = JSON.parse(localStorage.getItem(PATHS_KEY) || "{}"); return v && typeof v === "object" ? v : {}; } catch (e) { return {}; }
  })();
  function projectKey() { const p = api.project(); return (p && p.metadata && p.metadata.id) || ""; }
  function keepPath(mediaId, file) {
    const key = projectKey();
    kept[key] = Object.assign({}, kept[key], { [mediaId]: file });
    try { localStorage.setItem(PATHS_KEY, JSON.stringify(kept)); } catch (e) { /* storage off: the path lasts this session */ }
  }
  function mediaPaths() {
    const library = mediaList.ready() ? mediaFacts.mediaPaths(mediaList.entries()) : {};
    return Object.assign({}, kept[projectKey()] || {}, library);
  }

  function setError(text) {
    s.error = text || null;
    error.textContent = text || "";
  }

  // The frame's bytes onto the canvas (device pixels), aspect kept: put as they are when they
  // fit the canvas pixel for pixel, else scaled once from a bitmap of them.
  async function draw(buffer) {
    if (!(buffer instanceof ArrayBuffer) || buffer.byteLength < 8) throw new Error("The frame answer has the wrong size.");
    const view = new DataView(buffer);
    const w = view.getUint32(0, true), h = view.getUint32(4, true);
    if (buffer.byteLength !== 8 + w * h * 4 || !w || !h) throw new Error("The frame answer has the wrong size.");
    const image = new ImageData(new Uint8ClampedArray(buffer, 8, w * h * 4), w, h);
    const dpr = self.devicePixelRatio || 1;
    const cw = Math.max(1, Math.round((canvas.clientWidth || canvas.width) * dpr));
    const ch = Math.max(1, Math.round((canvas.clientHeight || canvas.height) * dpr));
    const k = Math.min(cw / w, ch / h);
    const exact = Math.abs(k - 1) < 1e-6 || (w <= cw && h <= ch && (w === cw || h === ch));
    const bitmap = exact ? null : await createImageBitmap(image);
    if (canvas.width !== cw) canvas.width = cw;
    if (canvas.height !== ch) canvas.height = ch;
    const ctx = canvas.getContext("2d");
    ctx.fillStyle = "#000";
    ctx.fillRect(0, 0, cw, ch);
    if (exact) {
      ctx.putImageData(image, Math.floor((cw - w) / 2), Math.floor((ch - h) / 2));
    } else {
      const dw = w * k, dh = h * k;
      ctx.imageSmoothingEnabled = true;
      ctx.drawImage(bitmap, (cw - dw) / 2, (ch - dh) / 2, dw, dh);
      bitmap.close();
    }
    s.width = w; s.height = h;
  }

  // Once playing stops and the last frame was drawn smaller than the monitor's full size, the
  // same frame is asked for once more at full size.
  function refine() {
    if (s.playing || s.next !== null || s.time === null) return false;
    const project = api.project();
    if (!project) return false;
    const full = outputSize(project, true);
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
    const t = s.playing && s.clock ? Math.max(s.next, clockTime()) : s.next;
    const gen = s.gen, full = s.nextFull || !s.playing; s.next = null; s.nextFull = false;
    const project = api.project();
    if (!project) return;
    s.busy = true;
    const slow = setTimeout(() => busyMark.classList.remove("hidden"), SLOW_MS);
    const size = outputSize(project, full);
    // Set before the answer: a full-size frame that fails is not asked for again and again.
    s.full = full ? { time: t, width: size.width, height: size.height } : null;
    try {
      await drawTimed(await renderFrame(t, project, size));
      if (s.playing) showPlayed(t);
    } catch (e) {
      setError("Preview: " + userText(e));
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
    await draw(bytes);
    s.drawMs = performance.now() - t0;
    setError(null);
    showLevel(level || 0);
    if (firstFrame.ms === null) firstFrame.ms = performance.now() - firstFrame.asked;
  }

  // What the monitor says of the size of the frame on it.
  function showLevel(level) {
    s.drawnLevel = level;
    scaleMark.textContent = previewScale.label(level);
    scaleMark.classList.toggle("hidden", !level);
  }

  // A frame drawn while playing: how many of the project's frames the play left out before it
  // moves the size the next ones are asked at.
  function judgePlayed(t, took) {
    const rate = timelineMath.fpsValue(api.fps());
    const skipped = s.playedAt === null ? 0 : Math.max(0, Math.round((t - s.playedAt) * rate / TICKS) - 1);
    s.playedAt = t;
    s.scale = previewScale.next(s.scale, skipped, took, 1000 / rate);
  }

  // A frame drawn while playing: the playhead and the readouts move with it, in the same step,
  // so that the web view paints the window once per frame shown rather than once for the clock
  // and again for the picture; and the playhead is where the picture is.
  function showPlayed(t) {
    s.played.frames++; s.played.until = performance.now();
    s.shown = true;
    try { api.setPlayhead(t); } finally { s.shown = false; }
  }

  // While playing, up to PLAY_DEPTH frames are asked for at once: the back end renders the next
  // while the page receives and draws the last. They are drawn in the order asked, each only if
  // the play is still on and no later frame is on the canvas.
  // Each is the frame the clock will show when it reaches the canvas, by how long the last
  // frames took from asking to drawing, so the picture keeps time with the sound.
  function playAhead() {
    while (s.ready && running() && s.ahead + (s.busy ? 1 : 0) < PLAY_DEPTH) {
      let t = clockTime(s.lead);
      const askedAt = performance.now();
      if (s.asked !== null && t <= s.asked) {
        // The clock has not reached the next frame: it is asked for now all the same if the
        // clock gets there within a frame, rather than at the page's next paint.
        const M = timelineMath, next = Math.min(runningClock().end, M.stepFrames(s.asked, 1, api.fps()));
        if (next <= s.asked || next > clockTime(s.lead + 1000 / M.fpsValue(api.fps()))) return;
        t = next;
      }
      if (s.time !== null && t === s.time) return;
      const project = api.project();
      if (!project) return;
      s.asked = t;
      s.ahead++;
      const level = s.scale.level;
      const answer = renderFrame(t, project, previewScale.sizeAt(outputSize(project, false), level));
      s.order = s.order.then(() => answer).then(async (bytes) => {
        if (!running() || (s.time !== null && t < s.time)) return;
        await drawTimed(bytes, level);
        s.time = t;
        const spent = performance.now() - askedAt, took = Math.min(MAX_LEAD_MS, spent);
        s.lead = s.lead ? s.lead + (took - s.lead) / 4 : took;
        judgePlayed(t, spent);
        if (s.playing) showPlayed(t);
      }).catch((e) => {
        if (running()) setError("Preview: " + userText(e));
      }).then(() => {
        s.ahead--;
        if (running()) playAhead();
        else if (!s.ahead && !s.busy && !refine()) settle();
      });
    }
  }

  function request(t, full) {
    s.next = t;
    s.nextFull = !!full;
    s.gen++;
    pump();
  }

  function sync() {
    const t = api.playhead();
    const end = sceneEnd(api.scene());
    slider.max = String(end);
    if (document.activeElement !== slider) slider.value = String(t);
    readout.textContent = timeText(t, api.fps());
    if (s.shown) return;
    if (following()) playAhead(); else request(t);
  }

  // While the toolbar's play moves the playhead on its own clock, the monitor asks for frames
  // ahead on that clock as its own play does, rather than one at a time behind the playhead.
  // When that play stops, the frame at the playhead where it stopped is asked for: the last one
  // drawn may be one asked for ahead of it, and those still on their way are dropped.
  function following() {
    const ear = players.audioPreview, clock = !s.playing && ear && ear.playing() && ear.playClock ? ear.playClock() : null;
    if (!clock) { s.follow = null; return false; }
    if (!s.hooked && ear.onPlay) {
      s.hooked = true;
      ear.onPlay((on) => { if (!on && !s.playing) { s.follow = null; request(api.playhead()); } });
    }
    if (!s.follow || s.follow.t0 !== clock.t0 || s.follow.wall0 !== clock.wall0) {
      s.follow = { t0: clock.t0, wall0: clock.wall0, end: sceneEnd(api.scene()) };
      s.asked = null;
      beginScale();
    }
    return true;
  }
  function running() { return s.playing || following(); }

  // A play starts at the size the last one ended at.
  function beginScale() {
    s.scale = previewScale.start(s.scale.level);
    s.playedAt = null;
  }

  function runningClock() { return s.playing ? s.clock : s.follow; }
  // The playhead the wall clock gives while playing, on the starts of frames (a pause there
  // leaves it where an insert or a split meets the frame, not a tick before it).
  function clockTime(ahead) {
    const c = runningClock();
    return Math.min(c.end, timelineMath.playTime(c.t0, performance.now() + (ahead || 0) - c.wall0, api.fps()));
  }

  // Play: the clock runs on wall-clock time, snapped to frames; only the frames it reaches are
  // asked for, so those the renderer cannot keep up with are dropped.
  function start() {
    if (s.playing) return;
    const end = sceneEnd(api.scene());
    let t0 = api.playhead();
    if (t0 >= end) t0 = 0;
    const wall0 = performance.now();
    s.clock = { t0, wall0, end };
    s.asked = null;
    beginScale();
    s.played = { frames: 0, since: wall0, until: wall0 };
    s.playing = true;
    dialogs.setGlyph(play, "pause");
    play.classList.add("on");
    const step = () => {
      if (!s.playing) return;
      const t = clockTime();
      if (t >= end) { if (t !== api.playhead()) api.setPlayhead(t); stop(); return; }
      playAhead();
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
    // The scene's sound starts from the same place on the same clock.
    const sound = players.sceneSound, ear = players.audioPreview;
    if (sound && (!ear || ear.enabled())) sound.start(t0, wall0, () => s.playing && (!ear || ear.enabled()));
  }
  function stop() {
    if (s.playing && players.sceneSound) players.sceneSound.stop();
    s.playing = false;
    s.clock = null;
    dialogs.setGlyph(play, "play");
    play.classList.remove("on");
    // Paused, the frame is drawn at the monitor's full size: the reduced one is no longer
    // what the monitor is playing at.
    showLevel(0);
    if (!s.busy && !s.ahead) refine();
  }
  function toggle() { if (s.playing) stop(); else start(); }

  slider.addEventListener("input", () => api.setPlayhead(Math.round(Number(slider.value))));
  play.addEventListener("click", toggle);
  form.addEventListener("submit", async (ev) => {
    ev.preventDefault();
    const file = path.value.trim();
    if (!file) { setError("Type the path of a picture or a video file."); return; }
    const length = numberLimits.check("Duration", seconds.value, lengths);
    if (length.error) { setError(length.error); seconds.classList.add("invalid"); return; }
    seconds.classList.remove("invalid");
    const secs = length.value;
    // The file is read before anything is added: a path to nothing would be a black picture.
    // Its streams decide what it is: a video typed with "Image" left selected would otherwise
    // become a picture that cannot be drawn.
    let report = "";
    add.disabled = true;
    try {
      const r = await api.invoke("execute_ffmpeg", { payload: { command: "ffmpeg -hide_banner -i " + mediaFacts.commandWord(file) } });
      report = r.stderr || "";
    } catch (e) {
      report = String(e && e.message ? e.message : e);
    } finally {
      add.disabled = false;
    }
    const refused = mediaFacts.pathRefusal(file, report);
    if (refused) { setError(refused); path.classList.add("invalid"); return; }
    path.classList.remove("invalid");
    const streams = mediaFacts.streamKind(report);
    const known = streams || mediaFacts.kindOf(file, "");
    if (known === "video" || known === "image") kind.value = known;
    const mediaId = api.uuid();
    keepPath(mediaId, file);
    api.apply({ type: "insertElement", payload: {
      element: { type: kind.value, startTime: Math.max(0, Math.round(api.playhead())), duration: Math.round(secs * TICKS), mediaId,
        name: file.split("/").pop() || file },
      placement: { mode: "auto", track_type: "video" },
    } });
    setError(null);
  });
  api.on("playhead", sync);
  api.on("project", sync);

  // From asking for the renderer to the first frame on the canvas (ms), for the benchmarks.
  const firstFrame = { asked: performance.now(), ms: null };
  api.invoke("render_init", {}).then(() => {
    s.ready = true;
    note.remove();
    sync();
  }).catch((e) => {
    s.initError = String(e && e.message ? e.message : e);
    note.textContent = "The preview is not available: " + s.initError;
  });

  const preview = {
    toggle, start, stop, mediaPaths, refresh: () => sync(), playing: () => s.playing,
    // played: the frames drawn during the last play and the time they took (frames per second
    // is frames * 1000 / ms).
    state: () => ({ ready: s.ready, initError: s.initError, time: s.time, width: s.width, height: s.height, error: s.error,
      playing: s.playing, busy: s.busy, drawMs: s.drawMs,
      // The fraction of the monitor's size the frame on it was drawn at (0 full, 1 half, 2 a
      // quarter), and the one the play asks at now.
      scale: s.drawnLevel, playScale: s.scale.level, firstFrameMs: firstFrame.ms,
      played: { frames: s.played.frames, ms: s.played.until - s.played.since } }),
    // Resolves once the frame for the current playhead has been drawn (or has failed).
    drawn: () => new Promise((resolve) => { s.waiters.push(resolve); settle(); }),
  };
  players.framePreview = preview;
  // The preview drew before the paths were known (a project reopened at start).
  mediaList.onChange(() => { if (preview.refresh) preview.refresh(); });
  return preview;
}

export { timeText as previewTimeText };
export { mount as mountFramePreview };
