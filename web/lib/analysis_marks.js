// Analysis results on clips: silence and cut ranges, and scene cuts, kept per element in media
// seconds and placed on the timeline by the element's start and trimStart, so a move or trim of
// the element carries them along. Pure placement (tested with node) and the drawing on a clip.
(function (root, factory) {
  const m = factory();
  if (typeof module === "object" && module.exports) module.exports = m;
  else (root.Vornelo = root.Vornelo || {}).analysisMarks = m;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";
  const TICKS = 1000000;
  const results = new Map();  // element id -> { ranges: [{start, end}], cuts: [{seconds, time}] }

  function speedOf(el) { return typeof el.speed === "number" && el.speed > 0 ? el.speed : 1; }
  // A media time (seconds) as a timeline time (ticks) for an element at start/trimStart.
  function toTimeline(el, seconds) {
    return el.startTime + (seconds * TICKS - (el.trimStart || 0)) / speedOf(el);
  }
  // The ranges that fall inside the element's visible stretch, clipped to it, in ticks.
  function spans(el, ranges) {
    const lo = el.startTime, hi = el.startTime + el.duration, out = [];
    for (const r of ranges || []) {
      if (typeof r.start !== "number" || typeof r.end !== "number") continue;
      const from = Math.max(lo, toTimeline(el, r.start)), to = Math.min(hi, toTimeline(el, r.end));
      if (to > from) out.push({ from, to });
    }
    return out;
  }
  function marks(el, cuts) {
    const lo = el.startTime, hi = el.startTime + el.duration, out = [];
    for (const c of cuts || []) {
      const at = toTimeline(el, c.seconds);
      if (at >= lo && at <= hi) out.push({ at, label: c.time });
    }
    return out;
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
    // A trim of the start moves the media under the clip's left edge by the same amount.
    const shift = p.dur !== el.duration ? (p.start - el.startTime) * speedOf(el) : 0;
    const placed = { startTime: p.start, duration: p.dur, trimStart: (el.trimStart || 0) + shift, speed: el.speed };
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

  return { toTimeline, spans, marks, set, get, clear, drawOn, cutNear };
});
