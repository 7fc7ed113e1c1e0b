// The timeline's ruler: ticks and timecodes at a step the zoom leaves room for, and the scene's
// bookmarks.
import * as M from "../lib/timeline_math.js";
import * as R from "./timeline_rows.js";

const { RULER } = R;

// `c` is the timeline's shared state (timeline.js); answers drawRuler(scene).
function timelineRuler(c) {
  const { ctx, tl, fps } = c;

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

  return drawRuler;
}

export { timelineRuler };
