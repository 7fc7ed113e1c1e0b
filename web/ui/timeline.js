// The timeline: a ruler with timecodes, the playhead, tracks as rows, clips drawn on a canvas
// (only what is visible, so a project of 10,000 elements scrolls and zooms without stalls), and
// pointer editing. This file holds its state and row geometry; scrolling and zoom are in
// timeline_scroll.js, the drawing in timeline_draw.js, what lies under the pointer in
// timeline_hits.js, the pointer in timeline_drag.js and its gestures (move, trim, slip, roll,
// rubber band, scrub) in timeline_gestures.js.
import * as M from "../lib/timeline_math.js";
import { clipWaveforms } from "./clip_waveforms.js";
import { timelineDrag } from "./timeline_drag.js";
import { timelineDrawing } from "./timeline_draw.js";
import { timelineHits } from "./timeline_hits.js";
import * as R from "./timeline_rows.js";
import { timelineScroll } from "./timeline_scroll.js";

const { RULER, ROW, SOUND, COLOURS, TRACK_FOR, TRIMMABLE } = R;
const { trackInfo, label, trackName, isMuted, isLooped, rowsOf } = R;

function createTimeline(opts) {
  const canvas = document.getElementById("tl-canvas");
  const headers = document.getElementById("track-headers");
  const hscroll = document.getElementById("tl-hscroll"), hinner = document.getElementById("tl-hscroll-inner");
  const ctx = canvas.getContext("2d");
  const tl = {
    view: { pxPerSecond: 40, scroll: 0 }, scrollY: 0, playhead: 0, snapping: true,
    drag: null, snapLine: null, rows: [], tops: [0], lastDrawMs: 0, painted: 0,
  };
  // Shared with the drawing, hit-testing and gesture parts; its size changes with the window.
  const c = { canvas, headers, ctx, tl, opts, width: 0, height: 0 };

  function scene() { return opts.scene(); }
  function fps() { return opts.fps(); }
  function selected() { return opts.selection(); }
  function selectedIds() { return new Set(selected().map((s) => s.elementId)); }

  // The rows in screen order and where each begins below the ruler, before scrolling.
  function setRows(rows) {
    tl.rows = rows;
    tl.tops = [0];
    for (const r of rows) tl.tops.push(tl.tops[tl.tops.length - 1] + ROW + (trackInfo(r.track.elements).video ? SOUND : 0));
  }
  function rowH(i) { return i >= 0 && i < tl.rows.length ? tl.tops[i + 1] - tl.tops[i] : ROW; }
  function rowY(i) { return RULER + tl.tops[Math.max(0, Math.min(i, tl.rows.length))] - tl.scrollY; }
  function rowAt(y) {
    const off = y - RULER + tl.scrollY;
    if (off < 0) return -1;
    for (let i = 0; i < tl.rows.length; i++) if (off < tl.tops[i + 1]) return i;
    return -1;
  }
  function resize() {
    const r = canvas.getBoundingClientRect();
    const dpr = window.devicePixelRatio || 1;
    c.width = Math.max(1, Math.floor(r.width));
    c.height = Math.max(1, Math.floor(r.height));
    canvas.width = c.width * dpr;
    canvas.height = c.height * dpr;
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  }

  let scheduled = false, paintWaiters = [];
  function schedule() {
    if (scheduled) return;
    scheduled = true;
    requestAnimationFrame(() => {
      scheduled = false;
      draw();
      const w = paintWaiters; paintWaiters = [];
      w.forEach((f) => f());
    });
  }
  // An outline that arrives later is drawn with the next frame.
  if (clipWaveforms) clipWaveforms.onReady(() => schedule());
  // Resolves once a frame with the current state has been drawn and handed to the screen.
  function painted() {
    return new Promise((r) => { paintWaiters.push(() => requestAnimationFrame(() => r())); schedule(); });
  }

  function local(ev) {
    const r = canvas.getBoundingClientRect();
    return { x: ev.clientX - r.left, y: ev.clientY - r.top };
  }

  Object.assign(c, { scene, fps, selected, selectedIds, setRows, rowH, rowY, rowAt, schedule, local });
  const { changed, zoomBy, fit } = timelineScroll(c, hscroll, hinner);
  const { draw } = timelineDrawing(c);
  const hits = timelineHits(c);
  const { frameTicks } = hits;
  timelineDrag(c, hits);

  window.addEventListener("resize", () => { resize(); changed(); });
  resize();

  // Where clips and the ruler are on the page, for tests and tools.
  function clipRect(elementId) {
    for (let i = 0; i < tl.rows.length; i++) {
      for (const e of tl.rows[i].track.elements) {
        if (e.id !== elementId) continue;
        const r = canvas.getBoundingClientRect();
        return { x: r.left + M.tickToX(e.startTime, tl.view), y: r.top + rowY(i) + 3,
          w: e.duration * tl.view.pxPerSecond / M.TICKS, h: rowH(i) - 7, row: i };
      }
    }
    return null;
  }
  function pointFor(ticks, rowIndex) {
    const r = canvas.getBoundingClientRect();
    return { x: r.left + M.tickToX(ticks, tl.view), y: r.top + (rowIndex < 0 ? RULER / 2 : rowY(rowIndex) + rowH(rowIndex) / 2) };
  }

  return {
    state: tl, schedule, painted, changed, zoomBy, fit, draw, clipRect, pointFor, rowsOf,
    setPlayhead: (t) => { tl.playhead = t; schedule(); },
    setSnapping: (on) => { tl.snapping = on; },
    frameTicks, colours: COLOURS, trackFor: TRACK_FOR, trimmable: TRIMMABLE, isMuted, isLooped, label, trackName,
  };
}

export { createTimeline };
