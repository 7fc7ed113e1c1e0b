// The scene's sound blocks on the audio clock during Play: each decoded block placed where the
// picture's play clock puts it, on one line per play so that each joins the one before it sample
// for sample; a block whose sound changed hands over where its new sound begins. `s` is the
// scene sound's state (scene_sound.js).
import { wallAt } from "./scene_sound_clock.js";

const TICKS = 1000000;
const BLOCK_TICKS = 5 * TICKS;
const LEAD = 0.03;      // seconds ahead that a block replacing the one that sounds is placed

function sceneSoundBlocks(s, api) {
  // The scene tick the picture shows at page time `wall` during play.
  function pictureAt(wall) { return s.play.t0 + (wall - s.play.wall0) * 1000; }
  function position() { return s.play ? pictureAt(performance.now()) : (api.playhead ? api.playhead() : 0); }

  // The context time at which the play's first tick sounds, read once per play: every block is
  // placed on this one line, so each joins the one before it sample for sample, however late
  // it arrives.
  function anchor(ctx) {
    if (s.play.anchor === undefined) {
      const when = ctx.currentTime + LEAD;
      s.play.anchor = when - (pictureAt(wallAt(ctx, when)) - s.play.t0) / TICKS;
    }
    return s.play.anchor;
  }

  function stopSource(i, at) {
    const src = s.sources.get(i);
    if (!src) return;
    try { src.node.stop(at); } catch (e) { /* already ended */ }
    if (at === undefined) src.node.disconnect();
    s.sources.delete(i);
  }
  function stopAll() { for (const i of [...s.sources.keys()]) stopSource(i); }

  // Places block i on the play's line of the audio clock: from its start when the play has
  // not reached it, else from the place the picture will be at when it sounds. Only on a
  // running clock: a suspended one stands still while the page's runs.
  function place(i) {
    const slot = s.slots[i], ctx = s.ctx;
    if (!s.play || !ctx || !s.play.enabled() || ctx.state !== "running") return;
    const had = s.sources.get(i);
    if (had && slot && had.buffer === slot.buffer && had.start === slot.start) return;
    const due = slot && slot.buffer ? anchor(ctx) + (slot.start - s.play.t0) / TICKS : 0;
    const when = Math.max(due, ctx.currentTime + LEAD), offset = when - due;
    // A block sounding now hands over to its new sound where that begins.
    stopSource(i, had ? when : undefined);
    if (!slot || !slot.buffer || offset >= slot.dur / TICKS) return;
    const node = ctx.createBufferSource();
    node.buffer = slot.buffer;
    node.connect(ctx.destination);
    node.onended = () => node.disconnect();
    node.start(when, offset);
    s.sources.set(i, { node, buffer: slot.buffer, start: slot.start, when, offset });
    if (!s.startedAt && slot.start <= pictureAt(wallAt(ctx, when)))
      s.startedAt = { offset: slot.start / TICKS + offset, contextTime: when, wall: wallAt(ctx, when), t0: s.play.t0,
        wall0: s.play.wall0 };
  }

  // The scene's blocks as the back end now cuts them: a block keeps the sound it had until its
  // new one is back, unless its key is one at hand.
  function layout(blocks) {
    const old = s.slots;
    s.slots = blocks.map((b, i) => {
      const have = s.buffers.get(b.key);
      const was = old[i] && old[i].start === b.startTicks && old[i].dur === b.durationTicks ? old[i].buffer : null;
      return { start: b.startTicks, dur: b.durationTicks, key: b.key, buffer: have || was, fresh: !!have };
    });
    for (const i of [...s.sources.keys()]) if (i >= s.slots.length) stopSource(i);
    s.slots.forEach((_, i) => place(i));
  }

  // Whether the blocks from the playhead on for a block's length are at hand: what Play needs
  // to sound from its first frame.
  function aheadReady() {
    const from = position(), to = from + BLOCK_TICKS;
    const near = s.slots.filter((x) => x.start < to && x.start + x.dur > from);
    return near.length > 0 && near.every((x) => s.buffers.has(x.key));
  }

  return { pictureAt, position, place, layout, stopAll, aheadReady };
}

export { sceneSoundBlocks, BLOCK_TICKS };
