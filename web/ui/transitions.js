// Transitions on the timeline: a transition dropped on a cut, or chosen with "Transition…" for
// the selected clip's cut, makes the two clips overlap by its length (one edit), and the picture
// goes from one clip into the other over the overlap. Each overlap is drawn on its track with a
// handle at its start; dragging the handle makes the transition longer or shorter. Effects
// dropped on a clip are applied to it.
import * as E from "../lib/clip_edits.js";
import * as M from "../lib/timeline_math.js";
import { catalog } from "../panels/browsers.js";
import { transitionDialog } from "./transition_dialog.js";

const HANDLE_PX = 6;

const secondsText = (t) => (t / M.TICKS).toFixed(2) + " s";

// The overlaps of the timeline's rows, each with a handle at its start and, where there is room,
// its length.
function drawOverlaps(ctx, list, view, rowTop, rowHeight) {
  for (const { row, o } of list) {
    const x0 = M.tickToX(o.from, view), x1 = M.tickToX(o.to, view), y = rowTop(row) + 3, h = rowHeight(row) - 7;
    ctx.fillStyle = "rgba(255, 211, 92, 0.35)";
    ctx.fillRect(x0, y, Math.max(2, x1 - x0), h);
    ctx.fillStyle = "#ffd35c";
    ctx.fillRect(x0 - 1, y, 3, h);
    ctx.fillRect(x0 - HANDLE_PX / 2, y + h / 2 - 6, HANDLE_PX, 12);
    if (x1 - x0 > 40) {
      ctx.fillStyle = "#1b1d22";
      ctx.font = "10px DejaVu Sans, sans-serif";
      // An hourglass drawn as two triangles (no font here has the character), then the length.
      const gx = x0 + 5, gy = y + h - 14;
      ctx.beginPath();
      ctx.moveTo(gx, gy); ctx.lineTo(gx + 7, gy); ctx.lineTo(gx, gy + 9); ctx.lineTo(gx + 7, gy + 9); ctx.closePath();
      ctx.fill();
      ctx.fillText(secondsText(o.to - o.from), x0 + 15, y + h - 6);
    }
  }
}

function mountTransitions(api, timeline) {
  const canvas = document.getElementById("tl-canvas");

  function rows() { return timeline.state.rows || []; }
  function canvasPoint(ev) { const r = canvas.getBoundingClientRect(); return { x: ev.clientX - r.left, y: ev.clientY - r.top, r }; }

  // The cut nearest a page point, within a few pixels across and the track's row.
  function cutAt(clientX, clientY) {
    const slack = timeline.frameTicks() / 2;
    let best = null;
    rows().forEach((row, i) => {
      if (row.group === "audio") return;
      for (const cut of E.cutsOf(row.track, slack)) {
        const p = timeline.pointFor(cut.time, i);
        const dx = Math.abs(p.x - clientX), dy = Math.abs(p.y - clientY);
        if (dy <= 19 && dx <= 24 && (!best || dx < best.dx)) best = { dx, track: row.track, cut };
      }
    });
    return best;
  }
  function clipAt(clientX, clientY) {
    for (const row of rows()) {
      for (const e of row.track.elements) {
        const r = timeline.clipRect(e.id);
        if (r && clientX >= r.x && clientX <= r.x + r.w && clientY >= r.y && clientY <= r.y + r.h) return { trackId: row.track.id, elementId: e.id };
      }
    }
    return null;
  }

  // The cut of the selected clip: the one of its two edges with a neighbour nearer the playhead.
  function selectedCut() {
    const sel = api.selection();
    if (sel.length !== 1) return null;
    const found = api.findElement(sel[0]);
    if (!found) return null;
    const t = api.playhead(), e = found.element;
    const cuts = E.cutsOf(found.track, timeline.frameTicks() / 2).filter((c) => c.left.id === e.id || c.right.id === e.id);
    cuts.sort((a, b) => Math.abs(a.time - t) - Math.abs(b.time - t));
    return cuts.length ? { track: found.track, cut: cuts[0] } : null;
  }

  function applyAt(target, type, seconds) {
    const r = E.transitionAtCut(target.track, target.cut.left, target.cut.right, seconds, type);
    if (r.error) { api.status(r.error, true); return Promise.resolve(null); }
    return api.apply(r.command).then((answer) => {
      if (!answer) return answer;
      const row = type || "cross-dissolve";
      api.status(row === "cross-dissolve"
        ? "The clips overlap by " + secondsText(r.length) + ": the picture dissolves from one into the other."
        : "The clips overlap by " + secondsText(r.length) + ": the \u201c" + row + "\u201d transition plays over it.");
      return answer;
    });
  }

  async function dialog(type) {
    const target = selectedCut();
    if (!target) { api.status("Select a clip that meets another one at a cut.", true); return; }
    let rowsList = [];
    try { rowsList = await catalog.transitions(api); } catch (e) { rowsList = [{ id: "cross-dissolve", label: "Cross dissolve" }]; }
    transitionDialog(rowsList, type, (kind, seconds) => applyAt(target, kind, seconds));
  }

  // Drops from the browsers.  // Drops from the browsers.
  const kinds = (ev) => Array.from(ev.dataTransfer ? ev.dataTransfer.types : []);
  canvas.addEventListener("dragover", (ev) => {
    const k = kinds(ev);
    if (k.includes("application/x-vornelo-transition") || k.includes("application/x-vornelo-effect")) { ev.preventDefault(); ev.dataTransfer.dropEffect = "copy"; }
  });
  canvas.addEventListener("drop", async (ev) => {
    const tr = ev.dataTransfer.getData("application/x-vornelo-transition");
    const fx = ev.dataTransfer.getData("application/x-vornelo-effect");
    if (!tr && !fx) return;
    ev.preventDefault();
    if (tr) {
      const target = cutAt(ev.clientX, ev.clientY);
      if (!target) { api.status("Drop a transition on a cut between two clips.", true); return; }
      applyAt(target, tr, 0.5);
      return;
    }
    const ref = clipAt(ev.clientX, ev.clientY);
    if (!ref) { api.status("Drop an effect on a clip.", true); return; }
    const rows = await catalog.effects(api);
    const row = rows.find((r) => r.id === fx);
    if (row) api.apply(E.addEffect(ref, row));
  });

  // The overlaps and their handles, drawn over the clips.
  function overlaps() {
    const out = [];
    rows().forEach((row, i) => { if (row.group !== "audio") for (const o of E.overlapsOf(row.track)) out.push({ row: i, track: row.track, o }); });
    return out;
  }
  function draw(ctx, rowTop, rowHeight) { drawOverlaps(ctx, overlaps(), timeline.state.view, rowTop, rowHeight); }
  function handleAt(ev) {
    const p = canvasPoint(ev);
    for (const h of overlaps()) {
      const s = timeline.pointFor(h.o.from, h.row);
      if (Math.abs(s.x - ev.clientX) <= HANDLE_PX && Math.abs(s.y - ev.clientY) <= 8) return Object.assign({ p }, h);
    }
    return null;
  }
  // The handle is caught before the timeline's own pointer editing sees the press.
  canvas.parentElement.addEventListener("pointerdown", (ev) => {
    if (ev.button !== 0 || ev.target !== canvas) return;
    const h = handleAt(ev);
    if (!h) return;
    ev.stopPropagation();
    ev.preventDefault();
    const view = timeline.state.view, end = h.o.to;
    const move = (e) => { canvas.title = "Transition " + secondsText(Math.max(0, end - M.xToTick(canvasPoint(e).x, view))); };
    const up = (e) => {
      window.removeEventListener("pointermove", move, true);
      window.removeEventListener("pointerup", up, true);
      canvas.title = "";
      const len = end - M.xToTick(canvasPoint(e).x, view);
      const r = E.resizeOverlap(h.track, h.o, len, timeline.frameTicks());
      if (r.command) api.apply(r.command).then((a) => { if (a) api.status("The transition is " + secondsText(r.length) + " long."); });
    };
    window.addEventListener("pointermove", move, true);
    window.addEventListener("pointerup", up, true);
  }, true);

  return { dialog, selectedCut, cutAt, draw, applyAt, overlaps };
}

export { mountTransitions };
