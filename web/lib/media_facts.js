// The media panel's decisions, kept apart from the page: what ffmpeg's report says of a file,
// the index entry stored with it, the time of its thumbnail and the edit that puts it on the
// timeline.
const TICKS = 1000000;

// "video", "audio", "image" or "other" from the MIME type, else the file name's extension: the
// guess for a file whose streams are not known (see streamKind).
function kindOf(name, mime) {
  const m = /^(video|audio|image)\//.exec(mime || "");
  if (m) return m[1];
  const ext = (/\.([^.]+)$/.exec(name || "") || [])[1];
  const e = (ext || "").toLowerCase();
  if (["mp4", "mov", "mkv", "avi", "m4v", "webm"].includes(e)) return "video";
  if (["mp3", "wav", "aac", "m4a", "ogg", "flac"].includes(e)) return "audio";
  if (["png", "jpg", "jpeg", "gif", "bmp", "svg", "webp"].includes(e)) return "image";
  return "other";
}

// ffmpeg -i's report (its standard error): duration in seconds, picture size, frame rate and
// whether there is sound. Unknown facts are left out.
function parseReport(text) {
  const facts = {};
  const d = /Duration: (\d+):(\d\d):(\d\d(?:\.\d+)?)/.exec(text || "");
  if (d) facts.duration = Number(d[1]) * 3600 + Number(d[2]) * 60 + Number(d[3]);
  const v = /Stream #[^\n]*Video:[^\n]*?[ ,](\d{2,5})x(\d{2,5})[ ,\n][^\n]*/.exec(text || "");
  if (v) {
    facts.width = Number(v[1]);
    facts.height = Number(v[2]);
    const f = /([\d.]+) (?:fps|tbr)/.exec(v[0]);
    if (f) facts.fps = Number(f[1]);
  }
  facts.hasAudio = /Stream #[^\n]*Audio:/.test(text || "");
  return facts;
}

// What the file is by the streams in ffmpeg's report: "image" for a picture read by one of
// ffmpeg's picture readers (a GIF is read as a picture too), "video" for a moving picture that
// is not a sound file's cover, "audio" for sound alone; null when the report names no stream.
function streamKind(text) {
  const t = text || "";
  const input = /Input #0, ([^\n]*?), from /.exec(t);
  const format = input ? input[1] : "";
  const video = (t.match(/Stream #[^\n]*Video:[^\n]*/g) || []).filter((line) => !/\(attached pic\)/.test(line));
  if (video.length && /(^|,)(image2|gif|[a-z0-9]+_pipe)(,|$)/.test(format)) return "image";
  if (video.length) return "video";
  if (/Stream #[^\n]*Audio:/.test(t)) return "audio";
  return null;
}

// The facts kept of a picture: the size the page's own decode shows it at (upright, as its
// orientation says), else the size in ffmpeg's report for a picture the page cannot show.
function pictureFacts(shown, report) {
  if (shown && shown.width > 0 && shown.height > 0) return { width: shown.width, height: shown.height };
  const r = report || {};
  return r.width > 0 && r.height > 0 ? { width: r.width, height: r.height } : {};
}

// Why an import is refused, or null: a file taken for a video or a sound must show a picture
// or a sound stream in ffmpeg's report, and a picture must have a size once loaded. Other
// files are kept as they are.
function refusal(name, kind, facts) {
  const f = facts || {};
  const readable = kind === "image" ? f.width > 0 && f.height > 0
    : kind === "video" || kind === "audio" ? f.width > 0 || f.hasAudio === true : true;
  return readable ? null : "not a media file: " + name;
}

// A path as one word of the command line the back end splits (single quotes keep every
// character as it is; a quote in the path is closed, written in double quotes and reopened).
function commandWord(text) {
  return "'" + String(text).replace(/'/g, "'\"'\"'") + "'";
}

// Why a typed path cannot be added, from ffmpeg's report of it, or null: a missing or
// unreadable file in words, and a file whose streams are neither picture nor sound.
function pathRefusal(path, report) {
  const t = report || "";
  if (/No such file or directory/.test(t)) return "There is no file at " + path + ".";
  if (/Permission denied/.test(t)) return "The file " + path + " cannot be read (permission denied).";
  if (/Is a directory/.test(t)) return path + " is a folder, not a picture or a video file.";
  return streamKind(t) === "image" || streamKind(t) === "video" ? null
    : "not a picture or a video file: " + (String(path).split("/").pop() || path);
}

// The index entry stored with an upload, of the kind its streams said (else the guess by its
// name); the back end sets id, path and size itself.
function entryFor(id, file, facts, kind) {
  const e = { id, name: file.name, type: kind || kindOf(file.name, file.type), size: file.size,
    lastModified: Math.max(0, Math.floor(file.lastModified || Date.now())), localPath: "" };
  if (file.type) e.mimeType = file.type;
  for (const k of ["width", "height", "duration", "fps", "hasAudio"]) if (facts && facts[k] !== undefined) e[k] = facts[k];
  return e;
}

// A video's thumbnail: at 1 s, or the middle of a shorter clip.
function thumbnailTime(duration) {
  return duration === undefined || duration >= 2 ? 1 : Math.max(0, duration / 2);
}

// insertElement for an entry at the playhead: pictures on the main track, sound on an audio
// track. Images and entries of unknown length last 5 s.
function insertCommand(entry, playhead) {
  const kind = entry.type === "audio" ? "audio" : entry.type === "image" ? "image" : "video";
  const seconds = kind !== "image" && entry.duration > 0 ? entry.duration : 5;
  return { type: "insertElement", payload: {
    element: { type: kind, startTime: Math.max(0, Math.round(playhead || 0)), duration: Math.round(seconds * TICKS), mediaId: entry.id },
    placement: { mode: "auto", track_type: kind === "audio" ? "audio" : "video" },
  } };
}

// The project's media map: asset id -> file path.
function mediaPaths(entries) {
  const out = {};
  for (const e of entries || []) out[e.id] = e.localPath;
  return out;
}

// A clip's label: the name a person gave it, else its file's name (the media entry's), else
// its kind. The editor's own names ("Video", "Image"...) and the pieces a split makes of them
// ("Video (left)") are not names a person gave.
// The states the editor keeps as bracketed tags in a name ("[muted]", "[fade_out=1.000]") are
// the document's, not part of the name.
const DEFAULT_NAMES = new Set(["Video", "Image", "Audio", "video", "image", "audio", ""]);
const STATE_TAGS = /\s*\[(?:muted|loop|audio_detached|reversed|(?:freeze|speed|fade_in|fade_out)=[^\]]*)\]/g;
function givenName(el) { return (el.name || "").replace(STATE_TAGS, "").trim(); }
function clipLabel(el, entry) {
  if (el.type === "text" && el.params && typeof el.params.content === "string") return el.params.content;
  const own = givenName(el);
  if (!DEFAULT_NAMES.has(own.replace(/(\s*\((left|right)\))+$/, ""))) return own;
  return entry && entry.name ? entry.name : own || el.type;
}

function sizeText(n) {
  if (n < 1024) return n + " B";
  if (n < 1048576) return (n / 1024).toFixed(1) + " KB";
  return (n / 1048576).toFixed(1) + " MB";
}

export { kindOf, parseReport, streamKind, pictureFacts, refusal, commandWord, pathRefusal, entryFor, thumbnailTime, insertCommand, mediaPaths, clipLabel, givenName, sizeText };
