// The media panel's decisions: ffmpeg's report, the stored entry and the insert edit.
import assert from "node:assert";
import * as f from "../lib/media_facts.js";

const report = [
  "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'x.mp4':",
  "  Duration: 00:01:02.50, start: 0.000000, bitrate: 95 kb/s",
  "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), 1920x1080 [SAR 1:1 DAR 16:9], 88 kb/s, 29.97 fps, 30 tbr, 15360 tbn (default)",
  "  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono, fltp, 2 kb/s (default)",
].join("\n");
assert.deepStrictEqual(f.parseReport(report), { duration: 62.5, width: 1920, height: 1080, fps: 29.97, hasAudio: true });
assert.deepStrictEqual(f.parseReport("  Duration: 00:00:01.00, bitrate: 705 kb/s\n  Stream #0:0: Audio: pcm_s16le, 44100 Hz"),
  { duration: 1, hasAudio: true });
assert.deepStrictEqual(f.parseReport("  Stream #0:0: Video: png, rgb24(pc), 64x48, 25 tbr"), { width: 64, height: 48, fps: 25, hasAudio: false });
assert.deepStrictEqual(f.parseReport("garbage"), { hasAudio: false });

// A text file named like a video is refused; a sound-only or picture-only file is media.
const refusals = [
  ["notes.mp4", "video", f.parseReport("notes.mp4: Invalid data found when processing input"), "not a media file: notes.mp4"],
  ["song.mp4", "video", f.parseReport("  Stream #0:0: Audio: aac, 44100 Hz"), null],
  ["clip.mov", "video", f.parseReport(report), null],
  ["a.wav", "audio", f.parseReport("garbage"), "not a media file: a.wav"],
  ["p.png", "image", {}, "not a media file: p.png"],
  ["p.png", "image", { width: 4, height: 3 }, null],
  ["doc.txt", "other", {}, null],
];
for (const [name, kind, facts, want] of refusals) assert.strictEqual(f.refusal(name, kind, facts), want, name);

assert.strictEqual(f.kindOf("a.WAV", ""), "audio");
assert.strictEqual(f.kindOf("a.bin", "video/mp4"), "video");
assert.strictEqual(f.kindOf("a", ""), "other");

// What a file is comes from its streams in ffmpeg's report, whatever its name says (the lines are
// ffmpeg's own for such files).
const reports = [
  ["Input #0, ogg, from 'x.opus':\n  Stream #0:0: Audio: opus, 48000 Hz, mono, fltp", "audio"],
  ["Input #0, matroska,webm, from 'x.webm':\n  Stream #0:0: Audio: opus, 48000 Hz, mono, fltp", "audio"],
  ["Input #0, mpegts, from 'x.ts':\n  Stream #0:0[0x100]: Video: mpeg2video (Main), yuv420p(tv, progressive), 16x16 [SAR 1:1 DAR 1:1], 25 fps, 25 tbr, 90k tbn", "video"],
  ["Input #0, mpegts, from 'x.m2ts':\n  Stream #0:0[0x1011]: Video: h264 (High), yuv420p, 1920x1080, 29.97 fps\n  Stream #0:1[0x1100]: Audio: ac3, 48000 Hz, 5.1(side), fltp, 448 kb/s", "video"],
  ["Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'x.3gp':\n  Stream #0:0[0x1](und): Video: h263, yuv420p, 176x144, 15 fps", "video"],
  ["Input #0, tiff_pipe, from 'x.tif':\n  Stream #0:0: Video: tiff, rgb24, 16x16 [SAR 1:1 DAR 1:1], 25 fps, 25 tbr, 25 tbn", "image"],
  ["Input #0, jpeg_pipe, from 'x.jpg':\n  Stream #0:0: Video: mjpeg (Baseline), yuvj444p(pc, bt470bg/unknown/unknown), 16x16, 25 fps", "image"],
  ["Input #0, image2, from 'x.svg':\n  Stream #0:0: Video: svg, bgra, 8x8, 25 fps, 25 tbr, 25 tbn", "image"],
  ["Input #0, gif, from 'x.gif':\n  Stream #0:0: Video: gif, bgra, 64x48, 10 fps", "image"],
  ["Input #0, mp3, from 'x.mp3':\n  Stream #0:0: Audio: mp3, 44100 Hz, stereo, fltp, 128 kb/s\n  Stream #0:1: Video: mjpeg (Baseline), yuvj420p(pc), 300x300, 90k tbr, 90k tbn (attached pic)", "audio"],
  ["Input #0, avi, from 'x.avi':\n  Stream #0:0: Video: mjpeg (Baseline) (MJPG / 0x47504A4D), yuvj420p(pc), 64x48, 25 fps", "video"],
  ["x.mp4: Invalid data found when processing input", null],
];
for (const [text, want] of reports) assert.strictEqual(f.streamKind(text), want, text);

// A picture's size is the page's upright one, else the report's for a picture the page cannot show.
assert.deepStrictEqual(f.pictureFacts({ width: 3, height: 4 }, { width: 4, height: 3, fps: 25 }), { width: 3, height: 4 });
assert.deepStrictEqual(f.pictureFacts({}, { width: 4, height: 3, fps: 25, hasAudio: false }), { width: 4, height: 3 });
assert.deepStrictEqual(f.pictureFacts({}, { hasAudio: false }), {});

// The stored entry takes the kind the streams gave: a sound-only .webm is a sound.
assert.strictEqual(f.entryFor("w", { name: "talk.webm", type: "video/webm", size: 1 }, {}, "audio").type, "audio");

const e = f.entryFor("id1", { name: "c.mp4", type: "video/mp4", size: 10, lastModified: 5.5 }, { duration: 2, width: 4, height: 2 });
assert.deepStrictEqual(e, { id: "id1", name: "c.mp4", type: "video", size: 10, lastModified: 5, localPath: "", mimeType: "video/mp4", width: 4, height: 2, duration: 2 });

assert.strictEqual(f.thumbnailTime(10), 1);
assert.strictEqual(f.thumbnailTime(1), 0.5);
assert.strictEqual(f.thumbnailTime(undefined), 1);

assert.deepStrictEqual(f.insertCommand({ id: "v", type: "video", duration: 2.5 }, 1000), { type: "insertElement", payload: {
  element: { type: "video", startTime: 1000, duration: 2500000, mediaId: "v" }, placement: { mode: "auto", track_type: "video" } } });
assert.strictEqual(f.insertCommand({ id: "i", type: "image", duration: 9 }, 0).payload.element.duration, 5000000);
assert.strictEqual(f.insertCommand({ id: "v", type: "video" }, 0).payload.element.duration, 5000000);
const a = f.insertCommand({ id: "a", type: "audio", duration: 1 }, 0).payload;
assert.strictEqual(a.element.type, "audio");
assert.strictEqual(a.placement.track_type, "audio");
assert.deepStrictEqual(f.mediaPaths([{ id: "a", localPath: "/p/a.png" }]), { a: "/p/a.png" });

// A clip is labelled by the name a person gave it, else by its file, also once it is split.
const beach = { name: "beach.mp4" };
for (const [el, entry, want] of [
  [{ type: "video", name: "Video" }, beach, "beach.mp4"],
  [{ type: "video", name: "Video (left)" }, beach, "beach.mp4"],
  [{ type: "video", name: "Video (right) (left)" }, beach, "beach.mp4"],
  [{ type: "video", name: "Video [muted]" }, beach, "beach.mp4"],
  // Every state the editor keeps in the name, alone or after a split.
  [{ type: "video", name: "Video (right) [fade_out=1.000]" }, beach, "beach.mp4"],
  [{ type: "video", name: "Video [fade_in=0.500] [fade_in=1.000] [speed=2.000]" }, beach, "beach.mp4"],
  [{ type: "video", name: "Video [audio_detached] [reversed] [loop] [freeze=1.250]" }, beach, "beach.mp4"],
  [{ type: "video", name: "Opening shot [fade_out=1.000] [muted]" }, beach, "Opening shot"],
  [{ type: "video", name: "Take [2]" }, beach, "Take [2]"],
  [{ type: "video" }, beach, "beach.mp4"],
  [{ type: "video", name: "Opening shot" }, beach, "Opening shot"],
  [{ type: "video", name: "Opening shot (left)" }, beach, "Opening shot (left)"],
  [{ type: "image", name: "Image" }, null, "Image"],
  [{ type: "audio", name: "" }, null, "audio"],
  [{ type: "text", name: "Text", params: { content: "Summer" } }, null, "Summer"],
]) assert.strictEqual(f.clipLabel(el, entry), want, JSON.stringify(el));
console.log("media_facts: ok");

// A typed path as one word of the back end's command line, whatever it holds.
for (const [p, want] of [["/a/b.png", "'/a/b.png'"], ["/my clips/it's.mp4", "'/my clips/it'\"'\"'s.mp4'"], ["$HOME/`x`", "'$HOME/`x`'"]])
  assert.strictEqual(f.commandWord(p), want, p);
// Why a typed path is not added: ffmpeg's report of it, in words.
const typed = [
  ["/nope/x.png", "/nope/x.png: No such file or directory", "There is no file at /nope/x.png."],
  ["/root/x.png", "/root/x.png: Permission denied", "The file /root/x.png cannot be read (permission denied)."],
  ["/tmp", "/tmp: Is a directory", "/tmp is a folder, not a picture or a video file."],
  ["/t/notes.txt", "/t/notes.txt: Invalid data found when processing input", "not a picture or a video file: notes.txt"],
  ["/t/song.mp3", "Input #0, mp3, from '/t/song.mp3':\n  Stream #0:0: Audio: mp3, 44100 Hz", "not a picture or a video file: song.mp3"],
  ["/t/p.png", "Input #0, png_pipe, from '/t/p.png':\n  Stream #0:0: Video: png, rgb24(pc), 64x48, 25 tbr", null],
  ["/t/c.mp4", report, null],
];
for (const [p, r, want] of typed) assert.strictEqual(f.pathRefusal(p, r), want, p);
