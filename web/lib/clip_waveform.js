// Which waveform a clip shows and which stretch of it: the resolution for a zoom, and the
// source times that a clip's drawn span covers after its trims and at its speed.
(function (root, factory) {
  const m = factory();
  if (typeof module === "object" && module.exports) module.exports = m;
  else (root.Vornelo = root.Vornelo || {}).clipWaveform = m;
})(typeof self !== "undefined" ? self : this, function () {
  "use strict";
  const TICKS = 1000000;
  const MIN_RATE = 4, MAX_RATE = 64;  // buckets per second, powers of two

  // About one bucket per two pixels, in a few fixed steps so that zooming reuses outlines.
  function resolution(pxPerSecond) {
    let r = MIN_RATE;
    while (r < MAX_RATE && r < pxPerSecond / 2) r *= 2;
    return r;
  }

  // Source ticks per timeline tick: the retime rate, else the speed tag, else 1.
  function speedOf(el) {
    const rate = el.retime && Number(el.retime.rate);
    if (rate > 0 && Number.isFinite(rate)) return Math.min(3, Math.max(0.1, rate));
    const m = /\[speed=([0-9.]+)\]/.exec(el.name || "");
    const tag = m ? Number(m[1]) : NaN;
    return tag > 0 && Number.isFinite(tag) ? tag : 1;
  }

  function reversedOf(el) { return /\[reversed\]/.test(el.name || ""); }

  // The source range [from, to) in ticks that a clip drawn from `start` for `dur` shows; a
  // drag that moves the clip's start (a trim) moves its source start with it. A reversed clip
  // plays that range backwards, from `to` at its left edge down to `from` at its right. Its
  // range begins where the time model begins it: reversing a video swaps its trims, so the
  // stored trimEnd is the range's start; an audio clip keeps its trims as they were.
  function sourceSpan(el, start, dur) {
    const speed = speedOf(el);
    const reversed = reversedOf(el);
    const base = reversed && el.type !== "audio" ? (el.trimEnd || 0) : (el.trimStart || 0) + (start - el.startTime) * speed;
    const from = Math.max(0, base);
    return { from, to: Math.max(0, base + dur * speed), speed, reversed };
  }

  // The part of a span that the columns [left, right) of a clip drawn at x with width w show,
  // in the order the columns show it (for a reversed clip the left column is the range's end).
  function visibleSpan(span, x, w, left, right) {
    const per = (span.to - span.from) / Math.max(1, w);
    if (!span.reversed) return { from: span.from + (left - x) * per, to: span.from + (right - x) * per, reversed: false };
    return { from: span.to - (right - x) * per, to: span.to - (left - x) * per, reversed: true };
  }

  // The outline's values for `columns` columns over a source range: the largest bucket under
  // each column (0 past the file's end), from the right for a reversed range.
  function columns(peaks, perSecond, span, n) {
    const out = new Float32Array(Math.max(0, n));
    const a = (span.from / TICKS) * perSecond, b = (span.to / TICKS) * perSecond;
    const step = (b - a) / Math.max(1, n);
    for (let i = 0; i < n; i++) {
      const lo = Math.floor(a + i * step), hi = Math.max(lo + 1, Math.ceil(a + (i + 1) * step));
      let m = 0;
      for (let k = lo; k < hi && k < peaks.length; k++) if (k >= 0 && peaks[k] > m) m = peaks[k];
      out[i] = m;
    }
    return span.reversed ? out.reverse() : out;
  }

  return { resolution, speedOf, sourceSpan, visibleSpan, columns, MIN_RATE, MAX_RATE };
});
