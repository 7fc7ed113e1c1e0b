// The scene's own sound during Play, mixed by the back end in blocks of a few seconds
// (mix_scene_audio with "blockTicks"): each answer names every block's key and brings the next
// block whose key the page has not got, the one under the playhead first. The page keeps the
// decoded blocks by key and places each on the audio clock where the picture's play clock puts
// it, so after an edit only the blocks it touched are mixed again, and the one at the playhead
// sounds as soon as it is back, not when the whole scene is. A block being mixed again plays
// its earlier sound until then. The speaker toggle of the audio preview silences it. The blocks'
// places on the audio clock are in scene_sound_blocks.js.
import * as mediaFacts from "../lib/media_facts.js";
import * as mediaList from "../lib/media_list.js";
import { players } from "./players.js";
import { BLOCK_TICKS, sceneSoundBlocks } from "./scene_sound_blocks.js";
import { heardAt } from "./scene_sound_clock.js";

const TICKS = 1000000;
const SETTLE_MS = 150;  // quiet time after an edit before the blocks are asked for again

function create(api) {
  const s = { ctx: null, slots: [], buffers: new Map(), sources: new Map(), running: null, play: null, token: null,
    error: "", mixes: 0, answers: 0, startedAt: null };
  const { pictureAt, position, place, layout, stopAll, aheadReady } = sceneSoundBlocks(s, api);

  function audio() {
    if (s.ctx) return s.ctx;
    try {
      const C = self.AudioContext || self.webkitAudioContext;
      s.ctx = C ? new C({ sampleRate: 48000 }) : null;
    } catch (e) {
      s.ctx = null;
    }
    return s.ctx;
  }

  function request() {
    const project = api.project();
    if (!project) return null;
    const sc = api.scene();
    const mediaPaths = players.framePreview && players.framePreview.mediaPaths ? players.framePreview.mediaPaths()
      : mediaList.ready() ? mediaFacts.mediaPaths(mediaList.entries()) : {};
    const args = { project, mediaPaths };
    if (sc && sc.id) args.sceneId = sc.id;
    return { args, key: JSON.stringify([sc && sc.id, sc && sc.tracks, project.settings, mediaPaths]) };
  }

  // Asks for the blocks not at hand one after another until none is left (`ahead`: while
  // stopped, only until the ones at the playhead are); a newer edit starts a run of its own and
  // this one stops at its next answer.
  function refresh(ahead) {
    const r = request();
    if (!r) return Promise.resolve();
    if (s.running && s.running.key === r.key) {
      if (!ahead) s.running.all = true;
      return s.running.promise;
    }
    const run = { key: r.key, all: !ahead };
    s.running = run;
    run.promise = (async () => {
      try {
        for (;;) {
          if (!run.all && !s.play && aheadReady()) break;
          const args = Object.assign({}, r.args, { blockTicks: BLOCK_TICKS,
            startTicks: Math.max(0, Math.round(position())), knownKeys: [...s.buffers.keys()] });
          const made = await api.invoke("mix_scene_audio", { args });
          s.answers++;
          const bytes = made.path ? await api.invoke("take_scene_audio", { path: made.path }) : null;
          if (s.running !== run) return;
          layout(made.blocks);
          if (!bytes) break;
          s.mixes++;
          const ctx = audio();
          if (!ctx) break;  // no sound output: nothing would play them
          const buffer = await ctx.decodeAudioData(bytes);
          const key = made.blocks[made.blockIndex].key;
          s.buffers.set(key, buffer);
          if (s.running !== run) return;
          s.slots.forEach((slot, i) => {
            if (slot.key !== key) return;
            slot.buffer = buffer;
            slot.fresh = true;
            place(i);
          });
        }
        // The blocks of earlier edits that no block has any more.
        const used = new Set(s.slots.map((x) => x.key));
        for (const k of [...s.buffers.keys()]) if (!used.has(k)) s.buffers.delete(k);
        s.error = "";
      } catch (e) {
        s.error = String(e && e.message ? e.message : e);
        if (api.status) api.status("Sound: " + s.error, true);
      } finally {
        if (s.running === run) s.running = null;
      }
    })();
    return run.promise;
  }

  // After an edit (or with the sound switched on): the blocks that changed are mixed again,
  // and while stopped the ones at the playhead are mixed ahead, so that Play sounds at once.
  let settle = null;
  function changed(soundOn) {
    clearTimeout(settle);
    settle = setTimeout(() => {
      if (s.play || s.slots.length || soundOn) refresh(!s.play);
    }, SETTLE_MS);
  }

  // Play began at scene tick t0 when the page clock read wall0 (performance.now()).
  async function start(t0, wall0, enabled) {
    stopAll();
    s.play = { t0, wall0, enabled };
    s.startedAt = null;
    const token = (s.token = {});
    // The blocks are asked for at once: a context that waits for an output to resume must
    // not hold the mix up.
    refresh();
    const ctx = audio();
    if (ctx && ctx.state === "suspended") await ctx.resume().catch(() => {});
    if (token !== s.token || !enabled()) return;
    s.slots.forEach((_, i) => place(i));
  }
  function stop() {
    s.token = null;
    s.play = null;
    stopAll();
  }

  // Sound against picture now: the scene tick the output is sounding (the block placed under
  // it, read on the audio clock's output time) and the tick the play clock gives the picture.
  function sync() {
    const ctx = s.ctx;
    if (!s.play || !ctx) return null;
    const now = performance.now(), picture = pictureAt(now);
    const { heard, stamp } = heardAt(ctx, now);
    for (const src of s.sources.values()) {
      const slot = s.slots.find((x) => x.start === src.start);
      if (!slot || heard < src.when || heard >= src.when + slot.dur / TICKS - src.offset) continue;
      const sound = src.start + (src.offset + heard - src.when) * TICKS;
      return { picture, sound, apartMs: (sound - picture) / 1000, contextTime: ctx.currentTime, state: ctx.state,
        outputStamp: stamp };
    }
    return { picture, sound: null, contextTime: ctx.currentTime, state: ctx.state, outputStamp: stamp };
  }

  return {
    start, stop, changed, ready: refresh, sync,
    playClock: () => (s.play ? { t0: s.play.t0, wall0: s.play.wall0 } : null),
    playing: () => s.sources.size > 0,
    stats: () => ({ mixes: s.mixes, answers: s.answers, error: s.error, ready: s.slots.length > 0 && s.slots.every((x) => x.fresh),
      startedAt: s.startedAt, blocks: s.slots.length, sounding: s.sources.size,
      duration: s.slots.reduce((a, x) => a + x.dur, 0) / TICKS }),
  };
}

// Follows the audio preview's Play and speaker toggle; the preview's blocks stay for scrubbing.
function mount(api, preview) {
  const p = create(api);
  preview.onPlay((on) => {
    if (!on) { p.stop(); return; }
    const clock = preview.playClock();
    if (clock && preview.enabled()) p.start(clock.t0, clock.wall0, () => preview.enabled() && preview.playing());
  });
  preview.onEnabled((on) => { if (!on) p.stop(); else p.changed(true); });
  api.on("project", () => p.changed(preview.enabled()));
  players.sceneSound = p;
  return p;
}

export { create as createSceneSound };
export { mount as mountSceneSound };
