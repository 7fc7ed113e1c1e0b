// Pure timeline geometry: ticks <-> pixels, timecode text at the project's frame rate, ruler
// steps, snapping of a dragged time to nearby edges, and hit testing of clips and their edges.
// One tick is a microsecond.
const TICKS = 1000000;

// A view: pixels per second (zoom) and the time at the left edge (scroll), in ticks.
function tickToX(t, view) { return (t - view.scroll) * view.pxPerSecond / TICKS; }
function xToTick(x, view) { return Math.round(view.scroll + x * TICKS / view.pxPerSecond); }

function fpsValue(fps) {
  const n = fps && fps.numerator > 0 ? fps.numerator : 30;
  const d = fps && fps.denominator > 0 ? fps.denominator : 1;
  return n / d;
}

// floor(a × b / c) for whole a, b and c > 0, exactly: in numbers while a × b is one
// (below 2^53), else in big integers. Floating division with an epsilon gave another frame than
// the export's integer rule far along a timeline (a product of ticks and rate past 2^53).
function floorMulDiv(a, b, c) {
  const p = a * b;
  if (!Number.isInteger(p)) return Math.floor(p / c);
  if (Number.isSafeInteger(p)) {
    let q = Math.floor(p / c);
    const r = p - q * c;
    if (r < 0) q--; else if (r >= c) q++;
    return q;
  }
  const bp = BigInt(a) * BigInt(b), bc = BigInt(c);
  let q = bp / bc;
  if (bp % bc !== 0n && bp < 0n) q--;
  return Number(q);
}

// The frame a time falls in (frames counted from 0 at time 0): the last whose start is at or
// before it.
function frameOf(ticks, fps) {
  const n = fps && fps.numerator > 0 ? fps.numerator : 30;
  const d = fps && fps.denominator > 0 ? fps.denominator : 1;
  return floorMulDiv(Math.floor(ticks), n, d * TICKS);
}
// The start of a frame, in ticks: ceil(frame × denominator × 1000000 / numerator), as the
// export draws it.
function frameStart(frame, fps) {
  const n = fps && fps.numerator > 0 ? fps.numerator : 30;
  const d = fps && fps.denominator > 0 ? fps.denominator : 1;
  return -floorMulDiv(-frame, d * TICKS, n);
}

// Where a scene ends: the latest end of an element on any of its tracks, and not before `floor`
// (the monitor plays and scrubs over at least 10 s of an empty or short scene).
function sceneEnd(scene, floor) {
  let end = 0;
  const t = (scene && scene.tracks) || {};
  const tracks = [].concat(t.main ? [t.main] : [], t.overlay || [], t.audio || [], t.graphic || [], t.effect || []);
  for (const track of tracks)
    for (const e of (track && track.elements) || []) end = Math.max(end, (e.startTime || 0) + (e.duration || 0));
  return Math.max(end, floor || 0);
}

// The time the export draws the frame that a time falls in: that frame's start. A playhead
// snapped to a clip's edge between two frame starts shows the frame the file holds there.
function exportFrameTime(ticks, fps) {
  return Math.max(0, frameStart(Math.max(0, frameOf(ticks, fps)), fps));
}

// The playhead moved by whole frames (an arrow key): the start of the frame `count` frames from
// the one `ticks` falls in, never before 0. Steps of a frame's rounded length drift off the
// frames' starts (27 steps of 33333 ticks end 9 ticks before 0.9 s), so that an insert there
// overlapped the clip ending at the frame.
function stepFrames(ticks, count, fps) { return Math.max(0, frameStart(frameOf(ticks, fps) + count, fps)); }
// Where play is `elapsedMs` of wall-clock time after it began at `t0`: on the start of each
// frame it reaches (t0 itself until the first), so a pause leaves the playhead on a frame.
function playTime(t0, elapsedMs, fps) {
  const k = Math.floor((elapsedMs * 1000 * fpsValue(fps)) / TICKS + 1e-9);
  return k > 0 ? frameStart(frameOf(t0, fps) + k, fps) : t0;
}

// The playhead put by a pointer at `ticks`: on the nearest snap target within `threshold`
// (clip edges, bookmarks; none when snapping is off), else on the nearest frame's start, so
// that an insert or a split there leaves no sliver of a frame between clips.
function scrubTime(ticks, fps, targets, threshold) {
  let best = null;
  for (const t of targets || []) if (Math.abs(t - ticks) <= threshold && (best === null || Math.abs(t - ticks) < Math.abs(best - ticks))) best = t;
  if (best !== null) return Math.max(0, best);
  const n = fps && fps.numerator > 0 ? fps.numerator : 30;
  const d = fps && fps.denominator > 0 ? fps.denominator : 1;
  return Math.max(0, frameStart(Math.round((ticks * n) / (d * TICKS)), fps));
}

function pad(v, w) { let s = String(v); while (s.length < w) s = "0" + s; return s; }

// "HH:MM:SS:FF": hours, minutes, seconds and the frame within the second, at the nominal
// whole rate (29.97 counts 30 frames to a second). Negative times get a leading minus.
function timecode(ticks, fps) {
  if (ticks < 0) return "-" + timecode(-ticks, fps);
  const whole = Math.max(1, Math.round(fpsValue(fps)));
  const frames = frameOf(ticks, fps);
  const ff = frames % whole;
  const secs = Math.floor(frames / whole);
  return pad(Math.floor(secs / 3600), 2) + ":" + pad(Math.floor(secs / 60) % 60, 2) + ":" +
    pad(secs % 60, 2) + ":" + pad(ff, whole > 100 ? 3 : 2);
}

// Reads "HH:MM:SS:FF", "MM:SS", "SS.s" or plain seconds typed by the user; null when the text
// is not a time.
function parseTime(text, fps) {
  const s = String(text).trim();
  if (/^\d+(\.\d+)?$/.test(s)) return Math.round(parseFloat(s) * TICKS);
  const m = /^(\d+):(\d{1,2}):(\d{1,2})(?::(\d{1,3}))?$/.exec(s) || /^()(\d+):(\d{1,2}(?:\.\d+)?)()$/.exec(s);
  if (!m) return null;
  const h = m[1] ? parseInt(m[1], 10) : 0;
  const min = parseInt(m[2], 10);
  const sec = parseFloat(m[3]);
  const whole = Math.max(1, Math.round(fpsValue(fps)));
  const ff = m[4] ? parseInt(m[4], 10) : 0;
  if (min >= 60 || sec >= 60 || ff >= whole) return null;
  const base = Math.round((h * 3600 + min * 60 + sec) * TICKS);
  return base + (ff ? frameStart(frameOf(base, fps) + ff, fps) - frameStart(frameOf(base, fps), fps) : 0);
}

// Ruler spacing: the smallest step (in ticks) whose labels are at least `minPx` apart, from
// whole frames up to hours, and the number of minor divisions between labels.
function rulerStep(pxPerSecond, fps, minPx) {
  const frame = TICKS / fpsValue(fps);
  const steps = [[frame, 1], [frame * 2, 2], [frame * 5, 5], [frame * 10, 10],
    [TICKS, 5], [2 * TICKS, 4], [5 * TICKS, 5], [10 * TICKS, 10], [15 * TICKS, 3], [30 * TICKS, 6],
    [60 * TICKS, 6], [120 * TICKS, 4], [300 * TICKS, 5], [600 * TICKS, 10], [1800 * TICKS, 6],
    [3600 * TICKS, 6]];
  for (const [step, minor] of steps) {
    if (step * pxPerSecond / TICKS >= (minPx || 80)) return { step: step, minor: minor };
  }
  return { step: 3600 * TICKS, minor: 6 };
}

// Zoom about an anchor pixel: the time under the anchor stays under it.
function zoomAt(view, factor, anchorX, limits) {
  const lo = (limits && limits.min) || 0.5, hi = (limits && limits.max) || 2000;
  const pps = Math.min(hi, Math.max(lo, view.pxPerSecond * factor));
  const t = view.scroll + anchorX * TICKS / view.pxPerSecond;
  return { pxPerSecond: pps, scroll: Math.max(0, t - anchorX * TICKS / pps) };
}

// The view that shows [0, end] across `width` pixels.
function fitView(end, width) {
  const secs = Math.max(20, end / TICKS) * 1.05;
  return { pxPerSecond: Math.max(0.5, Math.min(2000, width / secs)), scroll: 0 };
}

// Edges a dragged time may snap to: clip starts and ends of the given tracks (except the
// dragged elements), the playhead and the bookmarks.
function snapTargets(tracks, exclude, playhead, bookmarks) {
  const out = [];
  for (const tr of tracks) {
    for (const el of tr.elements || []) {
      if (exclude && exclude.has(el.id)) continue;
      out.push(el.startTime, el.startTime + el.duration);
    }
  }
  if (playhead !== undefined && playhead !== null) out.push(playhead);
  for (const b of bookmarks || []) out.push(b.time);
  out.push(0);
  return out;
}

// The nearest target within `thresholdTicks` of any of the candidate times (a move drags both
// edges of a clip): the shift to apply and the target, or null.
function snap(candidates, targets, thresholdTicks) {
  let best = null;
  for (const c of candidates) {
    for (const t of targets) {
      const d = Math.abs(t - c);
      if (d <= thresholdTicks && (best === null || d < best.distance)) best = { shift: t - c, target: t, distance: d };
    }
  }
  return best;
}

// Which part of a clip a pointer is on: "start" or "end" edge (within `edgePx`, never more
// than a third of a narrow clip), or "body". Null when outside.
function hitClip(x, clipX, clipW, edgePx) {
  if (x < clipX || x > clipX + clipW) return null;
  const e = Math.min(edgePx, clipW / 3);
  if (x - clipX <= e) return "start";
  if (clipX + clipW - x <= e) return "end";
  return "body";
}

// The elements of a track that overlap [from, to], by binary search over elements sorted by
// start time (a track's elements are kept sorted; unsorted input falls back to a scan).
function visibleRange(elements, from, to, maxDuration) {
  let lo = 0, hi = elements.length;
  const startFrom = from - (maxDuration || 0);
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (elements[mid].startTime < startFrom) lo = mid + 1; else hi = mid;
  }
  const out = [];
  for (let i = lo; i < elements.length && elements[i].startTime <= to; i++) {
    const e = elements[i];
    if (e.startTime + e.duration >= from) out.push(e);
  }
  return out;
}

function isSorted(elements) {
  for (let i = 1; i < elements.length; i++) if (elements[i].startTime < elements[i - 1].startTime) return false;
  return true;
}

// Element ids whose clip rectangles meet the rubber band [x0,x1]x[y0,y1] (any order).
function bandHits(rects, x0, y0, x1, y1) {
  const l = Math.min(x0, x1), r = Math.max(x0, x1), t = Math.min(y0, y1), b = Math.max(y0, y1);
  return rects.filter((c) => c.x < r && c.x + c.w > l && c.y < b && c.y + c.h > t);
}

export { TICKS, tickToX, xToTick, frameOf, frameStart, sceneEnd, exportFrameTime, stepFrames, playTime, scrubTime, timecode, parseTime, rulerStep, zoomAt, fitView,
  snapTargets, snap, hitClip, visibleRange, isSorted, bandHits, fpsValue };
