// The export dialog's logic: which choices a format offers, the request export_start takes, the
// media map handed to it, and the text of a job's row. Pure (node-tested).
import * as N from "./number_limits.js";
import { sceneEnd } from "./timeline_math.js";

const FORMATS = ["mp4", "webm", "gif", "m4a", "mov"];
const QUALITIES = ["low", "medium", "high", "very_high"];
// The largest side any encoder of the export takes (HEVC, ProRes, AV1 and VP9 to 7680×4320;
// the back end holds each encoder to its own ceiling).
const MAX_SIDE = 7680;
const SIZE_NAMES = { "480p": [854, 480], "720p": [1280, 720], "1080p": [1920, 1080], "1440p": [2560, 1440],
  "2160p": [3840, 2160], "4k": [3840, 2160] };
// A GIF takes no audio track; only ProRes in MOV and VP9 in WebM keep an alpha channel.
const offersAudio = (format) => format !== "gif";
const offersAlpha = (format) => format === "mov" || format === "webm";

// The form's defaults from the project: its canvas and frame rate.
function defaults(project) {
  const s = (project && project.settings) || {};
  const size = s.canvasSize || {};
  const fps = s.fps && s.fps.numerator > 0 && s.fps.denominator > 0 ? s.fps : { numerator: 30, denominator: 1 };
  return { format: "mp4", quality: "high", width: size.width || 1920, height: size.height || 1080,
    fps: { numerator: fps.numerator, denominator: fps.denominator }, outputPath: "", wavPath: "", includeSound: true, alpha: false };
}

// "30", "29.97" or "30000/1001" → a frame rate; null when it does not read.
function parseRate(text) {
  const t = String(text).trim();
  let m = /^(\d+)\s*\/\s*(\d+)$/.exec(t);
  if (m) {
    const n = Number(m[1]), d = Number(m[2]);
    return n > 0 && d > 0 && n <= 4294967295 && d <= 4294967295 ? { numerator: n, denominator: d } : null;
  }
  m = /^(\d+)(?:\.(\d{1,3}))?$/.exec(t);
  if (!m) return null;
  const d = m[2] ? Math.pow(10, m[2].length) : 1;
  const n = Number(m[1]) * d + (m[2] ? Number(m[2]) : 0);
  if (!(n > 0)) return null;
  // 29.97 and its kin are the NTSC rates, 30000/1001.
  const ntsc = { "23.976": 24000, "29.97": 30000, "59.94": 60000, "47.952": 48000, "119.88": 120000 }[t];
  return ntsc ? { numerator: ntsc, denominator: 1001 } : { numerator: n, denominator: d };
}
function rateText(fps) {
  if (!fps) return "";
  return fps.denominator === 1 ? String(fps.numerator) : fps.numerator + "/" + fps.denominator;
}

// The export's frames run over the project's duration; a project the page keeps without one
// (0) runs over the exported scene instead.
function withDuration(project, sceneId) {
  const meta = (project && project.metadata) || {};
  if (meta.duration > 0) return project;
  const scene = (project.scenes || []).find((s) => s && s.id === (sceneId || project.currentSceneId));
  return Object.assign({}, project, { metadata: Object.assign({}, meta, { duration: sceneEnd(scene) }) });
}

// The form's values → { args } for export_start, or { error } naming what to fix.
function request(form, project, sceneId, mediaPaths) {
  // The picture readers' sides, held to the largest an encoder of the export takes.
  const side = Object.assign({}, N.LIMITS.side, { max: Math.min(N.LIMITS.side.max, MAX_SIDE) });
  const width = N.read(form.width, side), height = N.read(form.height, side);
  if (width === null || height === null)
    return { error: "Width and height must be whole numbers from " + side.min + " to " + side.max + "." };
  const fps = typeof form.fps === "string" ? parseRate(form.fps) : form.fps;
  if (!fps) return { error: "The frame rate must read like 30, 29.97 or 30000/1001." };
  if (!N.rateWithin(fps)) return { error: "The frame rate must be from " + N.LIMITS.frameRate.min + " to " + N.LIMITS.frameRate.max + " frames a second." };
  if (!FORMATS.includes(form.format)) return { error: "Choose a format." };
  const config = { width, height, fps, format: form.format, quality: QUALITIES.includes(form.quality) ? form.quality : "high",
    alpha: Boolean(form.alpha) && offersAlpha(form.format) };
  const args = { project: withDuration(project, sceneId), config, mediaPaths: mediaPaths || {} };
  if (sceneId) args.sceneId = sceneId;
  const out = String(form.outputPath || "").trim();
  if (out) args.outputPath = out;
  // The scene's own sound goes with the picture unless it is left out; a WAV file given
  // replaces it.
  const wav = String(form.wavPath || "").trim();
  if (form.includeSound !== false && offersAudio(form.format)) {
    args.includeAudio = true;
    if (wav) args.audioWavPath = wav;
  }
  return { args };
}

// The settings a plan gives the dialog, kept only where the dialog offers them: a known format,
// a size by name ("1080p") or "WIDTHxHEIGHT" within the export's sides, a frame rate that reads
// and a known quality. Answers { fields } (the form's values to set) and { refused } (one text
// per setting left out).
function planned(settings) {
  const s = settings || {};
  const fields = {}, refused = [];
  const given = (v) => v !== undefined && v !== null && v !== "";
  const side = (v) => Number.isInteger(Number(v)) && Number(v) > 0 && Number(v) <= MAX_SIDE;
  if (given(s.format)) {
    if (FORMATS.includes(s.format)) fields.format = s.format;
    else refused.push("The format “" + String(s.format) + "” is not one the export writes (" + FORMATS.join(", ") + ").");
  }
  if (given(s.resolution)) {
    const text = String(s.resolution).trim().toLowerCase();
    const m = /^(\d+)\s*[x×]\s*(\d+)$/.exec(text);
    const size = SIZE_NAMES[text] || (m && side(m[1]) && side(m[2]) ? [Number(m[1]), Number(m[2])] : null);
    if (size) [fields.width, fields.height] = size;
    else refused.push("The size “" + String(s.resolution) + "” is not one the export takes (a name such as 1080p, or " +
      "width × height up to " + MAX_SIDE + ").");
  } else if (given(s.width)) {
    if (side(s.width)) fields.width = Number(s.width);
    else refused.push("The width “" + String(s.width) + "” is not one the export takes (1 to " + MAX_SIDE + ").");
  }
  if (given(s.fps)) {
    if (parseRate(s.fps)) fields.fps = String(s.fps);
    else refused.push("The frame rate “" + String(s.fps) + "” does not read like 30, 29.97 or 30000/1001.");
  }
  if (given(s.quality)) {
    if (QUALITIES.includes(s.quality)) fields.quality = s.quality;
    else refused.push("The quality “" + String(s.quality) + "” is not one the export offers (" + QUALITIES.join(", ") + ").");
  }
  return { fields, refused };
}

// The Save-As chooser's arguments: the file name offered is the project's with the format's
// extension (or the name already chosen), in the folder of the path already chosen.
function saveAsArgs(project, format, current) {
  const base = String((project && project.metadata && project.metadata.name) || "").replace(/[\/\0]/g, "_").trim() || "export";
  const chosen = String(current || "").trim();
  const slash = chosen.lastIndexOf("/");
  const args = { title: "Export to", suggestedName: chosen.slice(slash + 1) || base + "." + format };
  if (slash > 0) args.folder = chosen.slice(0, slash);
  return args;
}

// The media map with every path as the export should read it (sources, never proxies):
// `resolved` is resolve_media_paths' answer for the map's paths.
function exportMediaPaths(map, resolved) {
  const out = {};
  for (const [id, p] of Object.entries(map || {})) out[id] = (resolved && resolved[p]) || p;
  return out;
}

function sizeText(bytes) {
  if (bytes < 1024) return bytes + " B";
  if (bytes < 1024 * 1024) return (bytes / 1024).toFixed(1) + " KiB";
  return (bytes / (1024 * 1024)).toFixed(1) + " MiB";
}

// A row from a snapshot: the bar's value, the counter text, the outcome, and whether it ended.
function rowView(s) {
  const total = s.frameTotal || 0;
  const pct = Math.round((s.status === "complete" ? 1 : s.progress || 0) * 100);
  const view = { value: s.status === "complete" ? 1 : s.progress || 0, counter: (s.frameIndex || 0) + " / " + total +
    " frames, " + pct + " %", status: s.status, ended: s.status !== "running", error: false, outcome: "" };
  if (s.status === "complete") view.outcome = s.outputPath + " (" + sizeText(s.bytesWritten || 0) + ")";
  else if (s.status === "error") { view.outcome = s.error || "The export failed."; view.error = true; }
  else if (s.status === "cancelled") view.outcome = "Cancelled";
  return view;
}

export { FORMATS, QUALITIES, MAX_SIDE, planned, offersAudio, offersAlpha, defaults, parseRate, rateText, request, exportMediaPaths,
  rowView, sizeText, withDuration, saveAsArgs };
