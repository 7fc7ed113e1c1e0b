// The sound under the playhead. While the user scrubs, and during play, the page asks the back
// end for 1024-frame blocks (audio_preview_frame: the project, the time, the library's media
// map, block indices counting up) and plays them through Web Audio at 44.1 kHz in stereo, in the
// order of their indices, dropping blocks that come too late. The speaker toggle turns it off.
// Without an audio output the page keeps working and only records the blocks it received.
import * as T from "../lib/frame_sound_tools.js";
import * as mediaFacts from "../lib/media_facts.js";
import * as mediaList from "../lib/media_list.js";
import * as timelineMath from "../lib/timeline_math.js";
import * as dialogs from "./dialogs.js";
import { players } from "./players.js";
import { mountSceneSound } from "./scene_sound.js";

const LOOKAHEAD = 0.25;  // seconds of blocks asked for ahead of the play position
const KEEP = 400;        // received blocks remembered for inspection

function create(api) {
  const s = {
    enabled: true, playing: false, index: 0, ctx: null, ctxFailed: false, clock: T.createBlockClock(),
    received: [], error: "", errorListeners: [], play: null,
  };

  function audio() {
    if (s.ctx || s.ctxFailed) return s.ctx;
    try {
      const C = self.AudioContext || self.webkitAudioContext;
      s.ctx = C ? new C({ sampleRate: T.RATE }) : null;
    } catch (e) {
      s.ctx = null;
    }
    if (!s.ctx) s.ctxFailed = true;
    return s.ctx;
  }
  function now() { return s.ctx ? s.ctx.currentTime : performance.now() / 1000; }
  function setError(text) {
    s.error = text || "";
    for (const f of s.errorListeners) f(s.error);
  }

  function mediaPaths() {
    const entries = mediaList.ready() ? mediaList.entries() : [];
    return mediaFacts.mediaPaths(entries);
  }

  async function request(t) {
    const index = s.index++;
    const project = api.project();
    if (!project) return null;
    const answer = await api.invoke("audio_preview_frame", { args: {
      project, mediaPaths: mediaPaths(), mediaTimeTicks: Math.round(t), frameSamples: T.BLOCK_FRAMES, frameIndex: index } });
    const b = T.parseBlock(answer);
    let peak = 0;
    for (let i = 0; i < b.samples.length; i++) peak = Math.max(peak, Math.abs(b.samples[i]));
    s.received.push({ frameIndex: b.frameIndex, mediaTimeTicks: b.mediaTimeTicks, activeSources: b.activeSources,
      frames: b.frames, peak, head: Array.from(b.samples.subarray(0, 8)) });
    if (s.received.length > KEEP) s.received.splice(0, s.received.length - KEEP);
    return b;
  }

  function output(b, lead) {
    const ctx = audio();
    const at = s.clock.place(b.frameIndex, b.frames, T.RATE, now(), lead);
    if (at === null || !ctx || ctx.state === "closed") return;
    if (ctx.state === "suspended") ctx.resume().catch(() => {});
    const buffer = ctx.createBuffer(2, b.frames, T.RATE);
    const l = buffer.getChannelData(0), r = buffer.getChannelData(1);
    for (let i = 0; i < b.frames; i++) { l[i] = b.samples[2 * i]; r[i] = b.samples[2 * i + 1]; }
    const src = ctx.createBufferSource();
    src.buffer = buffer;
    src.connect(ctx.destination);
    src.start(Math.max(at, ctx.currentTime));
  }

  async function fetchAndPlay(t, lead) {
    try {
      const b = await request(t);
      if (b) { output(b, lead); setError(""); }
    } catch (e) {
      setError(String(e && e.message ? e.message : e));
    }
  }

  // A scrub: one block at the new playhead, played at once.
  let scrubBusy = false, scrubNext = null;
  async function scrub(t) {
    // While the monitor plays, the scene's own mix is the sound (a scene without any has none):
    // a scrub block per drawn frame would only stutter and take the back end's time.
    if (!s.enabled || s.playing || (players.sceneSound && players.sceneSound.playing())) return;
    if (players.framePreview && players.framePreview.playing()) return;
    if (scrubBusy) { scrubNext = t; return; }
    scrubBusy = true;
    audio();
    await fetchAndPlay(t, 0.01);
    scrubBusy = false;
    if (scrubNext !== null) { const n = scrubNext; scrubNext = null; scrub(n); }
  }

  // Play: the playhead moves with the clock, and blocks are asked for one after another ahead
  // of it; each plays one block after the previous.
  function start() {
    if (s.playing) return;
    s.playing = true;
    const t0 = api.playhead(), wall0 = performance.now();
    const first = s.index;
    audio();  // the clock the blocks are placed on must exist before the first is placed
    s.clock.begin(first, now() + 0.05);
    let k = 0, busy = false;
    const end = api.contentEnd ? api.contentEnd() : Infinity;
    s.play = { t0, wall0 };
    const step = async () => {
      if (!s.playing) return;
      const elapsed = (performance.now() - wall0) / 1000;
      const t = t0 + elapsed * T.TICKS;
      // On the starts of frames, as the monitor's play moves it.
      api.setPlayhead(timelineMath.playTime(t0, performance.now() - wall0, api.fps()));
      if (t >= end) { stop(); return; }
      // While the scene's own mix plays, the blocks (one element's sound) would double it.
      const mixed = players.sceneSound && players.sceneSound.playing();
      if (s.enabled && !mixed && !busy && k * T.BLOCK_FRAMES / T.RATE < elapsed + LOOKAHEAD) {
        busy = true;
        const time = T.blockTime(t0, k);
        s.index = first + k;  // the block's index is its place in the play
        k++;
        await fetchAndPlay(time, 0);
        busy = false;
      }
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
    for (const f of playListeners) f(true);
  }
  function stop() {
    if (!s.playing) return;
    s.playing = false;
    s.clock.end();
    for (const f of playListeners) f(false);
  }
  const playListeners = [];
  const enabledListeners = [];

  return {
    scrub, start, stop, toggle: () => (s.playing ? stop() : start()),
    playing: () => s.playing,
    enabled: () => s.enabled,
    setEnabled(on) {
      s.enabled = !!on;
      if (!on) setError("");
      for (const f of enabledListeners) f(s.enabled);
    },
    playClock: () => (s.playing ? s.play : null),
    onEnabled(f) { enabledListeners.push(f); },
    received: () => s.received.slice(),
    stats: () => Object.assign({ audioOutput: !!s.ctx }, s.clock.stats()),
    error: () => s.error,
    onError(f) { s.errorListeners.push(f); },
    onPlay(f) { playListeners.push(f); },
  };
}

// The toolbar's Play and speaker buttons, scrubbing on every playhead move.
function mount(api, toolbar) {
  // Play stops where the open scene's content ends.
  const p = create(Object.assign({}, api, { contentEnd: () => timelineMath.sceneEnd(api.scene()) }));
  const play = document.createElement("button");
  play.type = "button";
  play.id = "play";
  play.title = "Play from the playhead (Space)";
  dialogs.setGlyph(play, "play", "Play");
  const speaker = document.createElement("button");
  speaker.type = "button";
  speaker.id = "speaker";
  speaker.className = "toggle on";
  speaker.title = "Hear the timeline while scrubbing and playing";
  speaker.textContent = "Sound";
  const before = document.getElementById("timecode");
  toolbar.insertBefore(play, before);
  toolbar.insertBefore(speaker, before);
  play.addEventListener("click", () => p.toggle());
  speaker.addEventListener("click", () => { p.setEnabled(!p.enabled()); speaker.classList.toggle("on", p.enabled()); });
  p.onPlay((on) => { dialogs.setGlyph(play, on ? "pause" : "play", on ? "Pause" : "Play"); play.classList.toggle("on", on); });
  p.onError((text) => { if (text) api.status("Audio preview: " + text, true); });
  api.on("playhead", () => p.scrub(api.playhead()));
  players.audioPreview = p;
  if (mountSceneSound) mountSceneSound(api, p);
  return p;
}

export { create as createAudioPreview };
export { mount as mountAudioPreview };
