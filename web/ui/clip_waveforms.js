// Waveforms on the timeline's audio and video clips: media_waveform's outline of each file,
// kept per file and resolution, drawn for the stretches of source that the time model says the
// clip plays (clip_times.js): across the lower part of an audio clip, and filling the strip under
// a video clip's picture.
import * as W from "../lib/clip_waveform.js";
import * as mediaFacts from "../lib/media_facts.js";
import * as mediaList from "../lib/media_list.js";
import { clipMedia } from "./clip_media.js";
import { clipTimes } from "./clip_times.js";
import { players } from "./players.js";

const cache = new Map();  // "path|perSecond" → { peaks } | { pending } | { failed }
let redraw = null, api = null;

// The library comes back with the project (clip_media.js), whether or not its tab was opened.
function pathOf(el) {
  if (!el.mediaId) return null;
  const entry = clipMedia && clipMedia.entry(el.mediaId);
  if (entry && entry.localPath) return entry.localPath;
  // The monitor's paths hold the library's and the files added by path under it.
  if (players.framePreview) return players.framePreview.mediaPaths()[el.mediaId] || null;
  if (!mediaList.ready()) return null;
  return mediaFacts.mediaPaths(mediaList.entries())[el.mediaId] || null;
}

function outline(path, perSecond, mediaId) {
  const key = path + "|" + perSecond;
  const hit = cache.get(key);
  if (hit) return hit.peaks || null;
  cache.set(key, { pending: true });
  if (!api) return null;
  api.invoke("media_waveform", { path, bucketsPerSecond: perSecond }).then((w) => {
    // A quiet file still shows: the outline is scaled to its own loudest bucket.
    let top = 0;
    for (const p of w.peaks) top = Math.max(top, p);
    cache.set(key, { peaks: w.peaks.map((p) => (top > 0 ? p / top : 0)) });
    if (clipTimes) clipTimes.mediaDuration(mediaId, w.durationTicks);
    if (redraw) redraw();
  }).catch(() => cache.set(key, { failed: true }));
  return null;
}

// Called by the timeline for every clip it draws at x, y with size w × h; `strip`: the rect is
// the strip under a video's picture, which the outline fills, dimmed for a muted clip.
function drawOn(ctx, el, p, view, x, y, w, h, how) {
  const strip = !!(how && how.strip);
  if ((el.type !== "audio" && el.type !== "video") || w < 12) return;
  const path = pathOf(el);
  if (!path) return;
  const perSecond = W.resolution(view.pxPerSecond);
  const peaks = outline(path, perSecond, el.mediaId);
  const played = clipTimes && clipTimes.of(el.id);
  if (!peaks || !played) return;
  const shown = ctx.canvas.width / (self.devicePixelRatio || 1);
  // Whole pixels: columns at fractions of a pixel would each cover two, at part strength.
  const left = Math.max(0, Math.round(x)), right = Math.min(shown, Math.round(x + w));
  const n = Math.floor(right - left);
  if (n <= 0) return;
  // Only the visible columns: the span cut to [left, right).
  const cols = W.columns(peaks, perSecond, played.pieces, W.localSpan(el, p.start, p.dur, x, w, left, right), n);
  const mid = strip ? y + h / 2 : y + h * 0.62, amp = strip ? h * 0.45 : h * 0.3;
  ctx.save();
  ctx.fillStyle = !strip ? "rgba(255,255,255,.35)" : how.muted ? "rgba(120,200,150,.35)" : "#7ddc9a";
  for (let i = 0; i < n; i++) {
    const a = cols[i] * amp;
    if (a > 0.3) ctx.fillRect(left + i, mid - a, 1, 2 * a);
  }
  ctx.restore();
}

export const clipWaveforms = { drawOn, use: (a) => { api = a; }, onReady: (f) => { redraw = f; }, cached: () => cache.size };
