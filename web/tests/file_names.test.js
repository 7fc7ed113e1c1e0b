// Files named as a person knows them in the texts shown to them, never by the program's paths.
import assert from "node:assert";
import * as f from "../lib/file_names.js";

const media = "/home/ann/.local/share/vornelo/projects/p1/media/4f1c9a2e-77aa-4d2b-9a31-0c1d2e3f4a5b.mp4";
const known = new Map([
  [media, "Holiday clip.mov"],
  ["/tmp/vornelo-x/media-9.bin", "notes.mp4"],
]);
const cases = [
  // The media folder: the name the file was imported under.
  ["video file not found: " + media, "video file not found: Holiday clip.mov"],
  ["ffprobe failed for " + media + ": Invalid data", "ffprobe failed for Holiday clip.mov: Invalid data"],
  ["cannot mix e1: media file not found: " + media, "cannot mix e1: media file not found: Holiday clip.mov"],
  // A temporary copy: the file being imported.
  ["/tmp/vornelo-x/media-9.bin: Invalid data found when processing input", "notes.mp4: Invalid data found when processing input"],
  // A partial: the output it becomes.
  ["ffmpeg failed: /home/ann/out/film.mp4.export-p1-1700000000.partial.mp4: No space left on device",
    "ffmpeg failed: film.mp4: No space left on device"],
  // Other paths (the cache, the temporary folder, a chosen file) by their file's name.
  ["failed to load image /home/ann/.cache/vornelo/thumbs/ab.png: bad header", "failed to load image ab.png: bad header"],
  ["cannot create a sound file in /tmp/vornelo-1000/", "cannot create a sound file in vornelo-1000"],
  ["could not read \u201c/home/ann/a.wav\u201d.", "could not read \u201ca.wav\u201d."],
  ["(/srv/x/y.mkv)", "(y.mkv)"],
  // Not paths: fractions, URLs, plain texts.
  ["frame rate 30000/1001 and/or 25", "frame rate 30000/1001 and/or 25"],
  ["see https://example.com/a/b.png", "see https://example.com/a/b.png"],
  // The program's own words: the kind of failure, job ids, partial files without a folder.
  ["io error: folder is a folder; choose a file name inside it", "folder is a folder; choose a file name inside it"],
  ["roll_edit: no room to roll the cut (media or minimum-duration limit)", "no room to roll the cut (media or minimum-duration limit)"],
  ["proxy io error: cannot create the cache", "cannot create the cache"],
  ["export-p-1797499569 is already writing to o.mp4; wait for it to end or choose another file",
    "Another export is already writing to o.mp4; wait for it to end or choose another file"],
  ["render-4f1c9a2e-77aa-4d2b-9a31-0c1d2e3f4a5b-1797499569-0 is already writing to q.mp4",
    "Another export is already writing to q.mp4"],
  ["cancelled while waiting for render-p-1797499569-2.", "cancelled while waiting for another export."],
  ["Error opening output q.mp4.render-p-1797499569-0.partial.mp4: Permission denied", "Error opening output q.mp4: Permission denied"],
  ["ffmpeg error: Error writing trailer of \u2026o4.mov.export-p-1797499569.partial.mov: No space left on device",
    "ffmpeg error: Error writing trailer of \u2026o4.mov: No space left on device"],
  // Words that only look like those stay.
  ["the render-pass-2 of export-x failed", "the render-pass-2 of export-x failed"],
  ["Speed_Ramp: stays", "Speed_Ramp: stays"],
  ["see roll_edit: inside a text", "see roll_edit: inside a text"],
  ["Image: a.png is too large", "Image: a.png is too large"],
  ["", ""],
];
for (const [text, want] of cases) assert.strictEqual(f.userText(text, known), want, text);

// A known path is replaced whole before the fallback cuts it at a space.
assert.strictEqual(f.userText("cannot open /home/ann/My Films/take 1.mp4: Permission denied",
  { "/home/ann/My Films/take 1.mp4": "take 1.mp4" }), "cannot open take 1.mp4: Permission denied");
// A stored file's stem (an asset id) names it wherever it is kept; other files keep their names.
const stems = { "4f1c9a2e": "Holiday clip.mov" };
assert.strictEqual(f.userText("Failed to write media file /data/p1/media/4f1c9a2e.mp4: No space left on device", stems),
  "Failed to write media file Holiday clip.mov: No space left on device");
assert.strictEqual(f.userText("x /data/4f1c9a2e", stems), "x Holiday clip.mov");
assert.strictEqual(f.userText("x /data/4f1c9a2ebad.mp4 /data/other.mp4", stems), "x 4f1c9a2ebad.mp4 other.mp4");
// A clip's id in a text is its label; a short id or a word that only contains one is left.
const ids = { "c39fbe00-b383-4792-8757-95d8642d85f3": "holiday.mp4", e1: "intro" };
assert.strictEqual(f.userText("cannot mix c39fbe00-b383-4792-8757-95d8642d85f3: Invalid data", ids),
  "The sound of \u201choliday.mp4\u201d cannot be mixed: Invalid data");
assert.strictEqual(f.userText("cannot mix e1: x-c39fbe00-b383-4792-8757-95d8642d85f3", ids),
  "The sound of \u201cintro\u201d cannot be mixed: x-c39fbe00-b383-4792-8757-95d8642d85f3");
assert.strictEqual(f.userText("cannot mix e2: media file not found: /m/a.mp4", ids), "cannot mix e2: media file not found: a.mp4");
assert.strictEqual(f.userText("roll_edit: e1 is not a trimmable clip", ids), "e1 is not a trimmable clip");
// The longer of two known paths wins where one begins the other.
assert.strictEqual(f.userText("x /a/b/c.mp4 y", { "/a/b": "folder", "/a/b/c.mp4": "clip" }), "x clip y");

assert.strictEqual(f.fileName("/x/film.mp4.export-p-1.partial.mp4"), "film.mp4");
assert.strictEqual(f.fileName("/x/y/"), "y");
assert.strictEqual(f.messageOf(new Error("boom")), "boom");
assert.strictEqual(f.messageOf("plain"), "plain");

// The names the page knows: its media entries over what it learnt, the oldest learnt let go.
const names = f.createNames();
names.learn("/tmp/a.bin", "a.mp4");
names.learn(media, "old name");
const k = names.known([{ id: "4f1c", localPath: media, name: "Holiday clip.mov" }, { localPath: "", name: "x" }]);
assert.strictEqual(k.get("/tmp/a.bin"), "a.mp4");
assert.strictEqual(k.get(media), "Holiday clip.mov");
assert.strictEqual(k.get("4f1c"), "Holiday clip.mov");
assert.strictEqual(k.has(""), false);
for (let i = 0; i < 600; i++) names.learn("/tmp/n" + i, "n" + i);
assert.strictEqual(names.known([]).has("/tmp/a.bin"), false);
assert.strictEqual(names.known([]).get("/tmp/n599"), "n599");

// A file field: the name shown stands for the file behind it; anything typed over it is taken
// as typed.
{
  const shown = { path: media, name: "Holiday clip.mov" };
  for (const [value, want] of [["Holiday clip.mov", media], ["  Holiday clip.mov ", media], ["/home/ann/b.wav", "/home/ann/b.wav"],
    ["Holiday clip", "Holiday clip"], ["", ""], [undefined, ""]])
    assert.strictEqual(f.typedPath(value, shown), want, String(value));
  assert.strictEqual(f.typedPath("a.wav", null), "a.wav");
  assert.strictEqual(f.typedPath("", { path: "", name: "" }), "");
}

console.log("file_names: ok");
