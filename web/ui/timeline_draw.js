// The timeline's drawing: the rows, the clips (each where a gesture in progress puts it), the
// ruler, the snap guide, the rubber band, the playhead, and the track headers beside the canvas.
// One clip is drawn in timeline_clips.js, the ruler in timeline_ruler.js, the headers in
// timeline_headers.js.
import * as M from "../lib/timeline_math.js";
import { timelineClips } from "./timeline_clips.js";
import { timelineHeaders } from "./timeline_headers.js";
import { timelineRuler } from "./timeline_ruler.js";
import * as R from "./timeline_rows.js";

// What other views draw over the rows (the transitions' marks): f(ctx, rowTop, rowHeight) each.
const timelineOverlays = [];

const { RULER, NEW_ROW, COLOURS, visible, rowsOf } = R;

// `c` is the timeline's shared state: its canvas and context, `tl`, its size and row geometry.
function timelineDrawing(c) {
  const { ctx, tl, scene, selectedIds, setRows, rowH, rowY } = c;
  const renderHeaders = timelineHeaders(c), drawClip = timelineClips(c), drawRuler = timelineRuler(c);

  // Where a clip is drawn, the gesture in progress included.
  function placed(el, rowIndex) {
    const d = tl.drag, p = { start: el.startTime, dur: el.duration, row: rowIndex };
    if (d && d.active && d.place) d.place(el, p);
    return p;
  }

  function draw() {
    const t0 = performance.now();
    const s = scene();
    setRows(s ? rowsOf(s) : []);
    ctx.fillStyle = "#15171c";
    ctx.fillRect(0, 0, c.width, c.height);
    const from = M.xToTick(0, tl.view), to = M.xToTick(c.width, tl.view);
    const sel = selectedIds();
    // Rows.
    tl.rows.forEach((r, i) => {
      const y = rowY(i);
      if (y + rowH(i) < RULER || y > c.height) return;
      ctx.fillStyle = r.group === "main" ? "#1b2130" : (i % 2 ? "#181a20" : "#1a1d24");
      ctx.fillRect(0, y, c.width, rowH(i));
      ctx.fillStyle = "#22262f";
      ctx.fillRect(0, y + rowH(i) - 1, c.width, 1);
    });
    // The row that receives a new track.
    const newY = rowY(tl.rows.length);
    if (newY < c.height) {
      const over = tl.drag && tl.drag.active && tl.drag.newTrack;
      ctx.fillStyle = over ? "#1f3350" : "#15171c";
      ctx.fillRect(0, newY, c.width, NEW_ROW);
      ctx.fillStyle = "#4a5264";
      ctx.font = "11px DejaVu Sans, sans-serif";
      ctx.fillText("Drop a clip here for a new track", 8, newY + 17);
    }
    // Clips (a dragged clip is drawn last, above the rest).
    const late = [];
    ctx.font = "12px DejaVu Sans, sans-serif";
    ctx.textBaseline = "middle";
    tl.rows.forEach((r, i) => {
      const y = rowY(i);
      const inView = !(y + rowH(i) < RULER || y > c.height);
      if (!inView && !(tl.drag && tl.drag.active)) return;
      const margin = tl.drag && tl.drag.active ? Math.abs(tl.drag.dt || 0) : 0;
      let lastPx = -1e9;
      for (const el of visible(r.track.elements, from - margin, to + margin)) {
        const p = placed(el, i);
        if (p.row !== i || (tl.drag && tl.drag.active && tl.drag.ids && tl.drag.ids.has(el.id))) { late.push([el, p]); continue; }
        if (!inView) continue;
        // Zoomed far out, clips narrower than a pixel share columns: one stroke per column.
        const x = M.tickToX(p.start, tl.view), w = p.dur * tl.view.pxPerSecond / M.TICKS;
        if (w < 2 && !sel.has(el.id)) {
          const px = Math.floor(x);
          if (px === lastPx) continue;
          lastPx = px;
          ctx.fillStyle = COLOURS[el.type] || "#777";
          ctx.fillRect(px, rowY(i) + 3, 2, rowH(i) - 7);
          continue;
        }
        drawClip(el, p, sel.has(el.id));
      }
    });
    for (const [el, p] of late) drawClip(el, p, true, true);
    ctx.textBaseline = "alphabetic";
    // What other views draw over the clips (the transitions at overlaps).
    for (const f of timelineOverlays) f(ctx, rowY, rowH);
    drawRuler(s);
    // Snap guide.
    if (tl.snapLine !== null && tl.drag && tl.drag.active) {
      const x = Math.round(M.tickToX(tl.snapLine, tl.view)) + 0.5;
      ctx.strokeStyle = "#ffd35c"; ctx.setLineDash([4, 3]); ctx.lineWidth = 1;
      ctx.beginPath(); ctx.moveTo(x, RULER); ctx.lineTo(x, c.height); ctx.stroke(); ctx.setLineDash([]);
    }
    // Rubber band.
    if (tl.drag && tl.drag.mode === "band" && tl.drag.active) {
      const d = tl.drag;
      ctx.fillStyle = "rgba(76,157,255,.15)"; ctx.strokeStyle = "#4c9dff";
      const x = Math.min(d.x0, d.x), y = Math.min(d.y0, d.y), w = Math.abs(d.x - d.x0), h = Math.abs(d.y - d.y0);
      ctx.fillRect(x, y, w, h); ctx.strokeRect(x + .5, y + .5, w, h);
    }
    // Playhead.
    const px = Math.round(M.tickToX(tl.playhead, tl.view)) + 0.5;
    if (px >= 0 && px <= c.width) {
      ctx.strokeStyle = "#ff4d4d"; ctx.lineWidth = 1;
      ctx.beginPath(); ctx.moveTo(px, RULER - 8); ctx.lineTo(px, c.height); ctx.stroke();
      ctx.fillStyle = "#ff4d4d";
      ctx.beginPath(); ctx.moveTo(px - 6, RULER - 12); ctx.lineTo(px + 6, RULER - 12); ctx.lineTo(px, RULER - 4); ctx.closePath(); ctx.fill();
    }
    renderHeaders();
    tl.lastDrawMs = performance.now() - t0;
    tl.painted++;
  }

  return { draw, renderHeaders };
}

export { timelineDrawing, timelineOverlays };
