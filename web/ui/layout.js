// The workspace's sizes: the panel area's width (the monitor takes what is left) and the
// timeline's height, changed by dragging the splitters and kept in the page's local storage so
// that the next start opens as the last one was left.
const KEY = "vornelo.layout";
const MIN_DOCK = 240, MIN_MONITOR = 320, MIN_TIMELINE = 120, MIN_TOP = 220;

function load() {
  try { const v = JSON.parse(localStorage.getItem(KEY) || "{}"); return v && typeof v === "object" ? v : {}; } catch (e) { return {}; }
}
function keep(v) { try { localStorage.setItem(KEY, JSON.stringify(v)); } catch (e) { /* storage full or off: sizes last this session */ } }

// A size within [lo, hi]; when the window is too small for both limits the lower one wins.
function clamp(v, lo, hi) { return Math.max(lo, Math.min(hi, v)); }

function mountLayout(opts) {
  const dock = document.getElementById("dock"), timeline = document.getElementById("timeline");
  const workspace = dock.parentElement;
  const sizes = load();
  // Whatever else sits in the workspace row (scenes, inspector, the splitter) keeps its width.
  function othersWidth() {
    let w = 0;
    for (const c of workspace.children) if (c !== dock && c.id !== "preview") w += c.getBoundingClientRect().width;
    return w;
  }
  function apply() {
    const free = workspace.clientWidth - othersWidth();
    const dockW = clamp(sizes.dock || Math.round(free * 0.45), MIN_DOCK, Math.max(MIN_DOCK, free - MIN_MONITOR));
    dock.style.width = dockW + "px";
    const total = window.innerHeight;
    // A short window first gives the panels and the monitor a little more of its height.
    const share = total < 800 ? 0.3 : 0.34;
    const tlH = clamp(sizes.timeline || Math.round(total * share), MIN_TIMELINE, Math.max(MIN_TIMELINE, total - MIN_TOP - 120));
    timeline.style.height = tlH + "px";
  }
  function drag(splitter, onMove) {
    splitter.addEventListener("pointerdown", (ev) => {
      ev.preventDefault();
      splitter.setPointerCapture(ev.pointerId);
      splitter.classList.add("dragging");
      const move = (e) => { onMove(e); apply(); if (opts && opts.resized) opts.resized(false); };
      const up = () => {
        splitter.removeEventListener("pointermove", move);
        splitter.removeEventListener("pointerup", up);
        splitter.removeEventListener("pointercancel", up);
        splitter.classList.remove("dragging");
        keep(sizes);
        if (opts && opts.resized) opts.resized(true);
      };
      splitter.addEventListener("pointermove", move);
      splitter.addEventListener("pointerup", up);
      splitter.addEventListener("pointercancel", up);
    });
  }
  drag(document.getElementById("dock-splitter"), (e) => { sizes.dock = Math.round(e.clientX - dock.getBoundingClientRect().left); });
  drag(document.getElementById("timeline-splitter"), (e) => { sizes.timeline = Math.round(timeline.getBoundingClientRect().bottom - e.clientY); });
  let pending = null;
  // Only the window's own resizes: the page tells the timeline of splitter moves by a
  // synthetic resize event, which must not come back here.
  window.addEventListener("resize", (ev) => {
    if (!ev.isTrusted) return;
    apply();
    clearTimeout(pending);
    pending = setTimeout(() => { if (opts && opts.resized) opts.resized(true); }, 150);
  });
  apply();
  return { sizes: () => Object.assign({}, sizes), apply };
}

export { mountLayout };
