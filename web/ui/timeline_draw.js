// The timeline's drawing: the rows, the clips (each where a drag in progress puts it), the ruler
// with its timecodes and bookmarks, the snap guide, the rubber band, the playhead, and the track
// headers beside the canvas.
import * as analysisMarks from "../lib/analysis_marks.js";
import * as M from "../lib/timeline_math.js";
import { clipMedia } from "./clip_media.js";
import { clipWaveforms } from "./clip_waveforms.js";
import * as R from "./timeline_rows.js";

// What other views draw over the rows (the transitions' marks): f(ctx, rowTop, rowHeight) each.
const timelineOverlays = [];

const { RULER, ROW, NEW_ROW, SOUND, COLOURS } = R;
const { visible, label, isLocked, trackName, isMuted, isDetached, isLooped, rowsOf } = R;

// `c` is the timeline's shared state: its canvas and context, `tl`, its size and row geometry.
function timelineDrawing(c) {
  const { ctx, headers, tl, opts, scene, fps, selectedIds, setRows, rowH, rowY } = c;
  let headerKey = "";

  function renderHeaders() {
    const s = scene();
    const rows = tl.rows;
    const key = rows.map((r, i) => r.track.id + "|" + r.track.name + "|" + r.track.muted + "|" + r.track.hidden + "|" + rowH(i)).join(";") + "@" + tl.scrollY;
    if (key === headerKey) return;
    headerKey = key;
    headers.textContent = "";
    const top = document.createElement("div");
    top.className = "track-header";
    top.style.top = "0px"; top.style.height = RULER + "px";
    top.innerHTML = '<span class="tname muted small">Tracks</span>';
    headers.appendChild(top);
    rows.forEach((r, i) => {
      const y = rowY(i);
      if (y + rowH(i) < RULER || y > c.height) return;
      const h = document.createElement("div");
      h.className = "track-header" + (r.group === "main" ? " main" : "");
      h.style.top = y + "px"; h.style.height = rowH(i) + "px";
      h.dataset.trackId = r.track.id;
      const name = trackName(r.track);
      const locked = isLocked(r.track);
      const nm = document.createElement("span");
      nm.className = "tname"; nm.textContent = name; nm.title = name;
      const kind = document.createElement("span");
      kind.className = "tkind"; kind.textContent = r.group === "main" ? "main" : r.track.type;
      h.appendChild(nm); h.appendChild(kind);
      if (r.track.muted) { const f = document.createElement("span"); f.className = "flag"; f.textContent = "muted"; h.appendChild(f); }
      if (r.track.hidden) { const f = document.createElement("span"); f.className = "flag"; f.textContent = "hidden"; h.appendChild(f); }
      const lock = document.createElement("button");
      lock.type = "button"; lock.className = "track-lock" + (locked ? " toggle on" : "");
      lock.textContent = locked ? "Unlock" : "Lock"; lock.title = locked ? "Unlock the track" : "Lock the track";
      lock.addEventListener("click", () => opts.apply({ type: "lockTrack", payload: { trackId: r.track.id, locked: !locked } }));
      const solo = document.createElement("button");
      solo.type = "button"; solo.className = "track-solo"; solo.textContent = "S"; solo.title = "Solo: mute every other track's clips";
      solo.addEventListener("click", () => opts.apply({ type: "soloTrack", payload: { trackId: r.track.id } }));
      h.appendChild(lock); h.appendChild(solo);
      headers.appendChild(h);
    });
    void s;
  }

  function roundRect(x, y, w, h, r) {
    ctx.beginPath();
    ctx.moveTo(x + r, y); ctx.lineTo(x + w - r, y); ctx.quadraticCurveTo(x + w, y, x + w, y + r);
    ctx.lineTo(x + w, y + h - r); ctx.quadraticCurveTo(x + w, y + h, x + w - r, y + h);
    ctx.lineTo(x + r, y + h); ctx.quadraticCurveTo(x, y + h, x, y + h - r);
    ctx.lineTo(x, y + r); ctx.quadraticCurveTo(x, y, x + r, y);
    ctx.closePath();
  }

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

  // The width of a clip's part from just left of the view to just right of it.
  function visibleSpan(x, w) { return Math.max(0, Math.min(x + w, c.width + 8) - Math.max(-4, x)); }

  function drawClip(el, p, isSel, ghost) {
    const x = M.tickToX(p.start, tl.view), w = Math.max(2, p.dur * tl.view.pxPerSecond / M.TICKS);
    // A video clip's picture part above the strip of its sound.
    const y = rowY(p.row) + 3, strip = el.type === "video" && rowH(p.row) > ROW ? SOUND : 0, h = rowH(p.row) - 7 - strip;
    if (x > c.width || x + w < 0) return;
    const colour = COLOURS[el.type] || "#777";
    ctx.globalAlpha = el.hidden ? 0.45 : ghost ? 0.85 : 1;
    ctx.fillStyle = colour;
    if (w < 8) {
      ctx.fillRect(x, y, w, h);
      if (isSel) { ctx.strokeStyle = "#ffffff"; ctx.lineWidth = 2; ctx.strokeRect(x, y, w, h); }
      ctx.globalAlpha = 1;
      return;
    }
    // Only the part in view is drawn: a clip that begins left of the view ends where it ends.
    const left = Math.max(-4, x), span = visibleSpan(x, w);
    roundRect(left, y, span, h, 3);
    ctx.fill();
    ctx.fillStyle = "rgba(0,0,0,.18)";
    ctx.fillRect(left, y + h - 8, span, 8);
    if (isSel) { ctx.strokeStyle = "#ffffff"; ctx.lineWidth = 2; ctx.stroke(); }
    ctx.globalAlpha = 1;
    if (analysisMarks) analysisMarks.drawOn(ctx, el, p, tl.view, x, y, w, h);
    if (clipWaveforms && !strip) clipWaveforms.drawOn(ctx, el, p, tl.view, x, y, w, h);
    if (strip) drawSound(el, p, isSel, x, y + h + 1, w, strip - 1);
    if (w > 18) {
      ctx.save();
      ctx.beginPath(); ctx.rect(Math.max(0, x) + 4, y, Math.min(w, c.width) - 8, h); ctx.clip();
      // A picture of the clip's media at its visible start, the label after it.
      let textX = Math.max(0, x) + 6;
      const pic = w > 40 && clipMedia ? clipMedia.picture(el) : null;
      if (pic) {
        const ph = h - 4, pw = Math.min(ph * pic.naturalWidth / pic.naturalHeight, w / 2);
        ctx.globalAlpha = el.hidden ? 0.45 : 1;
        ctx.drawImage(pic, textX - 2, y + 2, pw, ph);
        ctx.globalAlpha = 1;
        textX += pw + 2;
      }
      ctx.fillStyle = "#ffffff";
      let t = label(el);
      if (isMuted(el)) t = "(muted) " + t;
      if (isLooped(el)) t = "⟳ " + t;
      ctx.fillText(t, textX, y + h / 2 - 2);
      ctx.restore();
    }
  }

  // The strip under a video clip: its sound's outline, dimmed while the clip is silent (muted,
  // or its sound detached).
  function drawSound(el, p, isSel, x, y, w, h) {
    const left = Math.max(-4, x), span = visibleSpan(x, w);
    ctx.globalAlpha = el.hidden ? 0.45 : 1;
    ctx.fillStyle = "#1d3a2a";
    roundRect(left, y, span, h, 3);
    ctx.fill();
    if (isSel) { ctx.strokeStyle = "#ffffff"; ctx.lineWidth = 2; ctx.stroke(); }
    ctx.globalAlpha = 1;
    if (clipWaveforms) clipWaveforms.drawOn(ctx, el, p, tl.view, x, y, w, h, { strip: true, muted: isMuted(el) || isDetached(el) });
  }

  function drawRuler(s) {
    ctx.fillStyle = "#1d2027";
    ctx.fillRect(0, 0, c.width, RULER);
    ctx.fillStyle = "#2a2f39";
    ctx.fillRect(0, RULER - 1, c.width, 1);
    const f = fps();
    const { step, minor } = M.rulerStep(tl.view.pxPerSecond, f, 90);
    const from = M.xToTick(0, tl.view);
    const first = Math.floor(from / step) * step;
    ctx.font = "10px DejaVu Sans Mono, monospace";
    ctx.fillStyle = "#9aa3b5"; ctx.strokeStyle = "#4a5264"; ctx.lineWidth = 1;
    ctx.beginPath();
    for (let t = first; M.tickToX(t, tl.view) < c.width; t += step) {
      const x = Math.round(M.tickToX(t, tl.view)) + 0.5;
      ctx.moveTo(x, 6); ctx.lineTo(x, RULER);
      for (let k = 1; k < minor; k++) {
        const mx = Math.round(M.tickToX(t + (step * k) / minor, tl.view)) + 0.5;
        ctx.moveTo(mx, RULER - 6); ctx.lineTo(mx, RULER);
      }
      if (t >= 0) ctx.fillText(M.timecode(t, f), x + 3, 14);
    }
    ctx.stroke();
    // Bookmarks.
    for (const b of (s && s.bookmarks) || []) {
      const x = Math.round(M.tickToX(b.time, tl.view));
      if (x < -6 || x > c.width + 6) continue;
      ctx.fillStyle = b.color || "#f2c94c";
      ctx.beginPath(); ctx.moveTo(x, RULER - 2); ctx.lineTo(x - 5, RULER - 9); ctx.lineTo(x - 5, RULER - 16); ctx.lineTo(x + 5, RULER - 16); ctx.lineTo(x + 5, RULER - 9); ctx.closePath(); ctx.fill();
    }
  }

  return { draw, renderHeaders };
}

export { timelineDrawing, timelineOverlays };
