// Where the pointer is on the timeline: the clip and the part of it (body or edge) under a point,
// the clip across a seam, the playhead a ruler position scrubs to, and snapping to edges,
// the playhead and bookmarks.
import * as M from "../lib/timeline_math.js";
import * as R from "./timeline_rows.js";

const { RULER, EDGE, SNAP_PX, visible } = R;

function timelineHits(c) {
  const { tl, scene, fps, rowAt } = c;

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
    return M.snapTargets(tl.rows.map((r) => ({ elements: visible(r.track.elements, M.xToTick(-200, tl.view), M.xToTick(c.width + 200, tl.view)) })),
      excludeIds, tl.playhead, s ? s.bookmarks : []);
  }
  // The playhead under the ruler's pointer: on a clip's edge or a bookmark near it with "Snap",
  // else on the nearest frame.
  function scrubAt(x) {
    const s = scene();
    const edges = tl.snapping ? M.snapTargets(tl.rows.map((r) => ({ elements: visible(r.track.elements, M.xToTick(-200, tl.view), M.xToTick(c.width + 200, tl.view)) })),
      null, null, s ? s.bookmarks : []) : [];
    return M.scrubTime(Math.max(0, M.xToTick(x, tl.view)), fps(), edges, SNAP_PX * M.TICKS / tl.view.pxPerSecond);
  }
  function snapped(cands, targets) {
    if (!tl.snapping) { tl.snapLine = null; return 0; }
    const hit = M.snap(cands, targets, SNAP_PX * M.TICKS / tl.view.pxPerSecond);
    tl.snapLine = hit ? hit.target : null;
    return hit ? hit.shift : 0;
  }

  return { clipAt, neighbour, frameTicks, snapTargets, scrubAt, snapped };
}

export { timelineHits };
