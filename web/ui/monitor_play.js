// The monitor playing. Play runs on the wall clock at the project's frame rate, asks for frames
// ahead, drops those it cannot keep up with, and moves the playhead with the picture. While
// playing, frames that fall behind are asked for at half or a quarter of the monitor's size
// (lib/preview_scale.js). While the toolbar's play moves the playhead, the monitor follows its
// clock the same way. `m` is the monitor's shared state (made in frame_preview.js); this adds
// playAhead, following, clockTime, showPlayed, start, stop and toggle to it.
import * as previewScale from "../lib/preview_scale.js";
import * as timelineMath from "../lib/timeline_math.js";
import * as dialogs from "./dialogs.js";
import { players } from "./players.js";
import { userText } from "./user_text.js";

const TICKS = 1000000;
const PLAY_DEPTH = 2;
const MAX_LEAD_MS = 250;

function monitorPlay(m) {
  const { s, api, play } = m;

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

  // The frame a play asks for next, or null when none is due: the one the clock will show when
  // it reaches the canvas, by how long the last frames took from asking to drawing, so the
  // picture keeps time with the sound. When the clock has not reached the next frame, it is
  // asked for now all the same if the clock gets there within a frame, rather than at the
  // page's next paint.
  function nextAsk() {
    let t = clockTime(s.lead);
    if (s.asked !== null && t <= s.asked) {
      const M = timelineMath, next = Math.min(runningClock().end, M.stepFrames(s.asked, 1, api.fps()));
      if (next <= s.asked || next > clockTime(s.lead + 1000 / M.fpsValue(api.fps()))) return null;
      t = next;
    }
    if (s.time !== null && t === s.time) return null;
    return t;
  }

  // While playing, up to PLAY_DEPTH frames are asked for at once: the back end renders the next
  // while the page receives and draws the last. They are drawn in the order asked, each only if
  // the play is still on and no later frame is on the canvas.
  function playAhead() {
    while (s.ready && running() && s.ahead + (s.busy ? 1 : 0) < PLAY_DEPTH) {
      const t = nextAsk();
      if (t === null) return;
      const askedAt = performance.now();
      const project = api.project();
      if (!project) return;
      s.asked = t;
      s.ahead++;
      const level = s.scale.level;
      const answer = m.renderFrame(t, project, previewScale.sizeAt(m.outputSize(project, false), level));
      s.order = s.order.then(() => answer).then(async (bytes) => {
        if (!running() || (s.time !== null && t < s.time)) return;
        await m.drawTimed(bytes, level);
        s.time = t;
        const spent = performance.now() - askedAt, took = Math.min(MAX_LEAD_MS, spent);
        s.lead = s.lead ? s.lead + (took - s.lead) / 4 : took;
        judgePlayed(t, spent);
        if (s.playing) showPlayed(t);
      }).catch((e) => {
        if (running()) m.setError("Preview: " + userText(e));
      }).then(() => {
        s.ahead--;
        if (running()) playAhead();
        else if (!s.ahead && !s.busy && !m.refine()) m.settle();
      });
    }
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
      ear.onPlay((on) => { if (!on && !s.playing) { s.follow = null; m.request(api.playhead()); } });
    }
    if (!s.follow || s.follow.t0 !== clock.t0 || s.follow.wall0 !== clock.wall0) {
      s.follow = { t0: clock.t0, wall0: clock.wall0, end: m.sceneEnd(api.scene()) };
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
    const end = m.sceneEnd(api.scene());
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
    m.showLevel(0);
    if (!s.busy && !s.ahead) m.refine();
  }
  function toggle() { if (s.playing) stop(); else start(); }

  Object.assign(m, { playAhead, following, clockTime, showPlayed, start, stop, toggle });
}

export { monitorPlay };
