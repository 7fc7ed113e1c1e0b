// The timeline's pointer gestures: scrubbing the ruler, the rubber band, and moving, trimming,
// slipping (Alt) and rolling (the seam between two clips) clips, each handed to the app as an
// editor command when the pointer is let go; the cursor over clips and edges while hovering.
import * as analysisMarks from "../lib/analysis_marks.js";
import * as EE from "../lib/edge_edits.js";
import * as M from "../lib/timeline_math.js";
import * as dialogs from "./dialogs.js";
import * as R from "./timeline_rows.js";

const { RULER, TRACK_FOR, TRIMMABLE, visible } = R;

function timelineDrag(c, hits) {
  const { canvas, tl, opts, scene, selected, rowAt, rowY, rowH, schedule, local } = c;
  const { clipAt, neighbour, frameTicks, snapTargets, scrubAt, snapped } = hits;

  // Where on the canvas the edge of a hit lies.
  function cutX(hit) {
    return M.tickToX(hit.part === "end" ? hit.el.startTime + hit.el.duration : hit.el.startTime, tl.view);
  }

  canvas.addEventListener("pointerdown", (ev) => {
    if (ev.button !== 0 || dialogs.chooserOwnsClicks()) return;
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
      const gesture = EE.edgeGesture(hit.part, !!other, x - cutX(hit), ev);
      if (gesture.mode === "roll") {
        const left = hit.part === "end" ? hit.el : other, right = hit.part === "end" ? other : hit.el;
        tl.drag = Object.assign(base, { mode: "roll", ids: new Set(), left, right, trackId: hit.track.id, wanted: 0,
          room: EE.rollRoom(left, right, frameTicks()), targets: snapTargets(new Set([left.id, right.id])) });
      } else {
        tl.drag = Object.assign(base, { mode: gesture.mode, ripple: gesture.ripple, ids: new Set([hit.el.id]),
          bounds: EE.trimBounds(hit.el, hit.part, other, gesture.ripple),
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
      dur = Math.min(dur, d.bounds.maxDuration);
      d.newDuration = Math.max(Math.min(frame, el.duration), dur);
    } else if (d.mode === "trim-start") {
      let start = el.startTime + raw;
      start += snapped([start], d.targets);
      const end = el.startTime + el.duration;
      start = Math.max(d.bounds.minStart, Math.min(start, end - frame));
      d.newStart = start; d.newDuration = end - start;
    } else if (d.mode === "slip") {
      d.dt = raw;
    } else if (d.mode === "roll") {
      let dt = raw;
      const cut = d.left.startTime + d.left.duration;
      dt += snapped([cut + dt], d.targets);
      d.wanted = dt;
      d.dt = Math.max(-d.room.earlier, Math.min(d.room.later, dt));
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
      const cmd = EE.trimCommand(d.hit.track, el, d.mode === "trim-end" ? "end" : "start", d.newStart, d.newDuration,
        d.ripple, TRIMMABLE.has(el.type));
      if (cmd) opts.apply(cmd);
    } else if (d.mode === "slip") {
      if (d.dt) opts.apply({ type: "slipClip", payload: { trackId: d.hit.track.id, elementId: el.id, offsetTicks: -d.dt } });
    } else if (d.mode === "roll") {
      const why = EE.rollLimitText(d.left, d.right, frameTicks(), d.wanted, R.label);
      if (why && opts.status) opts.status(why, true);
      if (d.dt) opts.apply({ type: "rollEdit", payload: { trackId: d.trackId, elementId: d.left.id, secondElementId: d.right.id, offsetTicks: d.dt } });
    }
    schedule();
    void ev;
  }
  canvas.addEventListener("pointerup", finish);
  canvas.addEventListener("pointercancel", () => { tl.drag = null; tl.snapLine = null; schedule(); });

  function hover(x, y) {
    let cur = "default", edge = "";
    if (y < RULER) cur = "text";
    else {
      const h = clipAt(x, y);
      if (h && h.part !== "body") {
        const seam = neighbour(h.track, h.el, h.part) && EE.edgeGesture(h.part, true, x - cutX(h), {}).mode === "roll";
        cur = seam ? "col-resize" : "ew-resize";
        edge = seam ? "Drag to roll the cut" : "Drag to trim; Shift+drag ripples the clips after it";
      } else if (h) cur = "grab";
    }
    canvas.style.cursor = cur;
    // A scene cut under the pointer shows its time.
    const hit = y >= RULER && analysisMarks ? clipAt(x, y) : null;
    const cut = hit && analysisMarks.cutNear(hit.el, tl.view, M.tickToX(hit.el.startTime, tl.view), x, 3);
    canvas.title = cut ? "Scene cut " + cut.label : edge;
  }
}

export { timelineDrag };
