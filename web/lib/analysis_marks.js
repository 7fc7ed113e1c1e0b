// Analysis results on clips: silence and cut ranges, and scene cuts, kept per element in media
// seconds and placed on the timeline where the clip plays them (the back end's time model), so a move or trim of
// the element carries them along. Pure placement (tested with node) and the drawing on a clip.
const TICKS = 1000000;
const results = new Map();  // element id -> { ranges: [{start, end}], cuts: [{seconds, time}] }

// What the clip plays, from the back end's time model (clip_source_pieces: [localFrom, localTo,
// sourceFrom, sourceTo] in ticks), when the page has it; until then the media runs at its own
// pace from trimStart, which is what a clip without speed, reversal, freeze or loop plays.
let piecesOf = () => null;
function pieces(el) {
  if (el.trimmed) return el.trimmed;
  const known = el.id && piecesOf(el.id);
  if (known && Array.isArray(known.pieces)) return known.pieces;
  const from = el.trimStart || 0;
  return [[0, el.duration, from, from + el.duration]];
}
// Where in a piece (element-local ticks) the source tick s plays, or null outside it.
function localAt(piece, s) {
  const [lf, lt, sf, st] = piece;
  if (s < Math.min(sf, st) || s > Math.max(sf, st)) return null;
  return st === sf ? lf : lf + (s - sf) * (lt - lf) / (st - sf);
}
// A media time (seconds) as the timeline times (ticks) it shows at: none when the clip never
// plays it, more than one when it loops or plays it again.
function toTimeline(el, seconds) {
  const out = [];
  for (const piece of pieces(el)) {
    const at = localAt(piece, seconds * TICKS);
    if (at !== null && (!out.length || Math.abs(el.startTime + at - out[out.length - 1]) > 0.5)) out.push(el.startTime + at);
  }
  return out;
}
// The ranges as the stretches of the timeline that play them, clipped to the clip, in ticks.
function spans(el, ranges) {
  const lo = el.startTime, hi = el.startTime + el.duration, out = [];
  for (const r of ranges || []) {
    if (typeof r.start !== "number" || typeof r.end !== "number") continue;
    const a = r.start * TICKS, b = r.end * TICKS;
    for (const [lf, lt, sf, st] of pieces(el)) {
      const pa = Math.max(a, Math.min(sf, st)), pb = Math.min(b, Math.max(sf, st));
      if (!(pb > pa) || st === sf) continue;
      const x = localAt([lf, lt, sf, st], pa), y = localAt([lf, lt, sf, st], pb);
      const from = Math.max(lo, el.startTime + Math.min(x, y)), to = Math.min(hi, el.startTime + Math.max(x, y));
      if (to > from) out.push({ from, to });
    }
  }
  return out.sort((p, q) => p.from - q.from);
}
function marks(el, cuts) {
  const lo = el.startTime, hi = el.startTime + el.duration, out = [];
  for (const c of cuts || []) {
    for (const at of toTimeline(el, c.seconds)) if (at >= lo && at <= hi) out.push({ at, label: c.time });
  }
  return out.sort((p, q) => p.at - q.at);
}

function set(elementId, kind, list) {
  const r = results.get(elementId) || { ranges: [], cuts: [] };
  r[kind] = list.slice();
  results.set(elementId, r);
}
function get(elementId) { return results.get(elementId) || null; }
function clear() { results.clear(); }

// Draws on a clip as the timeline places it (p: start, dur; a drag in progress included).
function drawOn(ctx, el, p, view, x, y, w, h) {
  const r = results.get(el.id);
  if (!r || (!r.ranges.length && !r.cuts.length)) return;
  // A move carries the pieces along; a trim in progress cuts them at the new edges (a trimmed
  // start takes the media under the left edge away with it).
  const cut = p.start - el.startTime;
  const placed = { id: el.id, startTime: p.start, duration: p.dur };
  if (p.dur !== el.duration) {
    const moved = p.start + p.dur === el.startTime + el.duration ? cut : 0;
    const trimmed = [];
    for (const [lf, lt, sf, st] of pieces(el)) {
      const a = Math.max(lf, moved), b = Math.min(lt, moved + p.dur);
      if (b <= a) continue;
      const k = lt === lf ? 0 : (st - sf) / (lt - lf);
      trimmed.push([a - moved, b - moved, sf + (a - lf) * k, sf + (b - lf) * k]);
    }
    placed.id = null;
    placed.trimmed = trimmed;
  }
  const px = (t) => x + (t - placed.startTime) * view.pxPerSecond / TICKS;
  ctx.save();
  ctx.beginPath(); ctx.rect(x, y, w, h); ctx.clip();
  ctx.fillStyle = "rgba(255, 211, 92, 0.35)";
  for (const s of spans(placed, r.ranges)) ctx.fillRect(px(s.from), y, Math.max(1, px(s.to) - px(s.from)), h);
  ctx.fillStyle = "#ff7ad9";
  for (const m of marks(placed, r.cuts)) ctx.fillRect(Math.round(px(m.at)) - 1, y, 2, h);
  ctx.restore();
}

// The cut under a pointer position on a clip, for its tooltip.
function cutNear(el, view, clipX, x, slackPx) {
  const r = results.get(el.id);
  if (!r) return null;
  for (const m of marks(el, r.cuts)) {
    if (Math.abs(clipX + (m.at - el.startTime) * view.pxPerSecond / TICKS - x) <= slackPx) return m;
  }
  return null;
}

// The page hands over its reader of the back end's pieces (ui/clip_times.js).
function usePieces(f) { piecesOf = typeof f === "function" ? f : () => null; }

export { toTimeline, spans, marks, set, get, clear, drawOn, cutNear, usePieces };
