// The timeline's scrolling and zoom: the wheel scrolls the rows (with Shift, or sideways, the
// time; with Ctrl it zooms at the pointer), the scrollbar under the canvas follows the view and
// moves it, and Fit shows all of the scene. `c` is the timeline's shared state (timeline.js).
import * as M from "../lib/timeline_math.js";
import * as R from "./timeline_rows.js";

const { RULER, NEW_ROW, trackInfo, rowsOf } = R;

function timelineScroll(c, hscroll, hinner) {
  const { canvas, tl, scene, schedule, local } = c;
  let syncingScroll = false;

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

  function syncScrollbar() {
    const end = Math.max(contentEnd(), tl.playhead) + 10 * M.TICKS;
    const px = Math.min(1e7, end * tl.view.pxPerSecond / M.TICKS);
    hinner.style.width = Math.max(c.width, px) + "px";
    const ratio = px / (end * tl.view.pxPerSecond / M.TICKS);
    syncingScroll = true;
    hscroll.scrollLeft = tl.view.scroll * tl.view.pxPerSecond / M.TICKS * ratio;
    syncingScroll = false;
    tl.scrollRatio = ratio;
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
      const max = Math.max(0, tl.tops[tl.rows.length] + NEW_ROW - (c.height - RULER));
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
  function fit() { tl.view = M.fitView(contentEnd(), c.width); changed(); }

  return { contentEnd, changed, zoomBy, fit };
}

export { timelineScroll };
