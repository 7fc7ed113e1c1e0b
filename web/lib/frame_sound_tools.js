// Decisions of the audio preview and of the reframe, key colour and sync tools, kept apart from
// the page: reading a raw preview block, which blocks to play and which to drop, the times of
// the frames sampled for a reframe, and the edit that lines recordings up by their offsets.
const TICKS = 1000000;
const BLOCK_FRAMES = 1024;
const RATE = 44100;
const BLOCK_TICKS = (BLOCK_FRAMES / RATE) * TICKS;

// The answer of audio_preview_frame: a 32-byte little-endian header, then f32 samples.
function parseBlock(buffer) {
  if (!(buffer instanceof ArrayBuffer) || buffer.byteLength < 32) throw new Error("audio preview: short answer");
  const v = new DataView(buffer);
  const frames = v.getUint32(8, true);
  if (buffer.byteLength !== 32 + frames * 8) throw new Error("audio preview: answer of " + buffer.byteLength + " bytes for " + frames + " frames");
  return {
    sampleRate: v.getUint32(0, true), channels: v.getUint32(4, true), frames, activeSources: v.getUint32(12, true),
    frameIndex: Number(v.getBigUint64(16, true)), mediaTimeTicks: Number(v.getBigInt64(24, true)),
    samples: new Float32Array(buffer, 32, frames * 2),
  };
}

// Where a block goes on the audio clock. Blocks play in the order of their indices: one whose
// index is not above the last one placed, or whose start has already passed, is dropped.
// `start` is the clock time of index `base` during play; a scrub block plays at once.
function createBlockClock() {
  const s = { last: -1, base: 0, start: null, played: 0, dropped: 0 };
  return {
    // Play from now: block `index` and the following ones start at `at` and one block apart.
    begin(index, at) { s.base = index; s.start = at; },
    end() { s.start = null; },
    place(index, frames, rate, now, lead) {
      if (index <= s.last) { s.dropped++; return null; }
      let at;
      if (s.start === null) at = now + (lead || 0);
      else {
        at = s.start + ((index - s.base) * frames) / rate;
        if (at < now) { s.dropped++; return null; }
      }
      s.last = index;
      s.played++;
      return at;
    },
    stats: () => ({ last: s.last, played: s.played, dropped: s.dropped }),
  };
}

// The timeline time of block k of a play that began at tick t0.
function blockTime(t0, k) { return Math.round(t0 + k * BLOCK_TICKS); }

// n times across an element's source, in seconds, each inside its span: the centres of n equal
// parts of [trimStart, trimStart + duration).
function sampleTimes(element, n) {
  const start = (element.trimStart || 0) / TICKS, span = Math.max(0, element.duration || 0) / TICKS;
  const out = [];
  for (let i = 0; i < n; i++) out.push(start + (span * (i + 0.5)) / n);
  return out;
}

// The element's source time at the timeline time t, in seconds (clamped into the element).
function sourceSeconds(element, t) {
  const local = Math.min(Math.max(0, t - element.startTime), Math.max(0, element.duration - 1));
  const r = element.retime && element.retime.rate;
  const speed = typeof r === "number" && isFinite(r) && r > 0 ? Math.min(Math.max(r, 0.1), 3) : 1;
  return ((element.trimStart || 0) + Math.round(local * speed)) / TICKS;
}

function offsetText(s) {
  if (typeof s !== "number" || !isFinite(s)) return "?";
  return (s < 0 ? "\u2212" : "+") + Math.abs(s).toFixed(2) + " s";
}

// One moveElements edit that lines up the elements of each asset: an asset whose sound comes
// `offset` seconds later in its file starts that much earlier than the reference. Every
// element of an asset moves by the same amount; when a start would fall below 0 all move
// later together. `placed` lists {assetId, trackId, element}; offsets map asset id -> seconds.
function syncMoves(placed, assetIds, offsets) {
  const first = new Map();
  for (const p of placed) {
    const f = first.get(p.assetId);
    if (!f || p.element.startTime < f.element.startTime) first.set(p.assetId, p);
  }
  const ref = first.get(assetIds[0]);
  if (!ref) return null;
  const want = new Map();
  for (const id of assetIds) {
    const f = first.get(id);
    if (f && typeof offsets[id] === "number" && isFinite(offsets[id]))
      want.set(id, ref.element.startTime - Math.round(offsets[id] * TICKS) - f.element.startTime);
  }
  let lowest = 0;
  for (const p of placed) if (want.has(p.assetId)) lowest = Math.min(lowest, p.element.startTime + want.get(p.assetId));
  const moves = [];
  for (const p of placed) {
    if (!want.has(p.assetId)) continue;
    const to = p.element.startTime + want.get(p.assetId) - lowest;
    if (to !== p.element.startTime) moves.push({ sourceTrackId: p.trackId, targetTrackId: p.trackId, elementId: p.element.id, newStartTime: to });
  }
  return moves.length ? { type: "moveElements", payload: { moves, createTracks: [] } } : null;
}

export { TICKS, BLOCK_FRAMES, RATE, BLOCK_TICKS, parseBlock, createBlockClock, blockTime, sampleTimes, sourceSeconds, offsetText, syncMoves };
