// The timeline: a ruler with timecodes, the playhead, tracks as rows, clips drawn on a canvas
// (only what is visible, so a project of 10,000 elements scrolls and zooms without stalls), and
// pointer editing: move, trim, slip (Alt), roll (the seam between two clips), rubber-band
// selection and snapping. Edits are handed to the app as editor commands.
(function (root) {
  "use strict";
  const M = root.Vornelo.timelineMath;
  const RULER = 26, ROW = 38, NEW_ROW = 26, EDGE = 6, SNAP_PX = 8;
  // A row that holds video is taller by a strip under each video clip where its sound shows.
  const SOUND = 16;
  const COLOURS = { video: "#3d74c9", image: "#2e9488", audio: "#3c9a55", text: "#8b5ccc", sticker: "#c98236",
    graphic: "#c2527f", htmlcss: "#5a6fd0", effect: "#b49a2c" };
  const TRACK_FOR = { video: "video", image: "video", audio: "audio", text: "text", sticker: "text", htmlcss: "text",
    graphic: "graphic", effect: "effect" };
  const TRIMMABLE = new Set(["video", "image", "audio", "sticker", "graphic", "htmlcss"]);
  const SOURCE_BOUND = new Set(["video", "audio"]);

  const sortedCache = new WeakMap();
  function trackInfo(elements) {
    let info = sortedCache.get(elements);
    if (!info) {
      let maxDur = 0, video = false;
      for (const e of elements) { if (e.duration > maxDur) maxDur = e.duration; if (e.type === "video") video = true; }
      info = { sorted: M.isSorted(elements), maxDur, video };
      sortedCache.set(elements, info);
    }
    return info;
  }

  function visible(elements, from, to) {
    const info = trackInfo(elements);
    if (info.sorted) return M.visibleRange(elements, from, to, info.maxDur);
    return elements.filter((e) => e.startTime <= to && e.startTime + e.duration >= from);
  }

  function label(el) {
    const media = root.Vornelo.clipMedia;
    return media ? media.label(el) : root.Vornelo.mediaFacts.clipLabel(el, null);
  }
  // A locked track's name starts with a lock symbol that no font of the system draws: the name
  // is shown without it (the header's Lock button tells the state).
  const LOCK = "\u{1F512}";
  function isLocked(track) { return (track.name || "").startsWith(LOCK); }
  function trackName(track) {
    const name = track.name || track.id;
    return isLocked(track) ? name.slice(LOCK.length).trim() || track.id : name;
  }
  function isMuted(el) { return el.muted === true || /\[muted\]/.test(el.name || ""); }
  function isDetached(el) { return el.audioDetached === true || /\[audio_detached\]/.test(el.name || ""); }
  function isLooped(el) { return el.loop === true || /\[loop\]/.test(el.name || ""); }

  // Rows in screen order: effect and graphic tracks, overlay tracks, the main track, audio.
  function rowsOf(scene) {
    const t = (scene && scene.tracks) || {}, rows = [];
    for (const tr of t.effect || []) rows.push({ track: tr, group: "effect" });
    for (const tr of t.graphic || []) rows.push({ track: tr, group: "graphic" });
    for (const tr of t.overlay || []) rows.push({ track: tr, group: "overlay" });
    if (t.main) rows.push({ track: t.main, group: "main" });
    for (const tr of t.audio || []) rows.push({ track: tr, group: "audio" });
    return rows;
  }

  function createTimeline(opts) {
    const canvas = document.getElementById("tl-canvas");
    const headers = document.getElementById("track-headers");
    const hscroll = document.getElementById("tl-hscroll"), hinner = document.getElementById("tl-hscroll-inner");
    const ctx = canvas.getContext("2d");
    const tl = {
      view: { pxPerSecond: 40, scroll: 0 }, scrollY: 0, playhead: 0, snapping: true,
      drag: null, snapLine: null, rows: [], tops: [0], lastDrawMs: 0, painted: 0,
    };
    let width = 0, height = 0, headerKey = "", syncingScroll = false;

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
    function contentEnd() {
      let end = 0;
      const s = scene();
      if (!s) return 0;
      for (const r of rowsOf(s)) {
        const els = r.track.elements;
        if (!els.length) continue;
        const info = trackInfo(els);
        if (info.sorted) { const last = els[els.length - 1]; end = Math.max(end, last.startTime + info.maxDur); }
        else for (const e of els) end = Math.max(end, e.startTime + e.duration);
      }
      return end;
    }

    function resize() {
      const r = canvas.getBoundingClientRect();
      const dpr = window.devicePixelRatio || 1;
      width = Math.max(1, Math.floor(r.width));
      height = Math.max(1, Math.floor(r.height));
      canvas.width = width * dpr;
      canvas.height = height * dpr;
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    }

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
        if (y + rowH(i) < RULER || y > height) return;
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

    function syncScrollbar() {
      const end = Math.max(contentEnd(), tl.playhead) + 10 * M.TICKS;
      const px = Math.min(1e7, end * tl.view.pxPerSecond / M.TICKS);
      hinner.style.width = Math.max(width, px) + "px";
      const ratio = px / (end * tl.view.pxPerSecond / M.TICKS);
      syncingScroll = true;
      hscroll.scrollLeft = tl.view.scroll * tl.view.pxPerSecond / M.TICKS * ratio;
      syncingScroll = false;
      tl.scrollRatio = ratio;
    }

    function roundRect(x, y, w, h, r) {
      ctx.beginPath();
      ctx.moveTo(x + r, y); ctx.lineTo(x + w - r, y); ctx.quadraticCurveTo(x + w, y, x + w, y + r);
      ctx.lineTo(x + w, y + h - r); ctx.quadraticCurveTo(x + w, y + h, x + w - r, y + h);
      ctx.lineTo(x + r, y + h); ctx.quadraticCurveTo(x, y + h, x, y + h - r);
      ctx.lineTo(x, y + r); ctx.quadraticCurveTo(x, y, x + r, y);
      ctx.closePath();
    }

    // Where a clip is drawn, the drag in progress included.
    function placed(el, rowIndex) {
      const d = tl.drag;
      let start = el.startTime, dur = el.duration, row = rowIndex;
      if (d && d.active && d.ids && d.ids.has(el.id)) {
        if (d.mode === "move") { start = Math.max(0, el.startTime + d.dt); if (d.ids.size === 1 && d.targetRow !== null) row = d.targetRow; }
        else if (d.mode === "trim-end") dur = d.newDuration;
        else if (d.mode === "trim-start") { start = d.newStart; dur = d.newDuration; }
      }
      if (d && d.active && d.mode === "roll") {
        if (el.id === d.left.id) dur = d.left.duration + d.dt;
        if (el.id === d.right.id) { start = d.right.startTime + d.dt; dur = d.right.duration - d.dt; }
      }
      return { start, dur, row };
    }

    function draw() {
      const t0 = performance.now();
      const s = scene();
      setRows(s ? rowsOf(s) : []);
      ctx.fillStyle = "#15171c";
      ctx.fillRect(0, 0, width, height);
      const from = M.xToTick(0, tl.view), to = M.xToTick(width, tl.view);
      const sel = selectedIds();
      // Rows.
      tl.rows.forEach((r, i) => {
        const y = rowY(i);
        if (y + rowH(i) < RULER || y > height) return;
        ctx.fillStyle = r.group === "main" ? "#1b2130" : (i % 2 ? "#181a20" : "#1a1d24");
        ctx.fillRect(0, y, width, rowH(i));
        ctx.fillStyle = "#22262f";
        ctx.fillRect(0, y + rowH(i) - 1, width, 1);
      });
      // The row that receives a new track.
      const newY = rowY(tl.rows.length);
      if (newY < height) {
        const over = tl.drag && tl.drag.active && tl.drag.newTrack;
        ctx.fillStyle = over ? "#1f3350" : "#15171c";
        ctx.fillRect(0, newY, width, NEW_ROW);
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
        const inView = !(y + rowH(i) < RULER || y > height);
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
      for (const f of root.Vornelo.timelineOverlays || []) f(ctx, rowY, rowH);
      drawRuler(s);
      // Snap guide.
      if (tl.snapLine !== null && tl.drag && tl.drag.active) {
        const x = Math.round(M.tickToX(tl.snapLine, tl.view)) + 0.5;
        ctx.strokeStyle = "#ffd35c"; ctx.setLineDash([4, 3]); ctx.lineWidth = 1;
        ctx.beginPath(); ctx.moveTo(x, RULER); ctx.lineTo(x, height); ctx.stroke(); ctx.setLineDash([]);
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
      if (px >= 0 && px <= width) {
        ctx.strokeStyle = "#ff4d4d"; ctx.lineWidth = 1;
        ctx.beginPath(); ctx.moveTo(px, RULER - 8); ctx.lineTo(px, height); ctx.stroke();
        ctx.fillStyle = "#ff4d4d";
        ctx.beginPath(); ctx.moveTo(px - 6, RULER - 12); ctx.lineTo(px + 6, RULER - 12); ctx.lineTo(px, RULER - 4); ctx.closePath(); ctx.fill();
      }
      renderHeaders();
      tl.lastDrawMs = performance.now() - t0;
      tl.painted++;
    }

    function drawClip(el, p, isSel, ghost) {
      const x = M.tickToX(p.start, tl.view), w = Math.max(2, p.dur * tl.view.pxPerSecond / M.TICKS);
      // A video clip's picture part above the strip of its sound.
      const y = rowY(p.row) + 3, strip = el.type === "video" && rowH(p.row) > ROW ? SOUND : 0, h = rowH(p.row) - 7 - strip;
      if (x > width || x + w < 0) return;
      const colour = COLOURS[el.type] || "#777";
      ctx.globalAlpha = el.hidden ? 0.45 : ghost ? 0.85 : 1;
      ctx.fillStyle = colour;
      if (w < 8) {
        ctx.fillRect(x, y, w, h);
        if (isSel) { ctx.strokeStyle = "#ffffff"; ctx.lineWidth = 2; ctx.strokeRect(x, y, w, h); }
        ctx.globalAlpha = 1;
        return;
      }
      roundRect(Math.max(-4, x), y, Math.min(w, width + 8 - Math.max(-4, x)), h, 3);
      ctx.fill();
      ctx.fillStyle = "rgba(0,0,0,.18)";
      ctx.fillRect(Math.max(-4, x), y + h - 8, Math.min(w, width + 8), 8);
      if (isSel) { ctx.strokeStyle = "#ffffff"; ctx.lineWidth = 2; ctx.stroke(); }
      ctx.globalAlpha = 1;
      if (root.Vornelo.analysisMarks) root.Vornelo.analysisMarks.drawOn(ctx, el, p, tl.view, x, y, w, h);
      if (root.Vornelo.clipWaveforms && !strip) root.Vornelo.clipWaveforms.drawOn(ctx, el, p, tl.view, x, y, w, h);
      if (strip) drawSound(el, p, isSel, x, y + h + 1, w, strip - 1);
      if (w > 18) {
        ctx.save();
        ctx.beginPath(); ctx.rect(Math.max(0, x) + 4, y, Math.min(w, width) - 8, h); ctx.clip();
        // A picture of the clip's media at its visible start, the label after it.
        let textX = Math.max(0, x) + 6;
        const pic = w > 40 && root.Vornelo.clipMedia ? root.Vornelo.clipMedia.picture(el) : null;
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
      const left = Math.max(-4, x), span = Math.min(w, width + 8 - left);
      ctx.globalAlpha = el.hidden ? 0.45 : 1;
      ctx.fillStyle = "#1d3a2a";
      roundRect(left, y, span, h, 3);
      ctx.fill();
      if (isSel) { ctx.strokeStyle = "#ffffff"; ctx.lineWidth = 2; ctx.stroke(); }
      ctx.globalAlpha = 1;
      if (root.Vornelo.clipWaveforms) root.Vornelo.clipWaveforms.drawOn(ctx, el, p, tl.view, x, y, w, h, { strip: true, muted: isMuted(el) || isDetached(el) });
    }

    function drawRuler(s) {
      ctx.fillStyle = "#1d2027";
      ctx.fillRect(0, 0, width, RULER);
      ctx.fillStyle = "#2a2f39";
      ctx.fillRect(0, RULER - 1, width, 1);
      const f = fps();
      const { step, minor } = M.rulerStep(tl.view.pxPerSecond, f, 90);
      const from = M.xToTick(0, tl.view);
      const first = Math.floor(from / step) * step;
      ctx.font = "10px DejaVu Sans Mono, monospace";
      ctx.fillStyle = "#9aa3b5"; ctx.strokeStyle = "#4a5264"; ctx.lineWidth = 1;
      ctx.beginPath();
      for (let t = first; M.tickToX(t, tl.view) < width; t += step) {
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
        if (x < -6 || x > width + 6) continue;
        ctx.fillStyle = b.color || "#f2c94c";
        ctx.beginPath(); ctx.moveTo(x, RULER - 2); ctx.lineTo(x - 5, RULER - 9); ctx.lineTo(x - 5, RULER - 16); ctx.lineTo(x + 5, RULER - 16); ctx.lineTo(x + 5, RULER - 9); ctx.closePath(); ctx.fill();
      }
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
    if (root.Vornelo.clipWaveforms) root.Vornelo.clipWaveforms.onReady(() => schedule());
    // Resolves once a frame with the current state has been drawn and handed to the screen.
    function painted() {
      return new Promise((r) => { paintWaiters.push(() => requestAnimationFrame(() => r())); schedule(); });
    }

    // Hit testing.
    function clipAt(x, y) {
      const i = rowAt(y);
      if (i < 0 || y < RULER) return null;
      const r = tl.rows[i];
      const t0 = M.xToTick(x - EDGE, tl.view), t1 = M.xToTick(x + EDGE, tl.view);
      const cands = visible(r.track.elements, t0, t1);
      for (let k = cands.length - 1; k >= 0; k--) {
        const el = cands[k];
        const cx = M.tickToX(el.startTime, tl.view), cw = Math.max(2, el.duration * tl.view.pxPerSecond / M.TICKS);
        const part = M.hitClip(x, cx, cw, EDGE);
        if (part) return { row: i, track: r.track, el, part };
      }
      return null;
    }

    // The clip that touches `el` on the other side of the given edge (a seam), if any.
    function neighbour(track, el, side) {
      const cut = side === "end" ? el.startTime + el.duration : el.startTime;
      for (const o of visible(track.elements, cut - 1000, cut + 1000)) {
        if (o.id === el.id) continue;
        if (side === "end" && Math.abs(o.startTime - cut) <= 1000) return o;
        if (side === "start" && Math.abs(o.startTime + o.duration - cut) <= 1000) return o;
      }
      return null;
    }

    function frameTicks() { return Math.round(M.TICKS / M.fpsValue(fps())); }

    function snapTargets(excludeIds) {
      const s = scene();
      return M.snapTargets(tl.rows.map((r) => ({ elements: visible(r.track.elements, M.xToTick(-200, tl.view), M.xToTick(width + 200, tl.view)) })),
        excludeIds, tl.playhead, s ? s.bookmarks : []);
    }
    // The playhead under the ruler's pointer: on a clip's edge or a bookmark near it with "Snap",
    // else on the nearest frame.
    function scrubAt(x) {
      const s = scene();
      const edges = tl.snapping ? M.snapTargets(tl.rows.map((r) => ({ elements: visible(r.track.elements, M.xToTick(-200, tl.view), M.xToTick(width + 200, tl.view)) })),
        null, null, s ? s.bookmarks : []) : [];
      return M.scrubTime(Math.max(0, M.xToTick(x, tl.view)), fps(), edges, SNAP_PX * M.TICKS / tl.view.pxPerSecond);
    }
    function snapped(cands, targets) {
      if (!tl.snapping) { tl.snapLine = null; return 0; }
      const hit = M.snap(cands, targets, SNAP_PX * M.TICKS / tl.view.pxPerSecond);
      tl.snapLine = hit ? hit.target : null;
      return hit ? hit.shift : 0;
    }

    function local(ev) {
      const r = canvas.getBoundingClientRect();
      return { x: ev.clientX - r.left, y: ev.clientY - r.top };
    }

    canvas.addEventListener("pointerdown", (ev) => {
      if (ev.button !== 0 || root.Vornelo.dialogs.chooserOwnsClicks()) return;
      canvas.setPointerCapture(ev.pointerId);
      const { x, y } = local(ev);
      opts.focus();
      if (y < RULER) {
        tl.drag = { mode: "scrub", active: true };
        opts.setPlayhead(scrubAt(x));
        return;
      }
      const hit = clipAt(x, y);
      if (!hit) {
        tl.drag = { mode: "band", x0: x, y0: y, x, y, active: false, add: ev.shiftKey || ev.ctrlKey };
        if (!tl.drag.add) opts.select([]);
        return;
      }
      const ref = { trackId: hit.track.id, elementId: hit.el.id };
      const sel = selected();
      const isSel = sel.some((s) => s.elementId === ref.elementId);
      if (ev.ctrlKey || ev.metaKey) opts.select(isSel ? sel.filter((s) => s.elementId !== ref.elementId) : sel.concat([ref]));
      else if (ev.shiftKey) { if (!isSel) opts.select(sel.concat([ref])); }
      else if (!isSel) opts.select([ref]);
      const base = { x0: x, y0: y, active: false, hit, dt: 0, targetRow: null, newTrack: false };
      if (hit.part === "body") {
        if (ev.altKey) tl.drag = Object.assign(base, { mode: "slip", ids: new Set([hit.el.id]) });
        else {
          const ids = new Set((ev.ctrlKey || ev.shiftKey ? selected() : (isSel ? selected() : [ref])).map((s) => s.elementId));
          ids.add(hit.el.id);
          const els = [];
          tl.rows.forEach((r) => { for (const e of r.track.elements) if (ids.has(e.id)) els.push({ el: e, track: r.track }); });
          tl.drag = Object.assign(base, { mode: "move", ids, els, targets: snapTargets(ids) });
        }
      } else {
        const other = neighbour(hit.track, hit.el, hit.part);
        if (other) {
          const left = hit.part === "end" ? hit.el : other, right = hit.part === "end" ? other : hit.el;
          tl.drag = Object.assign(base, { mode: "roll", ids: new Set(), left, right, trackId: hit.track.id, targets: snapTargets(new Set([left.id, right.id])) });
        } else {
          tl.drag = Object.assign(base, { mode: hit.part === "end" ? "trim-end" : "trim-start", ids: new Set([hit.el.id]),
            newStart: hit.el.startTime, newDuration: hit.el.duration, targets: snapTargets(new Set([hit.el.id])) });
        }
      }
    });

    canvas.addEventListener("pointermove", (ev) => {
      const { x, y } = local(ev);
      const d = tl.drag;
      if (!d) { hover(x, y); return; }
      if (d.mode === "scrub") { opts.setPlayhead(scrubAt(x)); return; }
      if (!d.active && Math.abs(x - d.x0) < 3 && Math.abs(y - d.y0) < 3) return;
      d.active = true;
      const raw = Math.round((x - d.x0) * M.TICKS / tl.view.pxPerSecond);
      const el = d.hit && d.hit.el, frame = frameTicks();
      if (d.mode === "band") { d.x = x; d.y = y; }
      else if (d.mode === "move") {
        let dt = raw;
        const minStart = Math.min.apply(null, d.els.map((e) => e.el.startTime));
        if (minStart + dt < 0) dt = -minStart;
        dt += snapped([el.startTime + dt, el.startTime + el.duration + dt], d.targets);
        if (minStart + dt < 0) dt = -minStart;
        d.dt = dt;
        const row = rowAt(y);
        d.newTrack = y >= rowY(tl.rows.length) && d.ids.size === 1;
        d.targetRow = d.ids.size === 1 && row >= 0 && TRACK_FOR[el.type] === tl.rows[row].track.type ? row : null;
      } else if (d.mode === "trim-end") {
        let dur = el.duration + raw;
        dur += snapped([el.startTime + dur], d.targets);
        if (SOURCE_BOUND.has(el.type)) dur = Math.min(dur, el.duration + (el.trimEnd || 0));
        d.newDuration = Math.max(frame, dur);
      } else if (d.mode === "trim-start") {
        let start = el.startTime + raw;
        start += snapped([start], d.targets);
        const end = el.startTime + el.duration;
        if (SOURCE_BOUND.has(el.type)) start = Math.max(start, el.startTime - (el.trimStart || 0));
        start = Math.max(0, Math.min(start, end - frame));
        d.newStart = start; d.newDuration = end - start;
      } else if (d.mode === "slip") {
        d.dt = raw;
      } else if (d.mode === "roll") {
        let dt = raw;
        const cut = d.left.startTime + d.left.duration;
        dt += snapped([cut + dt], d.targets);
        dt = Math.max(-(d.left.duration - frame), Math.min(d.right.duration - frame, dt));
        d.dt = dt;
      }
      schedule();
    });

    function finish(ev) {
      const d = tl.drag;
      tl.drag = null;
      tl.snapLine = null;
      if (!d) return;
      if (d.mode === "scrub" || !d.active) { schedule(); return; }
      const el = d.hit && d.hit.el;
      if (d.mode === "band") {
        const rects = [];
        const from = M.xToTick(Math.min(d.x0, d.x), tl.view), to = M.xToTick(Math.max(d.x0, d.x), tl.view);
        tl.rows.forEach((r, i) => {
          for (const e of visible(r.track.elements, from, to)) {
            rects.push({ id: e.id, trackId: r.track.id, x: M.tickToX(e.startTime, tl.view), y: rowY(i) + 3,
              w: e.duration * tl.view.pxPerSecond / M.TICKS, h: rowH(i) - 7 });
          }
        });
        const hits = M.bandHits(rects, d.x0, d.y0, d.x, d.y).map((r) => ({ trackId: r.trackId, elementId: r.id }));
        const base = d.add ? selected().filter((s) => !hits.some((h) => h.elementId === s.elementId)) : [];
        opts.select(base.concat(hits));
      } else if (d.mode === "move") {
        const moves = [], createTracks = [];
        let target = null;
        if (d.newTrack) {
          const s = scene(), type = TRACK_FOR[el.type];
          const id = opts.uuid();
          const index = type === "audio" ? (s.tracks.overlay || []).length + 1 + (s.tracks.audio || []).length : 0;
          if (type === "video" || type === "text" || type === "audio") { createTracks.push({ id, type, index }); target = id; }
        } else if (d.targetRow !== null) target = tl.rows[d.targetRow].track.id;
        for (const { el: e, track } of d.els) {
          moves.push({ sourceTrackId: track.id, targetTrackId: d.ids.size === 1 && target ? target : track.id,
            elementId: e.id, newStartTime: Math.max(0, e.startTime + d.dt) });
        }
        if (moves.some((m, i) => m.newStartTime !== d.els[i].el.startTime || m.targetTrackId !== m.sourceTrackId))
          opts.apply({ type: "moveElements", payload: { moves, createTracks } });
      } else if (d.mode === "trim-end" || d.mode === "trim-start") {
        const p = { trackId: d.hit.track.id, elementId: el.id, trimStart: el.trimStart || 0, trimEnd: el.trimEnd || 0 };
        if (d.mode === "trim-end") {
          p.duration = d.newDuration;
          if (SOURCE_BOUND.has(el.type)) p.trimEnd = Math.max(0, (el.trimEnd || 0) - (d.newDuration - el.duration));
        } else {
          p.startTime = d.newStart; p.duration = d.newDuration;
          if (SOURCE_BOUND.has(el.type)) p.trimStart = Math.max(0, (el.trimStart || 0) + (d.newStart - el.startTime));
        }
        if (!TRIMMABLE.has(el.type)) { p.trimStart = 0; p.trimEnd = 0; }
        if (p.duration !== el.duration || p.startTime !== undefined && p.startTime !== el.startTime)
          opts.apply({ type: "trimElement", payload: p });
      } else if (d.mode === "slip") {
        if (d.dt) opts.apply({ type: "slipClip", payload: { trackId: d.hit.track.id, elementId: el.id, offsetTicks: -d.dt } });
      } else if (d.mode === "roll") {
        if (d.dt) opts.apply({ type: "rollEdit", payload: { trackId: d.trackId, elementId: d.left.id, secondElementId: d.right.id, offsetTicks: d.dt } });
      }
      schedule();
      void ev;
    }
    canvas.addEventListener("pointerup", finish);
    canvas.addEventListener("pointercancel", () => { tl.drag = null; tl.snapLine = null; schedule(); });

    function hover(x, y) {
      let cur = "default";
      if (y < RULER) cur = "text";
      else {
        const h = clipAt(x, y);
        if (h) cur = h.part === "body" ? "grab" : (neighbour(h.track, h.el, h.part) ? "col-resize" : "ew-resize");
      }
      canvas.style.cursor = cur;
      // A scene cut under the pointer shows its time.
      const hit = y >= RULER && root.Vornelo.analysisMarks ? clipAt(x, y) : null;
      const cut = hit && root.Vornelo.analysisMarks.cutNear(hit.el, tl.view, M.tickToX(hit.el.startTime, tl.view), x, 3);
      canvas.title = cut ? "Scene cut " + cut.label : "";
    }

    canvas.addEventListener("wheel", (ev) => {
      ev.preventDefault();
      const { x } = local(ev);
      if (ev.ctrlKey) zoomBy(ev.deltaY < 0 ? 1.25 : 0.8, x);
      else if (ev.shiftKey || Math.abs(ev.deltaX) > Math.abs(ev.deltaY)) {
        const dx = ev.shiftKey ? ev.deltaY : ev.deltaX;
        tl.view = { pxPerSecond: tl.view.pxPerSecond, scroll: Math.max(0, tl.view.scroll + dx * M.TICKS / tl.view.pxPerSecond) };
        changed();
      } else {
        const max = Math.max(0, tl.tops[tl.rows.length] + NEW_ROW - (height - RULER));
        tl.scrollY = Math.max(0, Math.min(max, tl.scrollY + ev.deltaY));
        changed();
      }
    }, { passive: false });

    hscroll.addEventListener("scroll", () => {
      if (syncingScroll) return;
      const px = hscroll.scrollLeft / (tl.scrollRatio || 1);
      tl.view = { pxPerSecond: tl.view.pxPerSecond, scroll: Math.max(0, px * M.TICKS / tl.view.pxPerSecond) };
      schedule();
    });

    function changed() { syncScrollbar(); schedule(); }
    function zoomBy(factor, anchorX) {
      tl.view = M.zoomAt(tl.view, factor, anchorX === undefined ? Math.max(0, M.tickToX(tl.playhead, tl.view)) : anchorX);
      changed();
    }
    function fit() { tl.view = M.fitView(contentEnd(), width); changed(); }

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

  (root.Vornelo = root.Vornelo || {}).createTimeline = createTimeline;
})(self);
