// The timeline's pointer: a press starts one of the gestures of timeline_gestures.js (scrubbing
// the ruler, the rubber band, moving, trimming, slipping or rolling clips), which follows the
// pointer once it has moved a few pixels and acts when the pointer is let go; a press on a clip
// first selects it as the modifiers say. Hovering sets the cursor over clips and edges.
import * as analysisMarks from "../lib/analysis_marks.js";
import * as EE from "../lib/edge_edits.js";
import * as M from "../lib/timeline_math.js";
import * as dialogs from "./dialogs.js";
import { bandGesture, clipGesture, cutX, scrubGesture } from "./timeline_gestures.js";
import * as R from "./timeline_rows.js";

const { RULER } = R;

// The selection a press on a clip leaves: Ctrl toggles the clip, Shift adds it, a plain press on
// a clip outside the selection selects it alone.
function selectOnPress(opts, sel, ref, ev) {
  const isSel = sel.some((s) => s.elementId === ref.elementId);
  if (ev.ctrlKey || ev.metaKey) opts.select(isSel ? sel.filter((s) => s.elementId !== ref.elementId) : sel.concat([ref]));
  else if (ev.shiftKey) { if (!isSel) opts.select(sel.concat([ref])); }
  else if (!isSel) opts.select([ref]);
  return isSel;
}

function timelineDrag(c, hits) {
  const { canvas, tl, opts, selected, schedule, local } = c;
  const { clipAt, neighbour } = hits;
  const g = { c, hits };

  canvas.addEventListener("pointerdown", (ev) => {
    if (ev.button !== 0 || dialogs.chooserOwnsClicks()) return;
    canvas.setPointerCapture(ev.pointerId);
    const { x, y } = local(ev);
    opts.focus();
    if (y < RULER) { tl.drag = scrubGesture(g, x); return; }
    const hit = clipAt(x, y);
    if (!hit) { tl.drag = bandGesture(g, x, y, ev.shiftKey || ev.ctrlKey); return; }
    const ref = { trackId: hit.track.id, elementId: hit.el.id };
    const isSel = selectOnPress(opts, selected(), ref, ev);
    // A move takes the selection along when the pressed clip is in it.
    const ids = new Set((ev.ctrlKey || ev.shiftKey ? selected() : (isSel ? selected() : [ref])).map((s) => s.elementId));
    ids.add(hit.el.id);
    tl.drag = clipGesture(g, x, y, hit, ev, ids);
  });

  canvas.addEventListener("pointermove", (ev) => {
    const { x, y } = local(ev);
    const d = tl.drag;
    if (!d) { hover(x, y); return; }
    if (d.mode === "scrub") { d.move(x, y); return; }
    if (!d.active && Math.abs(x - d.x0) < 3 && Math.abs(y - d.y0) < 3) return;
    d.active = true;
    d.move(x, y);
    schedule();
  });

  function finish() {
    const d = tl.drag;
    tl.drag = null;
    tl.snapLine = null;
    if (!d) return;
    if (d.active && d.mode !== "scrub") d.release();
    schedule();
  }
  canvas.addEventListener("pointerup", finish);
  canvas.addEventListener("pointercancel", () => { tl.drag = null; tl.snapLine = null; schedule(); });

  function hover(x, y) {
    let cur = "default", edge = "";
    if (y < RULER) cur = "text";
    else {
      const h = clipAt(x, y);
      if (h && h.part !== "body") {
        const seam = neighbour(h.track, h.el, h.part) && EE.edgeGesture(h.part, true, x - cutX(g, h), {}).mode === "roll";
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
