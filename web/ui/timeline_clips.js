// One clip on the timeline's canvas: its body in its kind's colour (only the part in view), the
// selection's outline, the analysis marks and the sound's outline, a picture of its media and its
// label; under a video clip, the strip of its sound.
import * as analysisMarks from "../lib/analysis_marks.js";
import * as M from "../lib/timeline_math.js";
import { clipMedia } from "./clip_media.js";
import { clipWaveforms } from "./clip_waveforms.js";
import * as R from "./timeline_rows.js";

const { ROW, SOUND, COLOURS, label, isMuted, isDetached, isLooped } = R;

function roundRect(ctx, x, y, w, h, r) {
  ctx.beginPath();
  ctx.moveTo(x + r, y); ctx.lineTo(x + w - r, y); ctx.quadraticCurveTo(x + w, y, x + w, y + r);
  ctx.lineTo(x + w, y + h - r); ctx.quadraticCurveTo(x + w, y + h, x + w - r, y + h);
  ctx.lineTo(x + r, y + h); ctx.quadraticCurveTo(x, y + h, x, y + h - r);
  ctx.lineTo(x, y + r); ctx.quadraticCurveTo(x, y, x + r, y);
  ctx.closePath();
}

// `c` is the timeline's shared state (timeline.js); answers drawClip(el, placed, selected, ghost).
function timelineClips(c) {
  const { ctx, tl, rowH, rowY } = c;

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
    roundRect(ctx, left, y, span, h, 3);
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
    roundRect(ctx, left, y, span, h, 3);
    ctx.fill();
    if (isSel) { ctx.strokeStyle = "#ffffff"; ctx.lineWidth = 2; ctx.stroke(); }
    ctx.globalAlpha = 1;
    if (clipWaveforms) clipWaveforms.drawOn(ctx, el, p, tl.view, x, y, w, h, { strip: true, muted: isMuted(el) || isDetached(el) });
  }

  return drawClip;
}

export { timelineClips };
