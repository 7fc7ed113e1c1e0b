// What every part of the timeline shares: its measures, the clip colours and kinds, the rows of
// a scene in screen order, and the clips of a row within a time range.
import * as mediaFacts from "../lib/media_facts.js";
import * as M from "../lib/timeline_math.js";
import { clipMedia } from "./clip_media.js";

const RULER = 26, ROW = 38, NEW_ROW = 26, EDGE = 6, SNAP_PX = 8;
// A row that holds video is taller by a strip under each video clip where its sound shows.
const SOUND = 16;
const COLOURS = { video: "#3d74c9", image: "#2e9488", audio: "#3c9a55", text: "#8b5ccc", sticker: "#c98236",
  graphic: "#c2527f", htmlcss: "#5a6fd0", effect: "#b49a2c" };
const TRACK_FOR = { video: "video", image: "video", audio: "audio", text: "text", sticker: "text", htmlcss: "text",
  graphic: "graphic", effect: "effect" };
const TRIMMABLE = new Set(["video", "image", "audio", "sticker", "graphic", "htmlcss"]);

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
  const media = clipMedia;
  return media ? media.label(el) : mediaFacts.clipLabel(el, null);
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

export {
  RULER, ROW, NEW_ROW, EDGE, SNAP_PX, SOUND, COLOURS, TRACK_FOR, TRIMMABLE,
  trackInfo, visible, label, isLocked, trackName, isMuted, isDetached, isLooped, rowsOf,
};
